#pragma once
// A table layout carried across a patch that changed the row size: each old
// column looked for among the new rows' columns, so that the names a user
// gave land on the columns that hold their values, not on their old offsets.
#include <string>
#include <vector>

#include "compare/TableDiff.h"

namespace arkvane {

// The share of rows with the same key on which a new column must hold the
// old column's values to be taken for it.
constexpr double kMinimumAgreement = 0.95;

struct CarriedColumn {
    std::string oldName;   // as the old column's values are named
    uint32_t newOffset = 0;
    bool byDescriptor = false;   // else by its values
    double agree = 0;            // the share of rows with the same key that agree
};

struct CarriedLayout {
    std::vector<CarriedColumn> carried;
    std::vector<std::string> onlyOld;
    std::vector<std::string> onlyNew;
    // The new rows' columns, the carried ones with their old name, type and comment.
    std::vector<TableColumn> columns;
    ColumnPairs pairs;   // old column, new column
    // Pairs of columns whose values were compared row by row: what the carry
    // cost, for the tests that hold it near the number of columns.
    size_t columnPairsCompared = 0;
};

// old: the old rows under their layout; fresh: the new rows under the layout
// inferred for them, whose names come from the new table's field
// descriptors. An old column is found first as the new column of its name,
// then as the unclaimed new column of the same width and type that agrees
// best with it, at least kMinimumAgreement (the nearest to its old offset of
// equals). Candidates are looked up by their values, never all pairs of
// columns compared: a column is compared with the few whose values could
// agree with its own often enough.
CarriedLayout CarryLayout(const CapturedTable& old, const CapturedTable& fresh);

}  // namespace arkvane
