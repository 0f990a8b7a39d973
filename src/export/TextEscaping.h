#pragma once
// Text operations shared by the command line, the catalogue and every text output.
#include <string>
#include <string_view>

namespace arkvane {

// Replaces every occurrence of search (never empty) left to right; inserted
// text is not searched again.
std::string ReplaceAll(std::string text, const std::string& search, const std::string& replacement);

// Appends text with its control bytes (0x00-0x1F, 0x7F) in a visible form:
// \t, \n and \r, the others as \x and two hex digits; so are the bytes of
// the UTF-8 C1 controls and bidirectional overrides and isolates. A name
// from an archive shown this way cannot forge lines, drive the terminal or
// reorder what it shows; text without them is appended as it is.
void AppendPrintable(std::string& out, std::string_view text);
std::string Printable(std::string_view text);

// A CSV field as written: quoted when it holds ; " LF or CR, with line breaks
// written as \n and \r and quotes doubled.
std::string QuoteCsvField(const std::string& text);

// Text for the inside of an SQL string literal: line feeds as \n, apostrophes doubled.
std::string EscapeSqlText(const std::string& text);

// An SQL identifier for the inside of backticks: a backtick is doubled, so no
// name can end the quoting.
std::string EscapeSqlIdentifier(const std::string& name);

// Text for an SQL line comment: a line feed would end the comment and turn
// the rest into statements, so it is written as \n.
std::string EscapeSqlComment(const std::string& text);

}  // namespace arkvane
