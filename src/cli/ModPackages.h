#pragma once
// Mod packages: --pack writes what --diff finds as a package; --apply lays
// packages onto the archives by the three-way rule and reports, and with
// --rebuild writes the new version with their changes.
#include <functional>
#include <string>
#include <vector>

#include "cli/Rebuild.h"
#include "cli/RunState.h"
#include "compare/DiffRun.h"

namespace arkvane {

class ProgramOptions;

// --diff's report, then the package's line; the exit code: 0 written, 1 a
// failure told and nothing written, 255 nothing compared.
int RunPack(RunState& run, DiffOptions options, const std::string& packagePath);

// --pack from edited files (or the database): the version --rebuild would
// write from them, made in a temporary folder, then packed as --diff finds
// it against the archives. The rebuild's report, then the package's line.
int RunPackEdits(RunState& run, RebuildOptions options, const std::string& packagePath);

struct ApplyOptions {
    std::vector<std::string> packages;   // in the order they apply
    std::vector<std::string> archivePatterns;
    std::function<bool(const char* name)> selected;
    bool force = false;
    bool json = false;
    bool rebuild = false;   // NEW written, as rebuildOptions say
    RebuildOptions rebuildOptions;
};

ApplyOptions ApplyOptionsOf(const ProgramOptions& given);

// The report on standard output; the exit code: 0 clean (or forced and
// written), 1 a conflict or failure and nothing written, 255 nothing done.
int RunApply(RunState& run, const ApplyOptions& options);

}  // namespace arkvane
