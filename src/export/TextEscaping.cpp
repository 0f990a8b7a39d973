#include "export/TextEscaping.h"

#include <boost/algorithm/string/replace.hpp>

namespace arkvane {

// Boost searches on behind each replaced occurrence, so inserted text is
// never searched again; an empty search finds nothing.
std::string ReplaceAll(std::string text, const std::string& search, const std::string& replacement) {
    boost::algorithm::replace_all(text, search, replacement);
    return text;
}

std::string QuoteCsvField(const std::string& text) {
    if (text.find_first_of(";\"\n\r") == std::string::npos) return text;
    std::string escaped = ReplaceAll(text, "\n", "\\n");
    escaped = ReplaceAll(std::move(escaped), "\r", "\\r");
    escaped = ReplaceAll(std::move(escaped), "\"", "\"\"");
    return "\"" + escaped + "\"";
}

std::string EscapeSqlText(const std::string& text) {
    return ReplaceAll(ReplaceAll(text, "\n", "\\n"), "'", "''");
}

std::string EscapeSqlIdentifier(const std::string& name) { return ReplaceAll(name, "`", "``"); }

std::string EscapeSqlComment(const std::string& text) { return ReplaceAll(text, "\n", "\\n"); }

}  // namespace arkvane
