// The game directory of a game installed under Wine: the registry text file
// of the prefix, its drive links, and the binary finding the archives there.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/process/search_path.hpp>
#include <optional>
#include <sstream>

#include "fixture/FixtureWriter.h"
#include "platform/WineRegistry.h"
#include "support/HelpText.h"
#include "support/Process.h"

namespace arkvane {

namespace fs = boost::filesystem;
using testing_support::RunArkvane;
using testing_support::RunProgram;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

const std::string kKey = "SOFTWARE\\Frogster Interactive Pictures\\Runes of Magic";
const std::string kHeader = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n";
// The key lines as Wine writes them: backslashes doubled, a timestamp after.
const std::string kKeyLine = "[Software\\\\Frogster Interactive Pictures\\\\Runes of Magic] 1765432100\n";
const std::string kKey32Line =
    "[Software\\\\Wow6432Node\\\\Frogster Interactive Pictures\\\\Runes of Magic] 1765432100\n";

std::optional<std::string> Find(const std::string& hive, const std::string& value = "RootDir") {
    std::istringstream in(hive);
    return FindWineRegistryString(in, kKey, value);
}

// A prefix folder with drive C: (its own drive_c) and Z: (the root), as
// wineboot lays them out, and a system.reg the test writes.
class Prefix {
public:
    Prefix() {
        fs::create_directories(dir_ / "drive_c");
        fs::create_directories(dir_ / "dosdevices");
        fs::create_symlink("../drive_c", dir_ / "dosdevices/c:");
        fs::create_symlink("/", dir_ / "dosdevices/z:");
        fs::create_symlink("../missing", dir_ / "dosdevices/e:");
    }
    const std::string& Path() const { return dir_.Path(); }
    // drive_c with every link resolved, as the mapping reports it.
    std::string DriveC() const { return fs::canonical(dir_ / "drive_c").string(); }
    void WriteHive(const std::string& text) const { WriteFile(dir_ / "system.reg", text); }

private:
    TempDir dir_;
};

}  // namespace

TEST(WineRegistry, FindsStringValuesOfTheKeyOnly) {
    struct Case {
        const char* what;
        std::string hive;
        std::optional<std::string> value;
    };
    const std::string rootDir = "\"RootDir\"=\"C:\\\\Games\\\\RoM\\\\\"\n";
    const Case cases[] = {
        {"the layout Wine writes",
         kHeader + "[Software\\\\Other] 1765432100\n#time=1dc0e0e0e0e0e0e\n\"RootDir\"=\"X:\\\\\"\n\n" + kKeyLine +
             "#time=1dc0e0e0e0e0e0e\n@=\"default\"\n\"Version\"=dword:00000007\n" + rootDir + "\n",
         "C:\\Games\\RoM\\"},
        {"key and value names in any case",
         kHeader + "[software\\\\FROGSTER INTERACTIVE PICTURES\\\\runes of magic] 1\n\"rootdir\"=\"D:\\\\x\"\n",
         "D:\\x"},
        {"CR LF line ends", "WINE REGISTRY Version 2\r\n\r\n" + kKeyLine.substr(0, kKeyLine.size() - 1) +
                                "\r\n\"RootDir\"=\"C:\\\\a\"\r\n",
         "C:\\a"},
        {"escapes", kHeader + kKeyLine + "\"RootDir\"=\"\\\"q\\\"\\\\\\n\\t\\x41\\x00e9\\xd83d\\xde00\\101\\z\"\n",
         std::string("\"q\"\\\n\tA\xc3\xa9\xf0\x9f\x98\x80" "Az")},
        {"a lone surrogate", kHeader + kKeyLine + "\"RootDir\"=\"a\\xd800b\"\n", std::string("a\xef\xbf\xbd" "b")},
        {"an escaped quote in the value name", kHeader + kKeyLine + "\"Root\\\"Dir\"=\"no\"\n" + rootDir,
         "C:\\Games\\RoM\\"},
        {"the key met a second time", kHeader + kKeyLine + "\"Other\"=\"1\"\n\n[Software\\\\X] 1\n\n" + kKeyLine + rootDir,
         "C:\\Games\\RoM\\"},
        {"values continued over lines before it",
         kHeader + kKeyLine + "\"Path\"=hex(2):43,00,3a,00,5c,00,\\\n  00,00\n" + rootDir, "C:\\Games\\RoM\\"},
        {"an empty value", kHeader + kKeyLine + "\"RootDir\"=\"\"\n", ""},
        {"only in another key", kHeader + "[Software\\\\Other] 1\n" + rootDir, std::nullopt},
        {"a key the game key only begins",
         kHeader + "[Software\\\\Frogster Interactive Pictures\\\\Runes of Magic II] 1\n" + rootDir, std::nullopt},
        {"a key the game key ends", kHeader + "[Software\\\\Frogster Interactive Pictures] 1\n" + rootDir,
         std::nullopt},
        {"after the empty line that ends the key", kHeader + kKeyLine + "\n" + rootDir, std::nullopt},
        {"another value type", kHeader + kKeyLine + "\"RootDir\"=dword:00000001\n", std::nullopt},
        {"an expandable string", kHeader + kKeyLine + "\"RootDir\"=str(2):\"C:\\\\x\"\n", std::nullopt},
        {"a longer value name", kHeader + kKeyLine + "\"RootDirs\"=\"C:\\\\x\"\n", std::nullopt},
        {"an unterminated value", kHeader + kKeyLine + "\"RootDir\"=\"C:\\\\x\n", std::nullopt},
        {"an unterminated key line", kHeader + "[Software\\\\Frogster Interactive Pictures\\\\Runes of Magic\n" +
                                         rootDir, std::nullopt},
        {"another header", "WINE REGISTRY Version 1\n\n" + kKeyLine + rootDir, std::nullopt},
        {"no header", kKeyLine + rootDir, std::nullopt},
        {"an empty file", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Find(c.hive), c.value);
    }
}

