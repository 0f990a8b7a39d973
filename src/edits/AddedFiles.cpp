/*
 * Sorts the files below the edits' folder into new entries, edited files of existing entries and
 * conflicts, and builds the edit for a new entry. FilesToAdd first indexes the archive's names in
 * folded form, then groups the walked files by the same folding, and only then decides about each
 * group, since a conflict shows only once the walk is over. AddedEntry works on one name and path
 * at a time and turns a file into entry content and header fields.
 */
#include "edits/AddedFiles.h"

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <map>
#include <memory>
#include <unordered_map>

#include "archive/EntryName.h"
#include "edits/FileEdits.h"
#include "export/TextEscaping.h"
#include "handlers/FDBFileImage.h"
#include "handlers/HandlerFactory.h"
#include "platform/Platform.h"

namespace arkvane {

namespace fs = boost::filesystem;

namespace {

bool EndsWith(const std::string& text, const char* end) {
    const size_t length = std::char_traits<char>::length(end);
    // The size is compared first, as the subtraction would wrap for a text shorter than the
    // ending.
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

// An entry name as the game compares it.
std::string GameFolded(const std::string& name) {
    std::string folded = AsciiLowered(name);
    std::replace(folded.begin(), folded.end(), '/', '\\');
    return folded;
}

EditProblem OneEntry(const std::string& path, const std::string& other) {
    return {path, 0, "", "names the same entry as " + other + ": the game folds letter case and takes / and \\ alike"};
}

// True for two spellings of one file, as on a file system that ignores letter case. A failed
// lookup counts as not the same and does not throw.
bool SameFile(const std::string& first, const std::string& second) {
    boost::system::error_code error;
    return fs::equivalent(first, second, error);
}

}  // namespace

FolderFiles FilesToAdd(FDBArchive& archive, const std::string& walkRoot, const std::string& folder,
                       const std::function<bool(const char* name)>& selected, const std::vector<std::string>& skipped) {
    std::unordered_map<std::string, uint32_t> entries;
    // Counts down so that where several entries fold alike, the one with the lowest index is
    // written last and stays.
    for (uint32_t i = archive.EntryCount(); i-- > 0;) entries[GameFolded(archive.EntryName(i))] = i;
    // By folded name: the files that would be that one entry.
    std::map<std::string, std::vector<FolderFile>> found;
    boost::system::error_code error;
    for (fs::recursive_directory_iterator walk(walkRoot, error), end; !error && walk != end; walk.increment(error)) {
        // The status is that of the link itself, so a symbolic link is passed over even when it
        // points to a regular file.
        if (!fs::is_regular_file(walk->symlink_status())) continue;
        if (std::any_of(skipped.begin(), skipped.end(),
                        [&](const std::string& path) { return SameFile(walk->path().string(), path); }))
            continue;
        const fs::path below = walk->path().lexically_relative(walkRoot);
        // A backslash in a file name here is the game's separator too.
        std::string name = below.generic_string();
        std::replace(name.begin(), name.end(), '/', '\\');
        const std::string folded = GameFolded(name);
        // A temporary of another run is no file of the user's either.
        const bool temporary =
            folded.compare(0, 9, ".arkvane-") == 0 || folded.find("\\.arkvane-") != std::string::npos;
        // A .png counts as output only when the rest of its name is an entry: with an entry
        // ui\icon.tga, ui\icon.tga.png is left out, while ui\logo.png is kept unless there is an
        // entry ui\logo.
        const bool extractionOutput = EndsWith(folded, ".csv") || EndsWith(folded, ".sql") ||
                                      (EndsWith(folded, ".png") && entries.count(folded.substr(0, folded.size() - 4)));
        if (temporary || extractionOutput || !IsSafeEntryName(name) || !selected(name.c_str())) continue;
        found[folded].push_back({name, folder + below.string()});
    }
    FolderFiles files;
    for (auto& [folded, named] : found) {
        auto entry = entries.find(folded);
        const std::string entryName = entry == entries.end() ? std::string() : archive.EntryName(entry->second);
        // The entry's own file first, as the one the others are told against.
        std::sort(named.begin(), named.end(), [&](const FolderFile& a, const FolderFile& b) {
            if ((a.name == entryName) != (b.name == entryName)) return a.name == entryName;
            return a.name != b.name ? a.name < b.name : a.path < b.path;
        });
        // Each further file is told against the first, so three files of one name give two
        // problems.
        for (size_t i = 1; i < named.size(); ++i) files.problems.push_back(OneEntry(named[i].path, named[0].path));
        if (entry == entries.end()) {
            // Files that clash over a new name are all left out; none is picked over the others.
            if (named.size() == 1) files.added.push_back(std::move(named[0]));
            continue;
        }
        // A file named exactly as the entry needs no record here: entryFiles holds only those
        // named otherwise.
        if (named.size() > 1 || named[0].name == entryName) continue;
        // Where a file of the entry's own stands, the one named otherwise is a second.
        const std::string own = folder + platform::NativePath(entryName);
        FDBEntryInfo info;
        // Only a table can have its edits in a .csv beside its own path, so the kind decides
        // whether that file is a rival below.
        const bool table = archive.ReadEntryInfo(entry->second, info) && std::string(EntryKind(info)) == "table";
        if (EditedFileExists(own)) {
            // Where names fold, as on Windows, it is the entry's own.
            if (!SameFile(own, named[0].path)) files.problems.push_back(OneEntry(named[0].path, own));
        } else if (table && EditedFileExists(own + ".csv")) {
            files.problems.push_back(OneEntry(named[0].path, own + ".csv"));
        } else {
            // Nothing stands at the entry's own path, so this file is its edit: data\item.txt
            // serves the entry data\Item.txt.
            files.entryFiles[entry->second] = named[0].path;
        }
    }
    // The groups came in folded order, which differs from the order of the names as written: B
    // sorts before a here, but after it when folded.
    std::sort(files.added.begin(), files.added.end(),
              [](const FolderFile& a, const FolderFile& b) { return a.name < b.name; });
    return files;
}

EntryEdit AddedEntry(const std::string& name, const std::string& path, FDBEntryInfo& info) {
    EntryEdit edit;
    std::vector<uint8_t> file;
    Status read = ReadWholeFile(path, file);
    if (!read) return Refusal(path, read.Reason());
    info = FDBEntryInfo();
    // Points into the caller's string, so name has to live, unchanged, for as long as info is
    // used.
    info.name = name.c_str();
    const std::string extension = AsciiLowered(fs::path(path).extension().string());
    if (extension == ".tga" || extension == ".dds" || extension == ".bmp") {
        info.type = kEntryTypeImage;
        info.mipCount = 1;
        // The handler is created from the type set above, with an empty buffer because no entry
        // exists yet. The cast below relies on that type giving an FDBFileImage.
        std::unique_ptr<FDBFile> handler = CreateHandler(info, EntryBuffer());
        // ReadBack gets info to work on as well as the content, so both may have been touched when
        // it fails; the refusal returned then carries neither.
        Status back = static_cast<FDBFileImage&>(*handler).ReadBack(file.data(), file.size(), info, edit.content);
        if (!back) return Refusal(path, back.Reason());
    } else {
        // A plain file becomes the content byte for byte, and info keeps its defaults apart from
        // the name.
        edit.content = std::move(file);
    }
    edit.state = EntryEdit::State::Edited;
    return edit;
}

}  // namespace arkvane
