#include "cli/BatchDriver.h"

#include <boost/filesystem/path.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "archive/FDBArchive.h"
#include "archive/WorkerPool.h"
#include "cli/DetailedListing.h"
#include "cli/EntrySelection.h"
#include "cli/ExtractionLoop.h"
#include "cli/ProgramOptions.h"
#include "export/ConsoleText.h"
#include "export/OutputFile.h"
#include "export/TextEscaping.h"
#include "platform/Platform.h"

namespace arkvane {

namespace fs = boost::filesystem;

namespace {

// Runs process on every file the pattern names, with the found name and its
// path (the pattern's directory part joined with the name); true when any
// run returned true. A pattern that names no file is a failure.
bool ForEachArchive(RunState& run, const std::string& pattern,
                    const std::function<bool(const std::string& name, const std::string& path)>& process) {
    fs::path directory = fs::path(pattern).remove_filename();
    std::vector<std::string> names = platform::FindFiles(pattern);
    if (names.empty()) {
        bool wildcard = fs::path(pattern).filename().string().find_first_of("*?") != std::string::npos;
        run.Fail("cannot open archive " + Printable(pattern),
                 wildcard ? "no file matches the pattern" : std::strerror(ENOENT));
        return false;
    }
    bool done = false;
    for (const std::string& name : names)
        if (process(name, (directory / name).string())) done = true;
    return done;
}

}  // namespace

bool ListAll(RunState& run, const EntryFilter& filter, bool withCrc) {
    std::optional<DetailedListing> details;
    if (programOptions.longListing) details.emplace(DetailedListing::Form::Table, withCrc);
    if (programOptions.json) details.emplace(DetailedListing::Form::Json, withCrc);
    bool allDone = true;
    for (const std::string& pattern : programOptions.archivePatterns)
        if (!ListPattern(run, pattern, filter, withCrc, details ? &*details : nullptr)) allDone = false;
    if (details) details->Finish();
    return allDone;
}

bool ExtractAll(RunState& run, const EntryFilter& filter) {
    bool allDone = true;
    for (const std::string& pattern : programOptions.archivePatterns) {
        if (!ExtractPattern(run, pattern, filter)) allDone = false;
        if (run.destination.standardOutputClosed) break;
    }
    return allDone;
}

bool ListPattern(RunState& run, const std::string& pattern, const EntryFilter& filter, bool withCrc,
                 DetailedListing* details) {
    return ForEachArchive(run, pattern, [&](const std::string&, const std::string& path) {
        return ListArchive(run, path, filter, withCrc, details);
    });
}

bool ExtractPattern(RunState& run, const std::string& pattern, const EntryFilter& filter) {
    return ForEachArchive(run, pattern, [&](const std::string& name, const std::string& path) {
        if (run.destination.standardOutputClosed) return false;
        // Standard output may be the content itself.
        if (run.destination.sink != OutputSink::StandardOutput) PrintOut("processing " + name + "\n");
        return ExtractArchive(run, path, filter);
    });
}

bool ListArchive(RunState& run, const std::string& archivePath, const EntryFilter& filter, bool withCrc,
                 DetailedListing* details) {
    FDBArchive archive;
    if (!archive.Open(archivePath)) {
        run.Fail("cannot open archive " + Printable(archivePath), archive.FailureReason());
        return false;
    }
    archive.UsePool(&run.pool);
    // Only the checksums take long enough to need one.
    std::optional<ArchiveProgress> progress;
    if (withCrc) progress.emplace(archive, archivePath, filter);
    bool listed = false;
    // The lines go out in large pieces; each failure is told after the lines before it.
    std::string line;
    std::string shown;
    auto flush = [&] {
        PrintOut(line);
        line.clear();
    };
    // What became of an entry, told in entry order: its line, or its failure.
    auto tell = [&](uint32_t i, const FDBEntryInfo& info, uint64_t storedOffset, uint32_t crc,
                    const std::string* failure) {
        const char* name = archive.EntryName(i);
        if (progress) progress->EntryDone(i);
        if (failure) {
            flush();
            run.Fail("cannot extract " + Printable(name), *failure);
            return;
        }
        if (details) {
            details->Add(archivePath, EntryOutputPath(name), info, storedOffset, crc);
        } else if (withCrc) {
            char text[16];
            std::snprintf(text, sizeof text, "\t%08x\n", unsigned(crc));
            // The output path (EntryOutputPath) shown, built in place.
            AppendPrintable(line, programOptions.outputDir);
            AppendPrintable(line, name);
            line.append(text);
        } else {
            shown.clear();
            AppendPrintable(shown, programOptions.outputDir);
            AppendPrintable(shown, name);
            AppendQuoted(line, shown);
        }
        // A checksum line is shown as soon as it is known: each takes a read.
        if (withCrc || line.size() >= 1 << 16) flush();
        listed = true;
    };
    // The checksums are taken on the workers, those of consecutive small
    // entries together (one task each would cost more than the sum); a very
    // large entry's is shared out in pieces, and a block that entries share
    // is summed once, here.
    struct Sum {
        uint32_t entryIndex = 0;
        FDBEntryInfo info;
        uint64_t storedOffset = 0;
        uint32_t crc = 0;
        bool summed = false;
    };
    OrderedTasks tasks(run.pool);
    auto batch = std::make_shared<std::vector<Sum>>();
    uint64_t batchBytes = 0;
    const FDBArchive& reader = archive;
    auto sendBatch = [&] {
        if (batch->empty()) return;
        tasks.Submit(
            [&reader, batch] {
                for (Sum& sum : *batch) sum.summed = reader.StoredCRC(sum.storedOffset, sum.info.storedSize, sum.crc);
            },
            [&tell, batch] {
                static const std::string kReadFailed = "read error";
                // Stored bytes that lie outside the file have no checksum: the
                // entry is an error, not listed and not counted.
                for (const Sum& sum : *batch)
                    tell(sum.entryIndex, sum.info, sum.storedOffset, sum.crc, sum.summed ? nullptr : &kReadFailed);
            });
        batch = std::make_shared<std::vector<Sum>>();
        batchBytes = 0;
    };
    auto inTurn = [&](std::function<void()> what) {
        sendBatch();
        tasks.Tell(std::move(what));
    };
    for (uint32_t i = 0; i < archive.EntryCount(); ++i) {
        const char* name = archive.EntryName(i);
        if (!EntrySelected(filter, archivePath, i, name)) continue;
        FDBEntryInfo info;
        uint64_t storedOffset = 0;
        // The details and the checksum come from the entry's header, which must be read.
        if ((details || withCrc) && !archive.ReadEntryInfo(i, info, storedOffset)) {
            inTurn([&tell, i, reason = archive.FailureReason()] { tell(i, {}, 0, 0, &reason); });
            continue;
        }
        if (!withCrc) {
            tell(i, info, storedOffset, 0, nullptr);
            continue;
        }
        if (archive.SharesBlock(i) || info.storedSize >= FDBArchive::kChecksumInPieces) {
            uint32_t crc = 0;
            if (archive.EntryCRC(i, crc))
                inTurn([&tell, i, info, storedOffset, crc] { tell(i, info, storedOffset, crc, nullptr); });
            else
                inTurn([&tell, i, reason = archive.FailureReason()] { tell(i, {}, 0, 0, &reason); });
            continue;
        }
        batch->push_back({i, info, storedOffset});
        batchBytes += info.storedSize;
        if (batchBytes >= FDBArchive::kChecksumBatchBytes || batch->size() >= FDBArchive::kChecksumBatchEntries) sendBatch();
    }
    sendBatch();
    tasks.TellAll();
    flush();
    if (listed) run.done = true;
    return listed;
}

}  // namespace arkvane
