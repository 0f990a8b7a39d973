#pragma once
// The walk over archive patterns, archive files and entries, and the listing.
#include <string>

#include "cli/EntryFilter.h"
#include "cli/RunState.h"

namespace arkvane {

class DetailedListing;

// Each returns true when it listed or extracted something, and notes that
// and every failure (told on standard error) in the run's state.
bool ListAll(RunState& run, const EntryFilter& filter, bool withCrc);
bool ExtractAll(RunState& run, const EntryFilter& filter);
// With details, the listing is theirs (--long, --json).
bool ListPattern(RunState& run, const std::string& pattern, const EntryFilter& filter, bool withCrc,
                 DetailedListing* details = nullptr);
bool ExtractPattern(RunState& run, const std::string& pattern, const EntryFilter& filter);
bool ListArchive(RunState& run, const std::string& archivePath, const EntryFilter& filter, bool withCrc,
                 DetailedListing* details = nullptr);

}  // namespace arkvane
