#pragma once
// The entry filter of a run: the regular expression, and for a filter typed
// without -r that uses only wildcards, the matcher that selects the same
// names without backtracking.
#include <boost/regex.hpp>
#include <optional>
#include <string>

#include "cli/WildcardMatcher.h"
#include "compare/VersionSide.h"

namespace arkvane {

struct EntryFilter {
    boost::regex regex;
    std::optional<WildcardMatcher> wildcard;
    // --changed: only these entries, besides matching.
    const EntrySet* entries = nullptr;
};

}  // namespace arkvane
