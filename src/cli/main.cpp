#include <cstdio>

#include "archive/ReduxRuntime.h"
#include "cli/BatchDriver.h"
#include "cli/ExtractionLoop.h"
#include "cli/ProgramOptions.h"
#include "export/SqliteDatabase.h"

namespace arkvane {

int Run(int argc, char* argv[]) {
    bool parsed = false;
    try {
        parsed = programOptions.Parse(argc, argv);
    } catch (...) {
        parsed = false;
    }
    if (!parsed) return -1;

    const bool listing = programOptions.list || programOptions.listCrc;
    // Opened once for the whole run; a database that cannot be opened is told
    // and the run goes on with the other outputs.
    SqliteDatabase database;
    bool failureTold = false;
    if (!listing && !programOptions.database.empty()) {
        Status opened = database.Open(programOptions.database);
        if (!opened) {
            ReportDatabaseFailure(programOptions.database, opened);
            failureTold = true;
        }
    }
    bool done = listing ? ListAll(programOptions.listCrc) : ExtractAll(database.IsOpen() ? &database : nullptr);
    ReduxRuntime::Instance().Unload();
    if (failureTold || database.HadFailure()) return 1;
    if (done) return 0;
    std::fflush(stdout);
    std::fputs("nothing extracted\n", stderr);
    programOptions.ShowHelp();
    return -1;
}

}  // namespace arkvane

int main(int argc, char* argv[]) { return arkvane::Run(argc, argv); }
