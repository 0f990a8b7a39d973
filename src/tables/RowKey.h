#pragma once
// How the rows of two versions of a table are matched: by the column at
// offset 0 when it is an integer column whose values are unique on both
// sides, else by what the rows show, as a line diff matches lines. Both
// --diff and the rebuild follow this rule.
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tables/TableModel.h"

namespace arkvane {

// Whether a column's type can be a key's: Integer or Unsigned.
bool IsKeyType(const TableColumn& column);
// Whether the layout's first column can be the key: at offset 0, of a key's type.
bool IsKeyColumn(const std::vector<TableColumn>& columns);

// Whether no key stands twice; the caller has made sure every row has one.
template <typename Key, typename Hash = std::hash<Key>>
bool KeysUnique(const std::vector<Key>& keys) {
    std::unordered_set<Key, Hash> seen;
    seen.reserve(keys.size());
    for (const Key& key : keys)
        if (!seen.insert(key).second) return false;
    return true;
}

// A hash of shown values, text by text (seed: the hash of those before), so
// that rows which show the same hash the same.
uint64_t HashShown(std::string_view text, uint64_t seed = 0);

// What MatchRowsByContent makes of a new row that has no old one: a row
// added, or a changed row that is as like another old row as its own (or
// whose old row is as like another new row), which must not be given either
// row's bytes.
constexpr size_t kAddedRow = SIZE_MAX;
constexpr size_t kUnclearRow = SIZE_MAX - 1;

// The old row of each new row, each side given by the hashes of its rows'
// shown values in order. Rows that show the same are matched where they
// stand in a common order as a line diff finds it (lines that stand once on
// each side anchor it, as in patience diff), else where exactly one old and
// one new row left show it (a line moved). Between those, a new row is the
// old row near its place that is most like it, when that row is in turn
// most like it and at least half of the columns are alike; alike(old, new)
// counts the columns two rows show alike. Time and memory grow with the
// rows, not with their square.
std::vector<size_t> MatchRowsByContent(const std::vector<uint64_t>& oldRows, const std::vector<uint64_t>& newRows,
                                       size_t columns, const std::function<size_t(size_t, size_t)>& alike);

}  // namespace arkvane
