#pragma once
// Row by row and string by string: what changed inside a table or a string
// table between two versions.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "export/TableCapture.h"
#include "handlers/FDBFileStringDB.h"

namespace arkvane {

enum class ItemChange { Added, Removed, Changed };

// The report's word for a row's or string's change: "added", "removed", "changed".
const char* ItemChangeWord(ItemChange change);

struct FieldChange {
    std::string column;
    std::string oldValue;
    std::string newValue;
    // The columns compared, in each side's captured table.
    size_t oldColumn = 0;
    size_t newColumn = 0;
};

struct RowDifference {
    ItemChange change = ItemChange::Changed;
    std::string key;   // the key column's value, or the row number
    // Added or removed: every column's name and value.
    std::vector<std::pair<std::string, std::string>> row;
    // Changed: each field whose value differs.
    std::vector<FieldChange> fields;
    // The row in each side's table that has it (from 0), SIZE_MAX in none.
    size_t oldRow = SIZE_MAX;
    size_t newRow = SIZE_MAX;
};

struct TableDifference {
    std::string table;   // empty for the entry's main table
    bool byRowNumber = false;
    size_t keyColumn = 0;   // the new side's key column, when not by row number
    std::vector<RowDifference> rows;
};

// Which old column (first) holds what which new column (second) holds.
using ColumnPairs = std::vector<std::pair<size_t, size_t>>;
// The columns of the same name on both sides.
ColumnPairs PairColumnsByName(const CapturedTable& old, const CapturedTable& fresh);

// How the rows of two versions of a table are matched: by a key column on
// each side, or, when none can be found, by row number (or, in
// CompareTables, by the values they show).
struct RowKeys {
    bool byRowNumber = true;
    size_t oldColumn = 0;
    size_t newColumn = 0;
};

// The old key is the old side's column at offset 0 when it is an integer
// column whose values are unique. With pairs, the new key is the column
// paired with it (carried to, or of the same name); without, the column the
// new table's descriptors give the old key's name, else the one of its width
// and type that holds the old key's values in nearly all rows. Either must be
// an integer column whose values are unique too.
RowKeys FindRowKeys(const CapturedTable& old, const CapturedTable& fresh, const ColumnPairs* pairs);

// The rows of both sides with the same key (or row number): old row, new
// row, in the new side's order.
std::vector<std::pair<size_t, size_t>> MatchRows(const CapturedTable& old, const CapturedTable& fresh,
                                                 const RowKeys& keys);

// Where no key tells rows apart: the rows matched by the values they show
// in the paired columns, as MatchRowsByContent matches them.
std::vector<std::pair<size_t, size_t>> MatchRowsByShownValues(const CapturedTable& old, const CapturedTable& fresh,
                                                              const ColumnPairs& pairs);

// Rows matched by the keys of FindRowKeys over the pairs, else by the values
// they show (row numbers count from 1): those of the new version that are
// added or changed in its order, then those removed in the old version's
// order. Changed rows are compared over the paired columns.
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
