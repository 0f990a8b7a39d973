#include "cli/Rebuild.h"

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "archive/ArchiveWriter.h"
#include "archive/Compress.h"
#include "archive/EntryName.h"
#include "archive/WorkerPool.h"
#include "cli/EntrySelection.h"
#include "cli/PathsInFlight.h"
#include "cli/ProgramOptions.h"
#include "cli/RebuildReport.h"
#include "edits/AddedFiles.h"
#include "edits/DatabaseEditReader.h"
#include "edits/EntryEdit.h"
#include "edits/FileEdits.h"
#include "edits/PackageMerge.h"
#include "export/ConsoleText.h"
#include "export/TextEscaping.h"
#include "handlers/HandlerFactory.h"
#include "platform/Platform.h"

namespace arkvane {

namespace fs = boost::filesystem;

namespace {

void TellProblem(RunState& run, const EditProblem& problem) {
    ++run.failures;
    std::string text = Printable(problem.file);
    if (problem.line) text += ":" + std::to_string(problem.line);
    if (!problem.column.empty()) text += ": column \"" + Printable(problem.column) + "\"";
    PrintError(text + ": " + Printable(problem.reason) + "\n");
}

// One archive and the archive written from it.
struct Target {
    std::string archivePath;
    std::string newPath;
    ArchiveWriter writer;
};

// The stored bytes of an edited entry, encoded with its method (an added
// entry's: zlib where that is smaller, else the content as it is), and the
// sizes and extra header bytes its block is written with. The content is
// used up, so that it and its encoding are held once.
Status EncodeEdited(const FDBArchive& archive, uint32_t entryIndex, FDBEntryInfo& fresh,
                    std::vector<uint8_t>& content, bool added, std::vector<uint8_t>& extra,
                    std::vector<uint8_t>& stored) {
    if (!added) {
        Status read = archive.ExtraHeader(entryIndex, fresh, extra);
        if (!read) return read;
    }
    if (content.size() > UINT32_MAX) return Status::Failure(kArchiveTooLarge);
    const uint32_t size = uint32_t(content.size());
    if (added) {
        Status packed = CompressZlib(content.data(), content.size(), stored);
        if (!packed) return packed;
        fresh.compression = uint32_t(FDBCompression::Zlib);
        if (stored.size() >= content.size()) {
            stored.swap(content);
            fresh.compression = uint32_t(FDBCompression::Stored);
        }
        std::vector<uint8_t>().swap(content);
    } else {
        // The game's own redux codec has no encoder here: zlib, which the report says.
        if (fresh.compression > uint32_t(FDBCompression::Zlib)) fresh.compression = uint32_t(FDBCompression::Zlib);
        Status packed = Compress(FDBCompression(fresh.compression), content, stored);
        if (!packed) return packed;
    }
    if (stored.size() > UINT32_MAX) return Status::Failure(kArchiveTooLarge);
    fresh.unpackedSize = size;
    fresh.packedSize = uint32_t(stored.size());
    fresh.extraLength = uint32_t(extra.size());
    return Status();
}

// One entry of NEW on its way: what the edits make of it and, when it was
// edited, its block encoded, both worked out on a worker; then told and
// written on the main thread in entry order.
struct EntryTask {
    uint32_t entry = 0;   // in NEW
    uint32_t source = 0;  // in the archive, for one of its own
    const std::string* name = nullptr;
    std::string path;     // of its edited file
    bool added = false;
    // The old entry, for one of the archive's own.
    FDBEntryInfo info;
    uint64_t storedOffset = 0;
    uint8_t record[kIndexRecordSize] = {};
    // Read on the main thread already: the database answers one thread.
    bool editRead = false;
    // Once anything is refused nothing is written, so nothing is encoded.
    bool encode = true;
    EntryEdit edit;
    FDBEntryInfo fresh;
    std::vector<uint8_t> extra, stored;
    Status encoded;

