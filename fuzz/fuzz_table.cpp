// A table entry of arbitrary bytes through the catalogue lookup (and so the
// layout inference) and both exports. An input is one byte choosing the
// handler (even: a plain table, odd: the spell table with its sub-tables)
// and the entry's bytes. A plain table's CSV file has one line per row that
// fits in the entry after its line of column names (a name holding a line
// feed is quoted with the feed escaped, so it adds no line).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "handlers/HandlerFactory.h"
#include "tables/SchemaCatalogue.h"
#include "tables/TableModel.h"

namespace arkvane {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SchemaCatalogue catalogue;
    fuzz::Parts parts(data, size);
    bool spellTable = parts.Byte() % 2 == 1;
    std::vector<uint8_t> bytes = parts.Rest();

    FDBEntryInfo info;
    info.name = spellTable ? "learnmagic.db" : "items.db";
    info.unpackedSize = uint32_t(bytes.size());
    info.packedSize = info.unpackedSize;
    info.storedSize = info.unpackedSize;
    uint32_t rows = TableView(bytes.data(), bytes.size()).rowsAvailable;

    std::unique_ptr<FDBFile> handler = CreateHandler(info, fuzz::ToEntryBuffer(bytes), &catalogue);
    if (!handler) std::abort();
    std::string path = fuzz::OutputFolder() + "/" + info.name;
    bool csv = handler->Export(path, ExportKind::CSV);
    handler->Export(path, ExportKind::SQL);
    if (csv && !spellTable && fuzz::CountLines(path + ".csv") != size_t(rows) + 1) std::abort();
    fuzz::EmptyOutputFolder();
    return 0;
}

}  // namespace arkvane
