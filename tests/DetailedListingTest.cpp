// --long and --json: the listing of -l and -x in detail.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <sstream>

#include "fixture/FixtureWriter.h"
#include "support/Process.h"

namespace arkvane {

using namespace fixture;
using testing_support::ListFiles;
using testing_support::RunArkvane;
using testing_support::RunArkvaneIn;
using testing_support::RunProgram;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// The newline that ends the last line adds no empty string, so the size of the result is the
// number of lines printed.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Every method, kind and image detail, and a name with quotes, an ampersand,
// a backslash and a control byte.
ArchiveBuilder Kinds() {
    ArchiveBuilder builder;
    builder.Add("readme.txt", ToBytes("123456789"));
    // Eight equal bytes pack into one run of two bytes, which gives the table a row whose stored
    // size differs from its size.
    builder.Add("runs.bin", Bytes(8, 'a'), RunLength);
    builder.Add("data\\items.db", ToBytes("x"));
    builder.Add("data\\string_eneu.db", StringTableBuilder().Add("KEY", "v").Build());
    // The four numbers are format, width, height and mips. Format 8 is listed as dxt5; 42 below
    // has no name and is listed by its number.
    builder.AddImage("icon.dds", Bytes(16, 1), {8, 4, 4, 1});
    builder.AddImage("weird.dds", Bytes(16, 2), {42, 300, 2, 5});
    // A method code without a name still has to be listed, since listing does not decode the
    // content.
    builder.Add("odd.bin", ToBytes("abc"), 9);
    builder.Add("say \"hi\" & \\\x01.txt", ToBytes("z"));
    return builder;
}

// The totals are the sums of the eight rows: 118 stored of 124 bytes is 95.16%, rounded to 95.2%.
// In the last name an ampersand goes before each quote and ampersand, the backslash stands as it
// is, and the control byte becomes \x01, which is why two backslashes meet there.
const char kKindsTable[] =
    "stored  size  method      kind     format        dims  mips  name\n"
    "     9     9  stored      file     -                -     -  \"readme.txt\"\n"
    "     2     8  byte-run    file     -                -     -  \"runs.bin\"\n"
    "     1     1  stored      table    -                -     -  \"data\\items.db\"\n"
    "    70    70  stored      strings  -                -     -  \"data\\string_eneu.db\"\n"
    "    16    16  stored      image    dxt5           4x4     1  \"icon.dds\"\n"
    "    16    16  stored      image    unknown(42)  300x2     5  \"weird.dds\"\n"
    "     3     3  unknown(9)  file     -                -     -  \"odd.bin\"\n"
    "     1     1  stored      file     -                -     -  \"say &\"hi&\" && \\\\x01.txt\"\n"
    "   118   124  8 entries, stored 95.2% of size\n";

// Names a script must get back byte for byte: quotes, backslashes, control
// bytes, valid UTF-8 of every length and every kind of invalid UTF-8.
const std::vector<std::string> kHostileNames = {
    "quote\"d\\back\\slash.txt",
    "ctl\x01\x1f\x7f\t\n.txt",
    "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80.txt",
    "bad\xFF\xFE.txt",
    "lone\x80 cont.txt",
    "cut\xC3",
    "overlong\xC0\xAF.txt",
    "surrogate\xED\xA0\x80.txt",
    "beyond\xF4\x90\x80\x80.txt",
    "big5\xA4\xA4\xA4\xE5.txt",
    "literal\\u0000ff and \\\xFF.txt",
    "hidden\xE2\x80\x8E\xE2\x80\xA8\xC2\x85\x7F.txt",
};

#ifndef _WIN32
// Taking each byte as unsigned char matters: a negative char would be widened and print as more
// than two digits. The buffer holds two digits and the terminating zero.
std::string Hex(const std::string& bytes) {
    std::string hex;
    char digits[3];
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}
#endif

}  // namespace

