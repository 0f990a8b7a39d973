#pragma once
// A table exporter that keeps what it is given, for comparing versions: the
// tables of one entry, each value readable as the CSV exporter writes it.
// Values are not copied: a table keeps where each row lies in the entry's
// bytes, which must outlive it; only values that lie elsewhere are copied.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "export/DBExport.h"

namespace arkvane {

class CapturedTable {
public:
    std::string name;   // empty for the entry's main table; a sub-table's name
    // The columns as written; their names, types and comments may be changed
    // afterwards without changing how the values read.
    std::vector<TableColumn> columns;

    size_t RowCount() const { return rowBase_.size(); }
    // The value as the CSV exporter writes it.
    std::string Value(size_t row, size_t column) const;
    // Whether a value of this table and one of another read the same.
    bool SameValue(size_t row, size_t column, const CapturedTable& other, size_t otherRow, size_t otherColumn) const;

private:
    friend class TableCapture;
    struct Written {
        ColumnType type;
        uint32_t offset;
        uint32_t size;
        uint32_t available = 0;   // as the first row gave it
    };
    struct Field {
        const uint8_t* bytes;
        uint32_t available;
    };
    Field At(size_t row, size_t column) const;
    void Add(ColumnType type, const uint8_t* field, uint32_t size, uint32_t available);

    std::vector<Written> written_;
    // Where each row's values lie: the value of a column is at the row's base
    // plus the column's offset, with the column's available bytes.
    std::vector<uintptr_t> rowBase_;
    size_t filled_ = 0;   // values given for the last row
    // Values given otherwise, by row * columns + column: their bytes, or
    // nothing for a value missing from its row.
    std::unordered_map<size_t, std::optional<std::string>> loose_;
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
    void EndRow() override;

    std::vector<CapturedTable> tables;
};

}  // namespace arkvane
