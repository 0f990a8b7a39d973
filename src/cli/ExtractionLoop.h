#pragma once
// Extraction of one archive's selected entries, with the overwrite prompt.
#include <boost/regex.hpp>
#include <string>

#include "handlers/FDBFile.h"

namespace arkvane {

class ProgramOptions;

// The kinds requested by -p, -s, -a and -c; the empty set asks every handler
// for its default kind.
KindSet RequestedKinds(const ProgramOptions& options);

// False for a name that could lead outside the output directory (absolute,
// with a drive, or with a ".." component), that names no file (empty, or
// ending in a separator or "."), or that holds a component the file system
// reserves (platform::IsReservedName).
bool IsSafeEntryName(const std::string& name);

// True when at least one selected entry was extracted.
bool ExtractArchive(const std::string& archivePath, const boost::regex& filter);

}  // namespace arkvane
