#pragma once
// What became of one entry name between two versions.
#include "compare/VersionSide.h"

namespace arkvane {

enum class EntryChange { Added, Removed, Changed, Unchanged };

// Both entries readable: changed when their stored size, size, method or
// checksum differ.
EntryChange CompareEntries(const VersionEntry& old, const VersionEntry& fresh);

}  // namespace arkvane
