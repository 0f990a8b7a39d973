#pragma once
// Game tables straight into an open SQLite database: the statements a script
// of DBExport_Sqlite3 holds, run through prepared statements with the values
// bound, so that the database ends up as if the script had been run.
#include <string>
#include <vector>

#include "export/DBExport.h"
#include "export/SqliteDatabase.h"

namespace arkvane {

class DBExport_SqliteDb : public DBExport {
public:
    explicit DBExport_SqliteDb(SqliteDatabase& db);

    int Open(const char* tableName) override;
    void WriteColumn(const TableColumn& column, uint32_t offset, ColumnType type, uint32_t size) override;
    void EndColumns() override;
    void BeginRow() override;
    void WriteValue(ColumnType type, const uint8_t* field, uint32_t size, uint32_t available) override;
    void EndRow() override;

    // Success, or the database's reason for the first statement that failed.
    Status Result() const;

private:
    SqliteDatabase& db_;
    std::string quotedTableName_;
    std::string createTable_;
    uint32_t columnCount_ = 0;
    Statement insert_;
    int parameter_ = 0;
    // Text bound for one row that the row data does not hold as it is bound:
    // a number's text per column, kept until the row is stepped so that SQLite
    // need not copy it.
    std::vector<std::string> realTexts_;
    std::string storedText_;
};

}  // namespace arkvane
