/*
 * Scans the columns in order; the pointer returned lasts only while the caller's vector stays
 * unchanged.
 */
#include "tables/SpellLists.h"

namespace arkvane {

const TableColumn* FindColumn(const std::vector<TableColumn>& columns, const std::string& name) {
    for (const TableColumn& column : columns)
        if (column.name == name) return &column;
    return nullptr;
}

}  // namespace arkvane
