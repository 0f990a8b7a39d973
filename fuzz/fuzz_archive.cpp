// An archive of arbitrary bytes: every entry's name, header, checksum, content
// and extraction in every output kind, with a pool of workers for the pieces
// of large entries, must stay inside the file and the buffers, and a checksum
// or content that is reported must be repeatable.
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "archive/FDBArchive.h"
#include "archive/WorkerPool.h"
#include "handlers/HandlerFactory.h"

namespace arkvane {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One input's layouts cannot change how the next runs.
    SchemaCatalogue catalogue;
    std::string path = fuzz::ScratchFolder() + "/input.fdb";
    if (!fuzz::WriteBytes(path, data, size)) std::abort();

    FDBArchive archive(path);
    WorkerPool pool(2);
    archive.UsePool(&pool);
    for (uint32_t i = 0; i < archive.EntryCount(); ++i) {
        const char* name = archive.EntryName(i);
        if (!name) std::abort();
        (void)std::strlen(name);

        FDBEntryInfo info;
        bool readable = archive.ReadEntryInfo(i, info);
        uint32_t crc = 0;
        if (archive.EntryCRC(i, crc)) {
            uint32_t again = 0;
            if (!readable || !archive.EntryCRC(i, again) || again != crc) std::abort();
        }

        EntryBuffer content;
        uint32_t length = 0;
        if (archive.ReadEntryData(i, content, length, &info) == 0) {
            if (!readable || length != info.unpackedSize) std::abort();
            // Touch every byte, so that a buffer shorter than the length shows.
            uint32_t sum = 0;
            for (uint32_t k = 0; k < length; ++k) sum += content[k];
            (void)sum;
        }

        // The entry's own name decides the handler; the output stays in the
        // scratch folder. Even entries ask for every kind, odd ones for none
        // a handler supports, which leaves each handler's default.
        KindSet kinds = i % 2 == 0 ? ExportKind::Raw | ExportKind::CSV | ExportKind::SQL | ExportKind::Lua
                                   : KindSet(ExportKind::Lua);
        ExtractEntry(archive, i, fuzz::OutputFolder() + "/entry", kinds, {nullptr, nullptr, &catalogue, &pool});
        fuzz::EmptyOutputFolder();
    }
    return 0;
}

}  // namespace arkvane
