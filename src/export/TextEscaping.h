#pragma once
// Text operations shared by the command line, the catalogue and every text output.
#include <cstddef>
#include <string>
#include <string_view>

namespace arkvane {

// Replaces every occurrence of search (never empty) left to right; inserted
// text is not searched again.
std::string ReplaceAll(std::string text, const std::string& search, const std::string& replacement);

// The length of the UTF-8 sequence at text[at] that a terminal would obey
// rather than show: a C1 control (U+0080-U+009F), a bidirectional mark
// (U+200E, U+200F), override or isolate (U+202A-U+202E, U+2066-U+2069), or
// the line or paragraph separator (U+2028, U+2029); 0 for anything else. A
// lone byte, a letter of the game's 8-bit code page, starts none.
size_t HiddenControlLength(std::string_view text, size_t at);

// Appends text with its control bytes (0x00-0x1F, 0x7F) in a visible form:
// \t, \n and \r, the others as \x and two hex digits; so are the bytes of
// every sequence HiddenControlLength finds. A name from an archive shown
// this way cannot forge lines, drive the terminal or reorder what it shows;
// text without them is appended as it is.
void AppendPrintable(std::string& out, std::string_view text);
// The letters A to Z made lower case, every other byte as it is: as SQLite
// compares names, and as the C locale folds case.
std::string AsciiLowered(std::string text);
std::string Printable(std::string_view text);

// Line breaks as the text outputs write them, so that a text stays on its
// line: a line feed as \n everywhere, and in a CSV field a carriage return as
// \r too. Backslashes are written as they are; a text that holds a backslash
// and n reads back as itself only while it is not edited.
enum class LineBreaks { LineFeeds, Both };
void AppendEscapedLineBreaks(std::string& out, std::string_view text, LineBreaks breaks);
std::string EscapedLineBreaks(std::string_view text, LineBreaks breaks);
// The reverse, for a text that was edited: each \n (and with Both each \r)
// a line break, whether the text was quoted or not. A backslash after a
// backslash is itself and starts nothing, so that C:\\new holds no line feed.
void AppendUnescapedLineBreaks(std::string& out, std::string_view text, LineBreaks breaks);

// A CSV field as written: quoted when it holds ; " LF or CR, with line breaks
// escaped (LineBreaks::Both) and quotes doubled.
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
