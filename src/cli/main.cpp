#include <cstdio>

#include "archive/ReduxRuntime.h"
#include "cli/BatchDriver.h"
#include "cli/ProgramOptions.h"

namespace arkvane {

int Run(int argc, char* argv[]) {
    bool parsed = false;
    try {
        parsed = programOptions.Parse(argc, argv);
    } catch (...) {
        parsed = false;
    }
    if (!parsed) return -1;

    bool done = programOptions.list || programOptions.listCrc ? ListAll(programOptions.listCrc) : ExtractAll();
    ReduxRuntime::Instance().Unload();
    if (done) return 0;
    std::fflush(stdout);
    std::fputs("nothing extracted\n", stderr);
    programOptions.ShowHelp();
    return -1;
}

}  // namespace arkvane

int main(int argc, char* argv[]) { return arkvane::Run(argc, argv); }
