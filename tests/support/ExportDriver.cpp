#include "support/ExportDriver.h"

namespace testing_support {

void DriveTable(DBExport& exporter, const char* tableName, const std::vector<TableColumn>& columns,
                const std::vector<fixture::Bytes>& rows) {
    exporter.Open(tableName);
    for (const TableColumn& column : columns) exporter.WriteColumn(column, column.offset, column.type, column.size);
    exporter.EndColumns();
    for (const fixture::Bytes& row : rows) {
        exporter.BeginRow();
        for (const TableColumn& column : columns) {
            bool inside = column.offset < row.size();
            exporter.WriteValue(column.type, inside ? row.data() + column.offset : nullptr, column.size,
                                inside ? uint32_t(row.size() - column.offset) : 0);
        }
        exporter.EndRow();
    }
}

TableColumn Column(const std::string& name, int32_t type, uint32_t offset, uint32_t size) {
    TableColumn column;
    column.name = name;
    column.type = type;
    column.offset = offset;
    column.size = size;
    return column;
}

}  // namespace testing_support
