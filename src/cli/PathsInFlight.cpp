/*
 * Holds the folded path of each entry in flight and tests a new path against all of them by text
 * prefix.
 */
#include "cli/PathsInFlight.h"

#include "platform/Platform.h"

namespace arkvane {

namespace {

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

}  // namespace

void PathsInFlight::Add(const std::string& path) { folded_.push_back(platform::FoldedPath(path)); }

bool PathsInFlight::Touches(const std::string& path) const {
    if (folded_.empty()) return false;
    const std::string folded = platform::FoldedPath(path);
    // Tested both ways, as either path may be the directory above the other.
    for (const std::string& other : folded_)
        if (StartsWith(folded, other) || StartsWith(other, folded)) return true;
    return false;
}

}  // namespace arkvane
