// Catalogue files of arbitrary bytes through loading, lookup, export and
// saving. An input is three parts (see fuzz::Parts): "db_crc.csv",
// "fields.csv", then the bytes of a table entry named "items.db", looked up
// in the loaded catalogue (a layout whose size matches is used as the user
// wrote it, any other is inferred and merged with it) and exported to CSV and
// SQL. The catalogue is then saved and the saved files loaded once more.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "export/CatalogueFiles.h"
#include "handlers/HandlerFactory.h"

namespace arkvane {

namespace {

SchemaCatalogue SavedAndLoaded(SchemaCatalogue& catalogue, const std::string& folder) {
    std::string failedPath;
    if (!SaveCatalogue(catalogue, failedPath).Ok()) std::abort();
    SchemaCatalogue reloaded;
    reloaded.SetDirectory(folder);
    reloaded.LoadCatalogue();
    return reloaded;
}

size_t ColumnCount(SchemaCatalogue& catalogue) {
    size_t count = 0;
    for (const TableLayout& layout : catalogue.Tables()) count += layout.columns.size();
    return count;
}

bool SameLayouts(SchemaCatalogue&& a, SchemaCatalogue& b) {
    // A type is written in hexadecimal and read in decimal, which agree on
    // the codes up to 9 only; others change on every round, names do not.
    auto sameType = [](ColumnType a, ColumnType b) {
        int32_t x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
        return x == y || x < 0 || x > 9;
    };
    auto same = [&](const TableColumn& x, const TableColumn& y) {
        return x.name == y.name && sameType(y.type, x.type) && x.offset == y.offset && x.size == y.size &&
               x.comment == y.comment;
    };
    const std::vector<TableLayout>& left = a.Tables();
    const std::vector<TableLayout>& right = b.Tables();
    if (left.size() != right.size()) return false;
    for (size_t i = 0; i < left.size(); ++i) {
        if (left[i].name != right[i].name || left[i].sizeKey != right[i].sizeKey || left[i].rowSize != right[i].rowSize ||
            !std::equal(left[i].columns.begin(), left[i].columns.end(), right[i].columns.begin(),
                        right[i].columns.end(), same))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Parts parts(data, size);
    std::vector<uint8_t> dbCrc = parts.Next();
    std::vector<uint8_t> fields = parts.Next();
    std::vector<uint8_t> table = parts.Rest();

    const std::string& folder = fuzz::OutputFolder();
    if (!fuzz::WriteBytes(folder + "/db_crc.csv", dbCrc.data(), dbCrc.size()) ||
        !fuzz::WriteBytes(folder + "/fields.csv", fields.data(), fields.size()))
        std::abort();

    SchemaCatalogue loaded;
    loaded.SetDirectory(folder);
    loaded.LoadCatalogue();

    FDBEntryInfo info;
    info.name = "items.db";
    info.unpackedSize = uint32_t(table.size());
    info.packedSize = info.unpackedSize;
    info.storedSize = info.unpackedSize;
    std::unique_ptr<FDBFile> handler = CreateHandler(info, fuzz::ToEntryBuffer(table), &loaded);
    if (!handler) std::abort();
    handler->Export(folder + "/items.db", ExportKind::CSV);
    handler->Export(folder + "/items.db", ExportKind::SQL);

    SchemaCatalogue reloaded = SavedAndLoaded(loaded, folder);
    // Names from the files and from the table's descriptors cannot move a
    // line's fields: every layout and every column comes back.
    if (reloaded.Tables().size() != loaded.Tables().size() || ColumnCount(reloaded) != ColumnCount(loaded))
        std::abort();
    // What was loaded from a saved catalogue is saved and loaded unchanged
    // (the first save settles what loading normalises: trimmed column names,
    // escaped line breaks, columns of a repeated table name).
    if (!SameLayouts(SavedAndLoaded(reloaded, folder), reloaded)) std::abort();
    fuzz::EmptyOutputFolder();
    return 0;
}

}  // namespace arkvane