TEST(WineRegistry, OverlongLinesAreSkippedNotKept) {
    // A line of several megabytes before the key does not hide the key, and a
    // key line cut short is no match.
    std::string longValue = "\"Blob\"=\"" + std::string(3 << 19, 'x') + "\"\n";
    std::string rootDir = "\"RootDir\"=\"C:\\\\RoM\"\n";
    EXPECT_EQ(Find(kHeader + "[Software\\\\Other] 1\n" + longValue + "\n" + kKeyLine + rootDir), "C:\\RoM");
    std::string longKey = "[Software\\\\Frogster Interactive Pictures\\\\Runes of Magic" + std::string(3 << 19, 'y') + "] 1\n";
    EXPECT_EQ(Find(kHeader + kKeyLine + "\n" + longKey + rootDir), std::nullopt);
}

TEST(WineRegistry, WindowsPathsMapThroughTheDriveLinks) {
#ifdef _WIN32
    GTEST_SKIP() << "only the Linux build reads a Wine prefix; on Windows the registry is the system's";
#endif
    Prefix prefix;
    const std::string driveC = prefix.DriveC();
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\Program Files (x86)\\Runes of Magic\\", driveC + "/Program Files (x86)/Runes of Magic/"},
        {"c:\\Games\\RoM", driveC + "/Games/RoM"},   // no trailing separator stays without
        {"C:/Games/RoM/", driveC + "/Games/RoM/"},
        {"C:\\", driveC + "/"},
        {"C:", driveC},
        {"Z:\\srv\\rom\\", "/srv/rom/"},
        {"Z:\\", "/"},
        {"D:\\Games\\", ""},          // no link for the drive
        {"E:\\Games\\", ""},          // a link to nothing
        {"\\\\server\\share\\RoM\\", ""},
        {"Games\\RoM\\", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MapWinePath(prefix.Path(), c.first), c.second) << c.first;
}

