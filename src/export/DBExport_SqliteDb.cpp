#include "export/DBExport_SqliteDb.h"

#include <sqlite3.h>

#include "export/SqlValues.h"
#include "export/TextEscaping.h"

namespace arkvane {

DBExport_SqliteDb::DBExport_SqliteDb(SqliteDatabase& db) : DBExport(db.Path()), db_(db) {}

int DBExport_SqliteDb::Open(const char* name) {
    insert_.reset();
    needsSeparator = false;
    columnCount_ = 0;
    quotedTableName_ = EscapeSqlIdentifier(name ? name : "");
    std::string drop;
    AppendDropTable(drop, quotedTableName_);
    createTable_.clear();
    AppendCreateTableStart(createTable_, quotedTableName_);
    return db_.Execute(drop) ? 0 : -1;
}

void DBExport_SqliteDb::WriteColumn(const TableColumn& column, uint32_t offset, ColumnType type, uint32_t size) {
    if (needsSeparator)
        createTable_ += ",\n";
    else
        needsSeparator = true;
    AppendColumnDefinition(createTable_, column, offset, type, size);
    ++columnCount_;
}

void DBExport_SqliteDb::EndColumns() {
    // A table without columns cannot exist in SQL: it is only dropped.
    if (columnCount_ == 0) return;
    createTable_ += kCreateTableEnd;
    if (!db_.Execute(createTable_)) return;
    std::string insert = "INSERT INTO `" + quotedTableName_ + "` VALUES (?";
    for (uint32_t i = 1; i < columnCount_; ++i) insert += ",?";
    insert += ");";
    insert_ = db_.Prepare(insert);
    realTexts_.assign(columnCount_, std::string());
}

void DBExport_SqliteDb::BeginRow() { parameter_ = 0; }

void DBExport_SqliteDb::WriteValue(ColumnType type, const uint8_t* field, uint32_t size, uint32_t available) {
    if (!insert_) return;
    sqlite3_stmt* statement = insert_.get();
    int index = ++parameter_;
    if (index > int(columnCount_)) {
        db_.Fail(sqlite3_errstr(SQLITE_RANGE));
        return;
    }
    SqlValue value = ReadSqlValue(type, field, size, available);
    int code = SQLITE_OK;
    switch (value.kind) {
        case SqlValue::Kind::Null: code = sqlite3_bind_null(statement, index); break;
        case SqlValue::Kind::Integer: code = sqlite3_bind_int64(statement, index, value.integer); break;
        case SqlValue::Kind::Real:
            // Bound as the script's text (six digits, "%g"): the column's REAL
            // affinity reads it as SQLite reads the script's literal.
            {
                std::string& text = realTexts_[index - 1];
                text.clear();
                AppendSqlRealLiteral(text, value.real);
                code = sqlite3_bind_text(statement, index, text.data(), int(text.size()), SQLITE_STATIC);
            }
            break;
        case SqlValue::Kind::Text:
            if (value.text.find('\n') == std::string_view::npos) {
                // The row data outlives the statement's step.
                code = sqlite3_bind_text(statement, index, value.text.data(), int(value.text.size()), SQLITE_STATIC);
            } else {
                storedText_ = StoredSqlText(value.text);
                code = sqlite3_bind_text(statement, index, storedText_.data(), int(storedText_.size()),
                                         SQLITE_TRANSIENT);
            }
            break;
    }
    if (code != SQLITE_OK) db_.Check(code);
}

void DBExport_SqliteDb::EndRow() {
    if (insert_) db_.Run(insert_.get());
}

Status DBExport_SqliteDb::Result() const { return db_.Failure(); }

}  // namespace arkvane
