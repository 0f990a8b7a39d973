/*
 * Writes table events as SQL statements into one script that all tables of the exporter share.
 * Open begins the script on its first call and adds a DROP for each table; the column events build
 * the CREATE TABLE and the row events one INSERT each. The text gathers in pending and is handed
 * on at statement ends once large.
 */
#include "export/DBExport_Sqlite3.h"

#include <boost/filesystem/path.hpp>

#include "export/SqlValues.h"
#include "export/TextEscaping.h"

namespace arkvane {

DBExport_Sqlite3::DBExport_Sqlite3(const std::string& path, OutputDestination* destination)
    : DBExport(path, destination) {}

int DBExport_Sqlite3::Open(const char* name) {
    int error = 0;
    // Only the first call tries to open the file. If that fails, started stays true, and later
    // tables return -1 without another attempt.
    if (!started) {
        started = true;
        error = OpenFile();
        Emit("-- ");
        Emit(EscapeSqlComment(boost::filesystem::path(fileName).filename().string()));
        Emit("\n\n");
    } else if (!IsOpen()) {
        error = -1;
    }
    needsSeparator = false;
    columnCount = 0;
    tableName = name ? name : "";
    quotedTableName = EscapeSqlIdentifier(tableName);
    if (IsOpen()) {
        AppendDropTable(pending, quotedTableName);
        pending += '\n';
    }
    return error;
}

void DBExport_Sqlite3::WriteColumn(const TableColumn& column, uint32_t offset, ColumnType type, uint32_t size) {
    if (!IsOpen()) return;
    // The statement's start waits for the first column, so a table without columns gets only its
    // DROP.
    if (columnCount++ == 0) AppendCreateTableStart(pending, quotedTableName);
    if (needsSeparator)
        pending += ",\n";
    else
        needsSeparator = true;
    AppendColumnDefinition(pending, column, offset, type, size);
}

void DBExport_Sqlite3::EndColumns() {
    if (!IsOpen()) return;
    if (columnCount) pending += kCreateTableEnd;
    pending += columnCount ? "\n\n" : "\n";
    FlushIfLarge();
}

void DBExport_Sqlite3::BeginRow() {
    // The last column definition or the previous row's last value left this set.
    needsSeparator = false;
    if (!IsOpen() || columnCount == 0) return;
    pending += "INSERT INTO `";
    pending += quotedTableName;
    pending += "` VALUES (";
}

void DBExport_Sqlite3::WriteValue(ColumnType type, const uint8_t* field, uint32_t size, uint32_t available) {
    if (!IsOpen() || columnCount == 0) return;
    if (needsSeparator)
        pending.push_back(',');
    else
        needsSeparator = true;
    AppendSqlLiteral(pending, ReadSqlValue(type, field, size, available));
}

void DBExport_Sqlite3::EndRow() {
    if (!IsOpen() || columnCount == 0) return;
    pending += ");\n";
    FlushIfLarge();
}

}  // namespace arkvane
