#pragma once
// What a patch changed: the entries of two versions of the game's archives
// matched by stored name, and --changed's selection of what a patch brought.
#include "compare/DiffRun.h"
#include "compare/VersionSide.h"

namespace arkvane {

// --diff: the report on standard output. False, with "nothing compared" told,
// when a side could not be opened or neither holds a selected entry; entries
// that cannot be read are told and counted in run.
bool RunDiff(DiffRun& run, const DiffOptions& options);

// --changed: the selected entries of the new version added or changed since
// the old version (its last entry of the name), each copy of a name on its
// own; those that cannot be read, so that their failure is told where they
// are used; and those whose old entry cannot be read, which is told and
// counted in run. False, told, when no old archive could be opened.
bool ChangedEntries(DiffRun& run, const DiffOptions& options, EntrySet& entries);

}  // namespace arkvane
