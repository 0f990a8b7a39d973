/*
 * Runs a program on a pseudo-terminal, answers its output with keys or signals, and reports what
 * was shown, how the program ended and which modes the terminal was left in. Each step collects
 * output until the awaited text appears, then waits for single-key mode before it acts. One
 * deadline covers the steps and the final wait, after which the program is killed. A separate
 * function turns the raw transcript into the rows a user would see.
 */
#include "support/Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace arkvane {

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;
// Minutes: a sanitized build on a loaded machine takes many times its usual time.
constexpr auto kPatience = std::chrono::minutes(5);

// Appends whatever the terminal shows within timeoutMs.
void Drain(int master, std::string& transcript, int timeoutMs) {
    pollfd ready{master, POLLIN, 0};
    while (poll(&ready, 1, timeoutMs) > 0) {
        char buffer[4096];
        ssize_t count = read(master, buffer, sizeof buffer);
        if (count <= 0) return;
        transcript.append(buffer, size_t(count));
        // Only the first wait may last timeoutMs; after it, just what is already there is taken.
        timeoutMs = 0;
    }
}

bool InKeyMode(int slave) {
    termios modes{};
    return tcgetattr(slave, &modes) == 0 && !(modes.c_lflag & (ECHO | ICANON));
}

}  // namespace

std::string ScreenText(const std::string& transcript) {
    std::vector<std::string> rows(1);
    size_t row = 0, column = 0;
    for (char c : transcript) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            if (++row == rows.size()) rows.emplace_back();
        } else {
            std::string& text = rows[row];
            // A bare line feed keeps the column, so writing can start past a row's end: ab\ncd
            // gives a second row of two blanks and cd.
            if (text.size() <= column) text.resize(column + 1, ' ');
            text[column++] = c;
        }
    }
    while (!rows.empty() && rows.back().find_first_not_of(' ') == std::string::npos) rows.pop_back();
    std::string screen;
    for (std::string& text : rows) {
        // On an all-blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole row is
        // erased.
        text.erase(text.find_last_not_of(' ') + 1);
        screen += text + "\n";
    }
    return screen;
}

PtyResult RunInPty(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingDirectory, const std::vector<PtyStep>& steps) {
    PtyResult result;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        // A terminal that cannot be set up is reported as a timeout too.
        result.timedOut = true;
        return result;
    }
    std::string slaveName = ptsname(master);
    // Kept open here so that the terminal's modes can be read after the program ended.
    int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);

    pid_t pid = fork();
    if (pid == 0) {
        // Only a session leader can take a controlling terminal, so this must come before
        // TIOCSCTTY.
        setsid();
        int terminal = open(slaveName.c_str(), O_RDWR);
        if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(127);
        dup2(terminal, 0);
        dup2(terminal, 1);
        dup2(terminal, 2);
        close(master);
        close(slave);
        // If terminal is itself 0, 1 or 2, closing it would take away a standard stream.
        if (terminal > 2) close(terminal);
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(127);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }

    auto deadline = Clock::now() + kPatience;
    size_t searchFrom = 0;
    for (const PtyStep& step : steps) {
        size_t found;
        while ((found = result.transcript.find(step.waitFor, searchFrom)) == std::string::npos &&
               Clock::now() < deadline)
            Drain(master, result.transcript, 20);
        if (found == std::string::npos) {
            result.timedOut = true;
            break;
        }
        // The next search starts behind this match, so a repeated prompt has to appear again.
        searchFrom = found + step.waitFor.size();
        while (!InKeyMode(slave) && Clock::now() < deadline) Drain(master, result.transcript, 5);
        // The step still goes ahead; the flag only records that the mode was not seen.
        if (!InKeyMode(slave)) result.keyModeSeen = false;
        if (step.signal != 0)
            kill(pid, step.signal);
        else if (write(master, step.keys.data(), step.keys.size()) != ssize_t(step.keys.size()))
            result.timedOut = true;
    }

    int status = 0;
    // Output is drained while waiting, since a program blocked on a full terminal would never
    // exit.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        Drain(master, result.transcript, 20);
    }
    Drain(master, result.transcript, 50);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);

    termios modes{};
    if (tcgetattr(slave, &modes) == 0) {
        result.echoAfter = (modes.c_lflag & ECHO) != 0;
        result.canonicalAfter = (modes.c_lflag & ICANON) != 0;
    }
    close(slave);
    close(master);
    return result;
}

}  // namespace testing_support

}  // namespace arkvane
