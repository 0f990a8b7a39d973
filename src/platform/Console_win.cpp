#include <windows.h>

#include <conio.h>
#include <io.h>

#include <csignal>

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
    if (key == 3) std::raise(SIGINT);
    return key;
}

}  // namespace platform
}  // namespace arkvane
