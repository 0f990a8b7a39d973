/*
 * Asks the kernel about the standard descriptors on each call, so a redirected stream is noticed.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/Terminal.h"

namespace arkvane {
namespace platform {

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int StandardErrorColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    // A terminal whose size was never set gives 0 here, which also means not known.
    return size.ws_col;
}

}  // namespace platform
}  // namespace arkvane
