#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/Interrupt.h"
#include "platform/Platform.h"

namespace arkvane {

namespace platform {
namespace {

// The terminal's settings while a key read has changed them, for the signal
// handler that puts them back when the run is interrupted.
struct termios savedTerminal;
volatile sig_atomic_t terminalChanged = 0;
const int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void CleanUpAndDie(int signalNumber) {
    if (terminalChanged) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    RemoveTemporariesUnderWay();
    // Raised again as it came, blocked until the handler returns: the
    // process ends as the signal would have ended it.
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

    HandleInterrupts();
    savedTerminal = original;
    terminalChanged = 1;

    // One key, not echoed, no Enter; Ctrl-C still interrupts.
    struct termios raw = original;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    int key = ReadByte();
    tcsetattr(STDIN_FILENO, TCSANOW, &original);

    terminalChanged = 0;
    return key;
}

void WithInterruptsHeldBack(const std::function<void()>& start) {
    sigset_t held, previous;
    sigemptyset(&held);
    for (int signalNumber : kInterruptSignals) sigaddset(&held, signalNumber);
    const bool changed = pthread_sigmask(SIG_BLOCK, &held, &previous) == 0;
    try {
        start();
    } catch (...) {
        if (changed) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    if (changed) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void HandleInterrupts() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction handler {};
        // Without SA_RESTART: a read interrupted comes back, and where the
        // handler is deferred (ThreadSanitizer does so) it runs then.
        handler.sa_handler = CleanUpAndDie;
        sigemptyset(&handler.sa_mask);
        for (int signalNumber : kInterruptSignals) sigaddset(&handler.sa_mask, signalNumber);
        for (int signalNumber : kInterruptSignals) {
            struct sigaction previous {};
            if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
                sigaction(signalNumber, &handler, nullptr);
        }
    });
}

}  // namespace platform

}  // namespace arkvane
