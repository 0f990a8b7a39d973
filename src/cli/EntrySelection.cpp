#include "cli/EntrySelection.h"

#include <boost/filesystem/path.hpp>
#include <cstring>
#include <stdexcept>

#include "cli/ProgramOptions.h"

namespace arkvane {

namespace fs = boost::filesystem;

bool EntryMatches(const char* name, const boost::regex& filter) {
    try {
        // Kept between calls, so that a search allocates no match record.
        static boost::cmatch match;
        return boost::regex_search(name, name + std::strlen(name), match, filter, boost::match_any);
    } catch (const std::runtime_error&) {
        // An expression too complex for the name (the library gives up on
        // it) selects nothing rather than ending the run.
        return false;
    }
}

std::string EntryOutputPath(const std::string& name) {
    // outputDir is empty or ends in a separator, so this is the path append.
    return programOptions.outputDir + name;
}

ArchiveProgress::ArchiveProgress(FDBArchive& archive, const std::string& archivePath, const boost::regex& filter) {
    if (!ProgressLine::Wanted(programOptions.verbose)) return;
    blockLengths_.resize(archive.EntryCount());
    uint32_t entries = 0;
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < archive.EntryCount(); ++i) {
        FDBEntryInfo info;
        if (!EntryMatches(archive.EntryName(i), filter)) continue;
        ++entries;
        if (archive.ReadEntryInfo(i, info)) blockLengths_[i] = info.blockLength;
        bytes += blockLengths_[i];
    }
    line_.emplace(fs::path(archivePath).filename().string(), entries, bytes);
}

void ArchiveProgress::EntryDone(uint32_t entryIndex) {
    if (line_) line_->EntryDone(blockLengths_[entryIndex]);
}

}  // namespace arkvane
