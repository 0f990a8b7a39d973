/*
 * Runs the arkvane program on small archives and compares its output, error text and exit code
 * with exact expectations, mainly for the listing option -l and the checksum option -x. The tests
 * build an archive in a temporary folder, then hand a table of command lines to RunCases, which
 * runs them inside that folder so that relative paths work. They cover how entries are selected,
 * how names are quoted or escaped, what is told about damaged entries, and how archive patterns
 * are resolved. The final test calls platform::FindFiles directly and checks its matching and
 * order.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <sstream>

#include "fixture/FixtureWriter.h"
#include "platform/Platform.h"
#include "support/HelpText.h"
#include "support/Process.h"

namespace arkvane {

using namespace fixture;
using testing_support::ExpectedHelp;
using testing_support::ListFiles;
using testing_support::RunArkvane;
using testing_support::TempDir;

namespace {

void WriteArchive(const std::string& path, const ArchiveBuilder& builder) {
    testing_support::WriteFile(path, builder.Build());
}

// The order of the fields matters, as the tables fill them by position. A case that stops after
// the output expects exit code 0 and no error text.
struct Case {
    std::vector<std::string> args;
    std::string out;
    int exitCode = 0;
    std::string err = {};   // the failures told, before "nothing extracted" when nothing was
};

// Exit code 0 means that all went well, 1 that something failed while other output stands, and 255
// that nothing was selected or could be read. The checks do not stop the loop, so one run reports
// all the failing cases.
void RunCases(const std::vector<Case>& cases, const std::string& workingDirectory) {
    for (const Case& c : cases) {
        testing_support::RunOptions options;
        options.workingDirectory = workingDirectory;
        auto run = RunArkvane(c.args, options);
        // Adds the arguments to any failure reported below, up to the end of this round of the
        // loop.
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(run.out, c.out);
        // The closing line is added here for exit code 255, so a case lists only the failures that
        // come before it.
        EXPECT_EQ(run.err, c.err + (c.exitCode == 255 ? "nothing extracted\n" : ""));
        EXPECT_EQ(run.exitCode, c.exitCode);
    }
}

}  // namespace

// In a quoted listing & is doubled and a quote mark gets an & before it, so a&b"c.txt is shown as
// a&&b&"c.txt.
TEST(Listing, QuotedPathsOfSelectedEntries) {
    TempDir dir;
    ArchiveBuilder builder;
    builder.Add("data\\items.db", ToBytes("x"));
    builder.Add("a&b\"c.txt", ToBytes("y"));
    builder.Add("readme.txt", ToBytes("z"));
    builder.Add("old\\data\\x.db", ToBytes("w"));
    WriteArchive(dir / "a.fdb", builder);

    const std::string all = "\"data\\items.db\"\n\"a&&b&\"c.txt\"\n\"readme.txt\"\n\"old\\data\\x.db\"\n";
    RunCases({{{"-l", "*", "a.fdb"}, all},
              {{"-l", "", "a.fdb"}, all},
              {{"-l", "-o", "out", "*.db", "a.fdb"}, "\"out/data\\items.db\"\n\"out/old\\data\\x.db\"\n"},
              {{"-l", "-o", "out\\", "items*", "a.fdb"}, "\"out\\data\\items.db\"\n"},
              {{"-l", "*.DB", "a.fdb"}, "\"data\\items.db\"\n\"old\\data\\x.db\"\n"},
              {{"-l", "/data/*", "a.fdb"}, "\"data\\items.db\"\n"},
              {{"-l", "-r", "^r.*T$", "a.fdb"}, "\"readme.txt\"\n"},
              {{"-l", "&", "a.fdb"}, "\"a&&b&\"c.txt\"\n"},
              {{"-l", "nothing", "a.fdb"}, ExpectedHelp(), 255}},
             dir.Path());
}

TEST(Listing, ExpressionTooComplexForANameSelectsNothing) {
    TempDir dir;
    ArchiveBuilder builder;
    // The name has no y, so the nested repeats in (x+x+)+y can divide the 3000 letters in a vast
    // number of ways before the match fails. The second name shows that the search carries on
    // after that.
    builder.Add(std::string(3000, 'x'), ToBytes("x"));
    builder.Add("ok", ToBytes("y"));
    WriteArchive(dir / "a.fdb", builder);
    // The regular-expression library gives up on the long name instead of
    // matching for ever; that name is then simply not selected.
    RunCases({{{"-l", "-r", "(x+x+)+y|ok", "a.fdb"}, "\"ok\"\n"}}, dir.Path());
}

// cbf43926 is the CRC-32 of the nine characters 123456789, which is why most entries store them.
TEST(Listing, ChecksumsOfStoredBytes) {
    TempDir dir;
    ArchiveBuilder builder;
    builder.Add("check.bin", ToBytes("123456789"));
    // The checksum covers the bytes as stored, not the decompressed content.
    builder.Add("packed.bin", ToBytes("something else"), Zlib).storedBytes = ToBytes("123456789");
    // This entry and the image below must give the same checksum as check.bin: what is stored
    // besides the data bytes does not count.
    builder.Add("extra.bin", ToBytes("123456789")).extraHeader = Bytes(8, 0xEE);
    builder.AddImage("pic.dds", ToBytes("123456789"), {4, 3, 3, 1});
    builder.Add("empty.bin", Bytes());
    // Its checksum starts with zeros, which shows that the output is padded to eight digits.
    builder.Add("low.bin", ToBytes("low64"));
    builder.Add("a&\"b.bin", ToBytes("a"));
    WriteArchive(dir / "a.fdb", builder);

    // Checksum lines hold the name, a tab and the checksum. The name is not quoted here, so & and
    // the quote mark stay single, unlike with -l.
    const std::string listing =
        "check.bin\tcbf43926\npacked.bin\tcbf43926\nextra.bin\tcbf43926\npic.dds\tcbf43926\n"
        "empty.bin\t00000000\nlow.bin\t00b39111\na&\"b.bin\te8b7be43\n";
    // Given both options, -x decides the format. The -o folder is put before the name here too.
    RunCases({{{"-x", "*", "a.fdb"}, listing},
              {{"-l", "-x", "*", "a.fdb"}, listing},
              {{"-x", "-o", "out", "low*", "a.fdb"}, "out/low.bin\t00b39111\n"}},
             dir.Path());
}

// A name may hold any byte but NUL. Tabs, line feeds and escape sequences
// are shown escaped wherever a name is printed, so that a name cannot forge
// a listing line or drive the terminal; other names print as they are.
TEST(Listing, ControlBytesInNamesAreShownEscaped) {
    TempDir dir;
    ArchiveBuilder builder;
    // Printed raw, this name would look like two entries: readme.txt with a checksum of zeros,
    // then setup.exe.
    builder.Add("readme.txt\t00000000\nsetup.exe", ToBytes("123456789"));
    // These sequences would set a terminal's title and clear its screen. In C++ a \x escape takes
    // in all the hex digits that follow, so a changed name must not put one directly after it; the
    // t after \x07 is none.
    builder.Add("\x1b]0;owned\x07title\x1b[2J.txt", ToBytes("123456789"));
    builder.Add("cr\rdel\x7f\x01.txt", ToBytes("123456789"));
    // The two bytes C3 A9 are a UTF-8 letter. Bytes above 7F are not control bytes here and print
    // unchanged.
    builder.Add("plain\\caf\xC3\xA9.txt", ToBytes("123456789"));
    WriteArchive(dir / "a.fdb", builder);

    // Same order as the entries above. The plain name must stay last, because the Windows branch
    // pairs error line i with shown[i] and expects errors for the first three only. Tab, line feed
    // and carriage return have short forms; the other control bytes become \x and two hex digits.
    const std::vector<std::string> shown = {"readme.txt\\t00000000\\nsetup.exe",
                                            "\\x1b]0;owned\\x07title\\x1b[2J.txt", "cr\\rdel\\x7f\\x01.txt",
                                            "plain\\caf\xC3\xA9.txt"};
    std::string quoted, checksums, verbose = "processing a.fdb\n", prompts = "processing a.fdb\n";
    for (const std::string& name : shown) {
        quoted += "\"" + name + "\"\n";
        checksums += name + "\tcbf43926\n";
#ifdef _WIN32
        // Windows file names hold no control bytes: only the plain name is written.
        verbose += name + (name.rfind("plain", 0) == 0 ? "\n" : "-ERROR\n");
#else
        verbose += name + "\n";
#endif
        // The n after the question is the answer, which appears in the program's output as well.
        prompts += name + " exists.\n Overwrite? [y]es,[n]o,[a]lways yes,[s]kip all\nn\n";
    }
#ifdef _WIN32
    RunCases({{{"-l", "*", "a.fdb"}, quoted}, {{"-x", "*", "a.fdb"}, checksums}}, dir.Path());
    // Each refused name is told escaped too, with the system's own reason.
    testing_support::RunOptions options;
    options.workingDirectory = dir.Path();
    auto run = RunArkvane({"-v", "*", "a.fdb"}, options);
    EXPECT_EQ(run.out, verbose);
    // The plain name was written, so the three refusals give 1 and not 255.
    EXPECT_EQ(run.exitCode, 1);
    std::vector<std::string> told;
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) told.push_back(line);
    // Three of the four names are refused, with one line each, as the escaping keeps line feeds
    // out of the messages. Stopping here on a different number also keeps the index into shown
    // within range.
    ASSERT_EQ(told.size(), 3u) << run.err;
    for (size_t i = 0; i < told.size(); ++i)
        EXPECT_EQ(told[i].rfind("cannot write " + shown[i] + ": ", 0), 0u) << told[i];
#else
    // The -v run really extracts the files, so it has to come before the checks below: they need
    // the files on disk, and the prompts appear only because the files exist.
    RunCases({{{"-l", "*", "a.fdb"}, quoted}, {{"-x", "*", "a.fdb"}, checksums}, {{"-v", "*", "a.fdb"}, verbose}},
             dir.Path());
    // The files carry the names as stored; asked again, the prompt names them escaped.
    EXPECT_TRUE(boost::filesystem::exists(dir / "readme.txt\t00000000\nsetup.exe"));
    testing_support::RunOptions options;
    options.workingDirectory = dir.Path();
    // One answer for each of the four entries, with no line breaks between them.
    options.input = "nnnn";
    auto again = RunArkvane({"*", "a.fdb"}, options);
    // Every answer was "n": nothing was extracted.
    EXPECT_EQ(again.out, prompts + ExpectedHelp());
#endif
}

// Listing with -l still names the damaged entries, whereas -x has to read their bytes and reports
// them. One good entry keeps the exit code at 1; with broken* alone nothing is left, which gives
// the help text and 255.
TEST(Listing, EntryWhoseBytesLieOutsideTheFileHasNoChecksum) {
    TempDir dir;
    ArchiveBuilder builder;
    builder.Add("good.bin", ToBytes("123456789"));
    // This entry starts far behind the end of the small file. For the next one only the length is
    // changed, so that it runs past the end.
    builder.Add("broken.bin", ToBytes("123456789")).blockOffset = 0xFFFFFF00u;
    builder.Add("long.bin", ToBytes("123456789")).blockLength = 1000000;
    WriteArchive(dir / "a.fdb", builder);

    const std::string outside = "cannot extract broken.bin: entry data lies outside the file\n";
    RunCases({{{"-l", "*", "a.fdb"}, "\"good.bin\"\n\"broken.bin\"\n\"long.bin\"\n"},
              {{"-x", "*", "a.fdb"},
               "good.bin\tcbf43926\n",
               1,
               outside + "cannot extract long.bin: entry data lies outside the file\n"},
              {{"-l", "broken*", "a.fdb"}, "\"broken.bin\"\n"},
              {{"-x", "broken*", "a.fdb"}, ExpectedHelp(), 255, outside}},
             dir.Path());
}

// Options that matter for extraction are added to -l and -x, and must neither change the listing
// nor create anything.
TEST(Listing, ListingWritesNothing) {
    TempDir dir;
    ArchiveBuilder builder;
    builder.Add("data\\items.db", ToBytes("x"));
    WriteArchive(dir / "a.fdb", builder);
    RunCases({{{"-l", "-s", "-c", "-p", "-a", "-y", "-o", "out", "*", "a.fdb"}, "\"out/data\\items.db\"\n"},
              {{"-x", "-p", "*", "a.fdb"}, "data\\items.db\t8cdc1683\n"}},
             dir.Path());
    EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"a.fdb"});
    // The folder given with -o is only put before the printed path and must not be created.
    EXPECT_FALSE(boost::filesystem::exists(dir / "out"));
}

TEST(Listing, ArchivePatterns) {
    TempDir dir;
    // Creates sub as well, which the archives below need. The folder is named like an archive so
    // that *.fdb finds it too.
    boost::filesystem::create_directories(dir / "sub/dir.fdb");
    ArchiveBuilder first;
    first.Add("a1.txt", ToBytes("1"));
    WriteArchive(dir / "sub/A.fdb", first);
    ArchiveBuilder second;
    second.Add("b1.txt", ToBytes("2"));
    WriteArchive(dir / "sub/b.fdb", second);
    testing_support::WriteFile(dir / "sub/bad.fdb", "not an archive");

    // A.fdb is found before b.fdb, so its entry is listed first.
    const std::string both = "\"a1.txt\"\n\"b1.txt\"\n";
    // A found name is joined to its pattern's folder with the system's separator.
#ifdef _WIN32
    const std::string sub = "sub\\";
#else
    const std::string sub = "sub/";
#endif
    // Directories and files without the signature are told and yield nothing.
    const std::string notArchives = "cannot open archive " + sub + "bad.fdb: not an FDB archive\n" +
                                    "cannot open archive " + sub + "dir.fdb: Is a directory\n";
    // Matches of one pattern come sorted, but separate arguments keep the order in which they were
    // given. ?.fdb finds just A.fdb and b.fdb, so nothing fails and the exit code is 0, while
    // *.fdb also meets bad.fdb and dir.fdb and gives 1. A path without wildcards that is missing
    // is reported as typed, with its slash; found files are reported with the system's separator.
    RunCases({{{"-l", "*", "sub/*.fdb"}, both, 1, notArchives},
              {{"-l", "*", "sub//*.FDB"}, both, 1, notArchives},
              {{"-l", "*", "./sub/?.fdb"}, both},
              {{"-l", "*", dir / "sub/*.fdb"}, both, 1,
               "cannot open archive " + dir / sub + "bad.fdb: not an FDB archive\n" + "cannot open archive " +
                   dir / sub + "dir.fdb: Is a directory\n"},
              {{"-l", "*", "sub/b.fdb", "sub/A.fdb"}, "\"b1.txt\"\n\"a1.txt\"\n"},
              {{"-l", "*", "-i", "sub/b.fdb", "sub/a*"}, "\"b1.txt\"\n\"a1.txt\"\n"},
              {{"-l", "*", "sub/bad.fdb"}, ExpectedHelp(), 255,
               "cannot open archive " + sub + "bad.fdb: not an FDB archive\n"},
              {{"-l", "*", "sub/dir.fdb"}, ExpectedHelp(), 255,
               "cannot open archive " + sub + "dir.fdb: Is a directory\n"},
              {{"-l", "*", "sub/d*"}, ExpectedHelp(), 255,
               "cannot open archive " + sub + "dir.fdb: Is a directory\n"},
              {{"-l", "*", "sub/missing.fdb"}, ExpectedHelp(), 255,
               "cannot open archive sub/missing.fdb: No such file or directory\n"},
              // A pattern that finds nothing fails; what the others listed stands.
              {{"-l", "*", "sub/b.fdb", "sub/none*.fdb"}, "\"b1.txt\"\n", 1,
               "cannot open archive sub/none*.fdb: no file matches the pattern\n"},
              {{"-l", "*", "none/*.fdb", "sub/b.fdb"}, "\"b1.txt\"\n", 1,
               "cannot open archive none/*.fdb: no file matches the pattern\n"},
              {{"-l", "b1*", "sub/*.fdb"}, "\"b1.txt\"\n", 1, notArchives},
              {{"-l", "zzz", "sub/*.fdb"}, ExpectedHelp(), 255, notArchives}},
             dir.Path());
    // A pattern without a directory is looked up in the current one.
    RunCases({{{"-l", "*", "b.fdb"}, "\"b1.txt\"\n"},
              {{"-l", "*", "*.fdb"}, both, 1,
               "cannot open archive bad.fdb: not an FDB archive\ncannot open archive dir.fdb: Is a directory\n"}},
             dir / "sub");
}

TEST(FileSearch, WildcardsInTheLastComponent) {
    TempDir dir;
    // Empty files are enough, since only names are compared. They are created out of order, so the
    // sorted results cannot come from the order of creation.
    for (const char* name : {"b.fdb", "A.FDB", "_x.fdb", "Ab.fdb", "c.txt", ".hidden.fdb"})
        testing_support::WriteFile(dir / name, "");
    // Folders are returned like files; it is opening one as an archive that fails.
    boost::filesystem::create_directories(dir / "sub.fdb");

    // Hides the outer Case inside this test. The expected names carry no folder, and their order
    // is part of the check. In upper case, _ (5F) follows Z (5A); in lower case it would come
    // before a (61), and _x.fdb would move ahead of the letters. A pattern can match anywhere in a
    // name: a*b* finds A.FDB through the B of its ending.
    struct Case {
        std::string pattern;
        std::vector<std::string> names;
    };
    // Sorted by the upper-case form, as NTFS lists a directory: "_" comes after letters.
    const Case cases[] = {
        {"*.fdb", {".hidden.fdb", "A.FDB", "Ab.fdb", "b.fdb", "sub.fdb", "_x.fdb"}},
        {"*.FdB", {".hidden.fdb", "A.FDB", "Ab.fdb", "b.fdb", "sub.fdb", "_x.fdb"}},
        {"*", {".hidden.fdb", "A.FDB", "Ab.fdb", "b.fdb", "c.txt", "sub.fdb", "_x.fdb"}},
        {"?.fdb", {"A.FDB", "b.fdb"}},
        {"a*b*", {"A.FDB", "Ab.fdb"}},
        {"*X.*", {"_x.fdb"}},
        {"*.*.*", {".hidden.fdb"}},
        {".*", {".hidden.fdb"}},
        {"??.fdb", {"Ab.fdb", "_x.fdb"}},
        {"b.fdb", {"b.fdb"}},
        {"sub.fdb", {"sub.fdb"}},
        {"missing.fdb", {}},
        {"nodir/*.fdb", {}},
        {"nodir/b.fdb", {}},
        {".", {}},
        {"..", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
#ifdef _WIN32
        // The system's own search differs here: a trailing ".*" matches a name
        // without one more dot too, and "." and ".." name the folders themselves.
        if (c.pattern == "*.*.*" || c.pattern == "." || c.pattern == "..") continue;
#endif
        // A missing file or folder gives an empty list, not an error.
        EXPECT_EQ(platform::FindFiles(dir / c.pattern), c.names) << c.pattern;
    }
#ifdef _WIN32
    const boost::filesystem::path folder(dir.Path());
    // Here *.*.* also finds names with a single dot, such as c.txt, and the dot patterns give the
    // real names of the temporary folder and its parent.
    const Case system[] = {
        {"*.*.*", {".hidden.fdb", "A.FDB", "Ab.fdb", "b.fdb", "c.txt", "sub.fdb", "_x.fdb"}},
        {".", {folder.filename().string()}},
        {"..", {folder.parent_path().filename().string()}},
    };
    for (const Case& c : system) EXPECT_EQ(platform::FindFiles(dir / c.pattern), c.names) << c.pattern;
#endif
}

}  // namespace arkvane
