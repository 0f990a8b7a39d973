#include "export/TextEscaping.h"

std::string QuoteCsvField(const std::string& text) {
    bool quote = text.find_first_of(";\"\n\r") != std::string::npos;
    std::string field = ReplaceAll(text, "\n", "\\n");
    field = ReplaceAll(field, "\r", "\\r");
    field = ReplaceAll(field, "\"", "\"\"");
    return quote ? "\"" + field + "\"" : field;
}

std::string EscapeSqlText(const std::string& text) {
    return ReplaceAll(ReplaceAll(text, "\n", "\\n"), "'", "''");
}

std::string EscapeSqlIdentifier(const std::string& name) { return ReplaceAll(name, "`", "``"); }
