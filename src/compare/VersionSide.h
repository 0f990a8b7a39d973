#pragma once
// One version of the game's archives as a comparison reads it: each selected
// name's last entry, with its header and checksum.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "archive/FDBArchive.h"
#include "compare/DiffRun.h"

namespace arkvane {

// One name's entry on one side: the last one in processing order. Only what
// the comparison needs, as a side may hold a hundred thousand of them.
struct VersionEntry {
    uint32_t archive = 0;   // in VersionSide::archives
    uint32_t index = 0;
    uint32_t unpackedSize = 0;
    uint32_t storedSize = 0;
    uint32_t compression = 0;
    uint32_t crc = 0;
    bool readable = false;
    std::string failure;   // why not, when not
};

// The selected entries of one version's archives.
class VersionSide {
public:
    // Opens every archive the patterns name and reads each selected entry's
    // header and checksum. An archive that cannot be opened is told in run,
    // when there is one; false when no archive could be opened.
    bool Read(const std::vector<std::string>& patterns, const EntrySelector& selected, DiffRun* run);

    std::vector<std::unique_ptr<FDBArchive>> archives;
    std::vector<std::string> archivePaths;
    // The names are the archives' own, which stay open.
    std::unordered_map<std::string_view, VersionEntry> byName;
    // The entries of names held again later, which byName does not count.
    std::vector<std::pair<std::string_view, VersionEntry>> shadowed;
    // The names in the order of their entries.
    std::vector<std::string_view> Order() const;

private:
    // The selected entries of archive, the ordinal-th read; their checksums
    // on pool where there is one.
    void ReadEntries(FDBArchive& archive, uint32_t ordinal, const EntrySelector& selected, WorkerPool* pool);
};

// Entries by the path of their archive and their index in it.
class EntrySet {
public:
    void Add(const std::string& archivePath, uint32_t index);
    bool Holds(const std::string& archivePath, uint32_t index) const;

private:
    std::unordered_map<std::string, std::unordered_set<uint32_t>> byArchive_;
};

// The old version's archives as an argument names them: a directory stands
// for its fdb/*.fdb.
std::string OldVersionPattern(const std::string& argument);

}  // namespace arkvane
