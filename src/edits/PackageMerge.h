#pragma once
// Packages laid onto an archive's entry by the three-way rule, the package's
// old value the base: the entry holds the old value, the new one is written;
// it holds the new one, nothing is done; it holds a third, a conflict. Field
// by field of a row, key by key of a string table, or the entry whole; the
// packages one after the other in the order given. The answer is an
// EntryEdit, which the rebuild writes as any other edit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archive/FDBArchive.h"
#include "edits/EntryEdit.h"
#include "edits/ModPackage.h"

namespace arkvane {

enum class MergeOutcome { Applied, Already, Conflict };
// The report's word: "applied", "already", "conflict".
const char* MergeOutcomeWord(MergeOutcome outcome);

// What became of one change of a package.
struct MergeEvent {
    MergeOutcome outcome = MergeOutcome::Applied;
    size_t package = 0;       // in the packages given
    // "row-changed", "row-added", "row-removed", "string-changed", ...,
    // "entry-changed", ...
    std::string change;
    std::string key;          // the row's or string's; empty for an entry
    std::string column;       // a field's column name
    // The texts of the package's old and new value, and the entry's.
    std::string oldValue, gameValue, newValue;
    std::string reason;       // why, for a conflict the values do not explain
    long setBy = -1;          // the earlier package that gave the entry's value
};

// One package's changes of the entry.
struct PackageSource {
    const PackageEntry* entry = nullptr;
    size_t package = 0;
};

struct MergedEntry {
    EntryEdit edit;   // Edited when a byte of the content changes
    // The packages remove the entry.
    bool remove = false;
    // A package's entry written whole: the header fields it comes with.
    bool wholeHeader = false;
    PackageHeader header;
    std::vector<MergeEvent> events;
    unsigned conflicts = 0;
};

// content: the archive's entry, or null with present false when it has none;
// addable: an entry a package adds can go into an archive of its archive's
// name. With force a conflict writes the package's value all the same (it
// is still told).
MergedEntry MergeEntry(const std::vector<PackageSource>& sources, const uint8_t* content, size_t length,
                       bool present, bool addable, bool force);

// The packages' edits of the entries a rebuild writes, by their archive's
// file name and their index in it.
class PackagedEdits {
public:
    void Add(const std::string& archivePath, uint32_t index, MergedEntry merged);
    // A new entry after the entryCount of the archive and those added before.
    void AddNew(const std::string& archivePath, uint32_t entryCount, const std::string& name, MergedEntry merged);
    // The names of the new entries of the archive, in order.
    std::vector<std::string> AddedTo(const std::string& archivePath) const;
    void Remove(const std::string& archivePath, uint32_t index);
    bool Removes(const std::string& archivePath, uint32_t index) const;
    // The edit of the entry, Unedited for one no package changes; fresh
    // gets the header fields of an entry written whole.
    EntryEdit Find(const std::string& archivePath, uint32_t index, FDBEntryInfo& fresh) const;

private:
    std::unordered_map<std::string, MergedEntry> edits_;
    std::unordered_map<std::string, std::vector<std::string>> added_;   // by archive file name
    std::unordered_set<std::string> removed_;
};

}  // namespace arkvane
