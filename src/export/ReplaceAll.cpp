#include <boost/algorithm/string/replace.hpp>

#include "export/TextEscaping.h"

// Boost's replace_all searches on after each replaced occurrence in the
// original text, so inserted text is never searched again.
std::string ReplaceAll(std::string text, const std::string& search, const std::string& replacement) {
    boost::algorithm::replace_all(text, search, replacement);
    return text;
}
