#pragma once
// The spell table "learnmagic.db": each row holds two lists, "spmagic" and
// "normalmagic", each a count (the column list + "count") and an area of
// entries of six unsigned 32-bit numbers (the column list + "info"). The
// CSV and database outputs show each list as a sub-table of its own.
#include <cstdint>
#include <string>
#include <vector>

#include "tables/TableModel.h"

namespace arkvane {

constexpr char kSpellTableFileName[] = "learnmagic.db";
constexpr const char* kSpellLists[] = {"spmagic", "normalmagic"};
constexpr char kSpellCountSuffix[] = "count";
constexpr char kSpellInfoSuffix[] = "info";
constexpr uint32_t kSpellEntryNumbers = 6;
constexpr uint32_t kSpellEntrySize = 4 * kSpellEntryNumbers;
// The sub-table's columns after the main table's first: the entry's number
// within its row (from 1), then its six numbers.
constexpr const char* kSpellEntryColumns[] = {"id", "i1", "i2", "i3", "i4", "i5", "i6"};

// The first column of that name (same bytes), or none.
const TableColumn* FindColumn(const std::vector<TableColumn>& columns, const std::string& name);

}  // namespace arkvane
