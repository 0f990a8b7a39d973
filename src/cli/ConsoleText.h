#pragma once
// Console texts go through C streams, so that everything printed to standard
// output keeps one order (listing, prompts, help) however it is buffered.
#include <cstdio>
#include <string_view>

#include "cli/ProgressLine.h"

namespace arkvane {

inline void PrintOut(std::string_view text) {
    ProgressLine::BeforeStandardOutput();
    std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace arkvane