TEST(DetailedListing, LongTableOfEveryKind) {
    TempDir dir;
    WriteFile(dir / "a.fdb", Kinds().Build());
    auto list = RunArkvaneIn(dir.Path(), {"-l", "--long", "*", "a.fdb"});
    EXPECT_EQ(list.out, kKindsTable);
    EXPECT_EQ(list.err, "");
    EXPECT_EQ(list.exitCode, 0);

    // With -x: the checksum that -x gives each entry, before its name.
    auto sums = RunArkvaneIn(dir.Path(), {"-x", "*", "a.fdb"});
    auto crcTable = RunArkvaneIn(dir.Path(), {"-x", "--long", "*", "a.fdb"});
    EXPECT_EQ(crcTable.exitCode, 0);
    const std::vector<std::string> plain = Lines(kKindsTable), withCrc = Lines(crcTable.out), crcs = Lines(sums.out);
    ASSERT_EQ(withCrc.size(), plain.size());
    // The table has a header and a totals line that the plain listing lacks.
    ASSERT_EQ(crcs.size(), plain.size() - 2);
    const size_t nameColumn = plain[0].find("name");
    // The checksum column is eight digits and two spaces wide, so the heading crc32 is followed by
    // five spaces.
    EXPECT_EQ(withCrc[0], plain[0].substr(0, nameColumn) + "crc32     name");
    // Leaves out the header and the totals line, so row i belongs to checksum i - 1.
    for (size_t i = 1; i + 1 < plain.size(); ++i) {
        // The checksum is what follows the last tab of the line.
        const std::string crc = crcs[i - 1].substr(crcs[i - 1].rfind('\t') + 1);
        // Cutting the plain row at the name column and inserting the checksum there proves that
        // the other columns do not move.
        EXPECT_EQ(withCrc[i], plain[i].substr(0, nameColumn) + crc + "  " + plain[i].substr(nameColumn));
    }
    EXPECT_EQ(withCrc.back(), plain.back());

    // -o shows in the names as -l shows it; the filter selects rows and totals.
    auto filtered = RunArkvaneIn(dir.Path(), {"-l", "--long", "-o", "out", "*.dds", "a.fdb"});
    // The method and kind columns are narrower than in the full table, because widths follow the
    // rows that are selected. Both images are stored as they are, so 32 of 32 bytes is 100.0%.
    EXPECT_EQ(filtered.out,
              "stored  size  method  kind   format        dims  mips  name\n"
              "    16    16  stored  image  dxt5           4x4     1  \"out/icon.dds\"\n"
              "    16    16  stored  image  unknown(42)  300x2     5  \"out/weird.dds\"\n"
              "    32    32  2 entries, stored 100.0% of size\n");
    // Giving -o with a listing must not create the output folder.
    EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"a.fdb"});
}

// Rows of several archives come under a line naming each; the totals
// cover them all. One archive's table has no such line (above).
TEST(DetailedListing, LongTableNamesTheArchiveOfItsRows) {
    TempDir dir;
    ArchiveBuilder first, second;
    first.Add("readme.txt", ToBytes("123456789"));
    second.Add("x.txt", ToBytes("ab"));
    second.Add("y.txt", Bytes(8, 'a'), RunLength);
    WriteFile(dir / "a.fdb", first.Build());
    WriteFile(dir / "b.fdb", second.Build());
    // An archive without entries gets no line of its own in the expected table.
    WriteFile(dir / "empty.fdb", ArchiveBuilder().Build());
    auto list = RunArkvaneIn(dir.Path(), {"-l", "--long", "*", "a.fdb", "empty.fdb", "b.fdb"});
    // Widths are shared by all archives: byte-run in b.fdb widens the method column of the row of
    // a.fdb as well. The totals are 9 + 2 + 2 = 13 stored and 9 + 2 + 8 = 19 bytes, 68.4%.
    EXPECT_EQ(list.out,
              "stored  size  method    kind  format  dims  mips  name\n"
              "archive a.fdb\n"
              "     9     9  stored    file  -          -     -  \"readme.txt\"\n"
              "archive b.fdb\n"
              "     2     2  stored    file  -          -     -  \"x.txt\"\n"
              "     2     8  byte-run  file  -          -     -  \"y.txt\"\n"
              "    13    19  3 entries, stored 68.4% of size\n");
    EXPECT_EQ(list.exitCode, 0);
}

