/*
 * Reads a table entry's header into a view limited to the rows that fit, and tells noted constants
 * ("=" with digits) from real column comments.
 */
#include "tables/TableModel.h"

#include <algorithm>
#include <cctype>

#include "archive/ByteCursor.h"

namespace arkvane {

// A lone "=" counts too. The unsigned char parameter keeps isdigit defined for bytes above 0x7F.
bool IsValueComment(const std::string& comment) {
    if (comment.empty() || comment[0] != '=') return false;
    return std::all_of(comment.begin() + 1, comment.end(), [](unsigned char c) {
        return std::isdigit(c) || std::isspace(c);
    });
}

bool HasRealComment(const TableColumn& column) {
    return !column.comment.empty() && !IsValueComment(column.comment);
}

// Never replaces a comment; "5" and "=5" both end up as "=5".
void SetValueComment(TableColumn& column, const std::string& text) {
    if (!column.comment.empty() || text.empty()) return;
    column.comment = text[0] == '=' ? text : "=" + text;
}

TableView::TableView(const uint8_t* entryData, uint64_t entryLength) : data(entryData), length(entryLength) {
    if (length < kTableHeaderSize) return;
    rowCount = LoadU32LE(data + kRowCountOffset);
    rowSize = LoadU32LE(data + kRowSizeOffset);
    rows = data + kTableHeaderSize;
    // With 150 bytes, 10 remain for rows; at 4 bytes each, 2 fit, whatever rowCount says.
    uint64_t space = length - kTableHeaderSize;
    // Rows of no bytes carry nothing; counting them would only let a bogus
    // header ask for billions of empty lines.
    rowsAvailable = rowSize == 0 ? 0 : uint32_t(std::min<uint64_t>(rowCount, space / rowSize));
}

uint32_t TableView::FieldBytes(uint32_t offset, uint32_t width) const {
    if (offset >= rowSize) return 0;
    // Cannot wrap, since offset is below rowSize here.
    return std::min(width, rowSize - offset);
}

}  // namespace arkvane
