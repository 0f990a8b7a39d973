// The runner the whole-run tests start programs with: a child's arguments,
// input, settings and exit code arrive as given, and a program that cannot
// start is told apart from one that ran, whatever exit code that one gave.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "support/Process.h"

namespace arkvane {

namespace {

using testing_support::ProcessResult;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::TempDir;

#ifdef _WIN32
const std::string kProgramSuffix = ".exe";
#else
const std::string kProgramSuffix = "";
#endif

void SetSetting(const std::string& value) {
#ifdef _WIN32
    static std::string setting;   // _putenv keeps the text it is given
    setting = "PROCESS_CHILD_SETTING=" + value;
    _putenv(setting.c_str());
#else
    if (value.empty()) unsetenv("PROCESS_CHILD_SETTING");
    else setenv("PROCESS_CHILD_SETTING", value.c_str(), 1);
#endif
}

TEST(Process, ArgumentsArriveAsGiven) {
    const std::vector<std::string> arguments = {
        "plain", "two words", "", "a\"quote", "trailing\\", "C:\\a folder\\", "back\\\\\"slash", "tab\there",
        "\"\"", "\\\\server\\share", "*.fdb", "100%"};
    std::vector<std::string> args = {"0"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    ProcessResult run = RunProgram(PROCESS_CHILD, args);
    std::string expected;
    for (const std::string& argument : arguments) expected += "[" + argument + "]\n";
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(run.exitCode, 0);
}

TEST(Process, AnExitCodeIsReadAsItsLowByte) {
    const struct {
        const char* code;
        int exitCode;
    } cases[] = {{"0", 0}, {"1", 1}, {"255", 255}, {"-1", 255}, {"258", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ProcessResult run = RunProgram(PROCESS_CHILD, {c.code, "ran"});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.failure, "");
        EXPECT_EQ(run.out, "[ran]\n");
    }
}

// Binary throughout: a CR LF, a NUL and the byte that ends text-mode input
// on Windows (0x1A) arrive unchanged.
TEST(Process, InputReachesTheChildByteForByte) {
    const std::string input("one\r\ntwo\n\0\xff\x1a three", 16);
    RunOptions options;
    options.input = input;
    ProcessResult run = RunProgram(PROCESS_CHILD, {"3"}, options);
    EXPECT_EQ(run.err, input);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.exitCode, 3);
}

TEST(Process, AGivenSettingReplacesTheInheritedOne) {
    SetSetting("inherited");
    ProcessResult inherited = RunProgram(PROCESS_CHILD, {"0"});
    RunOptions options;
    options.environment = {"PROCESS_CHILD_SETTING=given"};
    ProcessResult given = RunProgram(PROCESS_CHILD, {"0"}, options);
    SetSetting("");
    EXPECT_EQ(inherited.out, "setting inherited\n");
    EXPECT_EQ(given.out, "setting given\n");
}

// A start that fails is not an exit code: not 255, not -1 read as one.
TEST(Process, AProgramThatCannotStartHasAReasonAndNoExitCode) {
    TempDir dir;
    const std::string missing = dir / ("absent" + kProgramSuffix);
    const std::string notAProgram = dir / ("text" + kProgramSuffix);
    testing_support::WriteFile(notAProgram, "this is text, not a program\n");
#ifndef _WIN32
    ASSERT_EQ(chmod(notAProgram.c_str(), 0755), 0);
#endif
    for (const std::string& program : {missing, notAProgram}) {
        SCOPED_TRACE(program);
        ProcessResult run = RunProgram(program, {"0"});
        EXPECT_EQ(run.exitCode, -1);
        EXPECT_EQ(run.failure.rfind("cannot start " + program + ": ", 0), 0u) << run.failure;
        EXPECT_GT(run.failure.size(), ("cannot start " + program + ": ").size());
    }
    RunOptions elsewhere;
    elsewhere.workingDirectory = dir / "absent-folder";
    ProcessResult run = RunProgram(PROCESS_CHILD, {"0"}, elsewhere);
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_NE(run.failure, "");
}

}  // namespace

}  // namespace arkvane
