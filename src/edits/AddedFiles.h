#pragma once
// --add: the files below the edits' folder that become new entries.
#include <functional>
#include <string>
#include <vector>

#include "archive/FDBArchive.h"
#include "edits/EntryEdit.h"

namespace arkvane {

// The entry names, sorted, of the files below folder that selected accepts
// and that are no entry of archive yet, without extraction's own outputs
// and without the files at the paths in skipped (the archives, NEW, the
// database).
std::vector<std::string> FilesToAdd(FDBArchive& archive, const std::string& folder,
                                    const std::function<bool(const char* name)>& selected,
                                    const std::vector<std::string>& skipped);

// A new entry named name from the file at path: an image entry from its
// header, else a plain one. info gets the new entry's header fields.
EntryEdit AddedEntry(const std::string& name, const std::string& path, FDBEntryInfo& info);

}  // namespace arkvane
