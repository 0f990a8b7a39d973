#include "cli/EntrySelection.h"

#include <cstring>
#include <stdexcept>

#include "cli/ProgramOptions.h"

namespace arkvane {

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

}  // namespace arkvane
