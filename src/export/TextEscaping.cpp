/*
 * Escapes text for printed messages, CSV fields and SQL. Line breaks go through one routine, which
 * the CSV and SQL text functions run before doubling their quote character; a second routine turns
 * such escapes back. Text for printing takes its own path, which also shows control characters,
 * some of them several UTF-8 bytes long, in hexadecimal. The Append functions add to out and leave
 * what it already holds.
 */
#include "export/TextEscaping.h"

#include <boost/algorithm/string/replace.hpp>
#include <cstdint>
#include <cstring>

namespace arkvane {

// Boost searches on behind each replaced occurrence, so inserted text is
// never searched again; an empty search finds nothing.
std::string ReplaceAll(std::string text, const std::string& search, const std::string& replacement) {
    boost::algorithm::replace_all(text, search, replacement);
    return text;
}

namespace {
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// Whether any of the eight bytes is a control character: below 0x20 (the
// first term) or 0x7F (a zero byte after the exclusive or).
bool HasControl(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    uint64_t del = word ^ (kOnes * 0x7F);
    // 0x1F minus 0x20 gives 0xFF while its own high bit is clear, so it is marked; 0xC3 has its
    // high bit set and is not. A borrow can mark the next higher byte wrongly, but only above a
    // true match, so the yes or no stays right.
    return (((word - kOnes * 0x20) & ~word) | ((del - kOnes) & ~del)) & kHighs;
}

constexpr uint64_t kHighBits = 0x8080808080808080ull;

}  // namespace

// In UTF-8, U+0080 to U+009F take two bytes; U+200E, U+200F, U+2028 to U+202E and U+2066 to U+2069
// take three. Bytes past the end count as 0, so a sequence cut short gives 0.
size_t HiddenControlLength(std::string_view text, size_t i) {
    auto at = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    if (at(i) == 0xC2 && at(i + 1) >= 0x80 && at(i + 1) <= 0x9F) return 2;
    if (at(i) != 0xE2) return 0;
    const unsigned last = at(i + 2);
    if (at(i + 1) == 0x80 && (last == 0x8E || last == 0x8F || (last >= 0xA8 && last <= 0xAE))) return 3;
    if (at(i + 1) == 0x81 && last >= 0xA6 && last <= 0xA9) return 3;
    return 0;
}

void AppendPrintable(std::string& out, std::string_view text) {
    static const char kHexDigits[] = "0123456789abcdef";
    auto appendHex = [&](char c) { out.append({'\\', 'x', kHexDigits[(c >> 4) & 0xF], kHexDigits[c & 0xF]}); };
    // Names are mostly plain ASCII: whole words of it are passed over at once.
    size_t clean = 0;
    auto plain = [&](size_t at) {
        uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        // A byte from 0x80 up may begin a hidden control, so its word is left to the loop over
        // single bytes.
        return !HasControl(word) && (word & kHighBits) == 0;
    };
    // If this stops at a word that is not plain, at least eight bytes remain, so the overlapping
    // check below cannot skip it. Of 13 plain bytes, the word at 0 passes here and the one at 5
    // covers the rest.
    for (; clean + 8 <= text.size() && plain(clean); clean += 8) {
    }
    // The last bytes as one more word, overlapping the ones passed.
    if (clean + 8 > text.size() && text.size() >= 8 && plain(text.size() - 8)) clean = text.size();
    size_t start = 0;
    for (size_t i = clean; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 0x20 && c < 0x7F) continue;   // printable ASCII, whatever char's sign
        size_t hidden = IsControl(c) ? 0 : HiddenControlLength(text, i);
        if (!IsControl(c) && hidden == 0) continue;
        out.append(text.data() + start, i - start);
        if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (hidden == 0) appendHex(c);
        for (size_t k = 0; k < hidden; ++k) appendHex(text[i + k]);
        // Moves to the sequence's last byte, which the loop's own step then passes: after E2 80 AE
        // at 4, reading goes on at 7.
        if (hidden > 1) i += hidden - 1;
        start = i + 1;
    }
    out.append(text.data() + start, text.size() - start);
}

std::string AsciiLowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

std::string Printable(std::string_view text) {
    std::string out;
    AppendPrintable(out, text);
    return out;
}

void AppendEscapedLineBreaks(std::string& out, std::string_view text, LineBreaks breaks) {
    // With LineFeeds, a carriage return is copied unchanged.
    const char* found = breaks == LineBreaks::Both ? "\n\r" : "\n";
    size_t start = 0;
    for (size_t i = text.find_first_of(found); i != std::string_view::npos; i = text.find_first_of(found, i + 1)) {
        out.append(text.data() + start, i - start);
        out += text[i] == '\n' ? "\\n" : "\\r";
        start = i + 1;
    }
    out.append(text.data() + start, text.size() - start);
}

std::string EscapedLineBreaks(std::string_view text, LineBreaks breaks) {
    std::string out;
    AppendEscapedLineBreaks(out, text, breaks);
    return out;
}

void AppendUnescapedLineBreaks(std::string& out, std::string_view text, LineBreaks breaks) {
    size_t start = 0;
    // Going on at i + 2 takes a backslash together with its follower, so in two backslashes and an
    // n the second one starts no escape. A single backslash at the end is copied.
    for (size_t i = text.find('\\'); i != std::string_view::npos && i + 1 < text.size(); i = text.find('\\', i + 2)) {
        const char next = text[i + 1];
        if (next != 'n' && (next != 'r' || breaks != LineBreaks::Both)) continue;
        out.append(text.data() + start, i - start);
        out.push_back(next == 'n' ? '\n' : '\r');
        start = i + 2;
    }
    out.append(text.data() + start, text.size() - start);
}

std::string QuoteCsvField(const std::string& text) {
    if (text.find_first_of(";\"\n\r") == std::string::npos) return text;
    // Line breaks become visible escapes, so a field never spans lines; a"b becomes "a""b".
    return "\"" + ReplaceAll(EscapedLineBreaks(text, LineBreaks::Both), "\"", "\"\"") + "\"";
}

// Gives only the inside of a literal: it's becomes it''s, without outer quotes.
std::string EscapeSqlText(const std::string& text) {
    return ReplaceAll(EscapedLineBreaks(text, LineBreaks::LineFeeds), "'", "''");
}

std::string EscapeSqlIdentifier(const std::string& name) { return ReplaceAll(name, "`", "``"); }

// A raw line feed would end a -- comment and leave the rest to be read as SQL.
std::string EscapeSqlComment(const std::string& text) { return EscapedLineBreaks(text, LineBreaks::LineFeeds); }

}  // namespace arkvane
