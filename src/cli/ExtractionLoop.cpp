#include "cli/ExtractionLoop.h"

#include <boost/filesystem/path.hpp>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "archive/EntryName.h"
#include "archive/FDBArchive.h"
#include "archive/WorkerPool.h"
#include "cli/EntrySelection.h"
#include "cli/PathsInFlight.h"
#include "cli/ProgramOptions.h"
#include "export/ConsoleText.h"
#include "export/OutputFile.h"
#include "export/SqliteDatabase.h"
#include "export/TextEscaping.h"
#include "handlers/HandlerFactory.h"
#include "platform/Platform.h"
#include "platform/SafeFile.h"

namespace arkvane {

namespace fs = boost::filesystem;


namespace {

enum class Step { Extract, Skip, Fail };

// The output folder and the directories of an entry's path below it, created
// without following a link below the folder.
Status CreateParentDirectories(const std::string& outputFolder, const std::string& relativePath) {
    size_t separator = relativePath.find_last_of("/\\");
    std::string directories = separator == std::string::npos ? std::string() : relativePath.substr(0, separator);
    return platform::CreateOutputDirectories(outputFolder, directories);
}

bool IsAnswer(int key) { return key == 'y' || key == 'n' || key == 'a' || key == 's'; }

// The name shown for an output file: the entry's path as shown (stored
// name, or output folder and stored name) with the output's own file name
// in place of its last component.
std::string ShownOutputName(const std::string& shownPath, const std::string& outputPath) {
    size_t separator = shownPath.find_last_of("/\\");
    std::string directory = separator == std::string::npos ? std::string() : shownPath.substr(0, separator + 1);
    return directory + fs::path(outputPath).filename().string();
}

// Asks once before any of the entry's outputs is replaced, naming the first
// that exists, unless a standing answer says what to do. Anything at a path
// counts as existing, a dangling symbolic link too; a path through a link
// below the output folder is refused, with the path and the reason in
// failedPath and failure.
Step OverwritePolicy(RunState& run, const std::string& name, const std::string& outputFolder,
                     const std::vector<std::string>& outputPaths, std::string& failedPath, Status& failure,
                     const std::function<void()>& tellAll) {
    const std::string* existing = nullptr;
    for (const std::string& path : outputPaths) {
        bool exists = false;
        failure = platform::OutputExists(outputFolder, path.substr(outputFolder.size()), exists);
        if (!failure) {
            failedPath = path;
            return Step::Fail;
        }
        if (exists) {
            existing = &path;
            break;
        }
    }
    if (!existing) return Step::Extract;
    if (run.skipAll) return Step::Skip;
    const std::string shown = ShownOutputName(name, *existing);

    // The question comes after what the entries before were told.
    tellAll();
    ProgressLine::Erase();
    int answer = 0;
    while (!IsAnswer(answer)) {
        PrintOut(Printable(shown) + " exists.\n Overwrite? [y]es,[n]o,[a]lways yes,[s]kip all\n");
        std::fflush(stdout);
        int key = platform::ReadKey();
        // At the end of the input nobody is left to answer: "n" keeps the run finite.
        answer = key < 0 ? 'n' : key;
    }
    PrintOut(std::string(1, char(answer)) + "\n");
    switch (answer) {
        case 'a': run.overwrite = true; return Step::Extract;
        case 's': run.skipAll = true; return Step::Skip;
        case 'y': return Step::Extract;
        default: return Step::Skip;
    }
}

}  // namespace

KindSet RequestedKinds(const ProgramOptions& options) {
    KindSet kinds;
    if (options.raw) kinds |= ExportKind::Raw;
    if (options.sql) kinds |= ExportKind::SQL;
    if (options.lua) kinds |= ExportKind::Lua;
    if (options.csv) kinds |= ExportKind::CSV;
    if (!options.database.empty()) kinds |= ExportKind::Database;
    if (options.png) kinds |= ExportKind::Png;
    return kinds;
}

void ReportDatabaseFailure(const std::string& databasePath, const Status& failure) {
    PrintError(databasePath + ": " + Printable(failure.Reason()) + "\n");
}

bool ExtractArchive(RunState& run, const std::string& archivePath, const EntryFilter& filter) {
    FDBArchive archive;
    if (!archive.Open(archivePath)) {
        run.Fail("cannot open archive " + Printable(archivePath), archive.FailureReason());
        return false;
    }
    KindSet kinds = RequestedKinds(programOptions);
    const std::string outputFolder = platform::NativePath(programOptions.outputDir);
    run.destination.folder = outputFolder;
    // A test or a run to standard output makes no file: no directory, no
    // prompt. Only a run to standard output names no file either.
    const OutputSink sink = run.destination.sink;
    const bool toFiles = sink == OutputSink::Files;
    SqliteDatabase* database = run.database;
    bool extracted = false;
    if (database) {
        Status begun = database->Begin();
        if (!begun) {
            ReportDatabaseFailure(database->Path(), begun);
            database = nullptr;
        }
    }
    // The status line is gone before the database's verdict is told.
    {
    platform::KeepDirectoriesOpen keepDirectories;
    ArchiveProgress progress(archive, archivePath, filter);
    // What became of an entry, told in entry order; none when it was not
    // extracted at all.
    auto tell = [&](uint32_t i, const EntryOutcome* outcome) {
        const char* name = archive.EntryName(i);
        bool done = false;
        if (outcome) {
            // What went out of an entry cut short is told with its reason.
            std::string partial;
            if (outcome->bytesAlreadyWritten > 0) {
                partial = " after " + std::to_string(outcome->bytesAlreadyWritten) + " bytes were written";
                run.partialOutput = true;
            }
            const std::string outputPath = EntryOutputPath(name);
            if (!outcome->entry) run.Fail("cannot extract " + Printable(name), outcome->entry.Reason() + partial);
            for (const OutputFailure& output : outcome->failedOutputs)
                run.Fail("cannot write " + Printable(ShownOutputName(outputPath, output.path)),
                         output.reason + partial);
            if (outcome->anyWritten) extracted = true;
            done = outcome->Done();
        }
        if (sink == OutputSink::Discard) {
            ++run.tested;
            if (!done) ++run.damaged;
        }
        if (programOptions.verbose) {
            std::string line = Printable(name) + (done ? "\n" : "-ERROR\n");
            // Standard output holds the content itself.
            if (sink == OutputSink::StandardOutput) PrintError(line);
            else PrintOut(line);
        }
        progress.EntryDone(i);
    };
    // Entries are read, decoded, converted and written on the run's workers;
    // everything an entry makes known waits until the entries before it are
    // told. The database takes its entries here, in entry order.
    archive.UsePool(&run.pool);
    RunMeans means = run.Means();
    means.database = database;
    // One path for each task, told or not.
    PathsInFlight inFlight;
    // An entry holds nothing before a worker starts it: the main thread may
    // run far ahead, so that a large entry starts long before its turn.
    OrderedTasks tasks(run.pool, OrderedTasks::kMostBytes, 128);
    // Small entries, and what is only told, go to the workers together.
    TaskBatch batch(tasks, OrderedTasks::Holding::FromStart);
    auto tellAll = [&] {
        batch.Flush();
        tasks.TellAll();
    };
    auto inTurn = [&](const std::string& path, std::function<void()> what) {
        inFlight.Add(path);
        batch.Add(nullptr,
                  [&inFlight, what = std::move(what)] {
                      inFlight.RemoveOldest();
                      what();
                  },
                  0);
    };
    for (uint32_t i = 0; i < archive.EntryCount(); ++i) {
        const char* name = archive.EntryName(i);
        if (!EntrySelected(filter, archivePath, i, name)) continue;
        const std::string outputPath = EntryOutputPath(name);
        const std::string nativePath = platform::NativePath(outputPath);
        const std::string relativePath = platform::NativePath(name);
        // Its directories and files may not meet a file still being written.
        if (inFlight.Touches(nativePath)) tellAll();

        Step step = Step::Fail;
        std::string failedPath = nativePath;
        Status failure;
        const char* unsafe = sink == OutputSink::StandardOutput ? nullptr : UnsafeNameReason(name);
        if (unsafe) {
            inTurn(nativePath, [&run, &tell, name, unsafe, i] {
                run.Fail("cannot extract " + Printable(name), unsafe);
                tell(i, nullptr);
            });
            continue;
        }
        if (!toFiles) {
            step = Step::Extract;
        } else {
            failure = CreateParentDirectories(outputFolder, relativePath);
            if (failure && run.overwrite) {
                step = Step::Extract;
            } else if (failure) {
                std::vector<std::string> outputs = EntryOutputPaths(archive, i, nativePath, kinds);
                // An entry that cannot be read still has its own path.
                if (outputs.empty()) outputs.push_back(nativePath);
                step = OverwritePolicy(run, name, outputFolder, outputs, failedPath, failure, tellAll);
            }
            if (!failure) {
                const std::string what = "cannot write " + Printable(ShownOutputName(outputPath, failedPath));
                inTurn(nativePath, [&run, &tell, what, reason = failure.Reason(), i] {
                    run.Fail(what, reason);
                    tell(i, nullptr);
                });
                continue;
            }
        }
        if (step == Step::Skip) {
            inTurn(nativePath, [&progress, i] { progress.EntryDone(i); });
            continue;
        }
        FDBEntryInfo info;
        uint64_t storedOffset = 0;
        if (!archive.ReadEntryInfo(i, info, storedOffset)) {
            auto outcome = std::make_shared<EntryOutcome>();
            outcome->entry = Status::Failure(archive.FailureReason());
            inTurn(nativePath, [&tell, outcome, i] { tell(i, outcome.get()); });
            continue;
        }
        auto job = std::make_shared<EntryJob>(archive, info, storedOffset, nativePath, kinds, means);
        inFlight.Add(nativePath);
        auto work = [job] {
            job->Work();
            return job->KeptBytes();
        };
        auto told = [&, job, i] {
            inFlight.RemoveOldest();
            EntryOutcome outcome = job->Finish();
            // Nobody reads any more: the run ends here, and that is no failure.
            if (run.destination.standardOutputClosed) return;
            tell(i, &outcome);
        };
        // A small entry's work is its stored and decoded bytes, whatever it
        // holds for the database.
        if (job->OnAnyThread() && uint64_t(info.storedSize) + info.unpackedSize <= TaskBatch::kSmallTask) {
            batch.Add(std::move(work), std::move(told), job->HeldBytes());
            continue;
        }
        batch.Flush();
        tasks.SubmitKeeping(std::move(work), std::move(told), job->HeldBytes(), !job->OnAnyThread(),
                            OrderedTasks::Holding::FromStart);
        if (run.destination.standardOutputClosed) break;
    }
    tellAll();
    }
    if (database) {
        Status committed = database->Commit();
        if (!committed) ReportDatabaseFailure(database->Path(), committed);
    }
    if (extracted) run.done = true;
    return extracted;
}

}  // namespace arkvane
