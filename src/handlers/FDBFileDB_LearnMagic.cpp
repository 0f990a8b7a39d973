/*
 * Exports a table and then unpacks the arrays embedded in its rows into one sub-table for each
 * name in kSpellLists. ExportTable looks the columns up once, writes the main table and hands the
 * same columns and exporter to WriteSubTable. OutputPaths announces the extra CSV files by walking
 * kSpellLists in the same order, so a change to the lists or their order reaches both.
 */
#include "handlers/FDBFileDB_LearnMagic.h"

#include <algorithm>

#include "archive/ByteCursor.h"
#include "export/DBExport_CSV.h"
#include "tables/SchemaCatalogue.h"
#include "tables/SpellLists.h"

namespace arkvane {

namespace {

constexpr uint32_t kEntrySize = kSpellEntrySize;
constexpr uint32_t kNumberSize = 4;

// Describes a column that exists only in a sub-table. WriteSubTable passes the same offset, type
// and size beside it, so the two have to be changed together.
TableColumn UnsignedColumn(const char* name) {
    TableColumn column;
    column.name = name;
    column.type = ColumnType::Unsigned;
    column.offset = 4;
    column.size = kNumberSize;
    return column;
}

}  // namespace

std::vector<std::string> FDBFileDB_LearnMagic::OutputPaths(const std::string& path, KindSet kinds) const {
    std::vector<std::string> paths = FDBFileDB::OutputPaths(path, kinds);
    if (kinds.Has(ExportKind::CSV)) {
        // Written with the main table's CSV file, before any other kind.
        const std::string csv = OutputPath(path, ExportKind::CSV);
        // The base class's list must hold exactly this path, because the position found is stepped
        // past without a further test.
        auto at = std::find(paths.begin(), paths.end(), csv) + 1;
        // insert may move the vector's storage, so the position is taken anew from its result;
        // stepping past it keeps the files in list order.
        for (const char* list : kSpellLists) at = paths.insert(at, DBExport_CSV::TableFileName(csv, list)) + 1;
    }
    return paths;
}

bool FDBFileDB_LearnMagic::ExportTable(DBExport& exporter, const char* tableName) {
    const std::vector<TableColumn>* columns = nullptr;
    if (!LookUpColumns(columns) || !WriteTable(exporter, tableName, *columns)) return false;
    // A list without its columns does not fail the export: WriteSubTable returns true on that path
    // too.
    for (const char* list : kSpellLists) WriteSubTable(exporter, *columns, list);
    return true;
}

bool FDBFileDB_LearnMagic::WriteSubTable(DBExport& exporter, const std::vector<TableColumn>& columns,
                                         const std::string& list) {
    const TableColumn* info = FindColumn(columns, list + kSpellInfoSuffix);
    const TableColumn* count = FindColumn(columns, list + kSpellCountSuffix);
    if (!info || !count) return true;
    // The first column is repeated in each entry's row, which ties the entry to its main row.
    // There is one, since FindColumn has just found two others in the same vector.
    const TableColumn& key = columns.front();

    exporter.Open(list.c_str());
    exporter.WriteColumn(key, key.offset, key.type, key.size);
    for (const char* name : kSpellEntryColumns)
        exporter.WriteColumn(UnsignedColumn(name), 4, ColumnType::Unsigned, kNumberSize);
    exporter.EndColumns();

    const uint32_t rowSize = table.rowSize;
    const uint32_t keyAvailable = key.offset < rowSize ? rowSize - key.offset : 0;
    // Entries are read only as far as they lie completely inside the row; a
    // count that does not fit in the row gives no entries.
    const uint64_t entriesInRow = info->offset < rowSize ? (rowSize - info->offset) / kEntrySize : 0;
    // The sum is made in 64 bits, so an offset near the 32-bit limit cannot wrap round and seem to
    // fit.
    const bool countInRow = uint64_t(count->offset) + kNumberSize <= rowSize;
    for (uint32_t i = 0; i < table.rowsAvailable; ++i) {
        const uint8_t* row = table.Row(i);
        uint64_t n = countInRow ? LoadU32LE(row + count->offset) : 0;
        // With room for 3 entries, a stored count of 10 gives 3 rows.
        if (n > entriesInRow) n = entriesInRow;
        for (uint32_t k = 0; k < n; ++k) {
            uint8_t id[kNumberSize];
            // Entries are numbered from 1 within their main row. WriteValue takes raw bytes, so
            // the number is stored as the table stores its own.
            StoreU32LE(id, k + 1);
            const uint8_t* entry = row + info->offset + uint64_t(kEntrySize) * k;
            exporter.BeginRow();
            exporter.WriteValue(key.type, keyAvailable ? row + key.offset : nullptr, key.size, keyAvailable);
            exporter.WriteValue(ColumnType::Unsigned, id, kNumberSize, kNumberSize);
            // Values pair with headings by position: kSpellEntryColumns has to name the entry's
            // number first and then these kSpellEntryNumbers values.
            for (uint32_t j = 0; j < kSpellEntryNumbers; ++j)
                exporter.WriteValue(ColumnType::Unsigned, entry + kNumberSize * j, kNumberSize, kNumberSize);
            exporter.EndRow();
        }
    }
    return true;
}

}  // namespace arkvane
