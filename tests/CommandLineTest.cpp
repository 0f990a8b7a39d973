/*
 * Checks how command lines become settings, messages and exit codes, mostly through tables of
 * cases. RunArkvane gives what a whole run prints and returns, while ParseWith calls
 * ProgramOptions::Parse inside the test process and leaves the filled options open to inspection.
 * Filters are covered as converted text, as matches against entry names after a parse, and as
 * expressions the regex library rejects. Each case starts from fresh options, so no setting
 * carries over from the row before.
 */
#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include "cli/EntrySelection.h"
#include "cli/ProgramOptions.h"
#include "export/TextEscaping.h"
#include "support/HelpText.h"
#include "support/Process.h"

namespace arkvane {

using testing_support::ExpectedHelp;
using testing_support::ExpectedUsage;
using testing_support::RunArkvane;
using testing_support::RunOptions;
using testing_support::TempDir;

namespace {

// What one call of Parse gave: its return value and the text it wrote to each stream.
struct Captured {
    bool result = false;
    std::string out;
    std::string err;
};

// Parses a command line (without the program name) into options, capturing
// what it prints.
Captured ParseWith(ProgramOptions& options, std::vector<std::string> args) {
    args.insert(args.begin(), "arkvane");
    std::vector<const char*> argv;
    // The pointers aim into the strings of args, so they are taken after the insertion, which
    // moves those strings; args must then stay unchanged until Parse returns.
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    Captured captured;
    // GoogleTest allows one capture per stream at a time, so both are ended below before the
    // caller can start another.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    captured.result = options.Parse(int(argv.size()), argv.data());
    captured.out = testing::internal::GetCapturedStdout();
    captured.err = testing::internal::GetCapturedStderr();
    return captured;
}

// The wording of a regex error belongs to Boost, so the expected text is asked of the library at
// run time instead of being written into the tests.
std::string RegexErrorText(const std::string& expression) {
    try {
        boost::regex compiled(expression, boost::regex::icase);
    } catch (const boost::regex_error& error) {
        return error.what();
    }
    // Returned when nothing was thrown, so that a caller can tell an accepted expression from an
    // error text.
    return "(compiled)";
}

}  // namespace

TEST(CommandLine, HelpIsBannerUsageAndTheLibrarysOptionTable) {
    // The library's rendering at width 80 with descriptions from column 24.
    std::string help = ExpectedHelp();
    // 48 is the banner line (12 characters with its line break) plus the usage line and the blank
    // line after it (36).
    EXPECT_EQ(help.substr(0, 48), "arkvane 2.1\nUsage: [options] filename fdb_file\n\n");
    // The leading line break ties the text to the start of a line, so a change of indentation
    // fails too.
    EXPECT_NE(help.find("\n  -? [ --help ]         help message\n"), std::string::npos);
    EXPECT_NE(help.find("\n  -i [ --fdb_file ] arg FDB file\n"), std::string::npos);
    EXPECT_NE(help.find("\n  --filename arg        file/filter to extract\n"
                        "                        you can use a dos-like filter or (if '-r') a regular \n"
                        "                        expression\n"),
              std::string::npos);
    // The options added later follow the original table, whose lines stay as they were.
    const std::string end = "  -a [ --lua ]          write lua\n"
                            "  -d [ --database ] arg write DB files and string tables to one SQLite database\n"
                            "  --png                 write images as PNG files too\n"
                            "  -t [ --test ]         test: decode as extraction would, write nothing\n"
                            "  --long                with -l or -x: sizes, method, kind, image details\n"
                            "  --json                with -l or -x: one JSON object per entry and line\n"
                            "  --stdout              extract to standard output, nothing to disk\n"
                            "  --diff arg            report what changed since the old version's archives\n"
                            "  --changed arg         act on entries added or changed since the old archives\n"
                            "  -j [ --workers ] arg  worker threads (default: one per core; 1: none)\n"
                            "  --rebuild arg         write the archive back from the edited files\n"
                            "  --add                 with --rebuild: files that are no entry become entries\n"
                            "  --pack arg            with --diff, -o or -d: the changes as a mod package\n"
                            "  --apply arg           check a mod package; with --rebuild: write it\n"
                            "  --force               with --apply: write over conflicts too\n\n";
    // Only the tail is compared: an option added after --force, or a changed order among these,
    // fails here.
    EXPECT_EQ(help.substr(help.size() - end.size()), end);

    // Help is asked for by short name, long name, abbreviation and after other arguments. The last
    // row pairs it with the invalid expression "[": help must still be printed and no regex error
    // reported.
    const std::vector<std::vector<std::string>> commandLines = {
        {"-?"}, {"--help"}, {"--he"}, {"x.db", "a.fdb", "-?"}, {"-?", "-r", "["}};
    for (const auto& args : commandLines) {
        auto run = RunArkvane(args);
        EXPECT_EQ(run.out, help) << args[0];
        EXPECT_EQ(run.err, "");
        // Asking for help ends with the same status as a usage error, so a script cannot tell the
        // two apart by the exit code.
        EXPECT_EQ(run.exitCode, 255);
    }
}

// The usage text goes to standard output in every case; standard error holds at most the one line
// that names the missing archive.
TEST(CommandLine, ErrorsPrintUsageWithoutBanner) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The rows with 0 and 1025 workers lie just outside the accepted range; WorkersFromTheOption
    // holds its two ends, 1 and 1024.
    const Case cases[] = {
        {{}, ""},                                          // no filter
        {{"-q", "x", "a.fdb"}, ""},                        // unknown option
        {{"x", "a.fdb", "-o"}, ""},                        // missing value
        {{"x", "a.fdb", "-o", "one", "-o", "two"}, ""},    // second output
        {{"x", "a.fdb", "--filename", "y"}, ""},           // second filename
        {{"--o", "x", "a.fdb"}, ""},                       // ambiguous abbreviation
        {{"--Verbose", "x", "a.fdb"}, ""},                 // names are case-sensitive
        {{"x"}, "no FDB File set\n"},                      // no archive, no game directory
        {{"-j", "0", "x", "a.fdb"}, ""},                   // no worker
        {{"--workers", "1025", "x", "a.fdb"}, ""},         // more than any machine's cores
        {{"-j", "-1", "x", "a.fdb"}, ""},
        {{"-j", "many", "x", "a.fdb"}, ""},
    };
    // No game found where a player's machine has one: a Wine prefix of nothing.
    TempDir noGame;
    RunOptions options;
#ifndef _WIN32
    // Without this the row with only a filter could pick up an installed game's archives and run
    // instead of failing.
    options.environment = {"WINEPREFIX=" + noGame.Path()};
#endif
    for (const Case& c : cases) {
        auto run = RunArkvane(c.args, options);
        EXPECT_EQ(run.out, ExpectedUsage()) << testing::PrintToString(c.args);
        EXPECT_EQ(run.err, c.err) << testing::PrintToString(c.args);
        EXPECT_EQ(run.exitCode, 255);
    }
}

