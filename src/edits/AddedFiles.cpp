#include "edits/AddedFiles.h"

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <memory>
#include <unordered_set>

#include "archive/EntryName.h"
#include "edits/FileEdits.h"
#include "export/TextEscaping.h"
#include "handlers/FDBFileImage.h"
#include "handlers/HandlerFactory.h"

namespace arkvane {

namespace fs = boost::filesystem;

namespace {

bool EndsWith(const std::string& text, const char* end) {
    const size_t length = std::char_traits<char>::length(end);
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

}  // namespace

std::vector<std::string> FilesToAdd(FDBArchive& archive, const std::string& folder,
                                    const std::function<bool(const char* name)>& selected,
                                    const std::vector<std::string>& skipped) {
    std::unordered_set<std::string> entries;
    for (uint32_t i = 0; i < archive.EntryCount(); ++i) entries.insert(AsciiLowered(archive.EntryName(i)));
    std::vector<std::string> names;
    boost::system::error_code error;
    for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
        if (!fs::is_regular_file(walk->symlink_status())) continue;
        boost::system::error_code same;
        if (std::any_of(skipped.begin(), skipped.end(),
                        [&](const std::string& path) { return fs::equivalent(walk->path(), path, same); }))
            continue;
        std::string name = walk->path().lexically_relative(folder).generic_string();
        std::replace(name.begin(), name.end(), '/', '\\');
        const std::string lower = AsciiLowered(name);
        // A temporary of another run is no file of the user's either.
        const bool temporary = lower.compare(0, 9, ".arkvane-") == 0 || lower.find("\\.arkvane-") != std::string::npos;
        const bool extractionOutput = EndsWith(lower, ".csv") || EndsWith(lower, ".sql") ||
                                      (EndsWith(lower, ".png") && entries.count(lower.substr(0, lower.size() - 4)));
        if (temporary || extractionOutput || entries.count(lower) || !IsSafeEntryName(name) || !selected(name.c_str()))
            continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

EntryEdit AddedEntry(const std::string& name, const std::string& path, FDBEntryInfo& info) {
    EntryEdit edit;
    std::vector<uint8_t> file;
    Status read = ReadWholeFile(path, file);
    if (!read) return Refusal(path, read.Reason());
    info = FDBEntryInfo();
    info.name = name.c_str();
    const std::string extension = AsciiLowered(fs::path(path).extension().string());
    if (extension == ".tga" || extension == ".dds" || extension == ".bmp") {
        info.type = kEntryTypeImage;
        info.mipCount = 1;
        std::unique_ptr<FDBFile> handler = CreateHandler(info, EntryBuffer());
        Status back = static_cast<FDBFileImage&>(*handler).ReadBack(file.data(), file.size(), info, edit.content);
        if (!back) return Refusal(path, back.Reason());
    } else {
        edit.content = std::move(file);
    }
    edit.state = EntryEdit::State::Edited;
    return edit;
}

}  // namespace arkvane
