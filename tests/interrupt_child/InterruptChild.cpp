// interrupt_child FOLDER [killed]: starts three temporaries below FOLDER as
// a run does (one still open, one closed, one in a folder of its own), named
// ones, prints how many it sees, then does what an interrupt does before the
// process ends and ends at once, its files left open: the end of the process
// closes them. With "killed" the temporaries are unnamed where the system
// allows it, and the process ends as a kill ends it, removing nothing.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Interrupt.h"
#include "platform/SafeFile.h"

namespace {

size_t CountTemporaries(const std::string& folder) {
    size_t count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().filename().string().compare(0, 9, ".arkvane-") == 0) ++count;
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "killed")) return 2;
    const std::string folder = argv[1];
    const bool killed = argc == 3;
    arkvane::platform::AllowUnnamedTemporaries(killed);
    using arkvane::platform::PendingFile;
    PendingFile open, closed, below;
    if (!open.Create(folder, "kept.txt", false) || !closed.Create(folder, "closed.txt", false) ||
        !below.Create(folder, "sub/below.txt", false))
        return 3;
    std::fputs("new", open.Stream());
    std::fflush(open.Stream());
    std::fputs("new", closed.Stream());
    if (!closed.Close()) return 4;
    std::fputs("new", below.Stream());
    std::printf("%zu temporaries\n", CountTemporaries(folder));
    if (!killed) arkvane::platform::RemoveTemporariesUnderWay();
    std::fflush(stdout);
    // As the process would end after the interrupt: no destructor runs.
    std::_Exit(0);
}
