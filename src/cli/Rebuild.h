#pragma once
// --rebuild: a version of the game written back, every archive with its
// selected entries taken from the files extraction wrote (or the database
// of -d) where they were edited, every other entry copied as it is stored.
#include <functional>
#include <string>
#include <vector>

#include "cli/RunState.h"

namespace arkvane {

class PackagedEdits;
class ProgramOptions;

// What a rebuild is asked, read from the command line once.
struct RebuildOptions {
    std::string newPath;                       // NEW: a file, or a folder for several archives
    std::vector<std::string> archivePatterns;
    std::string editsFolder;                   // -o as given: empty, or ending in a separator
    std::string database;                      // -d: the edits' database, or empty
    std::function<bool(const char* name)> selected;
    bool add = false;                          // --add: new files become entries
    bool json = false;
    bool verbose = false;
    // --apply: the packages' edits, in place of any file's.
    const PackagedEdits* packaged = nullptr;
    // Whether an archive not written is told: not when NEW is a temporary
    // folder the user never named.
    bool tellUnwritten = true;

    // The edits' folder as a file-system path, "." for the working folder.
    std::string EditsFolder() const;
    // The file-system path of the file extraction writes for an entry.
    std::string EditedPath(const std::string& name) const;
};

RebuildOptions RebuildOptionsOf(const ProgramOptions& given);

// The archives the patterns name, in order; a pattern that names none is told.
std::vector<std::string> ArchivesOf(RunState& run, const std::vector<std::string>& patterns);

// The report on standard output, every refusal on standard error; the exit
// code: 0 when NEW was written, 1 when a failure was told and nothing was
// written, 255 when nothing was done.
int RunRebuild(RunState& run, const RebuildOptions& options);

}  // namespace arkvane