TEST(WineRegistry, GameDirectoryOfAPrefix) {
#ifdef _WIN32
    GTEST_SKIP() << "only the Linux build reads a Wine prefix; on Windows the registry is the system's";
#endif
    Prefix prefix;
    const std::string driveC = prefix.DriveC();
    const std::string own = kKeyLine + "\"RootDir\"=\"C:\\\\RoM\\\\\"\n\n";
    const std::string wow = kKey32Line + "\"RootDir\"=\"C:\\\\Program Files (x86)\\\\RoM\\\\\"\n\n";
    struct Case {
        const char* what;
        std::string hive;
        std::string directory;
    };
    const Case cases[] = {
        {"the game's own key", kHeader + own, driveC + "/RoM/"},
        {"the key of 32-bit programs", kHeader + wow, driveC + "/Program Files (x86)/RoM/"},
        {"the own key first", kHeader + wow + own, driveC + "/RoM/"},
        {"a value cut at its first zero", kHeader + kKeyLine + "\"RootDir\"=\"C:\\\\RoM\\\\\\0D:\\\\\"\n",
         driveC + "/RoM/"},
        {"511 bytes fit the buffer", kHeader + kKeyLine + "\"RootDir\"=\"C:\\\\" + std::string(508, 'r') + "\"\n",
         driveC + "/" + std::string(508, 'r')},
        {"512 bytes do not", kHeader + kKeyLine + "\"RootDir\"=\"C:\\\\" + std::string(509, 'r') + "\"\n", ""},
        {"an own key without the value", kHeader + kKeyLine + "\"Version\"=\"7\"\n\n" + wow,
         driveC + "/Program Files (x86)/RoM/"},
        {"a drive without a link", kHeader + kKeyLine + "\"RootDir\"=\"D:\\\\RoM\\\\\"\n", ""},
        {"no key", kHeader, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prefix.WriteHive(c.hive);
        EXPECT_EQ(ReadWineGameDirectory(prefix.Path()), c.directory);
    }

    TempDir empty;
    EXPECT_EQ(ReadWineGameDirectory(empty.Path()), "");   // no system.reg
    EXPECT_EQ(ReadWineGameDirectory(""), "");
}

// The game installed in the prefix as its installer leaves it: one archive
// and the 32-bit registry key that names the folder. Returns the folder.
static std::string InstallGame(Prefix& prefix) {
    const std::string gameDir = prefix.DriveC() + "/Program Files (x86)/Runes of Magic/";
    fs::create_directories(gameDir + "fdb");
    fixture::ArchiveBuilder builder;
    builder.Add("data\\items.db", fixture::ToBytes("x"));
    builder.Add("readme.txt", fixture::ToBytes("y"));
    WriteFile(gameDir + "fdb/data.fdb", builder.Build());
    prefix.WriteHive(kHeader + kKey32Line +
                     "\"RootDir\"=\"C:\\\\Program Files (x86)\\\\Runes of Magic\\\\\"\n\n");
    return gameDir;
}

// The binary run as a player on Linux runs it: no archive named, the game
// installed in the Wine prefix.
TEST(WineRegistry, TheBinaryFindsTheArchivesOfTheGameInThePrefix) {
#ifdef _WIN32
    GTEST_SKIP() << "only the Linux build reads a Wine prefix; on Windows the registry is the system's";
#endif
    Prefix prefix;
    const std::string gameDir = InstallGame(prefix);

    TempDir home, work;
    fs::create_symlink(prefix.Path(), home / ".wine");
    const std::vector<std::string> environments[] = {
        {"WINEPREFIX=" + prefix.Path()},
        {"WINEPREFIX=", "HOME=" + home.Path()},   // an empty WINEPREFIX counts as none
    };
    for (const auto& environment : environments) {
        SCOPED_TRACE(testing::PrintToString(environment));
        testing_support::RunOptions options;
        options.workingDirectory = work.Path();
        options.environment = environment;
        auto run = RunArkvane({"-l", "*.db"}, options);
        EXPECT_EQ(run.out, "using RoM-Dir: " + gameDir + "\n\"data\\items.db\"\n");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitCode, 0);
    }

    // A prefix without the game: the old answer, word for word.
    TempDir bare;
    testing_support::RunOptions options;
    options.workingDirectory = work.Path();
    options.environment = {"WINEPREFIX=" + bare.Path()};
    auto run = RunArkvane({"-l", "*.db"}, options);
    EXPECT_EQ(run.out, testing_support::ExpectedUsage());
    EXPECT_EQ(run.err, "no FDB File set\n");
    EXPECT_EQ(run.exitCode, 255);
}

