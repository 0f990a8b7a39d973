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
            const uint32_t ordinal = uint32_t(archives.size());
            for (uint32_t i = 0; i < archive->EntryCount(); ++i) {
                const char* name = archive->EntryName(i);
                if (!selected(name)) continue;
                VersionEntry entry;
                entry.archive = ordinal;
                entry.index = i;
                FDBEntryInfo info;
                entry.readable = archive->ReadEntryInfo(i, info) && archive->EntryCRC(i, entry.crc);
                entry.unpackedSize = info.unpackedSize;
                entry.storedSize = info.storedSize;
                entry.compression = info.compression;
                if (!entry.readable) entry.failure = archive->FailureReason();
                // The last entry of a name in processing order counts.
                auto [at, added] = byName.try_emplace(name, std::move(entry));
                if (!added) shadowed.emplace_back(at->first, std::exchange(at->second, std::move(entry)));
            }
            archives.push_back(std::move(archive));
            archivePaths.push_back(path);
        }
    }
    return !archives.empty();
}

void EntrySet::Add(const std::string& archivePath, uint32_t index) { byArchive_[archivePath].insert(index); }

bool EntrySet::Holds(const std::string& archivePath, uint32_t index) const {
    auto archive = byArchive_.find(archivePath);
    return archive != byArchive_.end() && archive->second.count(index) != 0;
}

std::vector<std::string_view> VersionSide::Order() const {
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
    if (!fs::is_directory(fs::path(argument), error)) return argument;
    const bool separated = !argument.empty() && (argument.back() == '/' || argument.back() == '\\');
    // The system's separator, as the archives' paths are joined with it.
    const std::string separator(1, char(fs::path::preferred_separator));
    return argument + (separated ? "" : separator) + "fdb" + separator + "*.fdb";
}

}  // namespace arkvane
