#pragma once
// --add: the files below the edits' folder that become new entries.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/FDBArchive.h"
#include "edits/EntryEdit.h"

namespace arkvane {

// A file below the edits' folder: the entry name it stands for, and its path.
struct FolderFile {
    std::string name;
    std::string path;
};

// What the walk of the edits' folder found. The game folds an entry name's
// ASCII letter case and takes / and \ alike, so two files whose names fold
// alike would be one entry: they are refused, and a file whose name only
// folds to an entry's name is that entry's edited file (on Windows it is
// the file at the entry's own path).
struct FolderFiles {
    std::vector<FolderFile> added;                // sorted by name
    std::map<uint32_t, std::string> entryFiles;   // by entry index: its edited file, named otherwise
    std::vector<EditProblem> problems;            // files that would be one entry
};

// The files below folder (walked as the file-system path walkRoot) that
// selected accepts, without extraction's own outputs and without the files
// at the paths in skipped (the archives, NEW, the database). Paths are
// folder followed by the path below it.
FolderFiles FilesToAdd(FDBArchive& archive, const std::string& walkRoot, const std::string& folder,
                       const std::function<bool(const char* name)>& selected, const std::vector<std::string>& skipped);

// A new entry named name from the file at path: an image entry from its
// header, else a plain one. info gets the new entry's header fields.
EntryEdit AddedEntry(const std::string& name, const std::string& path, FDBEntryInfo& info);

}  // namespace arkvane
