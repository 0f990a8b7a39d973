// --diff and --changed: what a patch changed between two versions.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <zlib.h>

#include "fixture/FixtureWriter.h"
#include "support/Process.h"

namespace arkvane {

using namespace fixture;
using testing_support::FileExists;
using testing_support::ListFiles;
using testing_support::ProcessResult;
using testing_support::RunArkvaneIn;
using testing_support::RunProgram;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// The old version and the new: one entry of each kind of change.
void WriteVersions(const TempDir& dir) {
    // method.txt keeps its content and changes only its storage, so a comparison of content alone
    // would miss it. The two archives also list their entries in different orders, which lets the
    // expected reports show whose order the lines follow.
    ArchiveBuilder old;
    old.Add("same.txt", ToBytes("same"));
    old.Add("gone.txt", ToBytes("bye"));
    old.Add("content.txt", ToBytes("v1"));
    old.Add("method.txt", ToBytes("abcabcabc"));
    WriteFile(dir / "old.fdb", old.Build());
    ArchiveBuilder fresh;
    fresh.Add("same.txt", ToBytes("same"));
    fresh.Add("content.txt", ToBytes("v2"));
    // Zlib here against plain storage in the old archive: the decoded bytes stay "abcabcabc" while
    // the stored bytes, the method and the checksum of the stored bytes differ.
    fresh.Add("method.txt", ToBytes("abcabcabc"), Zlib);
    fresh.Add("new.txt", ToBytes("hi"));
    WriteFile(dir / "new.fdb", fresh.Build());
}

// Eight lowercase hex digits, padded with zeros, from zlib's crc32 started at 0. The buffer of 9
// holds the digits and the terminator. The JSON test passes it the bytes as stored, not as
// decoded.
std::string Crc(const std::string& bytes) {
    char text[9];
    std::snprintf(text, sizeof text, "%08lx",
                  crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
    return text;
}

// One run and what it must give. The defaults stand for a run that succeeds and reports no error,
// so most cases name just their arguments and their output; a failing run adds its exit code and
// its error text.
struct Case {
    std::vector<std::string> args;
    std::string out;
    int exitCode = 0;
    std::string err = {};
};

// Runs the cases in order in one directory, so files left by one case are there for the next. The
// checks do not stop the loop: a mismatch is reported with the arguments from the trace and the
// remaining cases still run.
void RunCases(const std::vector<Case>& cases, const std::string& directory) {
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) shown += arg + " ";
        SCOPED_TRACE(shown);
        // Working in the directory lets the cases pass bare archive names, which the reports then
        // repeat as given; the expected text needs no temporary path.
        ProcessResult run = RunArkvaneIn(directory, c.args);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.exitCode, c.exitCode);
    }
}

// The summary line of a report without rows or strings.
std::string Summary(int added, int removed, int changed, int unchanged) {
    // The arguments go in as added, removed, changed, unchanged: Summary(1, 1, 2, 1) gives
    // "entries 1 added, 1 removed, 2 changed, 1 unchanged". The rest of the line is fixed at zero,
    // so cases with row, string or layout changes spell out their own summary.
    return "summary: entries " + std::to_string(added) + " added, " + std::to_string(removed) + " removed, " +
           std::to_string(changed) + " changed, " + std::to_string(unchanged) +
           " unchanged; rows 0 added, 0 removed, 0 changed in 0 tables; strings 0 added, 0 removed, 0 changed;"
           " layouts carried 0\n";
}

// The lines follow the new archive's order (content, method, new) and the entries found only in
// the old one come last, although gone.txt stands second there. The unchanged same.txt has no line
// without -v.
const char kChanges[] =
    "changed \"content.txt\"  old: old.fdb  new: new.fdb\n"
    "changed \"method.txt\"  old: old.fdb  new: new.fdb\n"
    "added \"new.txt\"  new: new.fdb\n"
    "removed \"gone.txt\"  old: old.fdb\n";

}  // namespace

// Four comparisons of the same two archives. The unchanged entry is counted in the summary with or
// without -v, which only adds its line.
TEST(PatchDiff, EntriesAddedRemovedChangedByContentOrMethodAndUnchanged) {
    TempDir dir;
    WriteVersions(dir);
    const std::string summary = Summary(1, 1, 2, 1);
    // In the filtered case "*n*.txt" takes content.txt, new.txt and gone.txt but neither same.txt
    // nor method.txt, so the counts fall to 1, 1, 1 and 0. In the reversed case old.fdb is the new
    // side and gives the order: gone.txt comes before content.txt.
    RunCases({{{"--diff", "old.fdb", "*", "new.fdb"}, kChanges + summary},
              {{"-v", "--diff", "old.fdb", "*", "new.fdb"},
               "unchanged \"same.txt\"  old: old.fdb  new: new.fdb\n" + (kChanges + summary)},
              // The filter selects on both sides.
              {{"--diff", "old.fdb", "*n*.txt", "new.fdb"},
               "changed \"content.txt\"  old: old.fdb  new: new.fdb\n"
               "added \"new.txt\"  new: new.fdb\n"
               "removed \"gone.txt\"  old: old.fdb\n" +
               Summary(1, 1, 1, 0)},
              // Reversed, what came is what went.
              {{"--diff", "new.fdb", "*.txt", "old.fdb"},
               "added \"gone.txt\"  new: old.fdb\n"
               "changed \"content.txt\"  old: new.fdb  new: old.fdb\n"
               "changed \"method.txt\"  old: new.fdb  new: old.fdb\n"
               "removed \"new.txt\"  old: new.fdb\n" +
               Summary(1, 1, 2, 1)}},
             dir.Path());
}

// A name held by several archives of a side counts from the last one in
// processing order, and the report names it.
TEST(PatchDiff, LastArchiveOfASideHoldsItsName) {
    TempDir dir;
    // The contents are chosen so that the order of the archives decides the result: o2 and n1
    // agree on "B", and the other pairings of an old archive with a new one differ.
    const std::pair<const char*, const char*> archives[] = {
        {"o1.fdb", "A"}, {"o2.fdb", "B"}, {"n1.fdb", "B"}, {"n2.fdb", "C"}};
    for (const auto& [name, content] : archives) {
        ArchiveBuilder builder;
        builder.Add("dup.txt", ToBytes(content));
        WriteFile(dir / name, builder.Build());
    }
    // With o2 and n2 last, "B" meets "C" and the entry is changed. Swapping the new archives makes
    // "B" meet "B", unchanged, which needs -v to be seen. Swapping both sides makes "A" meet "B".
    // The name is counted once each time, however many archives hold it.
    RunCases({{{"--diff", "o1.fdb", "--diff", "o2.fdb", "*", "n1.fdb", "n2.fdb"},
               "changed \"dup.txt\"  old: o2.fdb  new: n2.fdb\n" +
               Summary(0, 0, 1, 0)},
              {{"-v", "--diff", "o1.fdb", "--diff", "o2.fdb", "*", "n2.fdb", "n1.fdb"},
               "unchanged \"dup.txt\"  old: o2.fdb  new: n1.fdb\n" +
               Summary(0, 0, 0, 1)},
              {{"--diff", "o2.fdb", "--diff", "o1.fdb", "*", "n2.fdb", "n1.fdb"},
               "changed \"dup.txt\"  old: o1.fdb  new: n1.fdb\n" +
               Summary(0, 0, 1, 0)}},
             dir.Path());
}

