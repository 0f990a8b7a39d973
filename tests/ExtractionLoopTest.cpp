/*
 * Builds small archives in temporary folders, runs the tool on them as a separate process, and
 * compares its standard output, standard error, exit code and the files left behind with exact
 * expectations. Most tests are tables of cases, each with a fresh folder, so no case sees
 * another's outputs. Typed answers reach the tool through standard input or a pseudo-terminal, one
 * byte to a question. Two tests call functions directly instead, one for the requested export
 * kinds and one for entry names. Entry names keep their backslashes in printed text, while the
 * files on disk are looked up with forward slashes.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <map>
#include <cstdio>
#include <regex>
#include <boost/filesystem.hpp>

#include "archive/EntryName.h"
#include "cli/ExtractionLoop.h"
#include "cli/ProgramOptions.h"
#include "fixture/FixtureWriter.h"
#include "handlers/FDBFile.h"
#include "support/HelpText.h"
#include "support/Process.h"
#include "support/Pty.h"

namespace arkvane {

using namespace fixture;
using testing_support::ExpectedHelp;
using testing_support::ListFiles;
using testing_support::ReadFile;
using testing_support::RunArkvane;
using testing_support::TempDir;
using testing_support::WriteFile;
namespace fs = boost::filesystem;

namespace {

// The name is the one stored in the archive, backslashes included, not the path on disk. The
// answer is not part of this text: the tool prints the accepted key on a line of its own, so
// callers append "y\n" or "n\n".
std::string Prompt(const std::string& name) {
    return name + " exists.\n Overwrite? [y]es,[n]o,[a]lways yes,[s]kip all\n";
}

std::string Repeat(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

// The input is the whole of standard input. With the default empty string a question meets the end
// of input at once, which counts as "n", so a run that asks unexpectedly does not hang but shows
// the prompt in its output.
testing_support::ProcessResult RunIn(const std::vector<std::string>& args, const std::string& workingDirectory,
                                   const std::string& input = "") {
    testing_support::RunOptions options;
    options.workingDirectory = workingDirectory;
    options.input = input;
    return RunArkvane(args, options);
}

// a.fdb with two entries whose outputs already exist (holding "OLD").
void WriteArchiveWithExistingOutputs(const TempDir& dir) {
    ArchiveBuilder builder;
    builder.Add("data\\items.dat", ToBytes("NEW-ITEMS"), Zlib);
    builder.Add("readme.txt", ToBytes("NEW-README"));
    WriteFile(dir / "a.fdb", builder.Build());
    fs::create_directories(dir / "out/data");
    WriteFile(dir / "out/data/items.dat", "OLD");
    WriteFile(dir / "out/readme.txt", "OLD");
}

// Every file and folder below a directory, folders ending in "/", sorted.
std::vector<std::string> ListTree(const std::string& directory) {
    std::vector<std::string> entries;
    // The path is made relative and generic so that the result reads the same on each system. The
    // type comes from symlink_status, which does not follow links, so a link to a folder is listed
    // without the slash.
    for (fs::recursive_directory_iterator it(directory), end; it != end; ++it) {
        std::string name = fs::relative(it->path(), directory).generic_string();
        entries.push_back(fs::is_directory(it->symlink_status()) ? name + "/" : name);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace

TEST(ExtractionLoop, ExtractsIntoTheOutputDirectoryWithoutPrompting) {
    // The second member is where the files must appear. A trailing backslash in -o counts as a
    // separator, so "out\\" and "out" give the same folder; missing parents of "deep/er/out" are
    // created; without -o the outputs go to the working directory.
    const std::pair<std::vector<std::string>, std::string> runs[] = {
        {{"-o", "out", "*", "a.fdb"}, "out/"},
        {{"-o", "out\\", "*", "a.fdb"}, "out/"},
        {{"-o", "deep/er/out", "*", "a.fdb"}, "deep/er/out/"},
        {{"*", "a.fdb"}, ""},
    };
    for (const auto& [args, prefix] : runs) {
        TempDir dir;
        ArchiveBuilder builder;
        builder.Add("data\\items.dat", ToBytes("ITEMS"), Zlib);
        builder.Add("readme.txt", ToBytes("README"), LZO);
        builder.Add("empty.txt", Bytes());
        WriteFile(dir / "a.fdb", builder.Build());
        auto run = RunIn(args, dir.Path());
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(run.out, "processing a.fdb\n");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitCode, 0);
        // The archive itself is in the expected list because ListFiles looks at the whole working
        // directory, so a stray temporary or misplaced output fails the comparison. The empty
        // entry must still leave a file.
        std::vector<std::string> expected = {"a.fdb", prefix + "data/items.dat", prefix + "empty.txt",
                                             prefix + "readme.txt"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ListFiles(dir.Path()), expected);
        EXPECT_EQ(ReadFile(dir / (prefix + "data/items.dat")), "ITEMS");
        EXPECT_EQ(ReadFile(dir / (prefix + "readme.txt")), "README");
        EXPECT_EQ(ReadFile(dir / (prefix + "empty.txt")), "");
    }
}

TEST(ExtractionLoop, OverwritePromptAnswersFromStandardInput) {
    const std::string items = Prompt("data\\items.dat");
    const std::string readme = Prompt("readme.txt");
    struct Case {
        std::string input;
        std::string out;   // after "processing a.fdb\n"
        std::string itemsAfter, readmeAfter;
        int exitCode;
    };
    // In "xnn" the x is no answer, so the first question is printed twice; the two n then decline
    // both entries. As nothing was extracted, the help text follows and the exit code is 255. With
    // "s" the second entry is passed over with neither a question nor an answer line. The last
    // input needs its explicit length of 6, since a plain literal would end at the NUL: five
    // ignored bytes and the y print the question six times, and the end of input declines
    // readme.txt.
    const Case cases[] = {
        {"xnn", items + items + "n\n" + readme + "n\n" + ExpectedHelp(), "OLD", "OLD", 255},
        {"yn", items + "y\n" + "data\\items.dat\n" + readme + "n\n", "NEW-ITEMS", "OLD", 0},
        {"ny", items + "n\n" + readme + "y\n" + "readme.txt\n", "OLD", "NEW-README", 0},
        {"a", items + "a\n" + "data\\items.dat\n" + "readme.txt\n", "NEW-ITEMS", "NEW-README", 0},
        {"s", items + "s\n" + ExpectedHelp(), "OLD", "OLD", 255},
        // End of input answers "n", so the run ends.
        {"", items + "n\n" + readme + "n\n" + ExpectedHelp(), "OLD", "OLD", 255},
        // Upper case, Enter and a NUL byte only repeat the prompt.
        {std::string("YA\r\n\0y", 6), Repeat(items, 6) + "y\n" + "data\\items.dat\n" + readme + "n\n", "NEW-ITEMS",
         "OLD", 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteArchiveWithExistingOutputs(dir);
        auto run = RunIn({"-v", "-o", "out", "*", "a.fdb"}, dir.Path(), c.input);
        SCOPED_TRACE(testing::PrintToString(c.input));
        EXPECT_EQ(run.out, "processing a.fdb\n" + c.out);
        // One extracted entry is enough for exit code 0 and an empty standard error, even when the
        // other was declined.
        EXPECT_EQ(run.err, c.exitCode == 0 ? "" : "nothing extracted\n");
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(ReadFile(dir / "out/data/items.dat"), c.itemsAfter);
        EXPECT_EQ(ReadFile(dir / "out/readme.txt"), c.readmeAfter);
    }
}

TEST(ExtractionLoop, StandingAnswersHoldForLaterArchives) {
    struct Case {
        std::string input;
        std::string out;
        std::string after;   // content of every file that existed before
    };
    const std::string second = "processing b.fdb\n";
    // One key has to settle the entries of both archives, so a question repeated for b.fdb would
    // show up in the output. After "s" the run still succeeds, because new.txt has no file in its
    // way and is written.
    const Case cases[] = {
        {"a", Prompt("data\\items.dat") + "a\n" + "data\\items.dat\nreadme.txt\n" + second + "data\\more.dat\nnew.txt\n",
         "NEW"},
        {"s", Prompt("data\\items.dat") + "s\n" + second + "new.txt\n", "OLD"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ArchiveBuilder first;
        first.Add("data\\items.dat", ToBytes("NEW"));
        first.Add("readme.txt", ToBytes("NEW"));
        WriteFile(dir / "a.fdb", first.Build());
        ArchiveBuilder later;
        later.Add("data\\more.dat", ToBytes("NEW"));
        later.Add("new.txt", ToBytes("NEW"));
        WriteFile(dir / "b.fdb", later.Build());
        fs::create_directories(dir / "out/data");
        // new.txt is left out on purpose: it shows that skipping concerns existing files and
        // leaves new ones alone.
        for (const char* name : {"out/data/items.dat", "out/readme.txt", "out/data/more.dat"})
            WriteFile(dir / name, "OLD");

        // The pattern finds a.fdb before b.fdb, and the expected output depends on that order.
        auto run = RunIn({"-v", "-o", "out", "*", "*.fdb"}, dir.Path(), c.input);
        SCOPED_TRACE(c.input);
        EXPECT_EQ(run.out, "processing a.fdb\n" + c.out);
        EXPECT_EQ(run.exitCode, 0);
        for (const char* name : {"out/data/items.dat", "out/readme.txt", "out/data/more.dat"})
            EXPECT_EQ(ReadFile(dir / name), c.after) << name;
        EXPECT_EQ(ReadFile(dir / "out/new.txt"), "NEW");
    }
}

TEST(ExtractionLoop, OverwriteOptionReplacesWithoutAsking) {
    TempDir dir;
    WriteArchiveWithExistingOutputs(dir);
    // The input would decline each question if one were asked, so the new contents and the missing
    // prompts both show that -y never reads it.
    auto run = RunIn({"-y", "-v", "-o", "out", "*", "a.fdb"}, dir.Path(), "nnnn");
    EXPECT_EQ(run.out, "processing a.fdb\ndata\\items.dat\nreadme.txt\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFile(dir / "out/data/items.dat"), "NEW-ITEMS");
    EXPECT_EQ(ReadFile(dir / "out/readme.txt"), "NEW-README");
}

TEST(ExtractionLoop, DirectoryAtTheOutputPathCountsAsExisting) {
    TempDir dir;
    ArchiveBuilder builder;
    builder.Add("data\\items.dat", ToBytes("ITEMS"));
    builder.Add("readme.txt", ToBytes("README"));
    WriteFile(dir / "a.fdb", builder.Build());
    fs::create_directories(dir / "out/readme.txt");

    // This run writes data/items.dat, which did not exist yet. That is why the next run asks about
    // two entries and needs two keys.
    auto skipped = RunIn({"-v", "-o", "out", "*", "a.fdb"}, dir.Path(), "n");
    EXPECT_EQ(skipped.out, "processing a.fdb\ndata\\items.dat\n" + Prompt("readme.txt") + "n\n");
    EXPECT_EQ(skipped.exitCode, 0);

    // Replacing it fails: a directory cannot be written as a file.
    auto replaced = RunIn({"-v", "-o", "out", "*", "a.fdb"}, dir.Path(), "yy");
    EXPECT_EQ(replaced.out, "processing a.fdb\n" + Prompt("data\\items.dat") + "y\ndata\\items.dat\n" +
                                Prompt("readme.txt") + "y\nreadme.txt-ERROR\n");
    // The failure comes from the system when the file is to take the folder's place, after the
    // user has agreed to it. The first entry was written, so the exit code is 1 rather than 255.
    EXPECT_EQ(replaced.err, "cannot write out/readme.txt: Is a directory\n");
    EXPECT_EQ(replaced.exitCode, 1);
    EXPECT_TRUE(fs::is_directory(dir / "out/readme.txt"));
}

TEST(ExtractionLoop, FailedEntriesAreReportedAndTheLoopGoesOn) {
    TempDir dir;
    ArchiveBuilder builder;
    builder.Add("ok1.txt", ToBytes("one"));
    // Add returns the entry it made, so a test can spoil one property afterwards: here the bytes
    // stored for a zlib entry, further down the offset of its block. The rest of the archive stays
    // well formed.
    builder.Add("bad.bin", ToBytes("content"), Zlib).storedBytes = ToBytes("not a zlib stream");
    builder.Add("ok1.txt\\inner.txt", ToBytes("x"));      // its directory is a file
    builder.Add(std::string(300, 'n'), ToBytes("x"));     // no status: the name is too long
    // The offset lies close to the top of the 32-bit range, far beyond the end of this small file.
    builder.Add("gone.bin", ToBytes("x")).blockOffset = 0xFFFFFFF0u;
    builder.Add("ok2.txt", ToBytes("two"));
    WriteFile(dir / "a.fdb", builder.Build());

    auto run = RunIn({"-v", "-o", "out", "*", "a.fdb"}, dir.Path());
    EXPECT_EQ(run.out, "processing a.fdb\nok1.txt\nbad.bin-ERROR\nok1.txt\\inner.txt-ERROR\n" +
                           std::string(300, 'n') + "-ERROR\ngone.bin-ERROR\nok2.txt\n");
#ifdef _WIN32
    // Windows words the two refused outputs' reasons itself.
    const std::regex told("cannot extract bad\\.bin: zlib data corrupt\n"
                          "cannot write out/ok1\\.txt\\\\inner\\.txt: [^\n]+\n"
                          "cannot write out/n{300}: [^\n]+\n"
                          "cannot extract gone\\.bin: entry data lies outside the file\n");
    EXPECT_TRUE(std::regex_match(run.err, told)) << run.err;
#else
    // A refused output is named by the folder and the entry's own name, then by the path component
    // that failed. For "ok1.txt\inner.txt" that component is ok1.txt, which the first entry has
    // already written as a file; this case relies on the entry order.
    EXPECT_EQ(run.err, "cannot extract bad.bin: zlib data corrupt\n"
                       "cannot write out/ok1.txt\\inner.txt: ok1.txt: Not a directory\n"
                       "cannot write out/" + std::string(300, 'n') + ": " + std::string(300, 'n') +
                       ": File name too long\n"
                       "cannot extract gone.bin: entry data lies outside the file\n");
#endif
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ListFiles(dir / "out"), (std::vector<std::string>{"ok1.txt", "ok2.txt"}));

    // Without -v failures are told all the same; an archive of failures extracts nothing.
    ArchiveBuilder failing;
    // With a single entry that fails, nothing is done at all: the help text and "nothing
    // extracted" come on top of the entry's own reason, and the code rises from 1 to 255.
    failing.Add("bad.bin", ToBytes("content"), Zlib).storedBytes = ToBytes("not a zlib stream");
    WriteFile(dir / "b.fdb", failing.Build());
    auto quiet = RunIn({"-o", "out", "*", "b.fdb"}, dir.Path());
    EXPECT_EQ(quiet.out, "processing b.fdb\n" + ExpectedHelp());
    EXPECT_EQ(quiet.err, "cannot extract bad.bin: zlib data corrupt\nnothing extracted\n");
    EXPECT_EQ(quiet.exitCode, 255);
}

TEST(ExtractionLoop, ProcessingLineForEveryFoundName) {
    TempDir dir;
    // A folder whose name matches the pattern is found like a file and fails when it is opened.
    // Its processing line is printed all the same, because that line comes before the attempt to
    // open.
    fs::create_directories(dir / "sub/dir.fdb");
    ArchiveBuilder first;
    first.Add("a1.txt", ToBytes("1"));
    WriteFile(dir / "sub/A.fdb", first.Build());
    ArchiveBuilder second;
    second.Add("b1.txt", ToBytes("2"));
    WriteFile(dir / "sub/b.fdb", second.Build());
    WriteFile(dir / "sub/bad.fdb", "not an archive");

    auto run = RunIn({"-o", "out", "*", "sub/*.fdb"}, dir.Path());
    // The found names come in byte order: "A" before "b", and "b.fdb" before "bad.fdb" because a
    // dot sorts before the letter a. The processing line shows the name without its folder,
    // whereas the error line includes the folder.
    EXPECT_EQ(run.out, "processing A.fdb\nprocessing b.fdb\nprocessing bad.fdb\nprocessing dir.fdb\n");
    // A found name is joined to its pattern's folder with the system's separator.
#ifdef _WIN32
    const std::string sub = "sub\\";
#else
    const std::string sub = "sub/";
#endif
    EXPECT_EQ(run.err, "cannot open archive " + sub + "bad.fdb: not an FDB archive\n" + "cannot open archive " + sub +
                           "dir.fdb: Is a directory\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ListFiles(dir / "out"), (std::vector<std::string>{"a1.txt", "b1.txt"}));

    // A later pattern that finds nothing is a failure beside the earlier one's work.
    auto partly = RunIn({"-y", "-o", "again", "*", "sub/b.fdb", "sub/x*.fdb"}, dir.Path());
    // The pattern that matches nothing gets no processing line; its error repeats it as it was
    // typed, with the forward slash on each system.
    EXPECT_EQ(partly.out, "processing b.fdb\n");
    EXPECT_EQ(partly.err, "cannot open archive sub/x*.fdb: no file matches the pattern\n");
    EXPECT_EQ(partly.exitCode, 1);
    EXPECT_EQ(ListFiles(dir / "again"), std::vector<std::string>{"b1.txt"});
}

TEST(ExtractionLoop, RequestedKindsFromTheOptions) {
    struct Case {
        bool raw, sql, lua, csv;
        const char* database;
        bool png;
        KindSet kinds;
    };
    // The kinds add up freely, and the database counts as asked for when its path is not empty.
    // With no option the set is empty: the default form of an output is chosen elsewhere, not by
    // RequestedKinds.
    const Case cases[] = {
        {false, false, false, false, "", false, KindSet()},
        {false, false, true, false, "", false, ExportKind::Lua},
        {true, false, false, true, "", false, ExportKind::Raw | ExportKind::CSV},
        {false, true, false, false, "", false, ExportKind::SQL},
        {true, true, true, true, "", false, ExportKind::Raw | ExportKind::SQL | ExportKind::Lua | ExportKind::CSV},
        {false, false, false, false, "game.sqlite", false, ExportKind::Database},
        {false, false, false, false, "", true, ExportKind::Png},
        {false, true, false, false, "game.sqlite", true, ExportKind::SQL | ExportKind::Database | ExportKind::Png},
    };
    for (const Case& c : cases) {
        ProgramOptions options;
        options.raw = c.raw;
        options.sql = c.sql;
        options.lua = c.lua;
        options.csv = c.csv;
        options.database = c.database;
        options.png = c.png;
        EXPECT_EQ(RequestedKinds(options), c.kinds);
    }
}

TEST(ExtractionLoop, KindsAPlainEntryDoesNotSupportFallBackToItsFile) {
    // The option must not turn into a failure or an empty result: the entry comes out under its
    // own name with its own bytes, and the run ends with 0.
    for (const char* kind : {"-a", "-c", "-s"}) {
        TempDir dir;
        ArchiveBuilder builder;
        builder.Add("readme.txt", ToBytes("README"));
        WriteFile(dir / "a.fdb", builder.Build());
        auto run = RunIn({kind, "-o", "out", "*", "a.fdb"}, dir.Path());
        EXPECT_EQ(run.exitCode, 0) << kind;
        EXPECT_EQ(ListFiles(dir / "out"), std::vector<std::string>{"readme.txt"}) << kind;
        EXPECT_EQ(ReadFile(dir / "out/readme.txt"), "README");
    }
}

TEST(ExtractionLoop, SafeEntryNames) {
    // Both slashes separate components, on each system. A component that is exactly ".." is
    // refused wherever it stands, but dots inside a longer one are fine, as in "a..b\..c". A
    // letter before a colon is a drive, so "c:x" is refused while "1:x" passes. The name must also
    // end in a file name: "data\" and "data/." have none, though a leading ".\" is allowed.
    const std::pair<std::string, bool> cases[] = {
        {"readme.txt", true},
        {"data\\items.dat", true},
        {"a/b\\c.txt", true},
        {".\\x.txt", true},
        {"a..b\\..c", true},
        {"1:x", true},
        {"..", false},
        {"..\\x", false},
        {"../x", false},
        {"a\\..\\b", false},
        {"a/../b", false},
        {"a\\..", false},
        {"\\x", false},
        {"/x", false},
        {"C:\\x", false},
        {"c:x", false},
        {"", false},
        {"data\\", false},
        {"data/.", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSafeEntryName(c.first), c.second) << c.first;
}

TEST(ExtractionLoop, HostileNamesWriteNothingOutsideTheOutputDirectory) {
    // The second run has no -o, so its outputs belong in the working directory itself and the
    // checks must hold there too.
    const std::pair<std::vector<std::string>, std::string> runs[] = {
        {{"-v", "-y", "-o", "out", "*", "evil.fdb"}, "work/out/"},
        {{"-v", "*", "evil.fdb"}, "work/"},
    };
    for (const auto& [args, outputDir] : runs) {
        TempDir root;
        fs::create_directories(root / "work");
        // Absolute names point into this test's own folder, so that even a
        // faulty build writes nothing elsewhere.
        std::string absolute = root / "outside/abs1.txt";
        std::string backslashed = absolute;
        std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
        const std::vector<std::string> hostile = {
            "..\\up1.txt", "data\\..\\..\\up2.txt", "../up3.txt", "data/../../up4.txt", "..",
            "out\\..\\..\\up5.txt", backslashed, root / "outside/abs2.txt", "C:\\drive1.txt", "c:drive2.txt"};
        ArchiveBuilder builder;
        std::string expected = "processing evil.fdb\n";
        std::string told;
        for (const std::string& name : hostile) {
            builder.Add(name, ToBytes("evil"));
            expected += name + "-ERROR\n";
            // Picks the reason the tool must give. The names without ".." are the two absolute
            // paths and the two drive names, and these share one message.
            bool climbs = name.find("..") != std::string::npos;
            told += "cannot extract " + name + ": " +
                    (climbs ? "path with a .. component refused" : "absolute path refused") + "\n";
        }
        builder.Add("ok.txt", ToBytes("fine"));
        expected += "ok.txt\n";
        WriteFile(root / "work/evil.fdb", builder.Build());

        auto run = RunIn(args, root / "work");
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.err, told);
        EXPECT_EQ(run.exitCode, 1);
        // The complete tree is compared from the root, folders included, so even an empty folder
        // made for a refused entry would be noticed. "work/" is already listed, hence the check
        // before the output folder is added.
        std::vector<std::string> tree = {"work/", "work/evil.fdb", outputDir + "ok.txt"};
        if (outputDir != "work/") tree.push_back(outputDir);
        std::sort(tree.begin(), tree.end());
        EXPECT_EQ(ListTree(root.Path()), tree);
    }
}

TEST(ExtractionLoop, PromptOnATerminalReadsSingleKeysWithoutEcho) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a POSIX pseudo-terminal; the Windows console is not scriptable here";
#else
    TempDir dir;
    WriteArchiveWithExistingOutputs(dir);
    const std::string items = "data\\items.dat exists.\n Overwrite? [y]es,[n]o,[a]lways yes,[s]kip all\n";
    const std::string readme = "readme.txt exists.\n Overwrite? [y]es,[n]o,[a]lways yes,[s]kip all\n";
    // Each step waits for the end of a prompt and then sends its key, with no Enter after it. The
    // awaited text ends in "\r\n" because the terminal turns the tool's newline into both
    // characters. The x is ignored, so the first prompt comes twice before y is taken.
    auto run = testing_support::RunInPty(ARKVANE_BINARY, {"-o", "out", "*", "a.fdb"}, dir.Path(),
                                         {{"[s]kip all\r\n", "x"}, {"[s]kip all\r\n", "y"}, {"[s]kip all\r\n", "n"}});
    ASSERT_FALSE(run.timedOut) << run.transcript;
    EXPECT_TRUE(run.keyModeSeen);
    // A typed key that echoed would show up between the prompts. The screen is
    // compared, since the status line comes and goes on a terminal.
    EXPECT_EQ(testing_support::ScreenText(run.transcript),
              "processing a.fdb\n" + items + items + "y\n" + readme + "n\n");
    EXPECT_EQ(run.exitCode, 0);
    // The terminal must be handed back as a shell expects it, with echo and line-wise input
    // switched on again.
    EXPECT_TRUE(run.echoAfter);
    EXPECT_TRUE(run.canonicalAfter);
    EXPECT_EQ(ReadFile(dir / "out/data/items.dat"), "NEW-ITEMS");
    EXPECT_EQ(ReadFile(dir / "out/readme.txt"), "OLD");
#endif
}

TEST(ExtractionLoop, TerminalIsRestoredWhenTheRunIsInterrupted) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a POSIX pseudo-terminal; the Windows console is not scriptable here";
#else
    struct Case {
        const char* what;
        testing_support::PtyStep step;
        int signal;
    };
    // The two cases reach the tool by different ways: the byte \x03 is typed, and the terminal
    // itself turns it into SIGINT; SIGTERM is sent as a signal with no key. The first therefore
    // also needs signal keys to keep working while the prompt reads single keys.
    const Case cases[] = {
        {"Ctrl-C", {"[s]kip all\r\n", "\x03", 0}, SIGINT},
        {"SIGTERM", {"[s]kip all\r\n", "", SIGTERM}, SIGTERM},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteArchiveWithExistingOutputs(dir);
        auto run = testing_support::RunInPty(ARKVANE_BINARY, {"-o", "out", "*", "a.fdb"}, dir.Path(), {c.step});
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(run.timedOut) << run.transcript;
        EXPECT_TRUE(run.keyModeSeen);
        // The process must end by the signal itself, not by an ordinary exit with some code, and
        // still restore the terminal beforehand.
        EXPECT_EQ(run.signal, c.signal);
        EXPECT_TRUE(run.echoAfter);
        EXPECT_TRUE(run.canonicalAfter);
        EXPECT_EQ(ReadFile(dir / "out/data/items.dat"), "OLD");
    }
#endif
}

// The layouts a run inferred are written when the run ends, and only then:
// a run ended by a signal leaves the catalogue files as they were.
TEST(ExtractionLoop, TheCatalogueIsSavedAtTheEndOfARunThatEnds) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a POSIX pseudo-terminal; the Windows console is not scriptable here";
#else
    for (bool interrupted : {true, false}) {
        SCOPED_TRACE(interrupted ? "interrupted at the prompt" : "answered");
        TempDir dir;
        TableBuilder table(8);
        table.SetU32(table.AddRow(), 0, 7);
        const Bytes tableBytes = table.Build();
        char sizeKey[16];
        // The catalogue is expected to hold the table's size as hexadecimal digits padded to
        // eight; a size of 32 would read 00000020.
        std::snprintf(sizeKey, sizeof sizeKey, "%08zx", tableBytes.size());
        ArchiveBuilder builder;
        // The table stands before readme.txt so that it has been read and its layout inferred by
        // the time the prompt for readme.txt holds the run.
        builder.Add("items.db", tableBytes);
        builder.Add("readme.txt", ToBytes("NEW"));
        WriteFile(dir / "a.fdb", builder.Build());
        fs::create_directories(dir / "out");
        WriteFile(dir / "out/readme.txt", "OLD");

        testing_support::PtyStep step{"[s]kip all\r\n", "n", 0};
        if (interrupted) step = {"[s]kip all\r\n", "", SIGTERM};
        auto run = testing_support::RunInPty(ARKVANE_BINARY, {"-o", "out", "*", "a.fdb"}, dir.Path(), {step});
        ASSERT_FALSE(run.timedOut) << run.transcript;
        // Checked for both endings: the CSV file shows that the layout was known when the signal
        // came, so the absent catalogue files below mean that it was not saved, not that there was
        // nothing to save.
        EXPECT_EQ(ReadFile(dir / "out/items.db.csv"), "unk0\n7\n");
        if (interrupted) {
            EXPECT_EQ(run.signal, SIGTERM);
            EXPECT_FALSE(fs::exists(dir / "db_crc.csv"));
            EXPECT_FALSE(fs::exists(dir / "fields.csv"));
        } else {
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(ReadFile(dir / "db_crc.csv"), "items.db;" + std::string(sizeKey) + "\n");
            EXPECT_EQ(ReadFile(dir / "fields.csv"), "items.db;;0000;04;2;\n");
        }
    }
#endif
}

// A link below the output folder, in a directory of an entry's path or at
// the file itself, is never written through, with or without -y; the output
// folder named with -o may itself be a link.
TEST(ExtractionLoop, LinksBelowTheOutputFolderAreNeverWrittenThrough) {
#ifdef _WIN32
    GTEST_SKIP() << "making links needs a privilege on Windows, and Wine makes no reparse points";
#endif
    struct Case {
        const char* what;
        const char* link;     // below work/
        const char* target;   // below the test's folder
        std::vector<std::string> args;
        std::string out;      // after "processing a.fdb\n"
        std::string refused;  // the output told as refused
    };
    // The cases put the link at a folder of the path, at an existing file, at a file whose target
    // does not exist, and in the working directory. In each of them the other entry is still
    // extracted, which makes the exit code 1.
    const Case cases[] = {
        {"a directory of the path", "out/interface", "elsewhere", {"-v", "-o", "out", "*", "a.fdb"},
         "interface\\logo.txt-ERROR\nreadme.txt\n", "out/interface\\logo.txt"},
        {"the file itself, with -y", "out/interface/logo.txt", "elsewhere/victim.txt",
         {"-v", "-y", "-o", "out", "*", "a.fdb"}, "interface\\logo.txt-ERROR\nreadme.txt\n", "out/interface\\logo.txt"},
        {"a dangling link at the file", "out/readme.txt", "elsewhere/absent.txt",
         {"-v", "-y", "-o", "out", "*", "a.fdb"}, "interface\\logo.txt\nreadme.txt-ERROR\n", "out/readme.txt"},
        {"a link in the working directory without -o", "interface", "elsewhere", {"-v", "-y", "*", "a.fdb"},
         "interface\\logo.txt-ERROR\nreadme.txt\n", "interface\\logo.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        fs::create_directories(root / "work");
        fs::create_directories(root / "elsewhere");
        WriteFile(root / "elsewhere/victim.txt", "VICTIM");
        ArchiveBuilder builder;
        builder.Add("interface\\logo.txt", ToBytes("LOGO"));
        builder.Add("readme.txt", ToBytes("README"));
        WriteFile(root / "work/a.fdb", builder.Build());
        const std::string link = root / "work/" + c.link;
        // The link's own parent must be a real folder: for "out/interface" this makes "out". The
        // link's target is given from the test's root, so it does not depend on where the link
        // stands.
        fs::create_directories(fs::path(link).parent_path());
        fs::create_symlink(root / c.target, link);

        auto run = RunIn(c.args, root / "work");
        EXPECT_EQ(run.out, "processing a.fdb\n" + c.out);
        EXPECT_EQ(run.err, "cannot write " + c.refused + ": path goes through a symbolic link\n");
        EXPECT_EQ(run.exitCode, 1);
        // Renaming a new file onto a link would replace the link and leave its target alone, so
        // checking the target is not enough: the link itself must survive.
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
        // For the dangling link this shows that absent.txt was not created through it.
        EXPECT_EQ(ListFiles(root / "elsewhere"), std::vector<std::string>{"victim.txt"});
        EXPECT_EQ(ReadFile(root / "elsewhere/victim.txt"), "VICTIM");
    }
}

TEST(ExtractionLoop, TheOutputFolderMayBeALink) {
#ifdef _WIN32
    GTEST_SKIP() << "making links needs a privilege on Windows, and Wine makes no reparse points";
#endif
    TempDir root;
    fs::create_directories(root / "work");
    fs::create_directories(root / "real");
    fs::create_symlink(root / "real", root / "work/chosen");
    ArchiveBuilder builder;
    builder.Add("interface\\logo.txt", ToBytes("LOGO"));
    WriteFile(root / "work/a.fdb", builder.Build());
    // The ban on links starts below the folder given to -o. The folder itself is the user's
    // choice, so the entry lands in the real folder behind it.
    auto run = RunIn({"-o", "chosen", "*", "a.fdb"}, root / "work");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(root / "real/interface/logo.txt"), "LOGO");
}


// A table is written as items.db.csv, items.db.sql and, for the spell table,
// a CSV file per sub-table: those are the files the prompt asks about, once
// per entry, naming the first that exists. A file the run would not write
// (the entry's own path when only CSV is asked for) asks nothing.
TEST(ExtractionLoop, ThePromptAsksAboutTheFilesATableWillReplace) {
    // One row is enough, and the same bytes serve under both table names: the outputs depend on
    // the entry's name here, not on different contents.
    TableBuilder table(8);
    table.SetU32(table.AddRow(), 0, 7);
    const Bytes tableBytes = table.Build();
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::vector<std::string> existing;   // below out/
        std::string prompted;                // empty: no prompt
    } cases[] = {
        {"an edited CSV file", {}, {"data/items.db.csv"}, "data\\items.db.csv"},
        {"the SQL script when both are asked", {"-c", "-s"}, {"data/items.db.sql"}, "data\\items.db.sql"},
        {"the first of two existing outputs", {"-c", "-s"}, {"data/items.db.sql", "data/items.db.csv"},
         "data\\items.db.csv"},
        {"a sub-table file of the spell table", {}, {"data/learnmagic.db_spmagic.csv"},
         "data\\learnmagic.db_spmagic.csv"},
        {"the entry's own path, not written for CSV", {}, {"data/items.db"}, ""},
        {"a CSV file when only SQL is asked", {"-s"}, {"data/items.db.csv"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ArchiveBuilder builder;
        // The entry's name follows from the first existing file, so a case must name at least one.
        const bool spellTable = c.existing.front().find("learnmagic") != std::string::npos;
        const std::string name = spellTable ? "data\\learnmagic.db" : "data\\items.db";
        builder.Add(name, tableBytes);
        WriteFile(dir / "a.fdb", builder.Build());
        fs::create_directories(dir / "out/data");
        for (const std::string& file : c.existing) WriteFile(dir / ("out/" + file), "EDITED");

        std::vector<std::string> args = c.options;
        for (const char* arg : {"-o", "out", "*", "a.fdb"}) args.push_back(arg);
        auto run = RunIn(args, dir.Path(), "n");
        // Without a question the "n" stays unread and the table is extracted. Were a prompt
        // printed, the output would no longer be the processing line alone.
        if (c.prompted.empty()) {
            EXPECT_EQ(run.out, "processing a.fdb\n");
            EXPECT_EQ(run.exitCode, 0);
            continue;
        }
        // The single "n" covers the entry with all its outputs, so one prompt is expected even
        // where two files exist. Nothing else is in the archive, which is why the help text
        // follows.
        EXPECT_EQ(run.out, "processing a.fdb\n" + Prompt(c.prompted) + "n\n" + ExpectedHelp());
        for (const std::string& file : c.existing) EXPECT_EQ(ReadFile(dir / ("out/" + file)), "EDITED") << file;
    }
}

// Every failure is one line on standard error with its reason, with or
// without -v; standard output keeps what it printed before. The exit code
// is 0 when everything asked for was done, 1 when something was done and
// something failed, 255 when nothing was done.
TEST(ExtractionLoop, FailuresAreToldWithTheirReasonAndSetTheExitCode) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        std::string out;   // the whole of standard output
        std::string err;
        int exitCode;
    };
    const std::string help = testing_support::ExpectedHelp();
    // Being declined or filtered out is not a failure: those two cases end with 0. The listing
    // prints no processing lines. The link case ends with 1 because data\items.dat is still
    // written beside the refused readme.txt.
    const Case cases[] = {
        {"an unopenable archive alone", {"*", "bad.fdb"}, "", "processing bad.fdb\n" + help,
         "cannot open archive bad.fdb: not an FDB archive\nnothing extracted\n", 255},
        {"an unopenable archive beside a good one", {"*", "bad.fdb", "good.fdb"}, "",
         "processing bad.fdb\nprocessing good.fdb\n", "cannot open archive bad.fdb: not an FDB archive\n", 1},
        {"a pattern that finds nothing beside a good archive", {"*", "good.fdb", "none*.fdb"}, "",
         "processing good.fdb\n", "cannot open archive none*.fdb: no file matches the pattern\n", 1},
        {"a listing beside an unopenable archive", {"-l", "*", "good.fdb", "bad.fdb"}, "",
         "\"readme.txt\"\n\"data\\items.dat\"\n", "cannot open archive bad.fdb: not an FDB archive\n", 1},
        {"a corrupt zlib entry among good ones", {"-v", "-o", "out", "*", "mixed.fdb"}, "",
         "processing mixed.fdb\nfirst.txt\nbroken.bin-ERROR\nlast.txt\n",
         "cannot extract broken.bin: zlib data corrupt\n", 1},
        {"the same without -v", {"-o", "out", "*", "mixed.fdb"}, "", "processing mixed.fdb\n",
         "cannot extract broken.bin: zlib data corrupt\n", 1},
        {"an output refused because of a link", {"-y", "-o", "linked", "*", "good.fdb"}, "",
         "processing good.fdb\n", "cannot write linked/readme.txt: path goes through a symbolic link\n", 1},
        {"entries the user answered n to", {"-o", "existing", "*", "good.fdb"}, "n",
         "processing good.fdb\n" + Prompt("readme.txt") + "n\n", "", 0},
        {"an archive the filter selects nothing in, beside a good one", {"items*", "other.fdb", "good.fdb"}, "",
         "processing other.fdb\nprocessing good.fdb\n", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef _WIN32
        // Making links needs a privilege on Windows, and Wine makes no reparse points.
        if (std::string(c.what) == "an output refused because of a link") continue;
#endif
        // The same set of files is built for each case, including those it does not name, so the
        // arguments alone make the difference.
        TempDir dir;
        ArchiveBuilder good;
        good.Add("readme.txt", ToBytes("README"));
        good.Add("data\\items.dat", ToBytes("ITEMS"), Zlib);
        WriteFile(dir / "good.fdb", good.Build());
        ArchiveBuilder other;
        other.Add("other.txt", ToBytes("OTHER"));
        WriteFile(dir / "other.fdb", other.Build());
        WriteFile(dir / "bad.fdb", "not an archive");
        ArchiveBuilder mixed;
        mixed.Add("first.txt", ToBytes("FIRST"));
        mixed.Add("broken.bin", ToBytes("content"), Zlib).storedBytes = ToBytes("not a zlib stream");
        mixed.Add("last.txt", ToBytes("LAST"), LZO);
        WriteFile(dir / "mixed.fdb", mixed.Build());
        fs::create_directories(dir / "linked");
        // The link points at a file that does not exist. The check at the end of the loop asks
        // after it in each case, since a write that followed the link would create it.
        fs::create_symlink(dir / "absent.txt", dir / "linked/readme.txt");
        fs::create_directories(dir / "existing");
        WriteFile(dir / "existing/readme.txt", "OLD");

        auto run = RunIn(c.args, dir.Path(), c.input);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_FALSE(fs::exists(dir / "absent.txt"));
    }
}

// A disk that fills up while an entry is written: the file-size limit makes
// every write past it fail as a full disk does. The entry fails with the
// system's reason, the old file stays, and the other entries are written.
TEST(ExtractionLoop, AFullDiskIsToldAndKeepsTheOldFile) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a file-size limit (ulimit) in the shell that starts the tool";
#else
    TempDir dir;
    ArchiveBuilder builder;
    // At 300 KiB this entry exceeds the limit set below, while small.txt stays far under it.
    builder.Add("big.bin", Bytes(300 * 1024, 0x5A));
    builder.Add("small.txt", ToBytes("SMALL"));
    WriteFile(dir / "a.fdb", builder.Build());
    fs::create_directories(dir / "out");
    WriteFile(dir / "out/big.bin", "OLD");

    testing_support::RunOptions options;
    options.workingDirectory = dir.Path();
    // bash counts ulimit -f in units of 1024 bytes, so files may grow to 100 KiB. Going past that
    // normally kills the process with SIGXFSZ; the empty trap ignores the signal, exec passes that
    // on, and the write fails with an error instead. The first argument after the script becomes
    // $0, here the tool's path. The quotes around the star keep the shell from expanding it. The
    // limit holds for this child alone, so the test's own files are unaffected.
    auto run = testing_support::RunProgram(
        "/bin/bash", {"-c", "trap '' XFSZ; ulimit -f 100; exec \"$0\" -y -o out '*' a.fdb", ARKVANE_BINARY}, options);
    EXPECT_EQ(run.out, "processing a.fdb\n");
    EXPECT_EQ(run.err, "cannot write out/big.bin: File too large\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ReadFile(dir / "out/big.bin"), "OLD");
    // Just the two outputs may be there: the partly written file for big.bin has to be removed
    // when its write fails.
    EXPECT_EQ(ListFiles(dir / "out"), (std::vector<std::string>{"big.bin", "small.txt"}));
#endif
}

// A run whose catalogue cannot be saved fails, after everything else, with
// the file and the reason; the tables themselves are written.
TEST(ExtractionLoop, ACatalogueThatCannotBeSavedFailsTheRun) {
    TempDir dir;
    TableBuilder table(8);
    table.SetU32(table.AddRow(), 0, 7);
    ArchiveBuilder builder;
    builder.Add("data\\items.db", table.Build());
    builder.Add("readme.txt", ToBytes("README"));
    WriteFile(dir / "a.fdb", builder.Build());
    // Nothing can be renamed over a folder.
    fs::create_directories(dir / "fields.csv/in");

    auto run = RunIn({"-v", "-o", "out", "*", "a.fdb"}, dir.Path());
    // The failed save comes at the end and takes nothing back: both entries are reported as
    // extracted, and no help text is printed because work was done.
    EXPECT_EQ(run.out, "processing a.fdb\ndata\\items.db\nreadme.txt\n");
    EXPECT_EQ(run.err, "cannot write fields.csv: Is a directory\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(testing_support::FileExists(dir / "out/data/items.db.csv"));
    // The catalogue's other file could have been written, yet it must not appear alone beside the
    // one that failed. The listing below also shows that no temporary file of either is left.
    EXPECT_FALSE(fs::exists(dir / "db_crc.csv"));
    EXPECT_EQ(ListFiles(dir.Path()), (std::vector<std::string>{"a.fdb", "out/data/items.db.csv", "out/readme.txt"}));
}

}  // namespace arkvane

namespace arkvane {

// Small plain files are written on other threads while later entries are
// read; what the run tells, and the files it leaves, are those of writing
// one entry after another: every line in entry order, a failed write told
// for its own entry and nothing else stopped, a later entry with the same
// name written last, and a file that a later entry needs as a directory
// written before that entry fails.
TEST(ExtractionLoop, WritesOnOtherThreadsAreToldInEntryOrder) {
    TempDir dir;
    ArchiveBuilder builder;
    std::map<std::string, std::string> expected;   // output file below out/ to content
    std::string verbose = "processing a.fdb\n", told;
    const uint32_t methods[] = {Stored, Zlib, LZO, RunLength};
    // Many small entries spread over seven folders and four storage methods, so that writes
    // overlap with the reading of later entries. The expected output is built in the same loop and
    // in the same order as the archive.
    for (int i = 0; i < 400; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "d%d\\f%03d.txt", i % 7, i);
        // The remainder binds before the sum, so the length runs from 100 to at most 5099 bytes.
        // For i = 150 it is 100 + 5550 % 5000 = 650 letters, followed by "150". The number at the
        // end gives each entry its own content, so two swapped files cannot pass.
        std::string content(size_t(100 + i * 37 % 5000), char('a' + i % 26));
        content += std::to_string(i);
        // The folder number has one digit, so name + 3 skips "d3\" and leaves "f150.txt". The same
        // offset of 3 gives the failing component in the message for entry 251.
        std::string file = "d" + std::to_string(i % 7) + "/" + std::string(name + 3);
        if (i == 150) {
            // Stands where a directory is: refused when its file is created.
            fs::create_directories(dir / ("out/" + file));
            builder.Add(name, ToBytes(content), methods[i % 4]);
            verbose += std::string(name) + "-ERROR\n";
#ifndef _WIN32
            told += "cannot write out/" + std::string(name) + ": Is a directory\n";
#endif
            continue;
        }
        if (i == 200) {
            // This one fails while it is unpacked, unlike entry 150, which fails when it is
            // written. Both lines must still stand in entry order.
            builder.Add(name, ToBytes(content), Zlib).storedBytes = ToBytes("not a zlib stream");
            verbose += std::string(name) + "-ERROR\n";
            told += "cannot extract " + std::string(name) + ": zlib data corrupt\n";
            continue;
        }
        builder.Add(name, ToBytes(content), methods[i % 4]);
        verbose += std::string(name) + "\n";
        expected[file] = content;
        // Entry 250 is followed by its own name: the later content must win, whichever write
        // finishes first. Entry 251 is followed by a name that needs f251.txt as a folder, so that
        // file has to be on disk before the next entry is tried, or the expected error would not
        // arise.
        if (i == 250 || i == 251) {
            // The same name again, and a name below the file just written.
            const std::string again = i == 250 ? std::string(name) : std::string(name) + "\\inner.txt";
            builder.Add(again, ToBytes("AGAIN" + content), Stored);
            if (i == 250) {
                verbose += again + "\n";
                expected[file] = "AGAIN" + content;
            } else {
                verbose += again + "-ERROR\n";
#ifndef _WIN32
                told += "cannot write out/" + again + ": " + std::string(name).substr(3) + ": Not a directory\n";
#endif
            }
        }
    }
    WriteFile(dir / "a.fdb", builder.Build());

    // With -y neither the folder at f150.txt nor the repeated name leads to a question, so the run
    // needs no input.
    auto run = RunIn({"-y", "-v", "-o", "out", "*", "a.fdb"}, dir.Path());
    EXPECT_EQ(run.out, verbose);
#ifdef _WIN32
    // Windows words the refused outputs' reasons itself: the order is what counts.
    EXPECT_NE(run.err.find("cannot write out/d3\\f150.txt: "), std::string::npos) << run.err;
    // Positions in the text are compared: the write refused for entry 150 must be told before the
    // unpacking failure of entry 200, and that one before the refusal after entry 251.
    EXPECT_LT(run.err.find("f150.txt"), run.err.find("cannot extract d4\\f200.txt: zlib data corrupt\n"));
    EXPECT_LT(run.err.find("f200.txt"), run.err.find("cannot write out/d6\\f251.txt\\inner.txt: "));
#else
    EXPECT_EQ(run.err, told);
#endif
    EXPECT_EQ(run.exitCode, 1);
    for (const auto& [file, content] : expected) EXPECT_EQ(ReadFile(dir / ("out/" + file)), content) << file;
    EXPECT_TRUE(fs::is_directory(dir / "out/d3/f150.txt"));
    EXPECT_FALSE(fs::exists(dir / "out/d4/f200.txt"));

    // Without -y the question about an existing file comes after the lines
    // of every entry before it, and the answer holds for that entry alone.
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out/d1");
    WriteFile(dir / "out/d1/f099.txt", "OLD");
    auto asked = RunIn({"-v", "-o", "out", "*", "a.fdb"}, dir.Path(), "n");
    // Changes the first match alone and fails the test when there is none, so a wrong expectation
    // cannot slip by as an unchanged text.
    auto replace = [](std::string& text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    std::string lines = verbose;
    replace(lines, "d1\\f099.txt\n", Prompt("d1\\f099.txt") + "n\n");
    // No directory stands in the way this time.
    replace(lines, "d3\\f150.txt-ERROR\n", "d3\\f150.txt\n");
    // The second file of the same name finds the first one written.
    replace(lines, "d5\\f250.txt\nd5\\f250.txt\n", "d5\\f250.txt\n" + Prompt("d5\\f250.txt") + "n\n");
    EXPECT_EQ(asked.out, lines);
    EXPECT_EQ(asked.exitCode, 1);
    for (const auto& [file, content] : expected) {
        // The one "n" keeps the old f099.txt. The question about the second f250.txt meets the end
        // of input, which also declines, so the first content stays: expected holds the later one,
        // and substr(5) cuts off its leading "AGAIN".
        std::string kept = file == "d1/f099.txt" ? "OLD" : file == "d5/f250.txt" ? content.substr(5) : content;
        EXPECT_EQ(ReadFile(dir / ("out/" + file)), kept) << file;
    }
}

}  // namespace arkvane
