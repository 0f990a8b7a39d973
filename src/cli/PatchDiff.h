#pragma once
// What a patch changed: the entries of two versions of the game's archives
// matched by stored name, and --changed's selection of what a patch brought.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archive/FDBArchive.h"
#include "cli/EntryFilter.h"
#include "cli/RunState.h"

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
    bool Read(const std::vector<std::string>& patterns, const EntryFilter& filter, RunState* run);

    std::vector<std::unique_ptr<FDBArchive>> archives;
    std::vector<std::string> archivePaths;
    // The names are the archives' own, which stay open.
    std::unordered_map<std::string_view, VersionEntry> byName;
    // The names in the order of their entries.
    std::vector<std::string_view> Order() const;
};

// The old version's archives as an argument names them: a directory stands
// for its fdb/*.fdb.
std::string OldVersionPattern(const std::string& argument);

enum class EntryChange { Added, Removed, Changed, Unchanged };

// Both entries readable: changed when their stored size, size, method or
// checksum differ.
EntryChange CompareEntries(const VersionEntry& old, const VersionEntry& fresh);

// --diff: the report on standard output; the exit code (0 compared, 1 with
// some entry unread, 255 with nothing compared).
int RunDiff(RunState& run);

// --changed: the selected names added or changed since the old version, and
// those of the new version that cannot be read, so that their failure is
// told where they are used. False, told, when no old archive could be opened.
bool ChangedNames(RunState& run, std::unordered_set<std::string>& names);

}  // namespace arkvane
