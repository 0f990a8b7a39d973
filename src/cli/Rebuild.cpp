#include "cli/Rebuild.h"

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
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

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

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
EntryEdit PlainEdits(FDBArchive& archive, const FDBEntryInfo& info, uint64_t storedOffset, const std::string& path) {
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
            decoded = archive.StreamEntryData(info, storedOffset, compare) || differs;
        } else {
            EntryBuffer data;
            uint32_t length = 0;
            decoded = archive.DecodeEntryData(info, storedOffset, data, length) == 0;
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
EntryEdit ImageEdits(FDBArchive& archive, const FDBEntryInfo& info, uint64_t storedOffset, const std::string& path,
                     FDBEntryInfo& fresh) {
    EntryEdit edit;
    if (!FileExists(path)) return edit;
    std::vector<uint8_t> file;
    Status read = ReadWholeFile(path, file);
    if (!read) return Refusal(path, read.Reason());
    EntryBuffer data;
    uint32_t length = 0;
    const bool decoded = archive.DecodeEntryData(info, storedOffset, data, length) == 0;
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
    for (uint32_t i = 0; i < archive.EntryCount(); ++i) entries.insert(Lower(archive.EntryName(i)));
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
        const std::string lower = Lower(name);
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
    const std::string extension = Lower(fs::path(path).extension().string());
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

// Encodes the content with the method and writes the entry's block.
Status WriteEdited(FDBArchive& archive, Target& target, uint32_t entry, uint32_t entryIndex, FDBEntryInfo& fresh,
                   const std::vector<uint8_t>& content, bool added) {
    std::vector<uint8_t> stored, extra;
    if (!added && !archive.ReadExtraHeader(entryIndex, fresh, extra)) return Status::Failure(archive.FailureReason());
    if (content.size() > UINT32_MAX) return Status::Failure(kArchiveTooLarge);
    if (added) {
        // zlib where that is smaller, else the content as it is.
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
    return target.writer.WriteBlock(entry, fresh, extra, stored.data(), stored.size());
}

// What the edits make of one selected entry. With a database, tables and
// string tables come from it, everything else from the files.
EntryEdit EditsOf(RunState& run, DatabaseEditReader* database, FDBArchive& archive, const FDBEntryInfo& info,
                  uint64_t storedOffset, const std::string& path, FDBEntryInfo& fresh) {
    fresh = info;
    const std::string kind = EntryKind(info);
    if (kind == "file") return PlainEdits(archive, info, storedOffset, path);
    if (kind == "image") return ImageEdits(archive, info, storedOffset, path, fresh);
    // Without a file of it there is nothing to decode the entry for.
    const bool fileThere = FileExists(path) || (kind == "table" && FileExists(path + ".csv"));
    if (!database && !fileThere) return EntryEdit();
    EntryBuffer data;
    uint32_t length = 0;
    if (archive.DecodeEntryData(info, storedOffset, data, length) != 0) {
        // Never extracted, so never edited, unless a file says otherwise.
        if (database || !fileThere) return EntryEdit();
        return Refusal(path, "the entry cannot be read back into: " + archive.FailureReason());
    }
    const uint8_t* content = data.get();
    if (kind == "table")
        return database ? database->TableEdits(info, content, length, path, run)
                        : ReadTableEdits(info, content, length, path, run);
    return database ? database->StringTableEdits(info, content, length, path)
                    : ReadStringTableEdits(info, content, length, path);
}

// Plain entries compared with their files on a worker of the run's pool,
// the next one while the block of this one is copied: a comparison reads
// about as much as a copy writes, so the two together take little longer
// than either. The worker reads through an archive of its own.
class PlainLookahead {
public:
    PlainLookahead(WorkerPool& pool, const std::string& archivePath, const std::vector<std::string>& names,
                   const std::vector<bool>& selected)
        : pool_(pool), names_(names), selected_(selected) {
        static_cast<void>(archive_.Open(archivePath));
    }
    ~PlainLookahead() { Wait(); }

    // The edit of entryIndex when the worker has worked it out.
    bool Take(uint32_t entryIndex, EntryEdit& edit) {
        Wait();
        if (!ready_ || entry_ > entryIndex) return false;
        ready_ = false;
        if (entry_ != entryIndex) return false;
        edit = std::move(edit_);
        return true;
    }

    // Starts on the next selected plain entry after entryIndex, unless one is
    // under way or waiting.
    void StartAfter(uint32_t entryIndex) {
        if (ready_ || archive_.EntryCount() == 0) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (running_) return;
            running_ = true;
        }
        // A pool of no workers runs it here, at once.
        pool_.Submit([this, entryIndex] {
            LookAfter(entryIndex);
            std::lock_guard<std::mutex> lock(mutex_);
            running_ = false;
            ended_.notify_all();
        });
    }

private:
    static constexpr uint32_t kLookAhead = 16;

    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        ended_.wait(lock, [this] { return !running_; });
    }

    void LookAfter(uint32_t entryIndex) {
        const uint32_t end = uint32_t(std::min<uint64_t>(archive_.EntryCount(), uint64_t(entryIndex) + 1 + kLookAhead));
        for (uint32_t next = entryIndex + 1; next < end; ++next) {
            FDBEntryInfo info;
            uint64_t storedOffset = 0;
            // Redux entries need the runtime, which one thread uses at a time.
            if (!selected_[next] || !archive_.ReadEntryInfo(next, info, storedOffset) ||
                std::strcmp(EntryKind(info), "file") != 0 || info.compression == uint32_t(FDBCompression::Redux))
                continue;
            edit_ = PlainEdits(archive_, info, storedOffset, platform::NativePath(EntryOutputPath(names_[next])));
            entry_ = next;
            ready_ = true;
            return;
        }
    }

    WorkerPool& pool_;
    FDBArchive archive_;
    const std::vector<std::string>& names_;
    const std::vector<bool>& selected_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool running_ = false;   // guarded by the mutex
    // Written by the worker, read after Wait.
    bool ready_ = false;
    uint32_t entry_ = 0;
    EntryEdit edit_;
};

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
    auto failWrite = [&](const Status& failure) {
        run.Fail("cannot write " + Printable(target.newPath), failure.Reason());
        target.writer.Discard();
        return false;
    };
    if (!refused) {
        Status begun = target.writer.Begin(target.newPath, names);
        if (!begun) return failWrite(begun);
    }
    // Chosen here once: the filter's search is not for two threads at once.
    std::vector<bool> selected(archive.EntryCount());
    for (uint32_t i = 0; i < archive.EntryCount(); ++i)
        selected[i] = EntryMatches(names[i].c_str(), programOptions.filter) && IsSafeEntryName(names[i]);
    PlainLookahead ahead(run.pool, target.archivePath, names, selected);
    for (uint32_t i = 0; i < archive.EntryCount(); ++i) {
        const std::string& name = names[i];
        FDBEntryInfo info;
        uint64_t storedOffset = 0;
        uint8_t record[kIndexRecordSize];
        if (!archive.ReadEntryInfo(i, info, storedOffset) || !archive.ReadIndexRecord(i, record)) {
            TellProblem(run, {target.archivePath, 0, "", "entry " + name + ": " + archive.FailureReason()});
            refused = true;
            continue;
        }
        EntryEdit edit;
        FDBEntryInfo fresh = info;
        if (selected[i] && !ahead.Take(i, edit))
            edit = EditsOf(run, database, archive, info, storedOffset, platform::NativePath(EntryOutputPath(name)),
                           fresh);
        ahead.StartAfter(i);
        if (edit.state == EntryEdit::State::Refused) {
            for (const EditProblem& problem : edit.problems) TellProblem(run, problem);
            refused = true;
        }
        if (refused) continue;
        target.writer.SetIndexRecord(i, record);
        Status written;
        if (edit.state == EntryEdit::State::Unedited) {
            written = target.writer.CopyBlock(i, archive.File(), archive.BlockOffset(i), info.blockLength);
            report.Copied(target.newPath, name);
        } else {
            written = WriteEdited(archive, target, i, i, fresh, edit.content, false);
            report.Rebuilt(target.newPath, name, &info, fresh, edit);
        }
        if (!written) return failWrite(written);
    }
    for (size_t a = 0; a < added.size(); ++a) {
        const uint32_t entry = archive.EntryCount() + uint32_t(a);
        const std::string& name = names[entry];
        FDBEntryInfo fresh;
        EntryEdit edit = AddedEntry(name, platform::NativePath(EntryOutputPath(name)), fresh);
        if (edit.state == EntryEdit::State::Refused) {
            for (const EditProblem& problem : edit.problems) TellProblem(run, problem);
            refused = true;
        }
        if (refused) continue;
        Status written = WriteEdited(archive, target, entry, 0, fresh, edit.content, true);
        if (!written) return failWrite(written);
        report.Rebuilt(target.newPath, name, nullptr, fresh, edit);
    }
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
