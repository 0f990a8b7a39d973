#include "cli/Rebuild.h"

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "archive/ArchiveWriter.h"
#include "archive/Compress.h"
#include "archive/Decompress.h"
#include "archive/WorkerPool.h"
#include "export/ConsoleText.h"
#include "cli/DetailedListing.h"
#include "cli/EntrySelection.h"
#include "cli/ExtractionLoop.h"
#include "cli/PathsInFlight.h"
#include "cli/ProgramOptions.h"
#include "export/DatabaseEditReader.h"
#include "export/EditedFile.h"
#include "export/EntryEdit.h"
#include "export/StringTableEditReader.h"
#include "export/TableEditReader.h"
#include "export/TextEscaping.h"
#include "handlers/FDBFileImage.h"
#include "handlers/HandlerFactory.h"
#include "platform/Platform.h"

namespace arkvane {

namespace fs = boost::filesystem;

namespace {

constexpr size_t kComparePiece = 1 << 20;


bool EndsWith(const std::string& text, const char* end) {
    const size_t length = std::strlen(end);
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

// Whether a file stands at path; a link is followed, as any reader would.
bool FileExists(const std::string& path) {
    boost::system::error_code error;
    return fs::exists(fs::status(path, error));
}

// A file the user may have edited, whole, as an entry's content.
Status ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::string text;
    bool exists = false;
    Status read = ReadEditedFile(path, text, exists);
    if (read && !exists) read = Status::Failure(std::strerror(ENOENT));
    if (read && text.size() > UINT32_MAX) read = Status::Failure("file too large for an entry, which holds 4 GiB at most");
    if (read) bytes.assign(text.begin(), text.end());
    return read;
}

EntryEdit Refusal(const std::string& file, const std::string& reason) {
    EntryEdit edit;
    edit.state = EntryEdit::State::Refused;
    edit.problems.push_back({file, 0, "", reason});
    return edit;
}

// A plain entry: unedited while its file holds exactly what extraction
// writes, compared piece by piece as the entry is decoded, so that a large
// entry is never held whole. An entry that cannot be decoded (a redux entry
// without its runtime) cannot have been extracted: its file is an edit.
EntryEdit PlainEdits(const FDBArchive& archive, const FDBEntryInfo& info, uint64_t storedOffset,
                     const std::string& path) {
    EntryEdit edit;
    if (!FileExists(path)) return edit;
    boost::system::error_code error;
    const bool sameSize = fs::is_regular_file(fs::status(path, error)) && fs::file_size(path, error) == info.unpackedSize;
    if (sameSize) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) return Refusal(path, std::strerror(errno));
        std::vector<uint8_t> piece;
        bool differs = false;
        auto compare = [&](const uint8_t* bytes, size_t count) {
            piece.resize(count);
            differs = std::fread(piece.data(), 1, count, file) != count || std::memcmp(piece.data(), bytes, count) != 0;
            return !differs;
        };
        bool decoded = true;
        if (FDBArchive::IsStreamable(info)) {
            decoded = bool(archive.Stream(info, storedOffset, compare)) || differs;
        } else {
            EntryBuffer data;
            const uint32_t length = info.unpackedSize;
            decoded = bool(archive.Decode(info, storedOffset, data));
            for (size_t at = 0; decoded && !differs && at < length; at += kComparePiece)
                compare(data.get() + at, std::min<size_t>(kComparePiece, length - at));
        }
        std::fclose(file);
        if (decoded && !differs) return edit;
    }
    Status read = ReadWholeFile(path, edit.content);
    if (!read) return Refusal(path, read.Reason());
    edit.state = EntryEdit::State::Edited;
    return edit;
}

