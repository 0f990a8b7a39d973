#pragma once
// Row by row and string by string: what changed inside a table or a string
// table between two versions.
#include <string>
#include <utility>
#include <vector>

#include "export/TableCapture.h"
#include "handlers/FDBFileStringDB.h"

namespace arkvane {

enum class ItemChange { Added, Removed, Changed };

struct FieldChange {
    std::string column;
    std::string oldValue;
    std::string newValue;
};

struct RowDifference {
    ItemChange change = ItemChange::Changed;
    std::string key;   // the key column's value, or the row number
    // Added or removed: every column's name and value.
    std::vector<std::pair<std::string, std::string>> row;
    // Changed: each field whose value differs.
    std::vector<FieldChange> fields;
};

struct TableDifference {
    std::string table;   // empty for the entry's main table
    bool byRowNumber = false;
    std::vector<RowDifference> rows;
};

// Which old column (first) holds what which new column (second) holds.
using ColumnPairs = std::vector<std::pair<size_t, size_t>>;
// The columns of the same name on both sides.
ColumnPairs PairColumnsByName(const CapturedTable& old, const CapturedTable& fresh);

// True, with the index of the key column on each side, when the column at
// offset 0 is an integer column on both sides and its values are unique on both.
bool FindKeyColumn(const CapturedTable& old, const CapturedTable& fresh, size_t& oldKey, size_t& newKey);

// Rows matched by key (or, without one, by row number, counted from 1):
// those of the new version that are added or changed in its order, then
// those removed in the old version's order. Changed rows are compared over
// the paired columns.
TableDifference CompareTables(const CapturedTable& old, const CapturedTable& fresh, const ColumnPairs& pairs);

struct StringDifference {
    ItemChange change = ItemChange::Changed;
    std::string key;
    std::string oldText;
    std::string newText;
};

// By key, the last record of a key counting; in the same order as rows.
std::vector<StringDifference> CompareStrings(const std::vector<StringTableRecord>& old,
                                             const std::vector<StringTableRecord>& fresh);

}  // namespace arkvane
