#pragma once
// A package's table changes carried onto a table whose row size changed in a
// patch: each of its columns found there as --diff carries a layout (by name,
// then by the values of the old rows the package holds), never by offset.
#include <cstddef>
#include <cstdint>

#include "edits/ModPackage.h"

namespace arkvane {

// entry: a table's changes; content: the archive's table, of another row
// size. The changes with the columns at their places there, the row size
// the table's; a column not found keeps why (PackageColumn::missing), and
// the merge tells each change of it as a conflict.
PackageEntry CarryPackageTable(const PackageEntry& entry, const uint8_t* content, size_t length);

}  // namespace arkvane
