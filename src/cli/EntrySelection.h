#pragma once
// Which entries a run selects, and where each one goes.
#include <boost/regex.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/FDBArchive.h"
#include "cli/ProgressLine.h"

namespace arkvane {

// True when the filter finds a match anywhere in the name.
bool EntryMatches(const char* name, const boost::regex& filter);
// The output directory followed by the entry name as stored: the text shown
// on the console. platform::NativePath turns it into a file-system path.
std::string EntryOutputPath(const std::string& name);

// The status line of one archive, when one is wanted: the entries the filter
// selects and their stored bytes are counted first.
class ArchiveProgress {
public:
    ArchiveProgress(FDBArchive& archive, const std::string& archivePath, const boost::regex& filter);
    // A selected entry was handled, whatever came of it.
    void EntryDone(uint32_t entryIndex);

private:
    std::vector<uint32_t> blockLengths_;   // by entry index
    std::optional<ProgressLine> line_;
};

}  // namespace arkvane
