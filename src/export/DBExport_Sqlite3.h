#pragma once
// Game tables as SQL scripts for SQLite 3: a comment naming the file, then per
// table a DROP, a CREATE TABLE and one INSERT per row. Further tables opened on
// the same exporter are appended to the same script.
#include <string>

#include "export/DBExport.h"

namespace arkvane {

class DBExport_Sqlite3 : public DBExport {
public:
    explicit DBExport_Sqlite3(const std::string& path, OutputDestination* destination = nullptr);

    int Open(const char* tableName) override;
    void WriteColumn(const TableColumn& column, uint32_t offset, ColumnType type, uint32_t size) override;
    void EndColumns() override;
    void BeginRow() override;
    void WriteValue(ColumnType type, const uint8_t* field, uint32_t size, uint32_t available) override;
    void EndRow() override;

private:
    std::string tableName;
    // The identifier as written between backticks.
    std::string quotedTableName;
    bool started = false;
    // A table without columns cannot exist in SQL: its CREATE and INSERT
    // statements are left out.
    uint32_t columnCount = 0;
};

}  // namespace arkvane
