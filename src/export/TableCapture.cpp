#include "export/TableCapture.h"

#include "export/DBExport_CSV.h"

namespace arkvane {

std::string ColumnName(const TableColumn& column) {
    return column.name.empty() ? "unk" + std::to_string(int32_t(column.offset)) : column.name;
}

int TableCapture::Open(const char* tableName) {
    tables.emplace_back();
    tables.back().name = tableName ? tableName : "";
    return 0;
}

void TableCapture::WriteColumn(const TableColumn& column, uint32_t offset, ColumnType type, uint32_t size) {
    if (tables.empty()) return;
    TableColumn written = column;
    written.offset = offset;
    written.type = type;
    written.size = size;
    tables.back().columns.push_back(std::move(written));
}

void TableCapture::BeginRow() {
    if (!tables.empty()) tables.back().rows.emplace_back();
}

void TableCapture::WriteValue(ColumnType type, const uint8_t* field, uint32_t size, uint32_t available) {
    if (tables.empty() || tables.back().rows.empty()) return;
    std::string value;
    AppendCsvValue(value, type, field, size, available);
    tables.back().rows.back().push_back(std::move(value));
}

}  // namespace arkvane
