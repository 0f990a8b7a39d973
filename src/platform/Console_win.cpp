#include <windows.h>

#include <conio.h>
#include <io.h>

#include <csignal>
#include <mutex>

#include "platform/Interrupt.h"
#include "platform/Platform.h"

namespace arkvane {
namespace platform {

int ReadKey() {
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) {
        // A pipe or a file: one byte, as it comes.
        unsigned char byte = 0;
        return _read(0, &byte, 1) == 1 ? byte : -1;
    }
    int key = _getch();
    // _getch turns off the console's own Ctrl-C handling; interrupt as it would.
    if (key == 3) {
        RemoveTemporariesUnderWay();
        std::raise(SIGINT);
    }
    return key;
}

namespace {

// Runs on a thread of its own; the system's handler after it ends the
// process as before (for Ctrl-C with STATUS_CONTROL_C_EXIT).
BOOL WINAPI CleanUpBeforeTheEnd(DWORD) {
    RemoveTemporariesUnderWay();
    return FALSE;
}

}  // namespace

// Ctrl-C, Ctrl-Break, the console's close, a log-off or shut-down. A process
// started with Ctrl-C ignored never hears of one.
void WithInterruptsHeldBack(const std::function<void()>& start) { start(); }

void HandleInterrupts() {
    static std::once_flag once;
    std::call_once(once, [] { SetConsoleCtrlHandler(CleanUpBeforeTheEnd, TRUE); });
}

}  // namespace platform
}  // namespace arkvane
