#include <boost/filesystem/path.hpp>
#include <cctype>
#include <string>

#include "export/FDBFileStringDB.h"
#include "handlers/FDBFile.h"
#include "handlers/FDBFileImage.h"
#include "handlers/FDBFileImageBMP.h"
#include "handlers/FDBFileImageDDS.h"
#include "handlers/FDBFileImageTGA.h"
#include "platform/Platform.h"
#include "tables/FDBFileDB.h"
#include "tables/FDBFileDB_LearnMagic.h"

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
