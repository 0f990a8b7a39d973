// A table entry of arbitrary bytes through the catalogue lookup (and so the
// layout inference) and both exports. An input is one byte choosing the
// handler (even: a plain table, odd: the spell table with its sub-tables)
// and the entry's bytes. A plain table's CSV file has one line per row that
// fits in the entry after its line of column names (which are written as they
// stand, so a name holding a line feed adds a line).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "handlers/HandlerFactory.h"
#include "tables/TableModel.h"

namespace arkvane {

namespace {

size_t LineFeedsInColumnNames(SchemaCatalogue& catalogue, const std::string& table) {
    size_t count = 0;
    for (const TableLayout& layout : catalogue.Tables()) {
        if (layout.name != table) continue;
        for (const TableColumn& column : layout.columns)
            count += size_t(std::count(column.name.begin(), column.name.end(), '\n'));
        break;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SchemaCatalogue& catalogue = fuzz::FreshCatalogue();
    fuzz::Parts parts(data, size);
    bool spellTable = parts.Byte() % 2 == 1;
    std::vector<uint8_t> bytes = parts.Rest();

    FDBEntryInfo info;
    info.name = spellTable ? "learnmagic.db" : "items.db";
    info.unpackedSize = uint32_t(bytes.size());
    info.packedSize = info.unpackedSize;
    info.storedSize = info.unpackedSize;
    uint32_t rows = TableView(bytes.data(), bytes.size()).rowsAvailable;

    std::unique_ptr<FDBFile> handler = CreateHandler(info, fuzz::ToEntryBuffer(bytes));
    if (!handler) std::abort();
    std::string path = fuzz::OutputFolder() + "/" + info.name;
    bool csv = handler->Export(path, ExportKind::CSV);
    handler->Export(path, ExportKind::SQL);
    if (csv && !spellTable &&
        fuzz::CountLines(path + ".csv") != size_t(rows) + 1 + LineFeedsInColumnNames(catalogue, info.name))
        std::abort();
    fuzz::EmptyOutputFolder();
    return 0;
}

}  // namespace arkvane
