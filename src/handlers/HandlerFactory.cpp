#include <cctype>
#include <string>

#include "export/FDBFileStringDB.h"
#include "handlers/FDBFile.h"
#include "tables/FDBFileDB.h"
#include "tables/FDBFileDB_LearnMagic.h"

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The last component of an entry name; entry names separate directories with
// backslashes, and a slash counts too.
std::string FileNameOf(const std::string& name) {
    size_t slash = name.find_last_of("\\/");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// From the last full stop on; none for "." and "..".
std::string ExtensionOf(const std::string& fileName) {
    if (fileName == "." || fileName == "..") return std::string();
    size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? std::string() : fileName.substr(dot);
}

}  // namespace

std::unique_ptr<FDBFile> CreateHandler(const FDBEntryInfo& info, EntryBuffer data) {
    std::string fileName = Lower(FileNameOf(info.name ? info.name : ""));
    std::string extension = ExtensionOf(fileName);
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
