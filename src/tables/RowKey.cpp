#include "tables/RowKey.h"

namespace arkvane {

bool IsKeyType(const TableColumn& column) {
    return column.type == ColumnType::Integer || column.type == ColumnType::Unsigned;
}

bool IsKeyColumn(const std::vector<TableColumn>& columns) {
    return !columns.empty() && columns.front().offset == 0 && IsKeyType(columns.front());
}

}  // namespace arkvane