// -j and --workers give the pool's size; without them it is left to the
// machine (0: one worker per core).
TEST(CommandLine, WorkersFromTheOption) {
    // The value may be a separate argument, joined to the short name (-j8) or follow an equals
    // sign, and --work is accepted because it abbreviates only one option.
    const std::pair<std::vector<std::string>, unsigned> cases[] = {
        {{"x", "a"}, 0},
        {{"-j", "1", "x", "a"}, 1},
        {{"-j8", "x", "a"}, 8},
        {{"--workers", "1024", "x", "a"}, 1024},
        {{"--workers=3", "x", "a"}, 3},
        {{"--work", "2", "x", "a"}, 2},
    };
    for (const auto& [args, workers] : cases) {
        ProgramOptions options;
        Captured parsed = ParseWith(options, args);
        SCOPED_TRACE(testing::PrintToString(args));
        ASSERT_TRUE(parsed.result);
        // Joined so that one check covers both streams: a good command line prints nothing while
        // it is parsed.
        EXPECT_EQ(parsed.out + parsed.err, "");
        EXPECT_EQ(options.workers, workers);
    }
}

TEST(CommandLine, InvalidFilterIsReportedOnStandardError) {
    struct Case {
        std::vector<std::string> args;
        std::string expression;   // as handed to the library
    };
    // The second row has no -r and so passes through the wildcard conversion, which leaves
    // brackets alone: the library still gets "a(b" with its open group. The third fails because
    // its minimum count, 2, is above its maximum, 1.
    const Case cases[] = {
        {{"-r", "[", "a.fdb"}, "["},
        {{"a(b", "a.fdb"}, "a(b"},
        {{"-r", "x{2,1}", "a.fdb"}, "x{2,1}"},
    };
    for (const Case& c : cases) {
        std::string text = RegexErrorText(c.expression);
        // Stops the test if the library accepts the expression, as the comparison below would then
        // be made with the placeholder text.
        ASSERT_NE(text, "(compiled)");
        auto run = RunArkvane(c.args);
        EXPECT_EQ(run.err, "not a valid regular expression: \"" + text + "\"\n");
        // Unlike the errors in ErrorsPrintUsageWithoutBanner, a bad expression does not bring up
        // the usage text.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.exitCode, 255);
    }
}