// A run whose standard output is data (a listing for a program, or an
// entry's bytes) tells where it found the game on standard error instead.
TEST(WineRegistry, DataOutputsTellTheGameDirectoryOnStandardError) {
#ifdef _WIN32
    GTEST_SKIP() << "only the Linux build reads a Wine prefix; on Windows the registry is the system's";
#endif
    Prefix prefix;
    const std::string gameDir = InstallGame(prefix);

    TempDir work;
    testing_support::RunOptions options;
    options.workingDirectory = work.Path();
    options.environment = {"WINEPREFIX=" + prefix.Path()};
    const std::vector<std::string> cases[] = {
        {"-l", "--json", "*.db"},
        {"-x", "--long", "*.db"},
        {"--stdout", "readme.txt"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        // The same run with the archive named: what standard output must hold.
        std::vector<std::string> named = args;
        named.push_back(gameDir + "fdb/*.fdb");
        auto expected = RunArkvane(named, options);
        ASSERT_EQ(expected.exitCode, 0) << expected.err;
        ASSERT_NE(expected.out, "");

        auto run = RunArkvane(args, options);
        EXPECT_EQ(run.out, expected.out);
        EXPECT_EQ(run.err, "using RoM-Dir: " + gameDir + "\n");
        EXPECT_EQ(run.exitCode, 0);
    }
}

// What Wine itself writes: a key added with Wine's reg tool, as the game's
// 32-bit installer would, to a throwaway prefix.
TEST(WineRegistry, WhatWineWritesIsFound) {
    // Wine's own 64-bit loader: not every kernel runs the 32-bit one that
    // "wine" prefers, and the 64-bit reg writes the 32-bit view all the same.
    std::string wine = "/usr/lib/wine/wine64";
    if (!fs::exists(wine)) wine = boost::process::search_path("wine64").string();
    const std::string wineserver = boost::process::search_path("wineserver").string();
    if (wine.empty() || wineserver.empty()) GTEST_SKIP() << "Wine is not installed";

    TempDir base, work;
    const std::string prefix = base / "prefix";
    testing_support::RunOptions options;
    options.workingDirectory = work.Path();
    // No Mono or Gecko installers while the prefix is made; UTF-8 so that the
    // value's ä reaches Wine as one character.
    options.environment = {"WINEPREFIX=" + prefix, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=",
                           "LC_ALL=C.UTF-8", "WINELOADER=" + wine};
    struct StopWine {
        std::string wineserver;
        testing_support::RunOptions options;
        ~StopWine() {
            RunProgram(wineserver, {"-k"}, options);
            RunProgram(wineserver, {"-w"}, options);
        }
    } stop{wineserver, options};

    auto add = RunProgram(wine, {"reg", "add", "HKLM\\Software\\Frogster Interactive Pictures\\Runes of Magic", "/v",
                                 "RootDir", "/t", "REG_SZ", "/d", "C:\\Spiele\\Runes of M\xc3\xa4gic\\", "/f",
                                 "/reg:32"},
                          options);
    ASSERT_EQ(add.exitCode, 0) << add.out << add.err;
    // The registry reaches system.reg when the server has ended.
    RunProgram(wineserver, {"-w"}, options);

    const std::string gameDir = fs::canonical(prefix + "/drive_c").string() + "/Spiele/Runes of M\xc3\xa4gic/";
    fs::create_directories(gameDir + "fdb");
    fixture::ArchiveBuilder builder;
    builder.Add("data\\items.db", fixture::ToBytes("x"));
    WriteFile(gameDir + "fdb/data.fdb", builder.Build());
    auto run = RunArkvane({"-l", "*.db"}, options);
    EXPECT_EQ(run.out, "using RoM-Dir: " + gameDir + "\n\"data\\items.db\"\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
}

}  // namespace arkvane
