#pragma once
// What became of one entry name between two versions.
#include <string>

#include "compare/VersionSide.h"

namespace arkvane {

enum class EntryChange { Added, Removed, Changed, Unchanged };

// The report's word for the change: "added", "removed", "changed", "unchanged".
const char* EntryChangeWord(EntryChange change);

// Both entries readable: changed when their stored size, size, method or
// checksum differ.
EntryChange CompareEntries(const VersionEntry& old, const VersionEntry& fresh);

// The two versions compared.
struct VersionPair {
    VersionSide old;
    VersionSide fresh;
};

// One name's entry in each version; null where the version lacks it.
struct EntryVersions {
    std::string name;
    const VersionEntry* old = nullptr;
    const VersionEntry* fresh = nullptr;
};

}  // namespace arkvane