TEST(CommandLine, ParseFillsTheSettings) {
    struct Expected {
        std::vector<std::string> args;
        std::vector<std::string> patterns;
        std::string outputDir;
        std::string flags;   // letters of the flags that are set, in option order
    };
    // The first free argument is the filter; later ones and the -i values become patterns in
    // command line order, so the second row gives b, a, c, d. An output folder gains a slash
    // unless it is empty or already ends in a slash or backslash: "out" becomes "out/", while
    // "out\" stays.
    const Expected cases[] = {
        {{"x.db", "a.fdb", "-i", "b.fdb"}, {"a.fdb", "b.fdb"}, "", ""},
        {{"-i", "b.fdb", "x.db", "a.fdb", "--fdb_file=c.fdb", "--fdb", "d.fdb"},
         {"b.fdb", "a.fdb", "c.fdb", "d.fdb"}, "", ""},
        {{"-o", "out", "x", "a"}, {"a"}, "out/", ""},
        {{"-o", "out/", "x", "a"}, {"a"}, "out/", ""},
        {{"-o", "out\\", "x", "a"}, {"a"}, "out\\", ""},
        {{"--output=o", "x", "a"}, {"a"}, "o/", ""},
        {{"-oout", "x", "a"}, {"a"}, "out/", ""},
        {{"-o", "", "x", "a"}, {"a"}, "", ""},
        {{"-vy", "x", "a"}, {"a"}, "", "vy"},
        {{"--verb", "-l", "-x", "x", "a"}, {"a"}, "", "vlx"},
        {{"--list_crc", "x", "a"}, {"a"}, "", "x"},
        {{"-s", "-c", "-p", "-a", "x", "/abs/a.fdb"}, {"/abs/a.fdb"}, "", "scpa"},
        {{"-r", "--sql", "--csv", "--raw", "--lua", "x", "a"}, {"a"}, "", "scpa"},
        {{"--overwrite", "--list", "x", "a"}, {"a"}, "", "yl"},
    };
    for (const Expected& c : cases) {
        ProgramOptions options;
        Captured parsed = ParseWith(options, c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        ASSERT_TRUE(parsed.result);
        EXPECT_EQ(parsed.out + parsed.err, "");
        EXPECT_EQ(options.archivePatterns, c.patterns);
        EXPECT_EQ(options.outputDir, c.outputDir);
        // The letters are added in a fixed order, whatever the order of the arguments, so an
        // expected string must follow it: v, y, l, x, s, c, p, a. A flag set by mistake adds a
        // letter and fails the case. Since -r has no letter here, its row expects only "scpa".
        std::string flags;
        if (options.verbose) flags += 'v';
        if (options.overwrite) flags += 'y';
        if (options.list) flags += 'l';
        if (options.listCrc) flags += 'x';
        if (options.sql) flags += 's';
        if (options.csv) flags += 'c';
        if (options.raw) flags += 'p';
        if (options.lua) flags += 'a';
        EXPECT_EQ(flags, c.flags);
    }
}

TEST(CommandLine, FilterSelectsEntryNames) {
    struct Case {
        std::vector<std::string> filterArgs;
        std::string name;
        bool selected;
    };
    const Case cases[] = {
        {{"*.db"}, "data\\Foo.DB", true},
        {{"*.db"}, "x.dbz", true},          // no end anchor
        {{"*.db"}, "xdb", false},           // the full stop is literal
        {{"data/*.tga"}, "ui\\data\\a.tga", true},
        {{"data/*.tga"}, "data.tga", false},
        {{"a?c"}, "xacx", true},
        {{"a?c"}, "abc", true},
        {{"a?c"}, "abbc", false},
        {{"^sys*"}, "sys\\a.lua", true},
        {{"^sys*"}, "a\\sys.lua", false},
        {{"a^b"}, "xa^b", true},
        {{"$x"}, "$x.txt", true},
        {{"$x"}, "x.txt", false},
        {{"(a|b)+.txt"}, "ab.txt", true},   // brackets and bars keep their meaning
        {{""}, "anything", true},
        {{"/data/*.db"}, "data\\a.db", true},
        {{"/data/*.db"}, "old\\data\\a.db", false},
        {{"\\data\\*.db"}, "data\\a.db", true},
        {{"-r", "^d.*b$"}, "Data\\x.DB", true},
        {{"-r", "^d.*b$"}, "data\\x.dbz", false},
        {{"-r", "a.c"}, "abc", true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.filterArgs;
        args.push_back("a.fdb");
        ProgramOptions options;
        Captured parsed = ParseWith(options, args);
        SCOPED_TRACE(testing::PrintToString(args) + " " + c.name);
        ASSERT_TRUE(parsed.result);
        EXPECT_EQ(EntryMatches(c.name.c_str(), options.filter), c.selected);
    }
}

TEST(CommandLine, WildcardFilterConversion) {
    // In these literals each backslash is doubled, so four of them are the regex for one real
    // backslash. A question mark becomes .? and so stands for one character or none. A leading ^
    // gives two anchors, which match the same place as one; elsewhere it is escaped. Only a
    // separator in first place turns into an anchor: "//x" keeps its second slash as a backslash,
    // and "^/x" keeps its only one.
    const std::pair<std::string, std::string> cases[] = {
        {"*.db", ".*\\.db"},
        {"data/*.tga", "data\\\\.*\\.tga"},
        {"data\\*.tga", "data\\\\.*\\.tga"},
        {"a?c", "a.?c"},
        {"^sys*", "^^sys.*"},
        {"a^b", "a\\^b"},
        {"$x.", "\\$x\\."},
        {"(a|b)+[c]{2}", "(a|b)+[c]{2}"},
        {"", ""},
        {"/data/*.db", "^data\\\\.*\\.db"},
        {"\\x", "^x"},
        {"//x", "^\\\\x"},
        {"^/x", "^^\\\\x"},
    };
    for (const auto& c : cases) EXPECT_EQ(ConvertWildcardFilter(c.first), c.second) << c.first;
}

TEST(CommandLine, ReplaceAllWorksLeftToRightWithoutSearchingInsertedText) {
    struct Case {
        std::string text, search, replacement, result;
    };
    // In "aaa" the first two letters are replaced and the search goes on behind them, giving "ba"
    // and not "ab". The "abab" row puts in text that contains the search text: searching it again
    // would never end.
    const Case cases[] = {
        {"a\\b\\", "\\", "\\\\", "a\\\\b\\\\"},
        {"say \"hi\"", "\"", "\"\"", "say \"\"hi\"\""},
        {"aaa", "aa", "b", "ba"},
        {"abab", "ab", "abab", "abababab"},
        {"xyz", "q", "r", "xyz"},
        {"", "a", "b", ""},
        {"a.b.c", ".", "", "abc"},
        {"line\nline\n", "\n", "\\n", "line\\nline\\n"},
    };
    for (const Case& c : cases) {
        // A copy that is not const, so that a ReplaceAll taking its text by reference would also
        // be caught changing it.
        std::string input = c.text;
        EXPECT_EQ(ReplaceAll(input, c.search, c.replacement), c.result) << c.text;
        EXPECT_EQ(input, c.text);
    }
}

TEST(CommandLine, GameDirectoryGivesTheDefaultArchivePattern) {
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\Games\\RoM\\", "C:\\Games\\RoM\\fdb/*.fdb"},
        {"D:\\RoM", "D:\\RoMfdb/*.fdb"},   // no separator is inserted
    };
    for (const auto& c : cases) {
        ProgramOptions options;
        std::string directory = c.first;
        // Replaces the lookup of the game folder, so the result does not depend on what is
        // installed on the machine.
        options.readGameDirectory = [directory] { return directory; };
        Captured parsed = ParseWith(options, {"*.db"});
        ASSERT_TRUE(parsed.result);
        EXPECT_EQ(options.archivePatterns, std::vector<std::string>{c.second});
        // The folder used is announced on standard output, which is why this successful parse is
        // not silent like the others.
        EXPECT_EQ(parsed.out, "using RoM-Dir: " + c.first + "\n");
        EXPECT_EQ(parsed.err, "");
    }

    // A named archive wins: the directory is not even asked for.
    ProgramOptions named;
    // The return type has to be written out: a lambda that only throws would otherwise return void
    // and not fit a callback that gives a string.
    named.readGameDirectory = []() -> std::string { throw std::logic_error("asked"); };
    EXPECT_TRUE(ParseWith(named, {"*.db", "a.fdb"}).result);

    ProgramOptions none;
    // An empty string means that no game was found. With no archive named either, Parse fails with
    // the message and usage text that ErrorsPrintUsageWithoutBanner expects of a whole run.
    none.readGameDirectory = [] { return std::string(); };
    Captured parsed = ParseWith(none, {"*.db"});
    EXPECT_FALSE(parsed.result);
    EXPECT_EQ(parsed.err, "no FDB File set\n");
    EXPECT_EQ(parsed.out, ExpectedUsage());
}

TEST(CommandLine, ShowHelpPrintsHelpAndChangesNoSetting) {
    ProgramOptions options;
    ASSERT_TRUE(ParseWith(options, {"-v", "-o", "out", "*.db", "a.fdb"}).result);
    // Can start only now that ParseWith has ended its own capture of the same stream.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(options.ShowHelp());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ExpectedHelp());
    EXPECT_EQ(options.outputDir, "out/");
    EXPECT_EQ(options.archivePatterns, std::vector<std::string>{"a.fdb"});
    EXPECT_TRUE(options.verbose);
    EXPECT_TRUE(EntryMatches("x.db", options.filter));
    // The name that must not match is the telling half: an emptied filter selects everything and
    // would pass the line above.
    EXPECT_FALSE(EntryMatches("x.txt", options.filter));
}

}  // namespace arkvane
