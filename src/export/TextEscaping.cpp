#include "export/TextEscaping.h"

#include <boost/algorithm/string/replace.hpp>

namespace arkvane {

// Boost searches on behind each replaced occurrence, so inserted text is
// never searched again; an empty search finds nothing.
std::string ReplaceAll(std::string text, const std::string& search, const std::string& replacement) {
    boost::algorithm::replace_all(text, search, replacement);
    return text;
}

namespace {
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }
}  // namespace

void AppendPrintable(std::string& out, std::string_view text) {
    static const char kHexDigits[] = "0123456789abcdef";
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!IsControl(c)) continue;
        out.append(text.data() + start, i - start);
        start = i + 1;
        if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out.append({'\\', 'x', kHexDigits[(c >> 4) & 0xF], kHexDigits[c & 0xF]});
    }
    out.append(text.data() + start, text.size() - start);
}

std::string Printable(std::string_view text) {
    std::string out;
    AppendPrintable(out, text);
    return out;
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
