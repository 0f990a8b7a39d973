#include <gtest/gtest.h>

#include <boost/regex.hpp>
#include <random>
#include <string>

#include "cli/ProgramOptions.h"
#include "cli/WildcardMatcher.h"
#include "fixture/FixtureWriter.h"
#include "support/Process.h"

namespace arkvane {


namespace {

// What the regular expression made of the filter selects, searched as the
// listing and extraction search it.
bool RegexMatches(const std::string& filter, const std::string& name) {
    boost::regex regex(ConvertWildcardFilter(filter), boost::regex::perl | boost::regex::icase);
    return boost::regex_search(name, regex, boost::match_any);
}

}  // namespace

TEST(WildcardMatcher, SelectsWhatTheConvertedRegexSelects) {
    const std::string filters[] = {
        "*", "", "*.dds", "*.*.dds", "items.db", "ITEMS.DB", "^data", "^^data", "/data", "\\data", "//data",
        "data/items", "data\\items", "it?ms", "?", "??x", "a*b*c", "*.d?s", "x$", "^", "$", "a.b", "^*.db",
        "\\^x", "d*\\*.db",
    };
    const std::string names[] = {
        "data\\items.db", "items.db", "Interface\\Logo.DDS", "a.b.dds", "a.dds", "xdata\\x", "^data", "data",
        "itms", "items", "x$", "x", "", "abc", "acb", "a\nb", "line\nfeed.dds", "\xe4\xf6.dds", "^x", "\\^x",
        "A.B", "axb", "d\\x.db",
    };
    for (const std::string& filter : filters) {
        std::optional<WildcardMatcher> matcher = WildcardMatcher::FromFilter(filter);
        ASSERT_TRUE(matcher) << filter;
        for (const std::string& name : names)
            EXPECT_EQ(matcher->Matches(name), RegexMatches(filter, name)) << "filter " << filter << ", name " << name;
    }
}

// Short filters and names over the characters that mean something to either
// side, every one checked against the regular expression.
TEST(WildcardMatcher, AgreesWithTheRegexOnGeneratedCases) {
    const char filterAlphabet[] = "aB.*?^/\\$";
    const char nameAlphabet[] = "abA.\\^$\n\r\f";
    std::mt19937 random(1234);
    auto text = [&](const char* alphabet, size_t alphabetSize, size_t maxLength) {
        std::string result(random() % (maxLength + 1), ' ');
        for (char& c : result) c = alphabet[random() % alphabetSize];
        return result;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string filter = text(filterAlphabet, sizeof filterAlphabet - 1, 6);
        std::string name = text(nameAlphabet, sizeof nameAlphabet - 1, 8);
        std::optional<WildcardMatcher> matcher = WildcardMatcher::FromFilter(filter);
        ASSERT_TRUE(matcher) << filter;
        ASSERT_EQ(matcher->Matches(name), RegexMatches(filter, name)) << "filter " << filter << ", name " << name;
    }
}

TEST(WildcardMatcher, FiltersWithRegexCharactersAreLeftToTheRegex) {
    for (const char* filter : {"a+b", "(x)", "[ab]", "a{2}", "a|b", "x]"})
        EXPECT_FALSE(WildcardMatcher::FromFilter(filter)) << filter;
}

// A backtracking search spends seconds on each long name that almost
// matches, so a hundred of them take far longer than the timeout; a linear
// one ends in a moment even on a loaded machine. For listing and extraction.
TEST(WildcardMatcher, LongNamesCostTimeLinearInTheirLength) {
    fixture::ArchiveBuilder builder;
    for (int i = 0; i < 100; ++i) builder.Add(std::string(300000, '.') + std::to_string(i), fixture::ToBytes("x"));
    builder.Add("icons\\a.b.dds", fixture::ToBytes("DDS"));
    testing_support::TempDir dir;
    testing_support::WriteFile(dir / "a.fdb", builder.Build());
    const std::vector<std::string> runs[] = {
        {"-l", "*.*.dds", "a.fdb"},
        {"-y", "-v", "-o", "out", "*.*.dds", "a.fdb"},
    };
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> timed = {"300", ARKVANE_BINARY};
        timed.insert(timed.end(), args.begin(), args.end());
        testing_support::RunOptions options;
        options.workingDirectory = dir.Path();
#ifdef _WIN32
        // A Linux timeout cannot start a Windows program: a run that hangs
        // shows as the suite's own timeout instead.
        auto run = testing_support::RunArkvane(args, options);
#else
        auto run = testing_support::RunProgram("/usr/bin/timeout", timed, options);
#endif
        EXPECT_EQ(run.exitCode, 0) << "124 means the run was stopped";
        EXPECT_NE(run.out.find("a.b.dds"), std::string::npos);
    }
    EXPECT_EQ(testing_support::ListFiles(dir / "out"), std::vector<std::string>{"icons/a.b.dds"});
}

}  // namespace arkvane
