#include <cctype>
#include <string>

#include "handlers/FDBFile.h"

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
    (void)extension;
    return std::make_unique<FDBFile>(info, std::move(data));
}
