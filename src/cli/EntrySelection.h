#pragma once
// Which entries a run selects, and where each one goes.
#include <boost/regex.hpp>
#include <string>

namespace arkvane {

// True when the filter finds a match anywhere in the name.
bool EntryMatches(const char* name, const boost::regex& filter);
// The output directory followed by the entry name as stored: the text shown
// on the console. platform::NativePath turns it into a file-system path.
std::string EntryOutputPath(const std::string& name);

}  // namespace arkvane