// On the sample: one row per entry of -l, in its order, every row's name in
// the same column, and the totals are the sums of the rows.
TEST(DetailedListing, LongTableOfTheSample) {
    auto names = RunArkvane({"-l", "*", ARKVANE_SAMPLE});
    auto table = RunArkvane({"-x", "--long", "*", ARKVANE_SAMPLE});
    EXPECT_EQ(table.exitCode, 0);
    EXPECT_EQ(table.err, "");
    const std::vector<std::string> quoted = Lines(names.out), rows = Lines(table.out);
    ASSERT_EQ(rows.size(), quoted.size() + 2);
    // The heading's position gives the column for the rows, so the test does not depend on the
    // widths the sample happens to need.
    const size_t nameColumn = rows[0].find("name");
    ASSERT_NE(nameColumn, std::string::npos);
    uint64_t stored = 0, size = 0;
    for (size_t i = 0; i < quoted.size(); ++i) {
        const std::string& row = rows[i + 1];
        // Comparing the whole rest of the row checks the column, the quoting and the order against
        // -l at once.
        EXPECT_EQ(row.substr(nameColumn), quoted[i]);
        std::istringstream fields(row);
        uint64_t rowStored = 0, rowSize = 0;
        fields >> rowStored >> rowSize;
        stored += rowStored;
        size += rowSize;
    }
    std::istringstream totals(rows.back());
    uint64_t totalStored = 0, totalSize = 0;
    std::string count;
    // The totals line starts with the two sums and then the number of entries, so the third word
    // is that number.
    totals >> totalStored >> totalSize >> count;
    EXPECT_EQ(totalStored, stored);
    EXPECT_EQ(totalSize, size);
    EXPECT_EQ(count, std::to_string(quoted.size()));
}

// Each line one JSON object; the fields for the sample's kinds.
TEST(DetailedListing, JsonLinesOfEveryKind) {
    TempDir dir;
    WriteFile(dir / "a.fdb", Kinds().Build());
    auto run = RunArkvaneIn(dir.Path(), {"-x", "--json", "icon.dds", "a.fdb"});
    EXPECT_EQ(run.exitCode, 0);
    auto sums = RunArkvaneIn(dir.Path(), {"-x", "icon.dds", "a.fdb"});
    // The plain -x line supplies the expected checksum: the eight digits after the tab.
    const std::string crc = sums.out.substr(sums.out.find('\t') + 1, 8);
    auto offset = RunArkvaneIn(dir.Path(), {"-l", "--json", "icon.dds", "a.fdb"});
    const std::string fields = "{\"archive\":\"a.fdb\",\"name\":\"icon.dds\",\"size\":16,\"stored_size\":16,"
                               "\"method\":\"stored\",\"kind\":\"image\",\"offset\":";
    // The compared text stops right before the offset's value, which depends on the archive's
    // layout; the test with hostile names checks offsets by reading the file.
    ASSERT_EQ(run.out.compare(0, fields.size(), fields), 0) << run.out;
    const std::string tail = ",\"format\":\"dxt5\",\"width\":4,\"height\":4,\"mips\":1";
    // The closing brace and newline are part of the search, so crc32 has to be the last field. For
    // -l the object must end right after mips.
    EXPECT_NE(run.out.find(tail + ",\"crc32\":\"" + crc + "\"}\n"), std::string::npos) << run.out;
    EXPECT_NE(offset.out.find(tail + "}\n"), std::string::npos) << offset.out;
    EXPECT_EQ(offset.out.find("crc32"), std::string::npos);

    auto plain = RunArkvaneIn(dir.Path(), {"-l", "--json", "readme.txt", "a.fdb"});
    // A plain file has no image fields at all, rather than fields with empty values.
    EXPECT_EQ(plain.out.find("width"), std::string::npos);
    EXPECT_NE(plain.out.find("\"kind\":\"file\",\"offset\":"), std::string::npos) << plain.out;
}

