/*
 * Writes a table as a header line and one line per row, gathered in the base class's pending text
 * and handed to the file at line ends once that has grown large. The calls must come as Open, the
 * columns, EndColumns, then BeginRow, values and EndRow for each row. Header and rows share
 * needsSeparator, so both Open and BeginRow clear it; otherwise a line would start with a
 * semicolon.
 */
#include "export/DBExport_CSV.h"

#include <boost/filesystem/path.hpp>
#include <cstring>

#include "archive/ByteCursor.h"
#include "export/TextEscaping.h"

namespace arkvane {

namespace {
constexpr char kSeparator = ';';
constexpr char kArrayPlaceholder[] = "?array?";
}  // namespace

DBExport_CSV::DBExport_CSV(const std::string& path, OutputDestination* destination)
    : DBExport(path, destination), baseFileName(path) {}

std::string DBExport_CSV::TableFileName(const std::string& baseFileName, const std::string& tableName) {
    // Only the last dot splits the name: d/x.db.csv has the stem x.db and the extension .csv, so
    // spmagic gives x.db_spmagic.csv.
    boost::filesystem::path base(baseFileName);
    std::string leaf = base.stem().string() + "_" + tableName + base.extension().string();
    return base.has_parent_path() ? (base.parent_path() / leaf).string() : leaf;
}

int DBExport_CSV::Open(const char* tableName) {
    CloseFile();
    // Derived from baseFileName, not the last fileName, so that table names do not pile up: after
    // a, table b goes to x_b.csv, not x_a_b.csv. A null or empty name leaves fileName as it is.
    if (tableName && *tableName) fileName = TableFileName(baseFileName, tableName);
    needsSeparator = false;
    return OpenFile();
}

// Adds to pending directly, without Emit's check, so callers test IsOpen first.
void DBExport_CSV::Separator() {
    if (needsSeparator)
        pending.push_back(kSeparator);
    else
        needsSeparator = true;
}

void DBExport_CSV::WriteColumn(const TableColumn& column, uint32_t offset, ColumnType, uint32_t) {
    if (!IsOpen()) return;
    Separator();
    if (IsUnnamed(column)) {
        pending += "unk";
        AppendIntegerText(pending, int32_t(offset));
    } else {
        // A name from the archive could otherwise add items or lines.
        pending += QuoteCsvField(column.name);
    }
}

void DBExport_CSV::EndColumns() {
    if (!IsOpen()) return;
    pending.push_back('\n');
    FlushIfLarge();
}

void DBExport_CSV::BeginRow() { needsSeparator = false; }

void DBExport_CSV::WriteValue(ColumnType type, const uint8_t* field, uint32_t size, uint32_t available) {
    if (!IsOpen()) return;
    // Comes before the value is looked at, so a missing one keeps its place: 1, missing, 3 gives
    // 1;;3.
    Separator();
    AppendCsvValue(pending, type, field, size, available);
}

void AppendCsvValue(std::string& out, ColumnType type, const uint8_t* field, uint32_t size, uint32_t available) {
    // A field that runs past its row stays an empty item.
    if (ValueBytesNeeded(type, size) > available) return;
    switch (type) {
        case ColumnType::Boolean:
        case ColumnType::Unsigned: AppendUnsignedText(out, LoadU32LE(field)); break;
        case ColumnType::Integer: AppendIntegerText(out, LoadI32LE(field)); break;
        case ColumnType::Real: AppendRealText(out, LoadF32LE(field)); break;
        case ColumnType::TinyInt: AppendUnsignedText(out, field[0]); break;
        case ColumnType::Char: {
            std::string_view text = CharFieldText(field, size);
            // A text without separator, quote or line break goes in as it is, sparing the
            // temporary string.
            if (text.find_first_of(";\"\n\r") == std::string_view::npos)
                out.append(text.data(), text.size());
            else
                out += QuoteCsvField(std::string(text));
            break;
        }
        case ColumnType::Array: out += kArrayPlaceholder; break;
        default: break;
    }
}

void DBExport_CSV::EndRow() {
    if (!IsOpen()) return;
    pending.push_back('\n');
    FlushIfLarge();
}

}  // namespace arkvane
