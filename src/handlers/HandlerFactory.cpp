#include "handlers/HandlerFactory.h"

#include <boost/filesystem/path.hpp>
#include <cctype>
#include <string>

#include "handlers/FDBFileDB.h"
#include "handlers/FDBFileDB_LearnMagic.h"
#include "handlers/FDBFileImage.h"
#include "handlers/FDBFileImageBMP.h"
#include "handlers/FDBFileImageDDS.h"
#include "handlers/FDBFileImageTGA.h"
#include "handlers/FDBFileStringDB.h"
#include "platform/Platform.h"

namespace arkvane {

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::unique_ptr<FDBFile> CreateHandler(const FDBEntryInfo& info, EntryBuffer data) {
    // Backslashes separate the name's directories on every system; a
    // component of only one or two full stops has no extension.
    boost::filesystem::path name(platform::NativePath(info.name ? info.name : ""));
    std::string fileName = Lower(name.filename().string());
    std::string extension = Lower(name.extension().string());

    if (info.type == kEntryTypeImage) {
        if (extension == ".tga") return std::make_unique<FDBFileImageTGA>(info, std::move(data));
        if (extension == ".dds") return std::make_unique<FDBFileImageDDS>(info, std::move(data));
        if (extension == ".bmp") return std::make_unique<FDBFileImageBMP>(info, std::move(data));
        if (extension == ".png") return std::make_unique<FDBFileImagePNG>(info, std::move(data));
        return nullptr;   // data goes with the unique pointer
    }
    if (extension == ".db") {
        // These two are not in the game's table format.
        if (fileName == "zonechannel.db" || fileName == "thumbs.db")
            return std::make_unique<FDBFile>(info, std::move(data));
        if (fileName.compare(0, 6, "string") == 0) return std::make_unique<FDBFileStringDB>(info, std::move(data));
        if (fileName == "learnmagic.db") return std::make_unique<FDBFileDB_LearnMagic>(info, std::move(data));
        return std::make_unique<FDBFileDB>(info, std::move(data));
    }
    return std::make_unique<FDBFile>(info, std::move(data));
}

std::vector<std::string> EntryOutputPaths(FDBArchive& archive, uint32_t entryIndex, const std::string& outputPath,
                                          KindSet kinds) {
    FDBEntryInfo info;
    if (!archive.ReadEntryInfo(entryIndex, info)) return {};
    // The handler and its files follow from the header and the name alone.
    std::unique_ptr<FDBFile> handler = CreateHandler(info, EntryBuffer());
    if (!handler) return {};
    return handler->OutputPaths(outputPath, EffectiveKinds(*handler, kinds));
}

bool ExtractEntry(FDBArchive& archive, uint32_t entryIndex, const std::string& outputPath, KindSet kinds) {
    EntryBuffer data;
    uint32_t length = 0;
    FDBEntryInfo info;
    if (archive.ReadEntryData(entryIndex, data, length, &info) != 0) return false;
    std::unique_ptr<FDBFile> handler = CreateHandler(info, std::move(data));
    // An output path formed from a stored name may still hold backslashes.
    return handler && ExportKinds(*handler, platform::NativePath(outputPath), kinds);
}

}  // namespace arkvane
