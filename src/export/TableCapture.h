#pragma once
// A table exporter that keeps what it is given in memory, each value as the
// CSV exporter writes it: the tables of one entry, for comparing versions.
#include <string>
#include <vector>

#include "export/DBExport.h"

namespace arkvane {

struct CapturedTable {
    std::string name;   // empty for the entry's main table; a sub-table's name
    std::vector<TableColumn> columns;
    std::vector<std::vector<std::string>> rows;
};

// The name a column's values go under: its own, or "unk" and its offset as
// the CSV header calls an unnamed column.
std::string ColumnName(const TableColumn& column);

class TableCapture : public DBExport {
public:
    TableCapture() : DBExport(std::string()) {}

    int Open(const char* tableName) override;
    void WriteColumn(const TableColumn& column, uint32_t offset, ColumnType type, uint32_t size) override;
    void EndColumns() override {}
    void BeginRow() override;
    void WriteValue(ColumnType type, const uint8_t* field, uint32_t size, uint32_t available) override;
    void EndRow() override {}

    std::vector<CapturedTable> tables;
};

}  // namespace arkvane