// The old side may be a folder instead of an archive: the archives are then found in its fdb
// folder, and the report names the path found, not the folder that was given.
TEST(PatchDiff, OldVersionAsGameDirectory) {
    TempDir dir;
    WriteVersions(dir);
    boost::filesystem::create_directories(dir / "game/fdb");
    // A second copy under another name, so the expected path can come only from the search of the
    // folder and not from old.fdb beside it.
    boost::filesystem::copy_file(dir / "old.fdb", dir / "game/fdb/data.fdb");
#ifdef _WIN32
    // The folder, its fdb folder and the name found are joined with the system's separator.
    const std::string found = "game\\fdb\\data.fdb";
#else
    const std::string found = "game/fdb/data.fdb";
#endif
    // "gone*" matches an entry of the old side alone, so the single report line has to carry the
    // path found in the folder.
    RunCases({{{"--diff", "game", "gone*", "new.fdb"},
               "removed \"gone.txt\"  old: " + found + "\n" + Summary(0, 1, 0, 0)}},
             dir.Path());
}

TEST(PatchDiff, JsonRecordsOfEntriesAndSummary) {
    TempDir dir;
    WriteVersions(dir);
    // Builds the object that describes one side of an entry. The size is that of the decoded
    // content, while stored_size and crc32 are taken from the stored bytes; for entries kept as
    // they are the caller passes the same text twice.
    auto side = [](const char* archive, const std::string& content, const std::string& stored,
                   const char* method) {
        return std::string("{\"archive\":\"") + archive + "\",\"size\":" + std::to_string(content.size()) +
               ",\"stored_size\":" + std::to_string(stored.size()) + ",\"method\":\"" + method +
               "\",\"crc32\":\"" + Crc(stored) + "\"}";
    };
    // The pointer and the length come from two separate encodings of the same input, which must
    // therefore give equal results. Both temporaries live until the whole initializer is done, so
    // the bytes are still there when the string copies them.
    const std::string zlibBytes(reinterpret_cast<const char*>(EncodeZlib(ToBytes("abcabcabc")).data()),
                                EncodeZlib(ToBytes("abcabcabc")).size());
    // An added entry has no "old" member and a removed one no "new" member, rather than a null.
    // The summary record gives layout_conflicts even at 0, whereas the text summaries expected
    // here without conflicts leave them out.
    const std::string expected =
        "{\"change\":\"unchanged\",\"name\":\"same.txt\",\"old\":" + side("old.fdb", "same", "same", "stored") +
        ",\"new\":" + side("new.fdb", "same", "same", "stored") + "}\n" +
        "{\"change\":\"changed\",\"name\":\"content.txt\",\"old\":" + side("old.fdb", "v1", "v1", "stored") +
        ",\"new\":" + side("new.fdb", "v2", "v2", "stored") + "}\n" +
        "{\"change\":\"changed\",\"name\":\"method.txt\",\"old\":" +
        side("old.fdb", "abcabcabc", "abcabcabc", "stored") +
        ",\"new\":" + side("new.fdb", "abcabcabc", zlibBytes, "zlib") + "}\n" +
        "{\"change\":\"added\",\"name\":\"new.txt\",\"new\":" + side("new.fdb", "hi", "hi", "stored") + "}\n" +
        "{\"change\":\"removed\",\"name\":\"gone.txt\",\"old\":" + side("old.fdb", "bye", "bye", "stored") +
        "}\n"
        "{\"change\":\"summary\",\"entries_added\":1,\"entries_removed\":1,\"entries_changed\":2,"
        "\"entries_unchanged\":1,\"rows_added\":0,\"rows_removed\":0,\"rows_changed\":0,\"tables_changed\":0,"
        "\"strings_added\":0,\"strings_removed\":0,\"strings_changed\":0,\"layouts_carried\":0,\"layout_conflicts\":0}\n";
    // Here -v has the same effect as on the text report: it adds the record of the unchanged
    // entry, at its place in the new archive's order.
    RunCases({{{"-v", "--json", "--diff", "old.fdb", "*", "new.fdb"}, expected}}, dir.Path());
}

