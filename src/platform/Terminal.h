#pragma once
// What the console is: whether a standard stream shows on a terminal (on
// Windows a console), and how wide that is.

namespace arkvane {
namespace platform {

bool StandardOutputIsTerminal();
bool StandardErrorIsTerminal();
// Columns of the terminal standard error shows on; 0 when not known.
int StandardErrorColumns();

}  // namespace platform
}  // namespace arkvane
