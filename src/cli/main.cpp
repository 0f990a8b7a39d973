#include <cstdio>
#include <string>

#include "archive/ReduxRuntime.h"
#include "cli/BatchDriver.h"
#include "cli/EntrySelection.h"
#include "cli/ExtractionLoop.h"
#include "cli/ModPackages.h"
#include "cli/ProgramOptions.h"
#include "cli/Rebuild.h"
#include "cli/RunState.h"
#include "compare/PatchDiff.h"
#include "export/ConsoleText.h"
#include "export/OutputFile.h"
#include "export/ProgressLine.h"
#include "export/SqliteDatabase.h"
#include "platform/Platform.h"

namespace arkvane {

namespace {

// --diff's or --changed's old version against the archives named, with the
// run's entry filter.
DiffOptions DiffOptionsOf(const std::vector<std::string>& oldArguments) {
    DiffOptions options;
    options.oldArguments = oldArguments;
    options.newPatterns = programOptions.archivePatterns;
    options.selected = Selector(programOptions.filter);
    options.json = programOptions.json;
    options.verbose = programOptions.verbose;
    return options;
}

}  // namespace

int Run(int argc, char* argv[]) {
    bool parsed = false;
    try {
        parsed = programOptions.Parse(argc, argv);
    } catch (...) {
        parsed = false;
    }
    if (!parsed) return -1;
    SqliteDatabase::ConfigureLibrary();
    const unsigned workers = programOptions.workers ? programOptions.workers : WorkerPool::DefaultWorkers();
    if (!programOptions.packPath.empty()) {
        RunState run(workers);
        if (programOptions.diffPatterns.empty()) {
            const int code = RunPackEdits(run, RebuildOptionsOf(programOptions), programOptions.packPath);
            ReduxRuntime::Instance().Unload();
            return code;
        }
        return RunPack(run, DiffOptionsOf(programOptions.diffPatterns), programOptions.packPath);
    }
    if (!programOptions.applyPaths.empty()) {
        RunState run(workers);
        const int code = RunApply(run, ApplyOptionsOf(programOptions));
        ReduxRuntime::Instance().Unload();
        return code;
    }
    if (!programOptions.diffPatterns.empty()) {
        RunState run(workers);
        if (!RunDiff(run, DiffOptionsOf(programOptions.diffPatterns))) return -1;
        // Layouts carried to a new row size are kept.
        run.SaveCatalogue();
        return run.failures == 0 ? 0 : 1;
    }
    if (programOptions.rebuild) {
        RunState run(workers);
        const int code = RunRebuild(run, RebuildOptionsOf(programOptions));
        ReduxRuntime::Instance().Unload();
        return code;
    }

    const bool listing = programOptions.list || programOptions.listCrc;
    ReduxRuntime::Instance().SetBeforeMessage(&ProgressLine::Erase);
    RunState run(workers);
    run.overwrite = programOptions.overwrite;
    if (programOptions.test) run.destination.sink = OutputSink::Discard;
    if (programOptions.toStdout) {
        run.destination.sink = OutputSink::StandardOutput;
        platform::IgnoreBrokenPipe();
    }
    const bool toFiles = run.destination.sink == OutputSink::Files;
    // Opened once for the whole run; a database that cannot be opened is told
    // and the run goes on with the other outputs.
    SqliteDatabase database;
    bool databaseFailed = false;
    if (!listing && !programOptions.database.empty()) {
        Status opened = database.Open(programOptions.database);
        if (!opened) {
            ReportDatabaseFailure(programOptions.database, opened);
            databaseFailed = true;
        }
    }
    if (database.IsOpen()) run.database = &database;
    // --changed narrows the run's filter to the names it selects.
    EntryFilter filter = programOptions.filter;
    EntrySet changed;
    if (!programOptions.changedPatterns.empty()) {
        if (!ChangedEntries(run, DiffOptionsOf(programOptions.changedPatterns), changed)) return -1;
        filter.entries = &changed;
    }
    if (listing) static_cast<void>(ListAll(run, filter, programOptions.listCrc));
    else static_cast<void>(ExtractAll(run, filter));
    if (programOptions.test && run.tested > 0)
        PrintOut("tested " + std::to_string(run.tested) + (run.tested == 1 ? " entry, " : " entries, ") +
                 std::to_string(run.damaged) + " damaged\n");
    ReduxRuntime::Instance().Unload();
    // The layouts inferred in this run are kept before the run's verdict; a
    // run that writes no file keeps none.
    if (toFiles) run.SaveCatalogue();
    if (databaseFailed || database.HadFailure()) return 1;
    // An entry cut short on standard output is a failure, not "nothing extracted".
    if (run.done || run.destination.standardOutputClosed || run.partialOutput) return run.failures == 0 ? 0 : 1;
    PrintError(programOptions.test ? "nothing tested\n" : "nothing extracted\n");
    // Standard output carries only content.
    if (!programOptions.toStdout) programOptions.ShowHelp();
    return -1;
}

}  // namespace arkvane

int main(int argc, char* argv[]) { return arkvane::Run(argc, argv); }
