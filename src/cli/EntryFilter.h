#pragma once
// The entry filter of a run: the regular expression, and for a filter typed
// without -r that uses only wildcards, the matcher that selects the same
// names without backtracking.
#include <boost/regex.hpp>
#include <optional>
#include <string>
#include <unordered_set>

#include "cli/WildcardMatcher.h"

namespace arkvane {

struct EntryFilter {
    boost::regex regex;
    std::optional<WildcardMatcher> wildcard;
    // --changed: only these names, besides matching.
    const std::unordered_set<std::string>* names = nullptr;
};

}  // namespace arkvane
