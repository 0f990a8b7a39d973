#include "tables/RowKey.h"

namespace arkvane {

bool IsKeyColumn(const std::vector<TableColumn>& columns) {
    if (columns.empty()) return false;
    const TableColumn& column = columns.front();
    return column.offset == 0 && (column.type == ColumnType::Integer || column.type == ColumnType::Unsigned);
}

}  // namespace arkvane
