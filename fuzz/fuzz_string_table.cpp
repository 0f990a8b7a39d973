// A string table of arbitrary bytes through both of its outputs, the
// key/value text and the SQL script.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "handlers/HandlerFactory.h"

namespace arkvane {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    FDBEntryInfo info;
    info.name = "string_eneu.db";
    info.unpackedSize = uint32_t(bytes.size());
    info.packedSize = info.unpackedSize;
    info.storedSize = info.unpackedSize;

    std::unique_ptr<FDBFile> handler = CreateHandler(info, fuzz::ToEntryBuffer(bytes));
    if (!handler) std::abort();
    std::string path = fuzz::OutputFolder() + "/" + info.name;
    handler->Export(path, ExportKind::Text);
    handler->Export(path, ExportKind::SQL);
    fuzz::EmptyOutputFolder();
    return 0;
}

}  // namespace arkvane
