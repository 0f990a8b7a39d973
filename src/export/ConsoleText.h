#pragma once
// Console texts go through C streams, so that everything printed to standard
// output keeps one order (listing, prompts, help) however it is buffered.
#include <cstdio>
#include <string_view>

#include "export/ProgressLine.h"

namespace arkvane {

inline void PrintOut(std::string_view text) {
    ProgressLine::BeforeStandardOutput();
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// Standard error after everything printed so far, with no status line left
// on the screen to run into.
inline void PrintError(std::string_view text) {
    ProgressLine::Erase();
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace arkvane
