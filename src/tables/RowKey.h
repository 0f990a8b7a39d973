#pragma once
// How the rows of two versions of a table are matched: by the column at
// offset 0 when it is an integer column whose values are unique on both
// sides, else by row number. Both --diff and the rebuild follow this rule.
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

}  // namespace arkvane
