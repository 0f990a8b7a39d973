#include "cli/EntrySelection.h"

#include <boost/filesystem/path.hpp>
#include <cstring>
#include <stdexcept>

#include "cli/ProgramOptions.h"

namespace arkvane {

namespace fs = boost::filesystem;

bool EntryMatches(const char* name, const EntryFilter& filter) {
    if (filter.wildcard) return filter.wildcard->Matches(name);
    try {
        // Kept between calls, so that a search allocates no match record.
        static boost::cmatch match;
        return boost::regex_search(name, name + std::strlen(name), match, filter.regex, boost::match_any);
    } catch (const std::runtime_error&) {
        // An expression too complex for the name (the library gives up on
        // it) selects nothing rather than ending the run.
        return false;
    }
}

bool EntrySelected(const EntryFilter& filter, const std::string& archivePath, uint32_t index, const char* name) {
    if (filter.entries && !filter.entries->Holds(archivePath, index)) return false;
    return EntryMatches(name, filter);
}

std::function<bool(const char* name)> Selector(const EntryFilter& filter) {
    const EntryFilter* kept = &filter;
    return [kept](const char* name) { return EntryMatches(name, *kept); };
}

std::string EntryOutputPath(const std::string& name) {
    // outputDir is empty or ends in a separator, so this is the path append.
    return programOptions.outputDir + name;
}

ArchiveProgress::ArchiveProgress(FDBArchive& archive, const std::string& archivePath, const EntryFilter& filter)
    : archive_(archive) {
    if (!ProgressLine::Wanted(programOptions.verbose)) return;
    // Names only: reading every entry's header first would cost a seek each.
    uint32_t entries = 0;
    for (uint32_t i = 0; i < archive.EntryCount(); ++i)
        if (EntrySelected(filter, archivePath, i, archive.EntryName(i))) ++entries;
    line_.emplace(fs::path(archivePath).filename().string(), entries);
}

void ArchiveProgress::EntryDone(uint32_t entryIndex) {
    if (!line_) return;
    // Mostly served from memory: the entry itself was just read.
    FDBEntryInfo info;
    line_->EntryDone(archive_.ReadEntryInfo(entryIndex, info) ? info.blockLength : 0);
}

}  // namespace arkvane
