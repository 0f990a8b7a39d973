#pragma once
// The walk over archive patterns, archive files and entries, and the listing.
#include <boost/regex.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/ProgressLine.h"

class FDBArchive;

// Each returns true when it listed or extracted something; the Alls only when
// every pattern did.
bool ListAll(bool withCrc);
bool ExtractAll();
bool ListPattern(const std::string& pattern, const boost::regex& filter, bool withCrc);
bool ExtractPattern(const std::string& pattern, const boost::regex& filter);
bool ListArchive(const std::string& archivePath, const boost::regex& filter, bool withCrc);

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
    std::optional<arkvane::ProgressLine> line_;
};
