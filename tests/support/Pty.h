#pragma once
// Runs a program on a pseudo-terminal and types keys at it, for tests of the
// key read that a terminal user sees.
#include <string>
#include <vector>

namespace arkvane {

namespace testing_support {

struct PtyStep {
    std::string waitFor;   // output to wait for, after the previous step's
    std::string keys;      // typed once the program reads single keys
    int signal = 0;        // sent to the program instead, when not 0
};

struct PtyResult {
    std::string transcript;   // everything the terminal showed
    int exitCode = -1;        // when the program exited
    int signal = 0;           // the signal that ended it, if one did
    bool timedOut = false;    // a step's output or the end never came
    bool keyModeSeen = true;  // every step found echo and line editing off
    bool echoAfter = false;   // the terminal's modes once the program ended
    bool canonicalAfter = false;
};

// What stays on the screen after a transcript: carriage returns go back to
// the line's start and later characters cover earlier ones. Rows without
// their trailing blanks, each ended by "\n"; empty rows at the end dropped.
std::string ScreenText(const std::string& transcript);

PtyResult RunInPty(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingDirectory, const std::vector<PtyStep>& steps);

}  // namespace testing_support

}  // namespace arkvane