// Every line parses with Python's json and with jq, and gives back each
// hostile name byte for byte (Python's surrogateescape turns the escaped
// bytes back), its sizes, and the offset of its stored bytes in the file.
TEST(DetailedListing, JsonLinesParseForHostileNames) {
#ifdef _WIN32
    GTEST_SKIP() << "python3 and jq run on the Linux side (wine_checks.sh)";
#else
    TempDir dir;
    ArchiveBuilder builder;
    std::string expected;
    for (size_t i = 0; i < kHostileNames.size(); ++i) {
        // The number makes each content different, so an offset that points to another entry's
        // bytes is noticed.
        const std::string content = "content " + std::to_string(i);
        builder.Add(kHostileNames[i], ToBytes(content));
        // The same line the script below prints: name in hex, size, stored bytes in hex. The
        // entries are stored uncompressed, so the bytes read at the offset must equal the content.
        expected += Hex(kHostileNames[i]) + " " + std::to_string(content.size()) + " " + Hex(content) + "\n";
    }
    // The archive's own name holds an invalid UTF-8 byte, so the archive field has to survive the
    // escaping too; the script opens the file by the name it decodes.
    WriteFile(dir / "a\xFF.fdb", builder.Build());
    const char kCheck[] =
        "import json, sys\n"
        "for line in open(sys.argv[1], encoding='utf-8'):\n"
        "    e = json.loads(line)\n"
        "    archive = e['archive'].encode('utf-8', 'surrogateescape')\n"
        "    with open(archive, 'rb') as f:\n"
        "        f.seek(e['offset'])\n"
        "        stored = f.read(e['stored_size'])\n"
        "    print(e['name'].encode('utf-8', 'surrogateescape').hex(), e['size'], stored.hex())\n";
    for (const char* option : {"-l", "-x"}) {
        SCOPED_TRACE(option);
        auto run = RunArkvaneIn(dir.Path(), {option, "--json", "*", "a\xFF.fdb"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
        WriteFile(dir / "lines.json", run.out);
        testing_support::RunOptions inDir;
        // The JSON names the archive by the relative path given on the command line, so the script
        // must run in the same directory to open it.
        inDir.workingDirectory = dir.Path();
        auto python = RunProgram("/usr/bin/python3", {"-c", kCheck, dir / "lines.json"}, inDir);
        EXPECT_EQ(python.err, "");
        EXPECT_EQ(python.out, expected);
        // Set after the Python run, which reads the lines from a file; jq reads them from its
        // standard input.
        inDir.input = run.out;
        auto jq = RunProgram("/usr/bin/jq", {"-c", "[.archive, .name, .size, .offset]"}, inDir);
        EXPECT_EQ(jq.exitCode, 0) << jq.err;
        // With -c jq prints one line per object, so the count shows that no line was lost or
        // split.
        EXPECT_EQ(Lines(jq.out).size(), kHostileNames.size());
    }
#endif
}

// The characters a terminal would obey rather than show are escaped in both
// listings alike: -l shows their bytes as \x escapes, --json writes them as
// \u escapes. A lone byte, a letter of the game's 8-bit code page, stays as
// it is in -l and is a marked byte in JSON, as before.
TEST(DetailedListing, HiddenCharactersAreEscapedInTheListingAndInJson) {
    struct Case {
        const char* name;
        const char* listed;   // between the quotes of -l
        const char* json;     // the JSON string's text
    };
    const Case cases[] = {
        {"lrm\xe2\x80\x8e.txt", "lrm\\xe2\\x80\\x8e.txt", "lrm\\u200e.txt"},
        {"rlm\xe2\x80\x8f.txt", "rlm\\xe2\\x80\\x8f.txt", "rlm\\u200f.txt"},
        {"line\xe2\x80\xa8.txt", "line\\xe2\\x80\\xa8.txt", "line\\u2028.txt"},
        {"para\xe2\x80\xa9.txt", "para\\xe2\\x80\\xa9.txt", "para\\u2029.txt"},
        {"rlo\xe2\x80\xae.txt", "rlo\\xe2\\x80\\xae.txt", "rlo\\u202e.txt"},
        {"fsi\xe2\x81\xa8.txt", "fsi\\xe2\\x81\\xa8.txt", "fsi\\u2068.txt"},
        {"nel\xc2\x85.txt", "nel\\xc2\\x85.txt", "nel\\u0085.txt"},
        {"del\x7f.txt", "del\\x7f.txt", "del\\u007f.txt"},
        {"caf\xe9 \xe4.txt", "caf\xe9 \xe4.txt", "caf\\udce9 \\udce4.txt"},
        {"nbsp\xc2\xa0zwj\xe2\x80\x8d.txt", "nbsp\xc2\xa0zwj\xe2\x80\x8d.txt", "nbsp\xc2\xa0zwj\xe2\x80\x8d.txt"},
    };
    TempDir dir;
    ArchiveBuilder builder;
    for (const Case& c : cases) builder.Add(c.name, ToBytes("x"));
    WriteFile(dir / "a.fdb", builder.Build());
    auto listed = RunArkvaneIn(dir.Path(), {"-l", "*", "a.fdb"});
    auto json = RunArkvaneIn(dir.Path(), {"-l", "--json", "*", "a.fdb"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(json.exitCode, 0);
    const std::vector<std::string> listedLines = Lines(listed.out), jsonLines = Lines(json.out);
    ASSERT_EQ(listedLines.size(), std::size(cases)) << listed.out;
    ASSERT_EQ(jsonLines.size(), std::size(cases)) << json.out;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].listed);
        EXPECT_EQ(listedLines[i], "\"" + std::string(cases[i].listed) + "\"");
        EXPECT_NE(jsonLines[i].find(",\"name\":\"" + std::string(cases[i].json) + "\",\"size\":1,"), std::string::npos)
            << jsonLines[i];
    }
}

TEST(DetailedListing, RefusedCombinations) {
    TempDir dir;
    WriteFile(dir / "a.fdb", Kinds().Build());
    // In the first two cases neither -l nor -x is given, so without the refusal the run would
    // extract.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--long", "*", "a.fdb"}, "--long and --json need -l or -x\n"},
        {{"--json", "-y", "*", "a.fdb"}, "--long and --json need -l or -x\n"},
        {{"-l", "--long", "--json", "*", "a.fdb"}, "--long and --json cannot be combined\n"},
        {{"-l", "--stdout", "*", "a.fdb"}, "--stdout cannot be combined with -l or -x\n"},
    };
    for (const auto& [args, message] : refused) {
        SCOPED_TRACE(testing::PrintToString(args));
        auto run = RunArkvaneIn(dir.Path(), args);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, message);
        // Wrong usage ends with 255, unlike the 1 of a run in which an entry failed, as in the
        // next test.
        EXPECT_EQ(run.exitCode, 255);
    }
    // The refusal must come before any entry is written.
    EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"a.fdb"});
}

// An entry whose header lies outside the file has no details: told, the
// others listed.
TEST(DetailedListing, EntryWithoutAHeaderIsTold) {
    TempDir dir;
    ArchiveBuilder builder;
    builder.Add("good.bin", ToBytes("123456789"));
    // This offset lies just below 4 GiB, far past the end of the small file. Adding 0x100 to it in
    // 32 bits would wrap to 0, so the range check has to hold for such values as well.
    builder.Add("broken.bin", ToBytes("123456789")).blockOffset = 0xFFFFFF00u;
    WriteFile(dir / "a.fdb", builder.Build());
    for (const char* form : {"--long", "--json"}) {
        SCOPED_TRACE(form);
        auto run = RunArkvaneIn(dir.Path(), {"-l", form, "*", "a.fdb"});
        EXPECT_EQ(run.err, "cannot extract broken.bin: entry data lies outside the file\n");
        // One bad entry makes the exit code 1 although the listing goes on; its name appears in
        // the error output and not among the rows.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.out.find("good.bin"), std::string::npos);
        EXPECT_EQ(run.out.find("broken.bin"), std::string::npos);
    }
}

}  // namespace arkvane
