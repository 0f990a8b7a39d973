#pragma once
// Names and entries as the listing words them: quoted for people, as JSON
// strings for scripts. Every report that prints entries uses these.
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/FDBArchive.h"

namespace arkvane {

// Appends the text in double quotes, with an ampersand before each double
// quote and ampersand inside, and the line end: a name as -l shows it.
void AppendQuoted(std::string& line, std::string_view text);

// For JSON Lines: a string as the listing puts it into a JSON object (marked
// notes a byte outside UTF-8), and the object's dumped text made final: a
// byte that is not part of valid UTF-8 is written as \udcXX, the lone
// surrogate that stands for the byte XX (Python reads it back with the
// "surrogateescape" error handler), and the characters the console shows
// escaped (delete, C1 controls, bidirectional marks, overrides and isolates,
// line and paragraph separators) as \u escapes.
std::string JsonString(const std::string& text, bool& marked);
std::string JsonLineText(const std::string& dumped, bool marked);
// A CRC-32 as the listing writes it: eight lower-case hexadecimal digits.
std::string Crc32Text(uint32_t crc);
// The listing's word for the entry's compression method.
std::string MethodName(const FDBEntryInfo& info);
// A code's name, or for a code the listing has no word for, "unknown(<code>)".
std::string NameOrCode(const char* name, uint32_t code);

}  // namespace arkvane
