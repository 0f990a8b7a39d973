#pragma once
// The texts a run prints for help and for command-line errors, rendered by
// Boost.Program_options' formatter from a table built here, independently of
// the program's own.
#include <string>

namespace arkvane {

namespace testing_support {

// "Usage: ..." line, blank line, option table, empty line.
std::string ExpectedUsage();
// The banner line followed by the usage text.
std::string ExpectedHelp();

}  // namespace testing_support

}  // namespace arkvane