    // What the task still holds until it is told.
    uint64_t Work(RunState& run, DatabaseEditReader* database, const FDBArchive& archive) {
        if (!editRead)
            edit = added ? AddedEntry(*name, path, fresh)
                         : ReadEntryEdits(run, &run.pool, database, archive, info, storedOffset, path, fresh);
        if (edit.state == EntryEdit::State::Edited && encode) {
            encoded = EncodeEdited(archive, source, fresh, edit.content, added, extra, stored);
            // The stored bytes are all that is written.
            std::vector<uint8_t>().swap(edit.content);
        }
        return edit.content.capacity() + extra.capacity() + stored.capacity();
    }
};

// What an entry's task holds at most until it is told, its edited file being
// fileSize bytes (0 when there is none): the old entry decoded beside its
// stored bytes while the file is compared with it (a streamed one only a
// piece at a time), then the file's bytes beside their encoding, which is
// about as large at most. An image also holds its file beside the pixels
// copied out of it, and a table or string table its edited copy.
uint64_t HeldBytes(const FDBEntryInfo& info, const std::string& kind, uint64_t fileSize) {
    const uint64_t decoded = uint64_t(info.storedSize) + info.unpackedSize;
    const uint64_t edited = 2 * fileSize;
    if (kind == "file") return std::max(FDBArchive::IsStreamable(info) ? 0 : decoded, edited);
    if (kind == "image") return decoded + edited;
    return decoded + info.unpackedSize;
}

// Checks every selected entry of one archive against its edits and writes
// the archive's temporary; true when the archive could be read. Once
// anything is refused, nothing more is written, but every entry is still
// checked, so that every problem is told in one run.
bool RebuildArchive(RunState& run, const RebuildOptions& options, DatabaseEditReader* database, Target& target,
                    RebuildReport& report, bool& refused, const std::vector<std::string>& skipped) {
    FDBArchive archive;
    if (!archive.Open(target.archivePath)) {
        run.Fail("cannot open archive " + Printable(target.archivePath), archive.FailureReason());
        return false;
    }
    report.Archive(target.archivePath);
    FolderFiles folderFiles;
    if (options.add)
        folderFiles = FilesToAdd(archive, options.EditsFolder(), options.EditedPath(""), options.selected, skipped);
    for (const EditProblem& problem : folderFiles.problems) {
        TellProblem(run, problem);
        refused = true;
    }
    std::vector<FolderFile> added = std::move(folderFiles.added);
    if (options.packaged) {
        added.clear();
        for (const std::string& name : options.packaged->AddedTo(target.archivePath))
            added.push_back({name, options.EditedPath(name)});
    }
    // The entries a package removes are left out: the others' places in NEW.
    std::vector<uint32_t> placeOf(archive.EntryCount());
    std::vector<std::string> names;
    names.reserve(archive.EntryCount() + added.size());
    for (uint32_t i = 0; i < archive.EntryCount(); ++i) {
        const bool removed = options.packaged && options.packaged->Removes(target.archivePath, i);
        placeOf[i] = removed ? UINT32_MAX : uint32_t(names.size());
        if (!removed) names.push_back(archive.EntryName(i));
    }
    const uint32_t kept = uint32_t(names.size());
    for (const FolderFile& file : added) names.push_back(file.name);
    // A write that failed ends the archive: nothing after it is told.
    bool stopped = false;
    auto failWrite = [&](const Status& failure) {
        run.Fail("cannot write " + Printable(target.newPath), failure.Reason());
        target.writer.Discard();
        stopped = true;
        return false;
    };
    if (!refused) {
        Status begun = target.writer.Begin(target.newPath, names);
        if (!begun) return failWrite(begun);
    }
    auto tellRefused = [&](const EntryEdit& edit) {
        if (edit.state != EntryEdit::State::Refused) return;
        for (const EditProblem& problem : edit.problems) TellProblem(run, problem);
        refused = true;
    };
    auto writeEncoded = [&](const EntryTask& task) {
        return task.encoded ? target.writer.WriteBlock(task.entry, task.fresh, task.extra, task.stored.data(),
                                                       task.stored.size())
                            : task.encoded;
    };
    // The workers read the archive through the calls meant for any thread;
    // the rest of it is the main thread's. Tables of one name have their
    // layouts looked up in entry order, one after the other.
    PathsInFlight tablesInFlight;
    OrderedTasks tasks(run.pool);
    auto work = [&run, database, &archive](const std::shared_ptr<EntryTask>& task) {
        return [&run, database, &archive, task] { return task->Work(run, database, archive); };
    };
    // Small entries, and what is only told, wait here for the batch to fill.
    TaskBatch batch(tasks, OrderedTasks::Holding::FromHandOver);
    // work may be null; here: on the main thread.
    auto submit = [&](std::function<uint64_t()> work, std::function<void()> tell, uint64_t bytes, bool here) {
        if (!here && bytes <= TaskBatch::kSmallTask) {
            batch.Add(std::move(work), std::move(tell), bytes);
            return;
        }
        batch.Flush();
        tasks.SubmitKeeping(std::move(work), std::move(tell), bytes, here);
    };
    for (uint32_t i = 0; i < archive.EntryCount() && !stopped; ++i) {
        auto task = std::make_shared<EntryTask>();
        if (placeOf[i] == UINT32_MAX) {
            const std::string name = archive.EntryName(i);
            submit(nullptr,
                   [&, name] {
                       if (!stopped && !refused) report.Removed(target.newPath, name);
                   },
                   0, false);
            continue;
        }
        task->entry = placeOf[i];
        task->source = i;
        task->name = &names[task->entry];
        auto namedOtherwise = folderFiles.entryFiles.find(i);
        task->path = namedOtherwise != folderFiles.entryFiles.end() ? namedOtherwise->second
                                                                    : options.EditedPath(*task->name);
        if (!archive.ReadEntryInfo(i, task->info, task->storedOffset) || !archive.ReadIndexRecord(i, task->record)) {
            const EditProblem problem{target.archivePath, 0, "", "entry " + *task->name + ": " + archive.FailureReason()};
            submit(nullptr,
                   [&, problem] {
                       if (stopped) return;
                       TellProblem(run, problem);
                       refused = true;
                   },
                   0, false);
            continue;
        }
        task->fresh = task->info;
        task->encode = !refused;
        std::function<void()> tell = [&, task] {
            if (stopped) return;
            tellRefused(task->edit);
            if (refused) return;
            target.writer.SetIndexRecord(task->entry, task->record);
            Status written;
            if (task->edit.state == EntryEdit::State::Unedited) {
                written = target.writer.CopyBlock(task->entry, archive.File(), archive.BlockOffset(task->source),
                                                  task->info.blockLength);
                report.Copied(target.newPath, *task->name);
            } else {
                written = writeEncoded(*task);
                report.Rebuilt(target.newPath, *task->name, &task->info, task->fresh, task->edit);
            }
            if (!written) failWrite(written);
        };
        // Chosen here: the filter's search is not for two threads at once.
        if (!options.selected(task->name->c_str()) || !IsSafeEntryName(*task->name)) {
            submit(nullptr, std::move(tell), 0, false);
            continue;
        }
        const std::string kind = EntryKind(task->info);
        boost::system::error_code error;
        const uint64_t fileSize = kind == "file" || kind == "image" ? fs::file_size(task->path, error) : 0;
        const uint64_t held = HeldBytes(task->info, kind, error ? 0 : fileSize);
        if (options.packaged) {
            task->edit = options.packaged->Find(target.archivePath, i, task->fresh);
            task->editRead = true;
        }
        if (database && (kind == "table" || kind == "strings")) {
            task->edit = ReadEntryEdits(run, &run.pool, database, archive, task->info, task->storedOffset, task->path,
                                        task->fresh);
            task->editRead = true;
        }
        // The redux runtime is the game's own code, called from one thread
        // only; a table goes alone.
        const bool here = task->info.compression == uint32_t(FDBCompression::Redux);
        if (kind == "table") {
            batch.Flush();
            if (tablesInFlight.Touches(task->path)) tasks.TellAll();
            tablesInFlight.Add(task->path);
            tell = [&tablesInFlight, tell = std::move(tell)] {
                tablesInFlight.RemoveOldest();
                tell();
            };
            tasks.SubmitKeeping(work(task), std::move(tell), held, here);
            continue;
        }
        submit(work(task), std::move(tell), held, here);
    }
    for (size_t a = 0; a < added.size() && !stopped; ++a) {
        auto task = std::make_shared<EntryTask>();
        task->entry = kept + uint32_t(a);
        task->name = &names[task->entry];
        task->path = added[a].path;
        task->added = true;
        task->encode = !refused;
        if (options.packaged) {
            task->edit = options.packaged->Find(target.archivePath, archive.EntryCount() + uint32_t(a), task->fresh);
            task->fresh.name = task->name->c_str();
            task->editRead = true;
        }
        boost::system::error_code error;
        const uint64_t size = fs::file_size(task->path, error);
        submit(work(task),
               [&, task] {
                   if (stopped) return;
                   tellRefused(task->edit);
                   if (refused) return;
                   Status written = writeEncoded(*task);
                   if (!written) {
                       failWrite(written);
                       return;
                   }
                   report.Rebuilt(target.newPath, *task->name, nullptr, task->fresh, task->edit);
               },
               error ? 0 : 2 * size, false);
    }
    batch.Flush();
    tasks.TellAll();
    if (stopped) return false;
    if (refused) {
        target.writer.Discard();
        return true;
    }
    Status finished = target.writer.Finish();
    return finished ? true : failWrite(finished);
}

}  // namespace

RebuildOptions RebuildOptionsOf(const ProgramOptions& given) {
    RebuildOptions options;
    options.newPath = given.rebuildPath;
    options.archivePatterns = given.archivePatterns;
    options.editsFolder = given.outputDir;
    options.database = given.database;
    options.selected = Selector(given.filter);
    options.add = given.add;
    options.json = given.json;
    options.verbose = given.verbose;
    return options;
}

std::string RebuildOptions::EditsFolder() const { return editsFolder.empty() ? "." : platform::NativePath(editsFolder); }

std::string RebuildOptions::EditedPath(const std::string& name) const { return platform::NativePath(editsFolder + name); }

std::vector<std::string> ArchivesOf(RunState& run, const std::vector<std::string>& patterns) {
    std::vector<std::string> archives;
    for (const std::string& pattern : patterns) {
        const fs::path directory = fs::path(pattern).remove_filename();
        std::vector<std::string> found = platform::FindFiles(pattern);
        if (found.empty()) run.Fail("cannot open archive " + Printable(pattern), std::strerror(ENOENT));
        for (const std::string& name : found) archives.push_back((directory / name).string());
    }
    return archives;
}

int RunRebuild(RunState& run, const RebuildOptions& options) {
    const std::string& newPath = options.newPath;
    const std::vector<std::string> archives = ArchivesOf(run, options.archivePatterns);
    if (archives.empty()) {
        PrintError("nothing rebuilt\n");
        return -1;
    }
    boost::system::error_code error;
    const bool intoFolder = fs::is_directory(fs::path(platform::NativePath(newPath)), error);
    if (archives.size() > 1 && !intoFolder) {
        PrintError("with several archives, --rebuild names a folder: " + Printable(newPath) + "\n");
        return -1;
    }
    if (archives.size() > 1 && options.add) {
        PrintError("--add takes one archive only\n");
        return -1;
    }
    std::vector<std::unique_ptr<Target>> targets;
    for (const std::string& archive : archives) {
        auto target = std::make_unique<Target>();
        target->archivePath = archive;
        target->newPath = intoFolder ? (fs::path(platform::NativePath(newPath)) / fs::path(archive).filename()).string()
                                     : newPath;
        targets.push_back(std::move(target));
    }
    // Archives of one file name would be one file of the folder, the last
    // written replacing the others; letter case is folded as the game folds it.
    std::map<std::string, const Target*> byName;
    for (const auto& target : targets) {
        if (!intoFolder) break;
        auto [first, fresh] = byName.emplace(AsciiLowered(fs::path(target->newPath).filename().string()), target.get());
        if (fresh) continue;
        PrintError(Printable(first->second->archivePath) + " and " + Printable(target->archivePath) +
                   " would both be written as " + Printable(first->second->newPath) + "\n");
        return -1;
    }
    std::vector<std::string> skipped = {newPath};
    for (const std::string& archive : archives) skipped.push_back(archive);
    if (!options.database.empty()) skipped.push_back(options.database);

    // The database is told every table and string table it will be asked
    // about first: tables of one name in several archives share one table there.
    std::unique_ptr<DatabaseEditReader> database;
    if (!options.database.empty()) {
        database = std::make_unique<DatabaseEditReader>();
        Status opened = database->Open(options.database);
        if (!opened) {
            run.Fail("cannot open database " + Printable(options.database), opened.Reason());
            return 1;
        }
        if (database->RolledBack())
            PrintError("rolled back the transaction an interrupted run left in " + Printable(options.database) + "\n");
        for (const std::string& path : archives) {
            FDBArchive archive;
            if (!archive.Open(path)) continue;
            for (uint32_t i = 0; i < archive.EntryCount(); ++i) {
                FDBEntryInfo info;
                const std::string name = archive.EntryName(i);
                if (!options.selected(name.c_str()) || !IsSafeEntryName(name) ||
                    !archive.ReadEntryInfo(i, info))
                    continue;
                const std::string kind = EntryKind(info);
                if (kind == "table" || kind == "strings") database->Expect(options.EditedPath(name));
            }
        }
    }

    RebuildReport report(options.json, options.verbose);
    bool refused = false;
    bool readAll = true;
    for (auto& target : targets)
        if (!RebuildArchive(run, options, database.get(), *target, report, refused, skipped)) readAll = false;
    if (refused || !readAll) {
        for (auto& target : targets) {
            target->writer.Discard();
            if (options.tellUnwritten) PrintError("not written: " + Printable(target->newPath) + "\n");
        }
        return 1;
    }
    // Every archive is complete and closed: only now is an old one replaced.
    for (auto& target : targets) {
        Status committed = target->writer.Commit();
        if (!committed) run.Fail("cannot write " + Printable(target->newPath), committed.Reason());
    }
    if (run.failures) return 1;
    report.Print();
    run.SaveCatalogue();
    return run.failures == 0 ? 0 : 1;
}

}  // namespace arkvane
