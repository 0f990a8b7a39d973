#include "cli/WildcardMatcher.h"

#include <algorithm>
#include <cstring>

namespace arkvane {

namespace {

// Characters that the wildcard conversion passes on to the regular expression
// unescaped, giving them their regular-expression meaning.
const char kRegexCharacters[] = "+()[]{}|";

// Case folding of the regular-expression library in the "C" locale: ASCII only.
unsigned char Fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// Where the regular expression's "^" also matches: after a line feed, form
// feed or carriage return, though not between a carriage return and a line feed.
bool LineSeparator(char c) { return c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

std::optional<WildcardMatcher> WildcardMatcher::FromFilter(const std::string& filter) {
    WildcardMatcher matcher;
    size_t start = 0;
    if (!filter.empty() && (filter[0] == '^' || filter[0] == '/' || filter[0] == '\\')) {
        matcher.anchored_ = true;
        start = 1;
    }
    for (size_t i = start; i < filter.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(filter[i]);
        // A NUL would end the regular expression's view of the names anyway.
        if (c == '\0' || std::strchr(kRegexCharacters, c)) return std::nullopt;
        if (c == '*') matcher.steps_.push_back({StepKind::AnyRun, 0});
        else if (c == '?') matcher.steps_.push_back({StepKind::AnyOne, 0});
        else matcher.steps_.push_back({StepKind::Literal, Fold(c == '/' ? '\\' : c)});
    }
    matcher.literalOnly_ = std::all_of(matcher.steps_.begin(), matcher.steps_.end(),
                                       [](const Step& step) { return step.kind == StepKind::Literal; });
    // Wildcards alone ("*", "?*"...) match an empty run at the start of any name.
    matcher.matchesAll_ = std::none_of(matcher.steps_.begin(), matcher.steps_.end(),
                                       [](const Step& step) { return step.kind == StepKind::Literal; });
    return matcher;
}

// A set-of-states walk over the filter's steps: state s means the first s
// steps have matched the text so far. Each name byte is looked at once
// against every live state.
bool WildcardMatcher::Matches(std::string_view name) const {
    if (matchesAll_) return true;
    const size_t count = steps_.size();
    // A filter of plain characters that may match anywhere is a search for
    // its text, which mostly fails at a name's first byte.
    if (literalOnly_ && !anchored_) {
        for (size_t start = 0; start + count <= name.size(); ++start) {
            size_t s = 0;
            while (s < count && Fold(static_cast<unsigned char>(name[start + s])) == steps_[s].folded) ++s;
            if (s == count) return true;
        }
        return false;
    }
    current_.assign(count + 1, 0);
    next_.assign(count + 1, 0);
    // Steps that can match nothing are passed over at once.
    auto close = [&](std::vector<char>& states) {
        for (size_t s = 0; s < count; ++s)
            if (states[s] && steps_[s].kind != StepKind::Literal) states[s + 1] = 1;
        return states[count] != 0;
    };
    current_[0] = 1;
    if (close(current_)) return true;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = Fold(static_cast<unsigned char>(name[i]));
        std::fill(next_.begin(), next_.end(), 0);
        for (size_t s = 0; s < count; ++s) {
            if (!current_[s]) continue;
            const Step& step = steps_[s];
            if (step.kind == StepKind::AnyRun) next_[s] = 1;
            else if (step.kind == StepKind::AnyOne || step.folded == c) next_[s + 1] = 1;
        }
        // Unanchored, a match may begin at every position; anchored, at the
        // start of every line, as the regular expression's "^" does.
        const bool crlf = name[i] == '\r' && i + 1 < name.size() && name[i + 1] == '\n';
        if (!anchored_ || (LineSeparator(name[i]) && !crlf)) next_[0] = 1;
        current_.swap(next_);
        if (close(current_)) return true;
    }
    return false;
}

}  // namespace arkvane
