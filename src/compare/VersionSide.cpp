/*
 * Opens the archives of one version and gathers one entry per selected name, with its header
 * fields and checksum. Read takes the archives in pattern order and hands each to ReadEntries,
 * which files the entries into byName and shadowed a chunk at a time. A later entry replaces an
 * earlier one of the same name, so the order of patterns and found files decides which one counts.
 * The names kept are views into the archives, which therefore have to outlive them.
 */
#include "compare/VersionSide.h"

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <cerrno>
#include <cstring>
#include <utility>

#include "export/TextEscaping.h"
#include "platform/Platform.h"

namespace arkvane {

namespace fs = boost::filesystem;

bool VersionSide::Read(const std::vector<std::string>& patterns, const EntrySelector& selected, DiffRun* run) {
    for (const std::string& pattern : patterns) {
        std::vector<std::string> names = platform::FindFiles(pattern);
        if (names.empty() && run) {
            bool wildcard = fs::path(pattern).filename().string().find_first_of("*?") != std::string::npos;
            run->Fail("cannot open archive " + Printable(pattern),
                      wildcard ? "no file matches the pattern" : std::strerror(ENOENT));
        }
        const fs::path directory = fs::path(pattern).remove_filename();
        for (const std::string& found : names) {
            const std::string path = (directory / found).string();
            auto archive = std::make_unique<FDBArchive>();
            if (!archive->Open(path)) {
                if (run) run->Fail("cannot open archive " + Printable(path), archive->FailureReason());
                continue;
            }
            if (run) archive->UsePool(&run->Pool());
            // The count before the push below is the index this archive will get; one that failed
            // to open takes no number. Moving the unique_ptr leaves the archive itself in place,
            // so the names already viewed stay good.
            ReadEntries(*archive, uint32_t(archives.size()), selected, run ? &run->Pool() : nullptr);
            archives.push_back(std::move(archive));
            archivePaths.push_back(path);
        }
    }
    return !archives.empty();
}

void VersionSide::ReadEntries(FDBArchive& archive, uint32_t ordinal, const EntrySelector& selected,
                              WorkerPool* pool) {
    // The checksums of small entries that own their block are taken on the
    // pool, a batch of consecutive entries at a time, as the checksum listing
    // takes them; the others here, as EntryCRC takes them. A chunk of
    // entries at a time, so that what waits for its checksum stays small.
    constexpr size_t kChunk = 4096;
    // An entry waiting in the chunk for its checksum. The stored offset is needed only until then,
    // so it is kept here and not in VersionEntry.
    struct Selected {
        const char* name = nullptr;
        VersionEntry entry;
        uint64_t storedOffset = 0;
        bool onPool = false;
    };
    std::vector<Selected> chunk;
    std::vector<std::pair<size_t, size_t>> batches;   // [first, end) in chunk
    const FDBArchive& reader = archive;
    // Completes the chunk: takes the outstanding checksums, then files the entries. Each batch
    // writes only its own elements of chunk, so the tasks need no lock, but they hold chunk and
    // sum by reference and must be over before the loop below reads the results.
    auto finish = [&] {
        auto sum = [&reader, &chunk](std::pair<size_t, size_t> batch) {
            for (size_t k = batch.first; k < batch.second; ++k)
                chunk[k].entry.readable =
                    reader.StoredCRC(chunk[k].storedOffset, chunk[k].entry.storedSize, chunk[k].entry.crc);
        };
        if (pool) {
            OrderedTasks tasks(*pool);
            for (const auto& batch : batches) tasks.Submit([&sum, batch] { sum(batch); }, [] {});
            tasks.TellAll();
        } else {
            for (const auto& batch : batches) sum(batch);
        }
        // Runs on the calling thread and in entry order, whatever order the batches ended in, so
        // which entry of a name comes last does not depend on the pool.
        for (Selected& one : chunk) {
            VersionEntry& entry = one.entry;
            // Read again here for the reason, which only the archive gives.
            if (one.onPool && !entry.readable) entry.readable = archive.EntryCRC(entry.index, entry.crc);
            if (!entry.readable && entry.failure.empty()) entry.failure = archive.FailureReason();
            // The last entry of a name in processing order counts.
            auto [at, added] = byName.try_emplace(one.name, std::move(entry));
            // try_emplace leaves its argument unmoved when the name is already there, so entry is
            // still whole here. With entries 3, 8 and 12 of one name, byName ends up with 12 and
            // shadowed gets 3, then 8.
            if (!added) shadowed.emplace_back(at->first, std::exchange(at->second, std::move(entry)));
        }
        chunk.clear();
        batches.clear();
    };
    uint64_t batchBytes = 0;
    for (uint32_t i = 0; i < archive.EntryCount(); ++i) {
        const char* name = archive.EntryName(i);
        if (!selected(name)) continue;
        Selected one;
        one.name = name;
        VersionEntry& entry = one.entry;
        entry.archive = ordinal;
        entry.index = i;
        FDBEntryInfo info;
        const bool known = archive.ReadEntryInfo(i, info, one.storedOffset);
        entry.unpackedSize = info.unpackedSize;
        entry.storedSize = info.storedSize;
        entry.compression = info.compression;
        // An entry whose header cannot be read still goes into the chunk as unreadable with its
        // reason, and takes the name over from an earlier readable one.
        if (!known) {
            entry.failure = archive.FailureReason();
        } else if (archive.SharesBlock(i) || info.storedSize >= FDBArchive::kChecksumInPieces) {
            entry.readable = archive.EntryCRC(i, entry.crc);
            if (!entry.readable) entry.failure = archive.FailureReason();
        } else {
            one.onPool = true;
            // A batch is a range of chunk positions, so it can only grow while it ends right where
            // this entry will go. With small entries at 0, 1 and 3 and a block-sharing one at 2,
            // the batches are [0, 2) and [3, 4).
            const bool joins = !batches.empty() && batches.back().second == chunk.size() &&
                               batchBytes + info.storedSize <= FDBArchive::kChecksumBatchBytes &&
                               batches.back().second - batches.back().first < FDBArchive::kChecksumBatchEntries;
            if (joins) {
                ++batches.back().second;
                batchBytes += info.storedSize;
            } else {
                batches.push_back({chunk.size(), chunk.size() + 1});
                batchBytes = info.storedSize;
            }
        }
        chunk.push_back(std::move(one));
        if (chunk.size() == kChunk) finish();
    }
    // The last chunk is rarely full; an empty one passes through without effect.
    finish();
}

void EntrySet::Add(const std::string& archivePath, uint32_t index) { byArchive_[archivePath].insert(index); }

bool EntrySet::Holds(const std::string& archivePath, uint32_t index) const {
    // Looked up with find, so that asking adds no empty set. Paths are compared as text: the
    // caller has to spell them as Add was given them.
    auto archive = byArchive_.find(archivePath);
    return archive != byArchive_.end() && archive->second.count(index) != 0;
}

std::vector<std::string_view> VersionSide::Order() const {
    // byName has no order of its own, so the names are sorted by archive first and by index within
    // it.
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::string_view>> keyed;
    keyed.reserve(byName.size());
    for (const auto& [name, entry] : byName) keyed.push_back({{entry.archive, entry.index}, name});
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string_view> names;
    names.reserve(keyed.size());
    for (const auto& item : keyed) names.push_back(item.second);
    return names;
}

std::string OldVersionPattern(const std::string& argument) {
    boost::system::error_code error;
    // The overload with an error code does not throw: an argument that is no existing directory,
    // such as a wildcard pattern, is passed on as it is.
    if (!fs::is_directory(fs::path(argument), error)) return argument;
    const bool separated = !argument.empty() && (argument.back() == '/' || argument.back() == '\\');
    // The system's separator, as the archives' paths are joined with it.
    const std::string separator(1, char(fs::path::preferred_separator));
    return argument + (separated ? "" : separator) + "fdb" + separator + "*.fdb";
}

}  // namespace arkvane
