/*
 * Builds the SQL text for tables and decodes raw row fields into SqlValue. ReadSqlValue checks
 * that a field fits in its row and picks the kind; AppendSqlLiteral then formats by that kind
 * alone. The Append functions add to the caller's string and leave what it holds. A text value is
 * only a view, so the bytes behind it must outlive its use.
 */
#include "export/SqlValues.h"

#include <cmath>

#include "archive/ByteCursor.h"
#include "export/DBExport.h"
#include "export/TextEscaping.h"

namespace arkvane {

namespace {

// Written with escapes: three question marks and an apostrophe would form a trigraph.
constexpr char kArrayPlaceholder[] = "\?\?\?";

// Null for Char and Array, whose type needs a size and is written by AppendColumnDefinition, and
// for codes without an SQL type.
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

}  // namespace

void AppendDropTable(std::string& out, std::string_view quotedName) {
    out += "DROP TABLE IF EXISTS `";
    out += quotedName;
    out += "`;";
}

void AppendCreateTableStart(std::string& out, std::string_view quotedName) {
    out += "CREATE TABLE `";
    out += quotedName;
    out += "` (\n";
}

// An unnamed Integer column at offset 12 becomes " `unk12` INTEGER", a Char of size 32 ends in
// "CHAR(32)". Separators between columns are left to the caller.
void AppendColumnDefinition(std::string& out, const TableColumn& column, uint32_t offset, ColumnType type,
                            uint32_t size) {
    out += " `";
    if (IsUnnamed(column)) {
        out += "unk";
        AppendIntegerText(out, int32_t(offset));
    } else {
        out += EscapeSqlIdentifier(column.name);
    }
    out += "` ";
    if (const char* typeName = SqlTypeName(type)) {
        out += typeName;
    } else if (type == ColumnType::Char || type == ColumnType::Array) {
        out += "CHAR(";
        AppendIntegerText(out, int32_t(size));
        out += ')';
    }
}

SqlValue ReadSqlValue(ColumnType type, const uint8_t* field, uint32_t size, uint32_t available) {
    SqlValue value;
    // Comes before any read, so a null field is not touched when the row is too short. The range
    // test relies on Boolean and Array being the first and last usable codes.
    if (type < ColumnType::Boolean || type > ColumnType::Array || ValueBytesNeeded(type, size) > available)
        return value;
    switch (type) {
        case ColumnType::Boolean:
        case ColumnType::Unsigned:
            value.kind = SqlValue::Kind::Integer;
            // Four bytes FF give 4294967295 here but -1 for Integer; the 64-bit member holds both.
            // A Boolean is not reduced to 0 or 1.
            value.integer = LoadU32LE(field);
            break;
        case ColumnType::Integer:
            value.kind = SqlValue::Kind::Integer;
            value.integer = LoadI32LE(field);
            break;
        case ColumnType::TinyInt:
            value.kind = SqlValue::Kind::Integer;
            value.integer = field[0];
            break;
        case ColumnType::Real:
            value.real = LoadF32LE(field);
            // A NaN stays in real while the kind remains Null, so readers must go by kind.
            if (!std::isnan(value.real)) value.kind = SqlValue::Kind::Real;
            break;
        case ColumnType::Char:
            value.kind = SqlValue::Kind::Text;
            value.text = CharFieldText(field, size);
            break;
        case ColumnType::Array:
            value.kind = SqlValue::Kind::Text;
            value.text = kArrayPlaceholder;
            break;
        default:
            break;
    }
    return value;
}

void AppendSqlLiteral(std::string& out, const SqlValue& value) {
    switch (value.kind) {
        case SqlValue::Kind::Null: out += "NULL"; break;
        case SqlValue::Kind::Integer:
            // Split by sign because the helpers take 32 bits: 4294967295 passed as int32_t would
            // come out as -1.
            if (value.integer < 0)
                AppendIntegerText(out, int32_t(value.integer));
            else
                AppendUnsignedText(out, uint32_t(value.integer));
            break;
        case SqlValue::Kind::Real: AppendSqlRealLiteral(out, value.real); break;
        case SqlValue::Kind::Text:
            out.push_back('\'');
            // Text without a line feed or apostrophe needs no escaping and skips the temporary
            // string.
            if (value.text.find_first_of("\n'") == std::string_view::npos)
                out += value.text;
            else
                out += EscapeSqlText(std::string(value.text));
            out.push_back('\'');
            break;
    }
}

// Apostrophes stay single, as this text is not placed between quotes.
std::string StoredSqlText(std::string_view text) { return EscapedLineBreaks(text, LineBreaks::LineFeeds); }

}  // namespace arkvane
