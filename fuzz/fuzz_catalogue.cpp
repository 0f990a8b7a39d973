// Catalogue files of arbitrary bytes through loading, lookup, export and
// saving. An input is three parts (see fuzz::Parts): "db_crc.csv",
// "fields.csv", then the bytes of a table entry named "items.db", looked up
// in the loaded catalogue (a layout whose size matches is used as the user
// wrote it, any other is inferred and merged with it) and exported to CSV and
// SQL. The catalogue is then saved and the saved files loaded once more.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "handlers/HandlerFactory.h"

namespace arkvane {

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

    // The exports look layouts up in the process-wide catalogue. Its first
    // lookup in a process loads the files of its folder: these same files.
    SchemaCatalogue& catalogue = fuzz::FreshCatalogue();
    catalogue.SetDirectory(folder);
    catalogue.Tables() = loaded.Tables();
    FDBEntryInfo info;
    info.name = "items.db";
    info.unpackedSize = uint32_t(table.size());
    info.packedSize = info.unpackedSize;
    info.storedSize = info.unpackedSize;
    std::unique_ptr<FDBFile> handler = CreateHandler(info, fuzz::ToEntryBuffer(table));
    if (!handler) std::abort();
    handler->Export(folder + "/items.db", ExportKind::CSV);
    handler->Export(folder + "/items.db", ExportKind::SQL);

    loaded.Tables() = catalogue.Tables();
    if (!loaded.SaveCatalogue()) std::abort();
    SchemaCatalogue reloaded;
    reloaded.SetDirectory(folder);
    reloaded.LoadCatalogue();
    fuzz::EmptyOutputFolder();
    return 0;
}

}  // namespace arkvane
