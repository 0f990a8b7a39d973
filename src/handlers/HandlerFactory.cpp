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

namespace {

enum class Handler { None, Plain, TGA, DDS, BMP, PNG, StringTable, LearnMagic, Table };

Handler ChooseHandler(const FDBEntryInfo& info) {
    // Backslashes separate the name's directories on every system; a
    // component of only one or two full stops has no extension.
    boost::filesystem::path name(platform::NativePath(info.name ? info.name : ""));
    std::string extension = Lower(name.extension().string());

    if (info.type == kEntryTypeImage) {
        if (extension == ".tga") return Handler::TGA;
        if (extension == ".dds") return Handler::DDS;
        if (extension == ".bmp") return Handler::BMP;
        if (extension == ".png") return Handler::PNG;
        return Handler::None;
    }
    if (extension == ".db") {
        std::string fileName = Lower(name.filename().string());
        // These two are not in the game's table format.
        if (fileName == "zonechannel.db" || fileName == "thumbs.db") return Handler::Plain;
        if (fileName.compare(0, 6, "string") == 0) return Handler::StringTable;
        if (fileName == "learnmagic.db") return Handler::LearnMagic;
        return Handler::Table;
    }
    return Handler::Plain;
}

}  // namespace

bool IsPlainEntry(const FDBEntryInfo& info) { return ChooseHandler(info) == Handler::Plain; }

std::unique_ptr<FDBFile> CreateHandler(const FDBEntryInfo& info, EntryBuffer data) {
    switch (ChooseHandler(info)) {
        case Handler::TGA: return std::make_unique<FDBFileImageTGA>(info, std::move(data));
        case Handler::DDS: return std::make_unique<FDBFileImageDDS>(info, std::move(data));
        case Handler::BMP: return std::make_unique<FDBFileImageBMP>(info, std::move(data));
        case Handler::PNG: return std::make_unique<FDBFileImagePNG>(info, std::move(data));
        case Handler::StringTable: return std::make_unique<FDBFileStringDB>(info, std::move(data));
        case Handler::LearnMagic: return std::make_unique<FDBFileDB_LearnMagic>(info, std::move(data));
        case Handler::Table: return std::make_unique<FDBFileDB>(info, std::move(data));
        case Handler::Plain: return std::make_unique<FDBFile>(info, std::move(data));
        case Handler::None: break;
    }
    return nullptr;   // data goes with the unique pointer
}