// Names with quotes, control bytes and bytes outside UTF-8 come back byte
// for byte from the JSON records, as the listing's do.
TEST(PatchDiff, JsonParsesForHostileNames) {
#ifdef _WIN32
    GTEST_SKIP() << "python3 runs on the Linux side";
#else
    TempDir dir;
    // Characters JSON must escape, control bytes with a tab and a line break, bytes that are not
    // UTF-8, a valid two-byte UTF-8 character, and a name that contains the plain text of an
    // escape and must not be taken for one.
    const std::vector<std::string> names = {"quote\"d\\back.txt", "ctl\x01\x1f\t\n.txt", "bad\xFF\xFE.txt",
                                            "caf\xC3\xA9.txt", "literal\\u0000ff.txt"};
    ArchiveBuilder old, fresh;
    std::string expected;
    for (size_t i = 0; i < names.size(); ++i) {
        old.Add(names[i], ToBytes("old"));
        // Odd positions get different content: of the names 0 to 4, those at 1 and 3 are changed
        // and expected as records, which is where the 2 of the expected summary comes from.
        fresh.Add(names[i], ToBytes(i % 2 ? "new" : "old"));
        // The expected names are compared as hex because one of them holds a line break, which
        // would split its line in the output of the script.
        std::string hex;
        char digits[3];
        // The byte is read as unsigned: where char is signed, 0xC3 would be widened to a negative
        // int and print as ffffffc3 instead of c3, too long for the buffer of two digits and a
        // terminator.
        for (unsigned char byte : names[i]) {
            std::snprintf(digits, sizeof digits, "%02x", byte);
            hex += digits;
        }
        if (i % 2) expected += "changed " + hex + " old\xFF.fdb\n";
    }
    expected += "summary 2\n";
    // The archive's own name holds a byte outside UTF-8 as well, so the archive member of the
    // records is put through the same check as the entry names.
    WriteFile(dir / "old\xFF.fdb", old.Build());
    WriteFile(dir / "new.fdb", fresh.Build());
    auto run = RunArkvaneIn(dir.Path(), {"--json", "--diff", "old\xFF.fdb", "*", "new.fdb"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    WriteFile(dir / "lines.json", run.out);
    // Reads the records with a strict UTF-8 decoder, so a raw 0xFF in the output would make the
    // script fail. A byte outside UTF-8 has to arrive as a lone surrogate, such as U+DCFF for
    // 0xFF, which surrogateescape turns back into the single byte. Output goes through the binary
    // buffer to keep it from being encoded again.
    const char kCheck[] =
        "import json, sys\n"
        "out = sys.stdout.buffer\n"
        "for line in open(sys.argv[1], encoding='utf-8'):\n"
        "    e = json.loads(line)\n"
        "    if e['change'] == 'summary':\n"
        "        out.write(b'summary %d\\n' % e['entries_changed'])\n"
        "        continue\n"
        "    out.write(b'%s %s %s\\n' % (e['change'].encode(), e['name'].encode('utf-8', 'surrogateescape').hex().encode(),\n"
        "              e['old']['archive'].encode('utf-8', 'surrogateescape')))\n";
    auto python = RunProgram("/usr/bin/python3", {"-c", kCheck, dir / "lines.json"});
    // A record that does not parse ends the script with a traceback on its error stream, so this
    // check shows the cause before the comparison of the output fails.
    EXPECT_EQ(python.err, "");
    EXPECT_EQ(python.out, expected);
#endif
}

// An entry that cannot be read on either side is told with its reason; the
// rest is still compared.
TEST(PatchDiff, DamagedEntryOnEitherSide) {
    TempDir dir;
    ArchiveBuilder old, fresh;
    // Add hands back the entry, and its offset is overwritten before the archive is built.
    // 0xFFFFFF00 lies just under 4 GiB, far beyond the end of this small file, while the three
    // bytes of data would still end within 32 bits.
    old.Add("broken-old.bin", ToBytes("123")).blockOffset = 0xFFFFFF00u;
    fresh.Add("broken-old.bin", ToBytes("123"));
    old.Add("broken-new.bin", ToBytes("123"));
    fresh.Add("broken-new.bin", ToBytes("123")).blockOffset = 0xFFFFFF00u;
    old.Add("fine.txt", ToBytes("1"));
    fresh.Add("fine.txt", ToBytes("2"));
    WriteFile(dir / "old.fdb", old.Build());
    WriteFile(dir / "new.fdb", fresh.Build());
    // The two damaged names are in none of the four counts, not even as changed: a side that
    // cannot be read gives nothing to compare. Exit code 1 tells that part of the work failed,
    // unlike the 255 of a run that compared nothing.
    RunCases({{{"--diff", "old.fdb", "*", "new.fdb"},
               "changed \"fine.txt\"  old: old.fdb  new: new.fdb\n" +
               Summary(0, 0, 1, 0),
               1,
               "cannot read broken-old.bin: entry data lies outside the file\n"
               "cannot read broken-new.bin: entry data lies outside the file\n"}},
             dir.Path());
}

// A missing archive on either side stops the comparison, even though the other side could be read.
// Otherwise the whole readable side would show up as added or removed. A filter that matches
// nothing ends the same way, but without an archive error. In each case standard output stays
// empty, without so much as a summary.
TEST(PatchDiff, NothingCompared) {
    TempDir dir;
    WriteVersions(dir);
    // The reason is taken from the C library, so the expected text follows the wording of the
    // platform the test runs on.
    const std::string missing = std::string("cannot open archive missing.fdb: ") + std::strerror(ENOENT) + "\n";
    RunCases({{{"--diff", "missing.fdb", "*", "new.fdb"}, "", 255, missing + "nothing compared\n"},
              {{"--diff", "old.fdb", "*", "missing.fdb"}, "", 255, missing + "nothing compared\n"},
              {{"--diff", "old.fdb", "nomatch", "new.fdb"}, "", 255, "nothing compared\n"}},
             dir.Path());
}

// Two different refusals: one for options that ask for another mode of working, one for options
// that say what to write. Both give 255 and leave standard output empty.
TEST(PatchDiff, RefusedCombinations) {
    TempDir dir;
    WriteVersions(dir);
    const std::string refused = "--diff cannot be combined with -l, -x, -t, --stdout, --long, -d or --changed\n";
    // These options are put in front of --diff, each alone, so the trace names the one whose
    // refusal went wrong.
    for (const char* option : {"-l", "-x", "-t", "--stdout", "--long"}) {
        SCOPED_TRACE(option);
        auto run = RunArkvaneIn(dir.Path(), {option, "--diff", "old.fdb", "*", "new.fdb"});
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(run.err, refused);
        EXPECT_EQ(run.out, "");
    }
    // A comparison writes nothing: an option of what to write is refused, not ignored.
    const std::string writesNothing =
        "--diff writes no files and cannot be combined with -o, -c, -s, -p, -a or --png\n";
    // Options paired with the message they must bring. -d belongs to the first message although it
    // names a file to write. --json is allowed with --diff, so in the last pair it is -o that
    // causes the refusal.
    const std::pair<std::vector<std::string>, std::string> extraction[] = {
        {{"-o", "out"}, writesNothing},
        {{"-c"}, writesNothing},
        {{"-s"}, writesNothing},
        {{"-p"}, writesNothing},
        {{"-a"}, writesNothing},
        {{"--png"}, writesNothing},
        {{"-d", "t.sqlite"}, refused},
        {{"--stdout"}, refused},
        {{"-o", "out", "--json"}, writesNothing},
    };
    for (const auto& [options, message] : extraction) {
        SCOPED_TRACE(testing::PrintToString(options));
        std::vector<std::string> args = options;
        // The comparison itself is valid and the same for each pair, so a refusal can be due only
        // to the options in front of it.
        args.insert(args.end(), {"--diff", "old.fdb", "*", "new.fdb"});
        auto run = RunArkvaneIn(dir.Path(), args);
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(run.err, message);
        EXPECT_EQ(run.out, "");
    }
    // The options named an output folder and a database; neither may exist afterwards, so the
    // refusal has to come before anything is created.
    EXPECT_FALSE(FileExists(dir / "out"));
    EXPECT_FALSE(FileExists(dir / "t.sqlite"));
}

// --changed selects, for every use, the entries added or changed since.
TEST(PatchDiff, ChangedSelectsWhatAPatchBrought) {
    TempDir dir;
    WriteVersions(dir);
    // The same choice of entries seen through -l, --stdout and -t. Removed entries cannot be
    // chosen, since the new archive does not hold them; with the archives swapped gone.txt counts
    // as added and is listed. The --stdout text is "v2", the decoded "abcabcabc" and "hi" joined
    // without separators, and the test run counts 3 entries, so same.txt was not even tested.
    RunCases({{{"-l", "--changed", "old.fdb", "*", "new.fdb"}, "\"content.txt\"\n\"method.txt\"\n\"new.txt\"\n"},
              {{"-l", "--changed", "old.fdb", "*e*", "new.fdb"}, "\"content.txt\"\n\"method.txt\"\n\"new.txt\"\n"},
              {{"-l", "--changed", "new.fdb", "*", "old.fdb"}, "\"gone.txt\"\n\"content.txt\"\n\"method.txt\"\n"},
              {{"--stdout", "--changed", "old.fdb", "*", "new.fdb"}, "v2abcabcabchi"},
              {{"-t", "-v", "--changed", "old.fdb", "*", "new.fdb"},
               "processing new.fdb\ncontent.txt\nmethod.txt\nnew.txt\ntested 3 entries, 0 damaged\n"}},
             dir.Path());
    auto extracted = RunArkvaneIn(dir.Path(), {"-o", "out", "--changed", "old.fdb", "*", "new.fdb"});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    // same.txt must be missing from the folder: extraction obeys the selection as the listing
    // does.
    EXPECT_EQ(ListFiles(dir / "out"), (std::vector<std::string>{"content.txt", "method.txt", "new.txt"}));
    EXPECT_EQ(testing_support::ReadFile(dir / "out/content.txt"), "v2");
}

// --changed chooses entries, not names: an entry whose old copy cannot be
// read is chosen and the failure told with its side, and of a name in two
// new archives only the copy that differs from the old version is chosen.
TEST(PatchDiff, ChangedChoosesEntries) {
    TempDir dir;
    ArchiveBuilder old, first, second;
    // Damaged in the old archive only. The copy in n1.fdb is sound, so it can still be written out
    // once it is chosen.
    old.Add("broken.bin", ToBytes("123")).blockOffset = 0xFFFFFF00u;
    old.Add("same.txt", ToBytes("same"));
    old.Add("twice.txt", ToBytes("v1"));
    first.Add("broken.bin", ToBytes("123"));
    first.Add("same.txt", ToBytes("same"));
    // Equal to the old version, while the copy in the second archive differs. A selection by name
    // would take both copies and write "v1" too.
    first.Add("twice.txt", ToBytes("v1"));
    second.Add("twice.txt", ToBytes("v2"));
    WriteFile(dir / "old.fdb", old.Build());
    WriteFile(dir / "n1.fdb", first.Build());
    WriteFile(dir / "n2.fdb", second.Build());
    const std::string unreadable = "cannot read broken.bin of the old version in old.fdb: entry data lies outside the file\n";
    // "123v2" is broken.bin from n1.fdb followed by twice.txt from n2.fdb; exit code 1 comes from
    // the unreadable old copy. The "*.txt" cases leave broken.bin out, so the damage is not met
    // and they succeed without a message.
    RunCases({{{"--stdout", "--changed", "old.fdb", "*", "n1.fdb", "n2.fdb"}, "123v2", 1, unreadable},
              {{"-l", "--changed", "old.fdb", "*.txt", "n1.fdb", "n2.fdb"}, "\"twice.txt\"\n"},
              {{"-l", "--changed", "old.fdb", "*.txt", "n2.fdb", "n1.fdb"}, "\"twice.txt\"\n"}},
             dir.Path());
    // The copy chosen is the one of n2.fdb, wherever it stands.
    auto listed = RunArkvaneIn(dir.Path(), {"-l", "--json", "--changed", "old.fdb", "*.txt", "n2.fdb", "n1.fdb"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    // The plain listing shows names alone and could not tell the two copies apart; the JSON
    // listing names the archive of each entry.
    EXPECT_NE(listed.out.find("\"archive\":\"n2.fdb\""), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("n1.fdb"), std::string::npos) << listed.out;
}

namespace {

// The values of one row for ItemTable. The tests with repeated keys give several items the same id
// on purpose.
struct Item {
    int32_t id;
    int32_t price;
    std::string name;
};

// A table with a descriptor-named id, price and name in each 16-byte row.
Bytes ItemTable(const std::vector<Item>& items) {
    // Two 4-byte numbers and the remaining 8 bytes for the name make up the 16 bytes of a row, so
    // test names have to stay short.
    TableBuilder table(16);
    for (const Item& item : items) {
        size_t row = table.AddRow();
        table.SetI32(row, 0, item.id);
        table.SetI32(row, 4, item.price);
        table.SetText(row, 8, item.name);
    }
    // The descriptors travel inside the table, so the reports can name the columns although these
    // tests put no catalogue files in the directory.
    table.AddDescriptor("id", 0);
    table.AddDescriptor("price", 4);
    table.AddDescriptor("name", 8);
    return table.Build();
}

// One pair of tables whose first column is unique, one where it repeats, and one pair of string
// tables. The text and the JSON tests share them and so describe the same changes in two forms.
void WriteTableVersions(const TempDir& dir) {
    ArchiveBuilder old, fresh;
    old.Add("items.db", ItemTable({{1, 10, "Sword"}, {2, 20, "Bow"}, {3, 30, "Axe"}, {4, 40, "Mace"}}));
    // Reordered, one row changed in each of two fields, one added, one removed.
    fresh.Add("items.db", ItemTable({{3, 30, "Axe"}, {1, 12, "Sword"}, {4, 40, "Maul"}, {5, 50, "Spear"}}));
    // The first column repeats a value: rows are matched by their number.
    old.Add("stats.db", ItemTable({{7, 1, "a"}, {7, 2, "b"}, {8, 3, "c"}}));
    // The id 7 stands twice, so it cannot identify a row; the one difference, 2 against 9, is
    // reported for row number 2 instead of a key.
    fresh.Add("stats.db", ItemTable({{7, 1, "a"}, {7, 9, "b"}, {8, 3, "c"}}));
    // K2 moves from second to third place and changes its text as well, so it is recognised only
    // if strings are matched by key. The line break in K4 shows that reports escape it and keep
    // one line for each change.
    old.Add("string_eneu.db", StringTableBuilder().Add("K1", "one").Add("K2", "two").Add("K3", "three").Build());
    fresh.Add("string_eneu.db",
              StringTableBuilder().Add("K1", "one").Add("K4", "four\nlines").Add("K2", "TWO").Build());
    WriteFile(dir / "old.fdb", old.Build());
    WriteFile(dir / "new.fdb", fresh.Build());
}

}  // namespace

TEST(PatchDiff, RowsAndStringsOfChangedTables) {
    TempDir dir;
    WriteTableVersions(dir);
    // Item 3 moved from third place to first and has no line, since rows with unique keys are
    // matched by key and not by place. Rows and strings follow the order of the new table, with
    // removed ones last. Of the 3 changed rows two are in items.db and one in stats.db; the string
    // table is not counted among the 2 tables.
    RunCases({{{"--diff", "old.fdb", "*", "new.fdb"},
               "changed \"items.db\"  old: old.fdb  new: new.fdb\n"
               "  row-changed 1  price: 10 -> 12\n"
               "  row-changed 4  name: Mace -> Maul\n"
               "  row-added 5  id=5; price=50; name=Spear\n"
               "  row-removed 2  id=2; price=20; name=Bow\n"
               "changed \"stats.db\"  old: old.fdb  new: new.fdb\n"
               "  rows matched by row number\n"
               "  row-changed 2  price: 2 -> 9\n"
               "changed \"string_eneu.db\"  old: old.fdb  new: new.fdb\n"
               "  string-added \"K4\"  \"four\\nlines\"\n"
               "  string-changed \"K2\"  \"two\" -> \"TWO\"\n"
               "  string-removed \"K3\"  \"three\"\n"
               "summary: entries 0 added, 0 removed, 3 changed, 0 unchanged; "
               "rows 1 added, 1 removed, 3 changed in 2 tables; strings 1 added, 1 removed, 1 changed; "
               "layouts carried 0\n"}},
             dir.Path());
    // Comparing writes nothing, the catalogue included.
    EXPECT_EQ(ListFiles(dir.Path()), (std::vector<std::string>{"new.fdb", "old.fdb"}));
}

// Where keys repeat, rows are matched by what they show: a line deleted,
// inserted or moved is that change alone (row numbers are the new version's,
// a removed row's the old one's).
TEST(PatchDiff, RowsOfRepeatedKeysAreMatchedByWhatTheyShow) {
    // All four rows share the id 7, so the first column cannot tell them apart; price and name do.
    const std::vector<Item> old = {{7, 1, "a"}, {7, 2, "b"}, {7, 3, "c"}, {7, 4, "d"}};
    const std::string head = "changed \"stats.db\"  old: old.fdb  new: new.fdb\n  rows matched by row number\n";
    // The row counts and the table count are passed as text because the wording changes with the
    // number: "1 table" but "0 tables".
    auto summary = [](const char* rows, const char* tables) {
        return std::string("summary: entries 0 added, 0 removed, 1 changed, 0 unchanged; rows ") + rows + " in " + tables +
               "; strings 0 added, 0 removed, 0 changed; layouts carried 0\n";
    };
    // In the third case the entry's bytes differ but no row does, so the entry is changed with no
    // line below it, not even the one about row numbers. In the last case a and d match whole,
    // which leaves b and c against one new row: b is paired with it as price 2 -> 5, and c is left
    // over as removed row 3.
    const struct {
        const char* what;
        std::vector<Item> fresh;
        std::string out;
    } cases[] = {
        {"a row deleted", {old[0], old[2], old[3]},
         head + "  row-removed 2  id=7; price=2; name=b\n" + summary("0 added, 1 removed, 0 changed", "1 table")},
        {"a row inserted", {old[0], {7, 9, "x"}, old[1], old[2], old[3]},
         head + "  row-added 2  id=7; price=9; name=x\n" + summary("1 added, 0 removed, 0 changed", "1 table")},
        {"a row moved", {old[3], old[0], old[1], old[2]},
         "changed \"stats.db\"  old: old.fdb  new: new.fdb\n" + summary("0 added, 0 removed, 0 changed", "0 tables")},
        {"a row changed beside one deleted", {old[0], {7, 5, "b"}, old[3]},
         head + "  row-changed 2  price: 2 -> 5\n  row-removed 3  id=7; price=3; name=c\n" +
             summary("0 added, 1 removed, 1 changed", "1 table")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory for each case, so that no archive of the case before can take part.
        TempDir dir;
        ArchiveBuilder before, after;
        before.Add("stats.db", ItemTable(old));
        after.Add("stats.db", ItemTable(c.fresh));
        WriteFile(dir / "old.fdb", before.Build());
        WriteFile(dir / "new.fdb", after.Build());
        RunCases({{{"--diff", "old.fdb", "*", "new.fdb"}, c.out}}, dir.Path());
    }
}

// Values are compared as the CSV shows them: a real that prints the same
// and a text whose bytes differ only after its end are unchanged.
TEST(PatchDiff, ValuesThatReadTheSameAreUnchanged) {
    struct Row {
        float weight;
        std::string name;
    };
    auto write = [](const std::vector<Row>& rows) {
        TableBuilder table(16);
        for (size_t r = 0; r < rows.size(); ++r) {
            size_t row = table.AddRow();
            // The id is the position counted from 1, so the keys are unique and the same on both
            // sides, and rows are matched by them.
            table.SetI32(row, 0, int32_t(r + 1));
            table.SetF32(row, 4, rows[r].weight);
            table.SetText(row, 8, rows[r].name);
        }
        table.AddDescriptor("id", 0);
        table.AddDescriptor("weight", 4);
        table.AddDescriptor("name", 8);
        return table.Build();
    };
    // The explicit length of 7 keeps the bytes behind the zero; built from the literal alone, both
    // strings would end after "Axe" and be equal.
    const std::string axe("Axe\0xyz", 7), axeAgain("Axe\0abc", 7);
    ArchiveBuilder old, fresh;
    old.Add("items.db", write({{1.0f, "Sword"}, {2.5f, axe}, {1.5f, "Bow"}, {0.25f, "Mace"}}));
    // nextafter gives the next float above 1, about 1.00000012, which differs in its bits but
    // prints the same. Rows 1 and 2 thus differ in bytes only and are left out, while rows 3 and 4
    // differ in what is shown. The entry as a whole is still changed.
    fresh.Add("items.db", write({{std::nextafter(1.0f, 2.0f), "Sword"}, {2.5f, axeAgain}, {2.5f, "Bow"}, {0.25f, "Maul"}}));
    TempDir dir;
    WriteFile(dir / "old.fdb", old.Build());
    WriteFile(dir / "new.fdb", fresh.Build());
    RunCases({{{"--diff", "old.fdb", "*", "new.fdb"},
               "changed \"items.db\"  old: old.fdb  new: new.fdb\n"
               "  row-changed 3  weight: 1.5 -> 2.5\n"
               "  row-changed 4  name: Mace -> Maul\n"
               "summary: entries 0 added, 0 removed, 1 changed, 0 unchanged; "
               "rows 0 added, 0 removed, 2 changed in 1 table; strings 0 added, 0 removed, 0 changed; "
               "layouts carried 0\n"}},
             dir.Path());
}

TEST(PatchDiff, JsonRecordsOfRowsAndStrings) {
    TempDir dir;
    WriteTableVersions(dir);
    auto run = RunArkvaneIn(dir.Path(), {"--json", "--diff", "old.fdb", "*.db", "new.fdb"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> records;
    std::istringstream lines(run.out);
    // Keeps the records of rows and strings and passes over those of entries and the summary,
    // which another test checks in full.
    for (std::string line; std::getline(lines, line);)
        if (line.find("\"change\":\"row-") != std::string::npos || line.find("\"change\":\"string-") != std::string::npos)
            records.push_back(line);
    // A key taken from a column is a JSON string, a row number is a plain number accompanied by
    // "matched_by". Cell values are strings even where the column holds numbers. An added string
    // has null as its old text and a removed one null as its new text, so both members are
    // present.
    EXPECT_EQ(records, (std::vector<std::string>{
        R"({"change":"row-changed","name":"items.db","key":"1","fields":{"price":["10","12"]}})",
        R"({"change":"row-changed","name":"items.db","key":"4","fields":{"name":["Mace","Maul"]}})",
        R"({"change":"row-added","name":"items.db","key":"5","row":{"id":"5","price":"50","name":"Spear"}})",
        R"({"change":"row-removed","name":"items.db","key":"2","row":{"id":"2","price":"20","name":"Bow"}})",
        R"({"change":"row-changed","name":"stats.db","key":2,"matched_by":"row number","fields":{"price":["2","9"]}})",
        R"({"change":"string-added","name":"string_eneu.db","key":"K4","old":null,"new":"four\nlines"})",
        R"({"change":"string-changed","name":"string_eneu.db","key":"K2","old":"two","new":"TWO"})",
        R"({"change":"string-removed","name":"string_eneu.db","key":"K3","old":"three","new":null})",
    }));
}

// A table that cannot be decoded on one side is told; its entry is still
// reported and the rest compared.
TEST(PatchDiff, UndecodableTableIsTold) {
    TempDir dir;
    ArchiveBuilder old, fresh;
    old.Add("items.db", ItemTable({{1, 10, "Sword"}}));
    // Add returns the entry it made, which lets the test replace the stored bytes while the entry
    // still claims to be Zlib.
    Entry& broken = fresh.Add("items.db", ItemTable({{1, 11, "Sword"}}), Zlib);
    // A zlib stream names its method, 8, in the low four bits of its first byte; 0xEE has 14
    // there, so decoding fails at the start. The bytes still lie within the file, so this is a
    // failure of decoding and not of reading.
    broken.storedBytes = Bytes(20, 0xEE);
    old.Add("fine.txt", ToBytes("1"));
    fresh.Add("fine.txt", ToBytes("2"));
    WriteFile(dir / "old.fdb", old.Build());
    WriteFile(dir / "new.fdb", fresh.Build());
    auto run = RunArkvaneIn(dir.Path(), {"--diff", "old.fdb", "*", "new.fdb"});
    EXPECT_EQ(run.exitCode, 1);
    // Only the part before the summary is compared: both entries are reported as changed, and
    // items.db has no row lines because one of its sides has no rows to show.
    EXPECT_EQ(run.out.substr(0, run.out.find("summary")),
              "changed \"items.db\"  old: old.fdb  new: new.fdb\n"
              "changed \"fine.txt\"  old: old.fdb  new: new.fdb\n");
    // rfind from position 0 tests for a beginning: the message must name the entry, and the reason
    // after it is left open.
    EXPECT_EQ(run.err.rfind("cannot read items.db: ", 0), 0u) << run.err;
}

// Forty rows of id, hp and mp; the new version inserts a column after id and
// changes row 7's hp. The catalogue holds the user's names for the old size
// (third: the name of the third column). Gives the size of the new table entry.
size_t WriteStatsVersions(const TempDir& dir, const std::string& third = "mp") {
    // The columns hold different series (i, 100 * i, 1000 + 2 * i, and 7 + i for the inserted
    // one), so a column of the new table can be recognised by its values row by row. Neither table
    // has descriptors; names can come only from the catalogue.
    constexpr int kRows = 40;
    TableBuilder oldTable(12), newTable(16);
    for (int i = 1; i <= kRows; ++i) {
        size_t row = oldTable.AddRow();
        oldTable.SetI32(row, 0, i);
        oldTable.SetI32(row, 4, 100 * i);
        oldTable.SetI32(row, 8, 1000 + 2 * i);
        row = newTable.AddRow();
        newTable.SetI32(row, 0, i);
        newTable.SetI32(row, 4, 7 + i);
        // Row 7 has 750 where the old table has 700, so hp agrees in 39 of 40 rows, the 97.5% of
        // the reports. The column must be recognised although it does not match completely.
        newTable.SetI32(row, 8, i == 7 ? 750 : 100 * i);
        newTable.SetI32(row, 12, 1000 + 2 * i);
    }
    ArchiveBuilder old, fresh;
    const Bytes oldBytes = oldTable.Build();
    const Bytes newBytes = newTable.Build();
    old.Add("stats.db", oldBytes);
    fresh.Add("stats.db", newBytes);
    WriteFile(dir / "old.fdb", old.Build());
    WriteFile(dir / "new.fdb", fresh.Build());
    char line[64];
    // The catalogue knows a layout by the size of the table in eight hex digits. The old table
    // comes to 624 bytes, written 00000270, of which the rows take 40 * 12 = 480.
    std::snprintf(line, sizeof line, "stats.db;%08zx\n", oldBytes.size());
    WriteFile(dir / "db_crc.csv", std::string(line));
    // Each line gives table, column, offset in hex, length in hex, a type number and a note. The
    // lines carry no row size yet; the tests that compare expect the program to add it. The note
    // on hp is there to show that it moves along with the name.
    WriteFile(dir / "fields.csv", "stats.db;id;0000;04;2;\nstats.db;hp;0004;04;2;hit points\nstats.db;" + third +
                                      ";0008;04;2;\n");
    // The new table's size is needed by the caller to work out the line the catalogue must gain
    // for it.
    return newBytes.size();
}

// A new version of those stats that keeps id and hp and drops the third column.
void WriteStatsWithoutThirdColumn(const TempDir& dir) {
    // Replaces the new.fdb that WriteStatsVersions wrote, so it has to be called after it. Row 7
    // keeps its old hp here, which makes both remaining columns agree in all 40 rows and leaves no
    // row changed.
    TableBuilder newTable(8);
    for (int i = 1; i <= 40; ++i) {
        size_t row = newTable.AddRow();
        newTable.SetI32(row, 0, i);
        newTable.SetI32(row, 4, 100 * i);
    }
    ArchiveBuilder fresh;
    fresh.Add("stats.db", newTable.Build());
    WriteFile(dir / "new.fdb", fresh.Build());
}

// A patch inserts a column mid-row: the names a user gave the old layout are
// carried to the columns that hold their values, kept in the catalogue under
// the new size, and used by the next extraction of the new version.
TEST(PatchDiff, LayoutCarriedAcrossAnInsertedColumn) {
    TempDir dir;
    const size_t newSize = WriteStatsVersions(dir);
    char line[64];
    // Row 7 is compared by name, hp at offset 4 against hp at offset 8, which is possible only
    // once the layout has been carried. The inserted column has no user's name and is called after
    // its offset, unk4; it is told once and not as a change in each row.
    RunCases({{{"--diff", "old.fdb", "*", "new.fdb"},
               "changed \"stats.db\"  old: old.fdb  new: new.fdb\n"
               "  layout-carried from 12 to 16 bytes a row\n"
               "    id -> 0  values 100.0%\n"
               "    hp -> 8  values 97.5%\n"
               "    mp -> 12  values 100.0%\n"
               "    only new: unk4\n"
               "  row-changed 7  hp: 700 -> 750\n"
               "summary: entries 0 added, 0 removed, 1 changed, 0 unchanged; rows 0 added, 0 removed, 1 changed "
               "in 1 table; strings 0 added, 0 removed, 0 changed; layouts carried 1\n"}},
             dir.Path());
    // Beside the old size's layout, which stays.
    std::snprintf(line, sizeof line, "stats.db;%08zx;row_size=0010\n", newSize);
    // Both lines now carry the row size in hex, 000c for 12 bytes and 0010 for 16, and the line
    // that was there before keeps its place at the top.
    EXPECT_EQ(testing_support::ReadTextFile(dir / "db_crc.csv"), "stats.db;00000270;row_size=000c\n" + std::string(line));
    const std::string fields = testing_support::ReadTextFile(dir / "fields.csv");
    // hp is now at offset 8 with its note intact, and mp at 000c, which is 12. The last of the
    // three checks is for the old layout, where hp stays at 4.
    EXPECT_NE(fields.find("stats.db;hp;0008;04;2;hit points;row_size=0010\n"), std::string::npos) << fields;
    EXPECT_NE(fields.find("stats.db;mp;000c;04;2;;row_size=0010\n"), std::string::npos) << fields;
    EXPECT_NE(fields.find("stats.db;hp;0004;04;2;hit points;row_size=000c\n"), std::string::npos) << fields;

    auto extracted = RunArkvaneIn(dir.Path(), {"-c", "-o", "out", "stats.db", "new.fdb"});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    const std::string csv = testing_support::ReadTextFile(dir / "out/stats.db.csv");
    // Cuts out the first two lines: the inner search finds the end of the heading, the outer one
    // the end of the first row. For row 1 the values are 7 + 1 = 8, 100 and 1000 + 2 = 1002.
    EXPECT_EQ(csv.substr(0, csv.find('\n', csv.find('\n') + 1) + 1), "id;unk4;hp;mp\n1;8;100;1002\n");
}

TEST(PatchDiff, JsonRecordOfACarriedLayout) {
    TempDir dir;
    WriteStatsVersions(dir);
    auto run = RunArkvaneIn(dir.Path(), {"--json", "--diff", "old.fdb", "*", "new.fdb"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    // The first record is the one of the changed entry and is read past; the second, checked
    // below, is the carried layout, ahead of the records of rows.
    std::getline(lines, line);
    std::getline(lines, line);
    EXPECT_EQ(line,
              R"({"change":"layout-carried","name":"stats.db","old_row_size":12,"new_row_size":16,"columns":[)"
              R"({"old_name":"id","new_offset":0,"match":"values","agree":1.0},)"
              R"({"old_name":"hp","new_offset":8,"match":"values","agree":0.975},)"
              R"({"old_name":"mp","new_offset":12,"match":"values","agree":1.0}],"only_old":[],"only_new":["unk4"]})");
}

// The new version extracted first: its layout, names carried by offset, is
// kept, and each name its values place elsewhere is a conflict.
TEST(PatchDiff, LayoutOfTheNewSizeKeptAndConflictsReported) {
    TempDir dir;
    WriteStatsVersions(dir);
    // With no layout for the new size in the catalogue, extraction gives the old names to the same
    // offsets: hp to 4 and mp to 8, leaving unk12 for the last column. That layout is now on
    // record before the comparison runs.
    auto extracted = RunArkvaneIn(dir.Path(), {"-c", "-o", "out", "stats.db", "new.fdb"});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    const std::string fields = testing_support::ReadTextFile(dir / "fields.csv");
    auto run = RunArkvaneIn(dir.Path(), {"--diff", "old.fdb", "*", "new.fdb"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // By their values hp belongs at 8, which now bears the name mp, and mp at 12, now unk12. id is
    // at 0 in both and brings no conflict, hence the 2 in the summary. Conflicts are told in the
    // report and the run still succeeds.
    EXPECT_NE(run.out.find("  layout-conflict hp  its values are at 8, which the catalogue names mp\n"
                           "  layout-conflict mp  its values are at 12, which the catalogue names unk12\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("layout-carried"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("layouts carried 0, layout conflicts 2\n"), std::string::npos) << run.out;
    // The kept layout is not replaced.
    EXPECT_EQ(testing_support::ReadTextFile(dir / "fields.csv"), fields);
}

// The spell table's lists are compared as the sub-tables extraction writes.
TEST(PatchDiff, SpellListsComparedAsSubTables) {
    TempDir dir;
    auto spells = [](uint32_t second) {
        // 156 bytes are the id, a count and 72 bytes of list, then another count and 72 bytes: 4 +
        // 4 + 72 + 4 + 72.
        TableBuilder table(156);
        size_t row = table.AddRow();
        table.SetU32(row, 0, 500);
        table.SetU32(row, 4, 1);
        // Fills six numbers from offset 8 on: 11, the given one, 13, 14, 15, 16. With 12 as the
        // given one the series runs on unbroken, and with 99 just the number at offset 12 differs.
        for (uint32_t j = 0; j < 6; ++j) table.SetU32(row, 8 + 4 * j, j == 1 ? second : 11 + j);
        return table.Build();
    };
    ArchiveBuilder old, fresh;
    const Bytes oldBytes = spells(12);
    old.Add("learnmagic.db", oldBytes);
    fresh.Add("learnmagic.db", spells(99));
    WriteFile(dir / "old.fdb", old.Build());
    WriteFile(dir / "new.fdb", fresh.Build());
    char line[64];
    std::snprintf(line, sizeof line, "learnmagic.db;%08zx\n", oldBytes.size());
    WriteFile(dir / "db_crc.csv", std::string(line));
    // Offsets and lengths are hex: the first list starts at 8 and is 48, that is 72 bytes, long,
    // so the second count follows at 0050 and the second list at 0054, ending at 156.
    WriteFile(dir / "fields.csv",
              std::string("learnmagic.db;guid;0000;04;2;\nlearnmagic.db;spmagiccount;0004;04;2;\n"
                          "learnmagic.db;spmagicinfo;0008;48;6;\nlearnmagic.db;normalmagiccount;0050;04;2;\n"
                          "learnmagic.db;normalmagicinfo;0054;48;6;\n"));
    // The change is told under the sub-table's name in brackets, with the spell row's id 500 as
    // key and i2 for the second number of the list, not as a change of the raw list column.
    RunCases({{{"--diff", "old.fdb", "*", "new.fdb"},
               "changed \"learnmagic.db\"  old: old.fdb  new: new.fdb\n"
               "  [spmagic] row-changed 500  i2: 12 -> 99\n"
               "summary: entries 0 added, 0 removed, 1 changed, 0 unchanged; rows 0 added, 0 removed, 1 changed "
               "in 1 table; strings 0 added, 0 removed, 0 changed; layouts carried 0\n"}},
             dir.Path());
}

// A named column the new rows no longer hold is told; the rest is carried.
TEST(PatchDiff, ColumnThatCannotBeCarriedIsTold) {
    TempDir dir;
    WriteStatsVersions(dir);
    WriteStatsWithoutThirdColumn(dir);
    // The lost column is told twice, in the report as "only old" and on the error stream, yet the
    // exit code is 0. It brings no row changes either: rows are compared in the columns both
    // versions have.
    RunCases({{{"--diff", "old.fdb", "*", "new.fdb"},
               "changed \"stats.db\"  old: old.fdb  new: new.fdb\n"
               "  layout-carried from 12 to 8 bytes a row\n"
               "    id -> 0  values 100.0%\n"
               "    hp -> 4  values 100.0%\n"
               "    only old: mp\n"
               "summary: entries 0 added, 0 removed, 1 changed, 0 unchanged; rows 0 added, 0 removed, 0 changed "
               "in 0 tables; strings 0 added, 0 removed, 0 changed; layouts carried 1\n",
               0,
               "the layout of stats.db could not be carried whole: mp not found in the new rows\n"}},
             dir.Path());
    // What could be carried is kept in the catalogue for the 8-byte rows, note included, even
    // though the layout is not whole.
    EXPECT_NE(testing_support::ReadTextFile(dir / "fields.csv").find("stats.db;hp;0004;04;2;hit points;row_size=0008\n"),
              std::string::npos);
}

// Whether a lost column is the user's does not hang on its name.
TEST(PatchDiff, LostNamedColumnIsToldWhateverItsName) {
    TempDir dir;
    // The name begins like those the program makes up for unnamed columns, such as unk4, so a test
    // on that beginning would take it for one of them and drop it without a word.
    WriteStatsVersions(dir, "unknown_flag");
    WriteStatsWithoutThirdColumn(dir);
    auto run = RunArkvaneIn(dir.Path(), {"--diff", "old.fdb", "*", "new.fdb"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("    only old: unknown_flag\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "the layout of stats.db could not be carried whole: unknown_flag not found in the new rows\n");
}

// The names a user gave survive comparing twice and lay out both versions.
TEST(PatchDiff, UsersLayoutSurvivesTwoDiffsAndBothExtractions) {
    TempDir dir;
    WriteStatsVersions(dir);
    const std::string rows = "  row-changed 7  hp: 700 -> 750\n";
    auto first = RunArkvaneIn(dir.Path(), {"--diff", "old.fdb", "*", "new.fdb"});
    // The rest of the test builds on the layout this run leaves in the catalogue, so it stops here
    // if the run fails.
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ASSERT_NE(first.out.find(rows), std::string::npos) << first.out;
    // Taken after the first comparison, which added the new layout; from here on neither a
    // comparison nor an extraction may alter the file.
    const std::string catalogue = testing_support::ReadTextFile(dir / "fields.csv");
    auto second = RunArkvaneIn(dir.Path(), {"--diff", "old.fdb", "*", "new.fdb"});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    // The same row change as before, but no layout lines: both sizes now have a layout on record,
    // so there is nothing to carry and the summary counts 0.
    EXPECT_EQ(second.out,
              "changed \"stats.db\"  old: old.fdb  new: new.fdb\n" + rows +
                  "summary: entries 0 added, 0 removed, 1 changed, 0 unchanged; rows 0 added, 0 removed, 1 changed "
                  "in 1 table; strings 0 added, 0 removed, 0 changed; layouts carried 0\n");
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(testing_support::ReadTextFile(dir / "fields.csv"), catalogue);
    // The heading and first row expected of each version: the user's three names for the old one,
    // and the same names around unk4 for the new one.
    const std::pair<const char*, const char*> versions[] = {{"old.fdb", "id;hp;mp\n1;100;1002\n"},
                                                            {"new.fdb", "id;unk4;hp;mp\n1;8;100;1002\n"}};
    for (const auto& [archive, start] : versions) {
        SCOPED_TRACE(archive);
        // Both extractions write the same file name, so the folder is cleared to keep the CSV of
        // the old version from passing for that of the new.
        boost::filesystem::remove_all(dir / "out");
        auto extracted = RunArkvaneIn(dir.Path(), {"-c", "-o", "out", "stats.db", archive});
        EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
        const std::string csv = testing_support::ReadTextFile(dir / "out/stats.db.csv");
        EXPECT_EQ(csv.substr(0, csv.find('\n', csv.find('\n') + 1) + 1), start);
    }
    EXPECT_EQ(testing_support::ReadTextFile(dir / "fields.csv"), catalogue);
}

// Forty items keyed by id; the new version inserts a level column at offset
// 0 (so that id moves to 4), raises item 5's price, drops item 9 and adds
// item 41. With descriptors the new table names its columns.
TEST(PatchDiff, KeyFollowsItsColumnMovedByAnInsertedColumn) {
    for (bool descriptors : {false, true}) {
        SCOPED_TRACE(descriptors ? "with descriptors" : "by values");
        TempDir dir;
        TableBuilder oldTable(8), newTable(12);
        // Item 41 is left out of the old table and item 9 out of the new one, so each has 40 rows
        // and they share 39 ids.
        for (int id = 1; id <= 41; ++id) {
            if (id != 41) {
                const size_t row = oldTable.AddRow();
                oldTable.SetI32(row, 0, id);
                oldTable.SetI32(row, 4, 10 * id);
            }
            if (id == 9) continue;
            const size_t row = newTable.AddRow();
            // The inserted column holds only 1, 2 and 3, so it cannot serve as key; a comparison
            // that kept using the column at offset 0 would no longer find the ids. For item 41 it
            // is 1 + 41 % 3 = 3, the value in the expected row.
            newTable.SetI32(row, 0, 1 + id % 3);
            newTable.SetI32(row, 4, id);
            newTable.SetI32(row, 8, id == 5 ? 55 : 10 * id);
        }
        // With descriptors the new table states its names and the columns are matched by them;
        // without, they have to be found by their values and the inserted one is called unk0.
        if (descriptors) {
            newTable.AddDescriptor("level", 0);
            newTable.AddDescriptor("id", 4);
            newTable.AddDescriptor("price", 8);
        }
        ArchiveBuilder old, fresh;
        const Bytes oldBytes = oldTable.Build();
        old.Add("items.db", oldBytes);
        fresh.Add("items.db", newTable.Build());
        WriteFile(dir / "old.fdb", old.Build());
        WriteFile(dir / "new.fdb", fresh.Build());
        char line[64];
        std::snprintf(line, sizeof line, "items.db;%08zx\n", oldBytes.size());
        WriteFile(dir / "db_crc.csv", std::string(line));
        // Only the old layout is on record, in both rounds; the new one has to be worked out by
        // the comparison.
        WriteFile(dir / "fields.csv", std::string("items.db;id;0000;04;2;\nitems.db;price;0004;04;2;\n"));
        auto run = RunArkvaneIn(dir.Path(), {"--diff", "old.fdb", "*", "new.fdb"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::string match = descriptors ? "descriptor" : "values";
        // The shares are counted over the 39 items present in both versions: ids agree in each,
        // prices in 38 because of item 5, and 38 / 39 is 97.4%. Matching by descriptor shows the
        // same shares, and only the word before them changes.
        EXPECT_EQ(run.out,
                  "changed \"items.db\"  old: old.fdb  new: new.fdb\n"
                  "  layout-carried from 8 to 12 bytes a row\n"
                  "    id -> 4  " + match + " 100.0%\n"
                  "    price -> 8  " + match + " 97.4%\n"
                  "    only new: " + (descriptors ? "level" : "unk0") + "\n"
                  "  row-changed 5  price: 50 -> 55\n"
                  "  row-added 41  " + (descriptors ? "level" : "unk0") + "=3; id=41; price=410\n"
                  "  row-removed 9  id=9; price=90\n"
                  "summary: entries 0 added, 0 removed, 1 changed, 0 unchanged; rows 1 added, 1 removed, 1 changed "
                  "in 1 table; strings 0 added, 0 removed, 0 changed; layouts carried 1\n");
        // Both layouts are kept now: the key goes by its name on both sides.
        auto again = RunArkvaneIn(dir.Path(), {"--diff", "old.fdb", "*", "new.fdb"});
        EXPECT_EQ(again.exitCode, 0) << again.err;
        // The row changes are the same as in the first run, now without the layout lines and with
        // 0 layouts carried, so the result does not depend on whether the layout was just carried
        // or read from the catalogue.
        EXPECT_EQ(again.out,
                  "changed \"items.db\"  old: old.fdb  new: new.fdb\n"
                  "  row-changed 5  price: 50 -> 55\n"
                  "  row-added 41  " + std::string(descriptors ? "level" : "unk0") + "=3; id=41; price=410\n"
                  "  row-removed 9  id=9; price=90\n"
                  "summary: entries 0 added, 0 removed, 1 changed, 0 unchanged; rows 1 added, 1 removed, 1 changed "
                  "in 1 table; strings 0 added, 0 removed, 0 changed; layouts carried 0\n");
    }
}

}  // namespace arkvane
