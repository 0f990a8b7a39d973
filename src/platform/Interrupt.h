#pragma once
// What an interrupt (Ctrl-C, SIGTERM, a hang-up or SIGQUIT; on Windows
// Ctrl-C, Ctrl-Break and the console's close) does before the process ends
// as it would have ended: a terminal a key read changed gets its settings
// back, and the temporary files under way are removed. SIGKILL cannot be
// caught, and may leave a temporary behind. For the platform's own files.

namespace arkvane {
namespace platform {

// Sets the handling up, once; a signal the process ignores stays ignored.
void HandleInterrupts();

// Removes every temporary file under way; one still to be created then
// never is, and the thread creating it waits for the end. On POSIX only
// what a signal handler may do.
void RemoveTemporariesUnderWay();

}  // namespace platform
}  // namespace arkvane
