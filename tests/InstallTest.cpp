// Installing as a Linux user does: cmake --install into a prefix, the
// installed binary run from there, its manual page read with man, and the
// Debian package with its dependencies.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/algorithm/string.hpp>
#include <boost/filesystem.hpp>
#include <boost/process/search_path.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/HelpText.h"
#include "support/Process.h"

namespace arkvane {

namespace fs = boost::filesystem;
using testing_support::RunArkvane;
using testing_support::RunProgram;
using testing_support::TempDir;

namespace {

// Gives an empty string when the program is not on the PATH. The manual page test fails on that,
// while the package test is skipped.
std::string Program(const std::string& name) { return boost::process::search_path(name).string(); }

// Every long option name the help text lists ("--help", "--verbose" ...).
std::set<std::string> LongOptions() {
    std::set<std::string> names;
    // The regex iterator points into this string and at the regex, so both must be named variables
    // that outlive the loop.
    std::string help = testing_support::ExpectedHelp();
    // Only lower-case letters and underscores belong to a name here; an option with a hyphen or a
    // digit inside would be cut short. The manual page is searched with the same pattern, so the
    // two sets stay comparable.
    std::regex option("--[a-z_]+");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
        names.insert(it->str());
    return names;
}

}  // namespace

TEST(Install, IntoAPrefixGivesAWorkingBinaryAndItsManualPage) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows build is shipped in a zip, not installed into a prefix";
#endif
    TempDir prefix;
    // Installs from the existing build directory without building it, so the build has to be
    // complete before this test runs.
    auto install = RunProgram(ARKVANE_CMAKE, {"--install", ARKVANE_BUILD_DIR, "--prefix", prefix.Path()});
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;

    const std::string binary = prefix / "bin/arkvane";
    const std::string page = prefix / "share/man/man1/arkvane.1";
    auto help = RunProgram(binary, {"-?"});
    EXPECT_EQ(help.out, testing_support::ExpectedHelp());
    EXPECT_EQ(help.exitCode, 255);
    auto installed = RunProgram(binary, {"-x", "*", ARKVANE_SAMPLE});
    auto built = RunArkvane({"-x", "*", ARKVANE_SAMPLE});
    // Without this check two runs that both print nothing would pass the comparison below.
    EXPECT_NE(installed.out, "");
    EXPECT_EQ(installed.out, built.out);
    EXPECT_EQ(installed.exitCode, 0);

    const std::string man = Program("man");
    ASSERT_NE(man, "") << "man is not installed (Debian package man-db)";
    testing_support::RunOptions plain;
    // A fixed width, the C locale and cat as pager make man print the same plain text on every
    // machine and never wait for a key.
    plain.environment = {"MANWIDTH=80", "LC_ALL=C", "MANPAGER=cat", "PAGER=cat"};
    auto read = RunProgram(man, {"--warnings", "-l", page}, plain);
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_EQ(read.err, "");   // groff's warnings, if any
    std::string text = read.out;
    for (const char* section : {"SYNOPSIS", "OPTIONS", "FILTERS", "OUTPUT KINDS", "CATALOGUE FILES",
                                "GAME DIRECTORY", "EXIT STATUS", "EXAMPLES", "db_crc.csv", "fields.csv",
                                "WINEPREFIX", "system.reg", "Wow6432Node"})
        EXPECT_NE(text.find(section), std::string::npos) << section;
    // Every option of the help text is described, and no option the tool lacks.
    std::set<std::string> described;
    std::regex option("--[a-z_]+");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        described.insert(it->str());
    // Equality works both ways: an option missing from the page fails, and so does one the page
    // describes but the help text does not list.
    EXPECT_EQ(described, LongOptions());
}

// The README of the Windows zips lists every option with the help text's own
// words, and shows how to compare versions: a player there has no manual page.
TEST(Install, TheWindowsReadmeListsEveryOption) {
    const std::string readme = testing_support::ReadFile(ARKVANE_WINDOWS_README);
    const std::string help = testing_support::ExpectedHelp();
    std::vector<std::string> lines;
    boost::split(lines, help, boost::is_any_of("\n"));
    for (const std::string& line : lines) {
        // An option's line; the positional filter is told in words of its own.
        if (line.compare(0, 3, "  -") != 0 || line.compare(0, 12, "  --filename") == 0) continue;
        EXPECT_NE(readme.find("\n  " + line + "\n"), std::string::npos) << line;
    }
    std::set<std::string> listed;
    std::regex option("--[a-z_]+");
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), option); it != std::sregex_iterator(); ++it)
        listed.insert(it->str());
    std::set<std::string> expected = LongOptions();
    expected.erase("--filename");
    EXPECT_EQ(listed, expected);
    std::vector<std::string> readmeLines;
    boost::split(readmeLines, readme, boost::is_any_of("\n"));
    for (const char* compared : {" --diff ", " --changed "}) {
        const bool shown = std::any_of(readmeLines.begin(), readmeLines.end(), [&](const std::string& line) {
            return line.compare(0, 12, "    arkvane ") == 0 && line.find(compared) != std::string::npos;
        });
        EXPECT_TRUE(shown) << "no example of" << compared;
    }
}

TEST(Install, DebianPackageHoldsBothFilesAndNamesItsLibraries) {
    const std::string dpkgDeb = Program("dpkg-deb");
    if (dpkgDeb.empty()) GTEST_SKIP() << "dpkg-deb is not installed: not a Debian system";
    TempDir out;
    auto pack = RunProgram(ARKVANE_CPACK, {"--config", std::string(ARKVANE_BUILD_DIR) + "/CPackConfig.cmake",
                                           "-B", out.Path()});
    ASSERT_EQ(pack.exitCode, 0) << pack.out << pack.err;
    std::string deb;
    // The directory belongs to this test alone, so the one package made above is found by its
    // extension, whatever version or architecture its name carries.
    for (const auto& item : fs::directory_iterator(out.Path()))
        if (item.path().extension() == ".deb") deb = item.path().string();
    ASSERT_NE(deb, "") << pack.out;

    auto contents = RunProgram(dpkgDeb, {"--contents", deb});
    // The newline ties the match to the end of the path. The manual page below is matched without
    // one, so a compressed arkvane.1.gz passes too.
    EXPECT_NE(contents.out.find("./usr/bin/arkvane\n"), std::string::npos) << contents.out;
    EXPECT_NE(contents.out.find("./usr/share/man/man1/arkvane.1"), std::string::npos) << contents.out;

    // The packages of the libraries the binary loads, and only those: a
    // statically linked build needs the C library alone.
    auto depends = RunProgram(dpkgDeb, {"--field", deb, "Depends"});
    EXPECT_EQ(depends.exitCode, 0);
    const std::vector<std::string> linked = {"libboost-program-options", "libboost-regex", "libboost-filesystem",
                                             "zlib1g", "liblzo2", "libstdc++6", "libsqlite3", "libpng16",
                                             "libsquish", "libdeflate"};
    EXPECT_NE(depends.out.find("libc6"), std::string::npos) << depends.out;
    for (const std::string& package : linked) {
        bool named = depends.out.find(package) != std::string::npos;
        // Both directions at once: a dynamic build must name each of these packages, a static one
        // must name none of them.
        EXPECT_EQ(named, !ARKVANE_LINK_STATIC) << package << " in " << depends.out;
    }
    if (ARKVANE_LINK_STATIC) {
        // Asked of the static build only; a dynamic build may name this package or not without
        // failing here.
        EXPECT_EQ(depends.out.find("libicu"), std::string::npos) << depends.out;
    }
}

}  // namespace arkvane
