#include "cli/DetailedListing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string_view>

#include "archive/Decompress.h"
#include "cli/ConsoleText.h"
#include "export/TextEscaping.h"
#include "handlers/FDBFileImage.h"
#include "handlers/HandlerFactory.h"

namespace arkvane {

namespace {

std::string Hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", unsigned(value));
    return text;
}

// A name for a code the listing has no word for.
std::string OrCode(const char* name, uint32_t code) {
    return name ? std::string(name) : "unknown(" + std::to_string(code) + ")";
}

std::string Method(const FDBEntryInfo& info) { return OrCode(CompressionName(info.compression), info.compression); }

std::string PixelFormat(const FDBEntryInfo& info) { return OrCode(PixelFormatName(info.pixelFormat), info.pixelFormat); }

bool IsImage(const FDBEntryInfo& info) { return info.type == kEntryTypeImage; }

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

void AppendPadded(std::string& line, const std::string& cell, size_t width, bool right) {
    if (right) line.append(width - cell.size(), ' ');
    line += cell;
    if (!right) line.append(width - cell.size(), ' ');
}

}  // namespace

std::string JsonString(const std::string& text, bool& marked) { return MarkInvalidBytes(text, marked); }

std::string JsonLineText(const std::string& dumped, bool marked) { return (marked ? Escaped(dumped) : dumped) + "\n"; }

std::string MethodName(const FDBEntryInfo& info) { return Method(info); }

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

std::string JsonLine(const std::string& archivePath, const FDBEntryInfo& info, uint64_t storedOffset,
                     const uint32_t* crc) {
    bool marked = false;
    nlohmann::ordered_json entry;
    entry["archive"] = MarkInvalidBytes(archivePath, marked);
    entry["name"] = MarkInvalidBytes(info.name ? info.name : "", marked);
    entry["size"] = info.unpackedSize;
    entry["stored_size"] = info.storedSize;
    entry["method"] = Method(info);
    entry["kind"] = EntryKind(info);
    entry["offset"] = storedOffset;
    if (IsImage(info)) {
        entry["format"] = PixelFormat(info);
        entry["width"] = info.width;
        entry["height"] = info.height;
        entry["mips"] = info.mipCount;
    }
    if (crc) entry["crc32"] = Hex8(*crc);
    std::string line = entry.dump();
    return (marked ? Escaped(line) : line) + "\n";
}

void DetailedListing::Add(const std::string& archivePath, const std::string& shownPath, const FDBEntryInfo& info,
                          uint64_t storedOffset, uint32_t crc) {
    if (form_ == Form::Json) {
        PrintOut(JsonLine(archivePath, info, storedOffset, withCrc_ ? &crc : nullptr));
        return;
    }
    storedTotal_ += info.storedSize;
    sizeTotal_ += info.unpackedSize;
    if (archives_.empty() || archives_.back() != archivePath) {
        archives_.push_back(archivePath);
        archiveStarts_.push_back(rows_.size());
    }
    const bool image = IsImage(info);
    std::vector<std::string> row = {
        std::to_string(info.storedSize),
        std::to_string(info.unpackedSize),
        Method(info),
        EntryKind(info),
        image ? PixelFormat(info) : "-",
        image ? std::to_string(info.width) + "x" + std::to_string(info.height) : "-",
        image ? std::to_string(info.mipCount) : "-",
    };
    if (withCrc_) row.push_back(Hex8(crc));
    std::string shown, quoted;
    AppendPrintable(shown, shownPath);
    AppendQuoted(quoted, shown);
    quoted.pop_back();   // the line end
    row.push_back(std::move(quoted));
    rows_.push_back(std::move(row));
}

void DetailedListing::Finish() {
    if (form_ != Form::Table || rows_.empty()) return;
    std::vector<std::string> header = {"stored", "size", "method", "kind", "format", "dims", "mips"};
    if (withCrc_) header.push_back("crc32");
    header.push_back("name");
    // Numbers to the right, words to the left; the name needs no width.
    auto rightAligned = [](size_t column) { return column <= 1 || column == 5 || column == 6; };
    const std::string stored = std::to_string(storedTotal_);
    const std::string size = std::to_string(sizeTotal_);
    std::vector<size_t> widths(header.size());
    for (size_t c = 0; c < header.size(); ++c) widths[c] = header[c].size();
    widths[0] = std::max(widths[0], stored.size());
    widths[1] = std::max(widths[1], size.size());
    for (const auto& row : rows_)
        for (size_t c = 0; c + 1 < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());

    std::string text;
    auto appendRow = [&](const std::vector<std::string>& row) {
        for (size_t c = 0; c + 1 < row.size(); ++c) {
            AppendPadded(text, row[c], widths[c], rightAligned(c));
            text += "  ";
        }
        text += row.back();
        text += '\n';
    };
    appendRow(header);
    for (size_t r = 0, archive = 0; r < rows_.size(); ++r) {
        if (archives_.size() > 1 && archive < archives_.size() && archiveStarts_[archive] == r) {
            text += "archive ";
            AppendPrintable(text, archives_[archive++]);
            text += '\n';
        }
        appendRow(rows_[r]);
    }

    const size_t entries = rows_.size();
    char ratio[32] = "-";
    if (sizeTotal_ != 0) std::snprintf(ratio, sizeof ratio, "%.1f%%", 100.0 * double(storedTotal_) / double(sizeTotal_));
    AppendPadded(text, stored, widths[0], true);
    text += "  ";
    AppendPadded(text, size, widths[1], true);
    text += "  " + std::to_string(entries) + (entries == 1 ? " entry" : " entries") + ", stored " + ratio + " of size\n";
    PrintOut(text);
    rows_.clear();
    archives_.clear();
    archiveStarts_.clear();
}

}  // namespace arkvane
