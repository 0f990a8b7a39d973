#include "export/ListingText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "archive/Decompress.h"
#include "export/TextEscaping.h"

namespace arkvane {

namespace {

// The length of the valid UTF-8 sequence that starts at `at`; 0 when the byte
// there starts none (a stray continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF or a sequence cut short).
size_t Utf8SequenceLength(std::string_view text, size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;   // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else return 0;
    if (text.size() - at < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[at + i]);
        if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

// The JSON library holds strings as UTF-8 and refuses anything else. A byte
// outside UTF-8 goes in as a NUL and its two hex digits (no name or path
// holds a NUL), which the library writes as \u0000 and the digits; Escaped
// turns that into \udc and the digits. The characters the console shows
// escaped, which the library writes as they are, mark the text too: Escaped
// writes them as \u escapes, so that both outputs hide the same ones.
std::string MarkInvalidBytes(std::string_view text, bool& marked) {
    std::string result;
    result.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        if (size_t length = Utf8SequenceLength(text, at)) {
            if (length == 1 ? text[at] == 0x7F : HiddenControlLength(text, at) != 0) marked = true;
            result.append(text.substr(at, length));
            at += length;
            continue;
        }
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", unsigned(static_cast<unsigned char>(text[at++])));
        result += '\0';
        result += digits;
        marked = true;
    }
    return result;
}

std::string Escaped(const std::string& json) {
    static const char kMark[] = "\\u0000";
    std::string result;
    result.reserve(json.size());
    for (size_t i = 0; i < json.size(); ++i) {
        // Outside strings the text is ASCII: a delete or a hidden sequence stands in one.
        if (size_t hidden = json[i] == 0x7F ? 1 : HiddenControlLength(json, i)) {
            const auto byte = [&](size_t k) { return unsigned(static_cast<unsigned char>(json[i + k])); };
            unsigned code = byte(0);
            if (hidden == 2) code = (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
            if (hidden == 3) code = (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04x", code);
            result += escape;
            i += hidden - 1;
            continue;
        }
        result += json[i];
        if (json[i] != '\\') continue;
        if (json.compare(i, sizeof kMark - 1, kMark) == 0) {
            result += "udc";
            i += sizeof kMark - 2;
        } else {
            // The escaped character, which may be a backslash itself.
            result += json[++i];
        }
    }
    return result;
}

}  // namespace

std::string Crc32Text(uint32_t crc) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", unsigned(crc));
    return text;
}

std::string NameOrCode(const char* name, uint32_t code) {
    return name ? std::string(name) : "unknown(" + std::to_string(code) + ")";
}

std::string JsonString(const std::string& text, bool& marked) { return MarkInvalidBytes(text, marked); }

std::string JsonLineText(const std::string& dumped, bool marked) { return (marked ? Escaped(dumped) : dumped) + "\n"; }

std::string MethodName(const FDBEntryInfo& info) { return NameOrCode(CompressionName(info.compression), info.compression); }

// Runs without a quote or ampersand are copied whole: a listing of many
// entries spends its time here.
void AppendQuoted(std::string& line, std::string_view text) {
    line += '"';
    for (;;) {
        // The nearer of the two marks; most names hold neither.
        const char* quote = static_cast<const char*>(std::memchr(text.data(), '"', text.size()));
        const char* amp = static_cast<const char*>(std::memchr(text.data(), '&', text.size()));
        const char* at = quote && amp ? std::min(quote, amp) : quote ? quote : amp;
        if (!at) break;
        const size_t before = size_t(at - text.data());
        line.append(text.data(), before).append(1, '&');
        line += *at;
        text.remove_prefix(before + 1);
    }
    line.append(text.data(), text.size()).append("\"\n");
}

}  // namespace arkvane
