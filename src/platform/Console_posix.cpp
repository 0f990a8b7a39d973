#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Platform.h"

namespace arkvane {

namespace platform {
namespace {

// The terminal's settings while a key read has changed them, for the signal
// handler that puts them back when the run is interrupted.
struct termios savedTerminal;
volatile sig_atomic_t terminalChanged = 0;
const int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignalCount = sizeof kInterruptSignals / sizeof kInterruptSignals[0];

void RestoreTerminalAndDie(int signalNumber) {
    if (terminalChanged) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

int ReadByte() {
    unsigned char byte = 0;
    for (;;) {
        ssize_t count = read(STDIN_FILENO, &byte, 1);
        if (count == 1) return byte;
        if (count < 0 && errno == EINTR) continue;
        return -1;
    }
}

}  // namespace

int ReadKey() {
    struct termios original;
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &original) != 0) return ReadByte();

    // Signals that would end the run restore the terminal first; ignored ones stay ignored.
    struct sigaction restore {};
    restore.sa_handler = RestoreTerminalAndDie;
    sigemptyset(&restore.sa_mask);
    struct sigaction previous[kSignalCount];
    bool replaced[kSignalCount] = {};
    savedTerminal = original;
    terminalChanged = 1;
    for (int i = 0; i < kSignalCount; ++i) {
        if (sigaction(kInterruptSignals[i], nullptr, &previous[i]) == 0 && previous[i].sa_handler != SIG_IGN)
            replaced[i] = sigaction(kInterruptSignals[i], &restore, nullptr) == 0;
    }

    // One key, not echoed, no Enter; Ctrl-C still interrupts.
    struct termios raw = original;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    int key = ReadByte();
    tcsetattr(STDIN_FILENO, TCSANOW, &original);

    terminalChanged = 0;
    for (int i = 0; i < kSignalCount; ++i)
        if (replaced[i]) sigaction(kInterruptSignals[i], &previous[i], nullptr);
    return key;
}

}  // namespace platform

}  // namespace arkvane
