#pragma once
// Walks a layout and rows through an exporter in the exporter's call order,
// so that the exporters can be checked on their own, event by event.
#include <string>
#include <vector>

#include "export/DBExport.h"
#include "fixture/FixtureWriter.h"

namespace arkvane {

namespace testing_support {

// Each row is its own bytes; a field's available bytes run to the row's end.
void DriveTable(DBExport& exporter, const char* tableName, const std::vector<TableColumn>& columns,
                const std::vector<fixture::Bytes>& rows);

TableColumn Column(const std::string& name, ColumnType type, uint32_t offset, uint32_t size);

struct TableFixture {
    std::vector<TableColumn> columns;
    std::vector<fixture::Bytes> rows;
};

// A column of every type code (and two codes without content) over four
// rows that reach the edges of each type: all-ones words, 0xFF bytes, texts
// that need quoting, a text filling its field, NaN and the infinities.
TableFixture AllTypesTable();

}  // namespace testing_support

}  // namespace arkvane