// An image entry from its completed image file: the header's fields and the
// pixel data after it. Unedited when both are the entry's own.
EntryEdit ImageEdits(const FDBArchive& archive, const FDBEntryInfo& info, uint64_t storedOffset,
                     const std::string& path, FDBEntryInfo& fresh) {
    EntryEdit edit;
    if (!FileExists(path)) return edit;
    std::vector<uint8_t> file;
    Status read = ReadWholeFile(path, file);
    if (!read) return Refusal(path, read.Reason());
    EntryBuffer data;
    const uint32_t length = info.unpackedSize;
    const bool decoded = bool(archive.Decode(info, storedOffset, data));
    std::unique_ptr<FDBFile> handler = CreateHandler(info, decoded ? std::move(data) : EntryBuffer());
    auto* image = dynamic_cast<FDBFileImage*>(handler.get());
    // An image of a format no handler writes was never extracted.
    if (!image) return edit;
    fresh = info;
    Status back = image->ReadBack(file.data(), file.size(), fresh, edit.content);
    if (!back) return Refusal(path, back.Reason());
    const bool sameFields = fresh.width == info.width && fresh.height == info.height &&
                            fresh.mipCount == info.mipCount && fresh.pixelFormat == info.pixelFormat;
    if (decoded && sameFields && edit.content.size() == length &&
        (length == 0 || std::memcmp(edit.content.data(), handler->Data(), length) == 0)) {
        edit.content.clear();
        return edit;
    }
    edit.state = EntryEdit::State::Edited;
    return edit;
}

// The lines of the report, held until the archives are in place: a run that
// writes nothing reports no entry as rebuilt.
class RebuildReport {
public:
    explicit RebuildReport(bool json) : json_(json) {}

    void Archive(const std::string& archivePath) {
        if (!json_) lines_ += "processing " + Printable(fs::path(archivePath).filename().string()) + "\n";
    }

    void Copied(const std::string& newPath, const std::string& name) {
        ++copied_;
        if (!programOptions.verbose) return;
        if (json_) {
            bool marked = false;
            nlohmann::ordered_json record;
            record["change"] = "copied";
            record["archive"] = JsonString(newPath, marked);
            record["name"] = JsonString(name, marked);
            lines_ += JsonLineText(record.dump(), marked);
            return;
        }
        lines_ += "copied ";
        AppendQuoted(lines_, Printable(name));
    }

    // old is null for an added entry.
    void Rebuilt(const std::string& newPath, const std::string& name, const FDBEntryInfo* old,
                 const FDBEntryInfo& fresh, const EntryEdit& edit) {
        ++(old ? rebuilt_ : added_);
        bool marked = false;
        nlohmann::ordered_json record;
        std::vector<std::string> parts;
        record["change"] = old ? "rebuilt" : "added";
        record["archive"] = JsonString(newPath, marked);
        record["name"] = JsonString(name, marked);
        auto pair = [&](const char* key, const char* label, uint64_t before, uint64_t after) {
            if (old && before == after) return;
            if (old) record[key] = {before, after};
            else record[key] = after;
            parts.push_back(std::string(label) + " " + (old ? std::to_string(before) + " -> " : "") + std::to_string(after));
        };
        pair("size", "size", old ? old->unpackedSize : 0, fresh.unpackedSize);
        const std::string method = MethodName(fresh);
        if (!old || old->compression != fresh.compression) {
            const std::string before = old ? MethodName(*old) : "";
            if (old) record["method"] = {before, method};
            else record["method"] = method;
            parts.push_back("method " + (old ? before + " -> " : "") + method);
        }
        if (fresh.type == kEntryTypeImage) {
            pair("width", "width", old ? old->width : 0, fresh.width);
            pair("height", "height", old ? old->height : 0, fresh.height);
            pair("mip_count", "mip levels", old ? old->mipCount : 0, fresh.mipCount);
            if (!old || old->pixelFormat != fresh.pixelFormat) {
                auto named = [](uint32_t code) {
                    const char* name = PixelFormatName(code);
                    return name ? std::string(name) : std::to_string(code);
                };
                if (old) record["pixel_format"] = {named(old->pixelFormat), named(fresh.pixelFormat)};
                else record["pixel_format"] = named(fresh.pixelFormat);
                parts.push_back("pixel format " + (old ? named(old->pixelFormat) + " -> " : "") + named(fresh.pixelFormat));
            }
        }
        if (edit.changed || edit.added || edit.removed) {
            const char* what = edit.strings ? "strings" : "rows";
            record[what] = {{"changed", edit.changed}, {"added", edit.added}, {"removed", edit.removed}};
            parts.push_back(std::string(what) + " " + std::to_string(edit.changed) + " changed, " +
                            std::to_string(edit.added) + " added, " + std::to_string(edit.removed) + " removed");
        }
        if (json_) {
            lines_ += JsonLineText(record.dump(), marked);
            return;
        }
        std::string line = old ? "rebuilt " : "added ";
        AppendQuoted(line, Printable(name));
        line.pop_back();   // the line end
        for (size_t p = 0; p < parts.size(); ++p) line += (p ? "; " : "  ") + parts[p];
        lines_ += line + "\n";
    }

