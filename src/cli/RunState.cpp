#include "cli/RunState.h"

#include "cli/ConsoleText.h"
#include "export/TextEscaping.h"

namespace arkvane {

void RunState::Fail(const std::string& what, const std::string& reason) {
    ++failures;
    // A reason may quote a name from the archive (the database's do).
    PrintError(what + ": " + Printable(reason) + "\n");
}

}  // namespace arkvane
