#include "export/DBExport_Sqlite3.h"

#include <boost/filesystem/path.hpp>
#include <cmath>

#include "archive/ByteCursor.h"
#include "export/TextEscaping.h"

namespace arkvane {

namespace {

// Written with escapes: three question marks and an apostrophe would form a trigraph.
constexpr char kArrayPlaceholder[] = "'\?\?\?'";

const char* SqlTypeName(ColumnType type) {
    switch (type) {
        case ColumnType::Boolean: return "BOOLEAN";
        case ColumnType::Integer: return "INTEGER";
        case ColumnType::Unsigned: return "INTEGER UNSIGNED";
        case ColumnType::Real: return "REAL";
        case ColumnType::TinyInt: return "TINYINT";
        default: return nullptr;
    }
}

void AppendQuotedText(std::string& out, std::string_view text) {
    out.push_back('\'');
    if (text.find_first_of("\n'") == std::string_view::npos)
        out.append(text.data(), text.size());
    else
        out += EscapeSqlText(std::string(text));
    out.push_back('\'');
}

// SQLite has no literal for a float that is not a number, and spells the
// infinities as numbers too large for a double.
void AppendSqlReal(std::string& out, float value) {
    if (std::isnan(value))
        out += "NULL";
    else if (std::isinf(value))
        out += value > 0 ? "9e999" : "-9e999";
    else
        AppendRealText(out, value);
}

}  // namespace

DBExport_Sqlite3::DBExport_Sqlite3(const std::string& path) : DBExport(path) {}

int DBExport_Sqlite3::Open(const char* name) {
    int error = 0;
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
    Emit("DROP TABLE IF EXISTS `");
    Emit(quotedTableName);
    Emit("`;\n");
    return error;
}

void DBExport_Sqlite3::WriteColumn(const TableColumn& column, uint32_t offset, ColumnType type, uint32_t size) {
    if (!IsOpen()) return;
    if (columnCount++ == 0) {
        pending += "CREATE TABLE `";
        pending += quotedTableName;
        pending += "` (\n";
    }
    if (needsSeparator)
        pending += ",\n";
    else
        needsSeparator = true;
    pending += " `";
    if (column.name.empty()) {
        pending += "unk";
        AppendIntegerText(pending, int32_t(offset));
    } else {
        pending += EscapeSqlIdentifier(column.name);
    }
    pending += "` ";
    if (const char* typeName = SqlTypeName(type)) {
        pending += typeName;
    } else if (type == ColumnType::Char || type == ColumnType::Array) {
        pending += "CHAR(";
        AppendIntegerText(pending, int32_t(size));
        pending += ')';
    }
}

void DBExport_Sqlite3::EndColumns() {
    if (!IsOpen()) return;
    pending += columnCount ? "\n);\n\n" : "\n";
    FlushIfLarge();
}

void DBExport_Sqlite3::BeginRow() {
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
    // Missing values and codes without content would leave an empty item,
    // which SQLite cannot read.
    if (type < ColumnType::Boolean || type > ColumnType::Array || ValueBytesNeeded(type, size) > available) {
        pending += "NULL";
        return;
    }
    switch (type) {
        case ColumnType::Boolean:
        case ColumnType::Unsigned: AppendUnsignedText(pending, LoadU32LE(field)); break;
        case ColumnType::Integer: AppendIntegerText(pending, LoadI32LE(field)); break;
        case ColumnType::Real: AppendSqlReal(pending, LoadF32LE(field)); break;
        case ColumnType::TinyInt: AppendUnsignedText(pending, field[0]); break;
        case ColumnType::Char: AppendQuotedText(pending, CharFieldText(field, size)); break;
        case ColumnType::Array: pending += kArrayPlaceholder; break;
        default: break;
    }
}

void DBExport_Sqlite3::EndRow() {
    if (!IsOpen() || columnCount == 0) return;
    pending += ");\n";
    FlushIfLarge();
}

}  // namespace arkvane