    void Print() {
        if (json_) {
            nlohmann::ordered_json record;
            record["change"] = "summary";
            record["entries_rebuilt"] = rebuilt_;
            record["entries_added"] = added_;
            record["entries_copied"] = copied_;
            lines_ += record.dump() + "\n";
        } else {
            lines_ += "summary: entries " + std::to_string(rebuilt_) + " rebuilt, " + std::to_string(added_) +
                      " added, " + std::to_string(copied_) + " copied\n";
        }
        PrintOut(lines_);
        lines_.clear();
    }

private:
    bool json_;
    std::string lines_;
    unsigned rebuilt_ = 0, added_ = 0, copied_ = 0;
};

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

// The files below the edits' folder that --add makes new entries: those the
// filter selects that are no entry yet, without extraction's own outputs.
std::vector<std::string> FilesToAdd(FDBArchive& archive, const std::vector<std::string>& skipped) {
    std::unordered_set<std::string> entries;
    for (uint32_t i = 0; i < archive.EntryCount(); ++i) entries.insert(AsciiLowered(archive.EntryName(i)));
    const std::string folder = programOptions.outputDir.empty() ? "." : platform::NativePath(programOptions.outputDir);
    std::vector<std::string> names;
    boost::system::error_code error;
    for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
        if (!fs::is_regular_file(walk->symlink_status())) continue;
        boost::system::error_code same;
        if (std::any_of(skipped.begin(), skipped.end(),
                        [&](const std::string& path) { return fs::equivalent(walk->path(), path, same); }))
            continue;
        std::string name = walk->path().lexically_relative(folder).generic_string();
        std::replace(name.begin(), name.end(), '/', '\\');
        const std::string lower = AsciiLowered(name);
        // A temporary of another run is no file of the user's either.
        const bool temporary = lower.compare(0, 9, ".arkvane-") == 0 || lower.find("\\.arkvane-") != std::string::npos;
        const bool extractionOutput = EndsWith(lower, ".csv") || EndsWith(lower, ".sql") ||
                                      (EndsWith(lower, ".png") && entries.count(lower.substr(0, lower.size() - 4)));
        if (temporary || extractionOutput || entries.count(lower) || !IsSafeEntryName(name) ||
            !EntryMatches(name.c_str(), programOptions.filter))
            continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A new entry from a file: an image entry from its header, else plain.
EntryEdit AddedEntry(const std::string& name, const std::string& path, FDBEntryInfo& info) {
    EntryEdit edit;
    std::vector<uint8_t> file;
    Status read = ReadWholeFile(path, file);
    if (!read) return Refusal(path, read.Reason());
    info = FDBEntryInfo();
    info.name = name.c_str();
    const std::string extension = AsciiLowered(fs::path(path).extension().string());
    if (extension == ".tga" || extension == ".dds" || extension == ".bmp") {
        info.type = kEntryTypeImage;
        info.mipCount = 1;
        std::unique_ptr<FDBFile> handler = CreateHandler(info, EntryBuffer());
        Status back = static_cast<FDBFileImage&>(*handler).ReadBack(file.data(), file.size(), info, edit.content);
        if (!back) return Refusal(path, back.Reason());
    } else {
        edit.content = std::move(file);
    }
    edit.state = EntryEdit::State::Edited;
    return edit;
}

// The stored bytes of an edited entry, encoded with its method (an added
// entry's: zlib where that is smaller, else the content as it is), and the
// sizes and extra header bytes its block is written with.
Status EncodeEdited(const FDBArchive& archive, uint32_t entryIndex, FDBEntryInfo& fresh,
                    const std::vector<uint8_t>& content, bool added, std::vector<uint8_t>& extra,
                    std::vector<uint8_t>& stored) {
    if (!added) {
        Status read = archive.ExtraHeader(entryIndex, fresh, extra);
        if (!read) return read;
    }
    if (content.size() > UINT32_MAX) return Status::Failure(kArchiveTooLarge);
    if (added) {
        Status packed = CompressZlib(content.data(), content.size(), stored);
        if (!packed) return packed;
        fresh.compression = uint32_t(FDBCompression::Zlib);
        if (stored.size() >= content.size()) {
            stored = content;
            fresh.compression = uint32_t(FDBCompression::Stored);
        }
    } else {
        // The game's own redux codec has no encoder here: zlib, which the report says.
        if (fresh.compression > uint32_t(FDBCompression::Zlib)) fresh.compression = uint32_t(FDBCompression::Zlib);
        Status packed = Compress(FDBCompression(fresh.compression), content.data(), content.size(), stored);
        if (!packed) return packed;
    }
    if (stored.size() > UINT32_MAX) return Status::Failure(kArchiveTooLarge);
    fresh.unpackedSize = uint32_t(content.size());
    fresh.packedSize = uint32_t(stored.size());
    fresh.extraLength = uint32_t(extra.size());
    return Status();
}

// What the edits make of one selected entry. With a database, tables and
// string tables come from it, everything else from the files.
EntryEdit EditsOf(RunState& run, DatabaseEditReader* database, const FDBArchive& archive, const FDBEntryInfo& info,
                  uint64_t storedOffset, const std::string& path, FDBEntryInfo& fresh) {
    fresh = info;
    const std::string kind = EntryKind(info);
    if (kind == "file") return PlainEdits(archive, info, storedOffset, path);
    if (kind == "image") return ImageEdits(archive, info, storedOffset, path, fresh);
    // Without a file of it there is nothing to decode the entry for.
    const bool fileThere = FileExists(path) || (kind == "table" && FileExists(path + ".csv"));
    if (!database && !fileThere) return EntryEdit();
    EntryBuffer data;
    const uint32_t length = info.unpackedSize;
    Status decoded = archive.Decode(info, storedOffset, data);
    if (!decoded) {
        // Never extracted, so never edited, unless a file says otherwise.
        if (database || !fileThere) return EntryEdit();
        return Refusal(path, "the entry cannot be read back into: " + decoded.Reason());
    }
    const uint8_t* content = data.get();
    if (kind == "table")
        return database ? database->TableEdits(info, content, length, path, run, &run.pool)
                        : ReadTableEdits(info, content, length, path, run, &run.pool);
    return database ? database->StringTableEdits(info, content, length, path)
                    : ReadStringTableEdits(info, content, length, path);
}

// One entry of NEW on its way: what the edits make of it and, when it was
// edited, its block encoded, both worked out on a worker; then told and
// written on the main thread in entry order.
struct EntryTask {
    uint32_t entry = 0;   // in NEW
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
        if (added) edit = AddedEntry(*name, path, fresh);
        else if (!editRead) edit = EditsOf(run, database, archive, info, storedOffset, path, fresh);
        if (edit.state == EntryEdit::State::Edited && encode) {
            encoded = EncodeEdited(archive, entry, fresh, edit.content, added, extra, stored);
            // The stored bytes are all that is written.
            std::vector<uint8_t>().swap(edit.content);
        }
        return edit.content.capacity() + extra.capacity() + stored.capacity();
    }
};

