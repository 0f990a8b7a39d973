#pragma once
// Which entries a run selects, and where each one goes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/FDBArchive.h"
#include "cli/EntryFilter.h"
#include "export/ProgressLine.h"

namespace arkvane {

// True when the filter finds a match anywhere in the name.
bool EntryMatches(const char* name, const EntryFilter& filter);
// EntryMatches with that filter, which must outlive the function.
std::function<bool(const char* name)> Selector(const EntryFilter& filter);
// True for the entry of that index and name in the archive at archivePath
// when its name matches and, with --changed, it is one of the entries chosen.
bool EntrySelected(const EntryFilter& filter, const std::string& archivePath, uint32_t index, const char* name);
// The output directory followed by the entry name as stored: the text shown
// on the console. platform::NativePath turns it into a file-system path.
std::string EntryOutputPath(const std::string& name);

// The status line of one archive, when one is wanted: the entries the filter
// selects are counted first.
class ArchiveProgress {
public:
    ArchiveProgress(FDBArchive& archive, const std::string& archivePath, const EntryFilter& filter);
    // A selected entry was handled, whatever came of it.
    void EntryDone(uint32_t entryIndex);

private:
    FDBArchive& archive_;
    std::optional<ProgressLine> line_;
};

}  // namespace arkvane
