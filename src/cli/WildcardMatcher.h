#pragma once
// A DOS-like filter made of plain characters, "*" (any run) and "?" (one
// character or none), searched anywhere in an entry name, case-insensitively;
// a leading "^", "/" or "\\" anchors it at the start. It selects exactly what
// the regular expression ConvertWildcardFilter makes of it, in time linear in
// the name: a backtracking search spends seconds on a long name.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arkvane {

class WildcardMatcher {
public:
    // None when the filter holds characters that the conversion leaves to the
    // regular expression (groups, classes, repeats, alternatives).
    static std::optional<WildcardMatcher> FromFilter(const std::string& filter);

    bool Matches(std::string_view name) const;

private:
    enum class StepKind : char { Literal, AnyRun, AnyOne };
    struct Step {
        StepKind kind;
        unsigned char folded;   // the literal, lower-cased
    };

    std::vector<Step> steps_;
    bool anchored_ = false;
    bool literalOnly_ = false;
    bool matchesAll_ = false;
    // Scratch state sets of the search, kept to avoid allocating per name.
    mutable std::vector<char> current_, next_;
};

}  // namespace arkvane