// What an entry's task holds at most until it is told: the old entry's
// stored and decoded bytes, and its new content and their encoding, about
// the old size again.
uint64_t HeldBytes(const FDBEntryInfo& info) { return uint64_t(info.storedSize) + 2 * uint64_t(info.unpackedSize); }

// Checks every selected entry of one archive against its edits and writes
// the archive's temporary; true when the archive could be read. Once
// anything is refused, nothing more is written, but every entry is still
// checked, so that every problem is told in one run.
bool RebuildArchive(RunState& run, DatabaseEditReader* database, Target& target, RebuildReport& report,
                    bool& refused, const std::vector<std::string>& skipped) {
    FDBArchive archive;
    if (!archive.Open(target.archivePath)) {
        run.Fail("cannot open archive " + Printable(target.archivePath), archive.FailureReason());
        return false;
    }
    report.Archive(target.archivePath);
    std::vector<std::string> added;
    if (programOptions.add) added = FilesToAdd(archive, skipped);
    std::vector<std::string> names;
    names.reserve(archive.EntryCount() + added.size());
    for (uint32_t i = 0; i < archive.EntryCount(); ++i) names.push_back(archive.EntryName(i));
    names.insert(names.end(), added.begin(), added.end());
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
        task->entry = i;
        task->name = &names[i];
        task->path = platform::NativePath(EntryOutputPath(names[i]));
        if (!archive.ReadEntryInfo(i, task->info, task->storedOffset) || !archive.ReadIndexRecord(i, task->record)) {
            const EditProblem problem{target.archivePath, 0, "", "entry " + names[i] + ": " + archive.FailureReason()};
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
                written = target.writer.CopyBlock(task->entry, archive.File(), archive.BlockOffset(task->entry),
                                                  task->info.blockLength);
                report.Copied(target.newPath, *task->name);
            } else {
                written = writeEncoded(*task);
                report.Rebuilt(target.newPath, *task->name, &task->info, task->fresh, task->edit);
            }
            if (!written) failWrite(written);
        };
        // Chosen here: the filter's search is not for two threads at once.
        if (!EntryMatches(names[i].c_str(), programOptions.filter) || !IsSafeEntryName(names[i])) {
            submit(nullptr, std::move(tell), 0, false);
            continue;
        }
        const std::string kind = EntryKind(task->info);
        if (database && (kind == "table" || kind == "strings")) {
            task->edit = EditsOf(run, database, archive, task->info, task->storedOffset, task->path, task->fresh);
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
            tasks.SubmitKeeping(work(task), std::move(tell), HeldBytes(task->info), here);
            continue;
        }
        submit(work(task), std::move(tell), HeldBytes(task->info), here);
    }
    for (size_t a = 0; a < added.size() && !stopped; ++a) {
        auto task = std::make_shared<EntryTask>();
        task->entry = archive.EntryCount() + uint32_t(a);
        task->name = &names[task->entry];
        task->path = platform::NativePath(EntryOutputPath(*task->name));
        task->added = true;
        task->encode = !refused;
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

int RunRebuild(RunState& run) {
    const std::string& newPath = programOptions.rebuildPath;
    std::vector<std::string> archives;
    for (const std::string& pattern : programOptions.archivePatterns) {
        const fs::path directory = fs::path(pattern).remove_filename();
        std::vector<std::string> found = platform::FindFiles(pattern);
        if (found.empty()) run.Fail("cannot open archive " + Printable(pattern), std::strerror(ENOENT));
        for (const std::string& name : found) archives.push_back((directory / name).string());
    }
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
    if (archives.size() > 1 && programOptions.add) {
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
    std::vector<std::string> skipped = {newPath};
    for (const std::string& archive : archives) skipped.push_back(archive);
    if (!programOptions.database.empty()) skipped.push_back(programOptions.database);

    // The database is told every table and string table it will be asked
    // about first: tables of one name in several archives share one table there.
    std::unique_ptr<DatabaseEditReader> database;
    if (!programOptions.database.empty()) {
        database = std::make_unique<DatabaseEditReader>();
        Status opened = database->Open(programOptions.database);
        if (!opened) {
            run.Fail("cannot open database " + Printable(programOptions.database), opened.Reason());
            return 1;
        }
        for (const std::string& path : archives) {
            FDBArchive archive;
            if (!archive.Open(path)) continue;
            for (uint32_t i = 0; i < archive.EntryCount(); ++i) {
                FDBEntryInfo info;
                const std::string name = archive.EntryName(i);
                if (!EntryMatches(name.c_str(), programOptions.filter) || !IsSafeEntryName(name) ||
                    !archive.ReadEntryInfo(i, info))
                    continue;
                const std::string kind = EntryKind(info);
                if (kind == "table" || kind == "strings") database->Expect(platform::NativePath(EntryOutputPath(name)));
            }
        }
    }

    RebuildReport report(programOptions.json);
    bool refused = false;
    bool readAll = true;
    for (auto& target : targets)
        if (!RebuildArchive(run, database.get(), *target, report, refused, skipped)) readAll = false;
    if (refused || !readAll) {
        for (auto& target : targets) {
            target->writer.Discard();
            PrintError("not written: " + Printable(target->newPath) + "\n");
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
