/*
 * Turns entries into either JSON lines or a table with aligned columns. In JSON form Add formats
 * and prints each entry itself, so nothing is kept and Finish has nothing to do. In table form Add
 * stores the finished cells, sums the two sizes and notes where each archive's rows begin; Finish
 * then measures the columns and prints everything as one text. Rows and header must keep the same
 * column order, with the name last, because widths and alignment go by column index.
 */
#include "cli/DetailedListing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string_view>

#include "export/ConsoleText.h"
#include "export/ListingText.h"
#include "export/TextEscaping.h"
#include "handlers/FDBFileImage.h"
#include "handlers/HandlerFactory.h"

namespace arkvane {

namespace {

std::string PixelFormat(const FDBEntryInfo& info) { return NameOrCode(PixelFormatName(info.pixelFormat), info.pixelFormat); }

bool IsImage(const FDBEntryInfo& info) { return info.type == kEntryTypeImage; }

// The width must be at least the cell's length: the subtraction is unsigned and would wrap to a
// huge count. Finish ensures this by measuring the cells first.
void AppendPadded(std::string& line, const std::string& cell, size_t width, bool right) {
    if (right) line.append(width - cell.size(), ' ');
    line += cell;
    if (!right) line.append(width - cell.size(), ' ');
}

}  // namespace

// The ordered JSON type keeps the keys as inserted, so the order of the assignments is the order
// in the output. A null crc leaves the crc32 key out altogether.
std::string JsonLine(const std::string& archivePath, const FDBEntryInfo& info, uint64_t storedOffset,
                     const uint32_t* crc) {
    // One flag goes through both JsonString calls before JsonLineText takes it, so both strings
    // must be converted before the last line.
    bool marked = false;
    nlohmann::ordered_json entry;
    entry["archive"] = JsonString(archivePath, marked);
    entry["name"] = JsonString(info.name ? info.name : "", marked);
    entry["size"] = info.unpackedSize;
    entry["stored_size"] = info.storedSize;
    entry["method"] = MethodName(info);
    entry["kind"] = EntryKind(info);
    entry["offset"] = storedOffset;
    if (IsImage(info)) {
        entry["format"] = PixelFormat(info);
        entry["width"] = info.width;
        entry["height"] = info.height;
        entry["mips"] = info.mipCount;
    }
    if (crc) entry["crc32"] = Crc32Text(*crc);
    return JsonLineText(entry.dump(), marked);
}

void DetailedListing::Add(const std::string& archivePath, const std::string& shownPath, const FDBEntryInfo& info,
                          uint64_t storedOffset, uint32_t crc) {
    if (form_ == Form::Json) {
        PrintOut(JsonLine(archivePath, info, storedOffset, withCrc_ ? &crc : nullptr));
        return;
    }
    storedTotal_ += info.storedSize;
    sizeTotal_ += info.unpackedSize;
    // Only the latest archive is compared, so an archive's entries must come in succession; coming
    // back to an earlier one starts a new group.
    if (archives_.empty() || archives_.back() != archivePath) {
        archives_.push_back(archivePath);
        archiveStarts_.push_back(rows_.size());
    }
    const bool image = IsImage(info);
    std::vector<std::string> row = {
        std::to_string(info.storedSize),
        std::to_string(info.unpackedSize),
        MethodName(info),
        EntryKind(info),
        image ? PixelFormat(info) : "-",
        image ? std::to_string(info.width) + "x" + std::to_string(info.height) : "-",
        image ? std::to_string(info.mipCount) : "-",
    };
    if (withCrc_) row.push_back(Crc32Text(crc));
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
    // A sum can be longer than any cell: two sizes of 6000 give 12000, five digits in a column
    // otherwise four wide.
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
    // With three rows from one archive and two from the next, the starts are 0 and 3, so headings
    // precede rows 0 and 3. The bound on archive stops the lookup after the last heading.
    for (size_t r = 0, archive = 0; r < rows_.size(); ++r) {
        if (archives_.size() > 1 && archive < archives_.size() && archiveStarts_[archive] == r) {
            text += "archive ";
            AppendPrintable(text, archives_[archive++]);
            text += '\n';
        }
        appendRow(rows_[r]);
    }

    const size_t entries = rows_.size();
    // The dash stays when the sizes sum to zero, which avoids a division by zero; 50 stored of 200
    // gives 25.0%.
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
