#pragma once
// What the SQL outputs make of a table: statement texts, column types and
// values. The script exporter writes them as literals and the database
// exporter binds them, so that a database filled either way holds the same.
#include <cstdint>
#include <string>
#include <string_view>

#include "export/ValueText.h"
#include "tables/TableModel.h"

namespace arkvane {

// Names are given as they stand between backticks (EscapeSqlIdentifier).
// "DROP TABLE IF EXISTS `name`;"
void AppendDropTable(std::string& out, std::string_view quotedName);
// "CREATE TABLE `name` (\n"; the column definitions and "\n);" follow.
void AppendCreateTableStart(std::string& out, std::string_view quotedName);
constexpr char kCreateTableEnd[] = "\n);";
// " `name` TYPE": a column without a name is unk and its offset; a type code
// without content has no SQL type and the definition ends after the name.
void AppendColumnDefinition(std::string& out, const TableColumn& column, uint32_t offset, ColumnType type,
                            uint32_t size);

// One value of a row. A value that lies outside the row, a code without
// content and a float that is not a number are NULL: SQLite has no literal
// for them.
struct SqlValue {
    enum class Kind { Null, Integer, Real, Text };
    Kind kind = Kind::Null;
    int64_t integer = 0;
    float real = 0;
    // The text as the table holds it (Char fields up to their NUL, the array
    // placeholder), before any escaping.
    std::string_view text;
};

// The value of a field; field may be null when available is too small.
SqlValue ReadSqlValue(ColumnType type, const uint8_t* field, uint32_t size, uint32_t available);

// The value as a literal of the script: numbers bare ("%u", "%i", "%g"), the
// infinities as numbers too large for a double, texts quoted and escaped.
void AppendSqlLiteral(std::string& out, const SqlValue& value);
// What a quoted literal leaves in the database: the doubled apostrophes are
// read back as one, while a line feed stays written as backslash and n.
std::string StoredSqlText(std::string_view text);

}  // namespace arkvane
