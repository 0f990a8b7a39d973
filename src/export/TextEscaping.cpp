#include "export/TextEscaping.h"

std::string ReplaceAll(std::string text, const std::string& search, const std::string& replacement) {
    if (search.empty()) return text;
    size_t found = text.find(search);
    if (found == std::string::npos) return text;
    std::string result;
    result.reserve(text.size() + replacement.size());
    size_t from = 0;
    for (; found != std::string::npos; found = text.find(search, from)) {
        result.append(text, from, found - from);
        result += replacement;
        from = found + search.size();
    }
    result.append(text, from, std::string::npos);
    return result;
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
