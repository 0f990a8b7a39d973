#include "tables/LayoutInference.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "archive/ByteCursor.h"

namespace arkvane {

namespace {

constexpr uint32_t kDescriptorHeadSize = 8;
constexpr uint8_t kDescriptorIgnored = 0x01;

constexpr int32_t kRuledOut = -1;
constexpr int32_t kSignedLimit = 134217728;     // 0x8000000
constexpr uint32_t kUnsignedLimit = 268435455;  // 0xFFFFFFF
constexpr uint32_t kFloatMagnitudeMask = 0x7FFFFFFF;
constexpr uint32_t kFloatInfinityBits = 0x7F800000;
constexpr uint32_t kFloatLimitBits = 0x501502F9;  // 1e10f, exact in single precision

constexpr int32_t kWordThreshold = 80;
constexpr int32_t kWideThreshold = 110;

// What a byte is worth as text: ruled out, counted as printable, allowed
// without counting, or the lead of a UTF-8 sequence still to be checked.
enum TextClass : uint8_t { NotText, Printable, Allowed, Utf8Lead };

struct TextClassTable {
    uint8_t classOf[256];
    constexpr TextClassTable() : classOf() {
        for (int b = 0; b < 256; ++b) {
            if (b == 0 || (b >= 0x20 && b <= 0x7E)) classOf[b] = Printable;
            else if (b == 0x0A || b == 0x0D || b == 0x7F) classOf[b] = Allowed;
            else if (b >= 0xC2 && b <= 0xF4) classOf[b] = Utf8Lead;
            else classOf[b] = NotText;
        }
    }
};
constexpr TextClassTable kTextClass;

bool IsContinuation(uint8_t b) { return b >= 0x80 && b <= 0xBF; }

// A well-formed UTF-8 sequence (by the Unicode standard's table) begins at p
// and fits in the left bytes.
bool IsUtf8Sequence(const uint8_t* p, uint64_t left) {
    uint8_t lead = p[0];
    uint32_t length;
    uint8_t low = 0x80, high = 0xBF;   // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return false;
    }
    if (left < length) return false;
    if (p[1] < low || p[1] > high) return false;
    for (uint32_t i = 2; i < length; ++i)
        if (!IsContinuation(p[i])) return false;
    return true;
}

inline int32_t CountText(int32_t count, const uint8_t* position, uint64_t left) {
    uint8_t textClass = kTextClass.classOf[*position];
    if (textClass == Utf8Lead) textClass = IsUtf8Sequence(position, left) ? Allowed : NotText;
    return ((count >= 0) & (textClass != NotText)) ? count + (textClass == Printable) : kRuledOut;
}

// Count to percentage, each step in single precision (29 of 100 rows give
// 29, where double precision would give 28). Over no rows the quotient is not
// a number, which x86 converts to the lowest int; such counts take that value,
// so every reading of a table without rows is ruled out.
void ToPercentage(int32_t& count, uint32_t rows) {
    if (count < 0) return;
    if (rows == 0) {
        count = INT32_MIN;
        return;
    }
    float share = float(count) / float(rows);
    count = int32_t(share * 100.0f);
}

// The last byte that is not constant zero in a column's bytes, remembered per
// column end: the remainders of one split share their end and only move their
// start forward, so each stretch of zeros is walked once.
class TrimmedLength {
public:
    explicit TrimmedLength(const std::vector<ByteStats>& stats) : stats(stats) {}

    uint64_t operator()(uint64_t offset, uint64_t width) {
        uint64_t end = offset + width;
        if (end != cachedEnd || offset < scannedFrom) {
            cachedEnd = end;
            scannedFrom = offset;
            found = false;
            for (uint64_t p = std::min<uint64_t>(end, stats.size()); p > offset; --p) {
                if (!IsConstantZero(stats[p - 1])) {
                    found = true;
                    lastNonZero = p - 1;
                    break;
                }
            }
        }
        if (!found || lastNonZero < offset) return 0;
        return lastNonZero + 1 - offset;
    }

private:
    const std::vector<ByteStats>& stats;
    uint64_t cachedEnd = UINT64_MAX;
    uint64_t scannedFrom = 0;
    uint64_t lastNonZero = 0;
    bool found = false;
};

// Width of a text field at offset: up to the first run of constant zeros
// after its first byte, the run included; the whole width when there is none.
uint64_t TextWidth(const std::vector<ByteStats>& stats, uint64_t offset, uint64_t width) {
    auto zero = [&](uint64_t i) { return IsConstantZero(StatsAt(stats, offset + i)); };
    uint64_t i = 1;
    while (i < width && !zero(i)) ++i;
    if (i >= width) return width;
    while (i < width && zero(i)) {
        // Past the records every position is zero: the run reaches the end.
        if (offset + i >= stats.size()) return width;
        ++i;
    }
    return i;
}

TableColumn UnnamedUnknown(uint64_t offset, uint64_t size) {
    TableColumn column;
    column.type = ColumnType::Unknown;
    column.offset = uint32_t(offset);
    column.size = uint32_t(size);
    return column;
}

}  // namespace

const ByteStats& StatsAt(const std::vector<ByteStats>& stats, uint64_t position) {
    static const ByteStats pastTheEntry{true, 0, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    return position < stats.size() ? stats[position] : pastTheEntry;
}

bool IsTextByte(const uint8_t* position, uint64_t left) {
    uint8_t textClass = kTextClass.classOf[*position];
    if (textClass == Utf8Lead) return IsUtf8Sequence(position, left);
    return textClass != NotText;
}

ColumnType ClassifyWord(const std::vector<ByteStats>& stats, uint32_t a, int32_t threshold) {
    const ByteStats& first = StatsAt(stats, a);
    if (first.booleanPct >= 0) {
        for (uint32_t i = 0; i < 4; ++i)
            if (!IsConstantZero(StatsAt(stats, uint64_t(a) + i))) return ColumnType::Boolean;
        return ColumnType::Unknown;
    }
    int32_t textAverage = 0;
    for (uint32_t i = 0; i < 4 && textAverage >= 0; ++i) {
        int32_t pct = StatsAt(stats, uint64_t(a) + i).textPct;
        textAverage = pct < 0 ? -1 : textAverage + pct;
    }
    if (textAverage >= 0) textAverage /= 4;
    int32_t limit = textAverage * threshold / 100;

    ColumnType candidate = first.unsignedPct < first.signedPct ? ColumnType::Integer : ColumnType::Unsigned;
    int32_t best = candidate == ColumnType::Integer ? first.signedPct : first.unsignedPct;
    if (best < first.floatPct) {
        candidate = ColumnType::Real;
        best = first.floatPct;
    }
    return best < limit ? ColumnType::Char : candidate;
}

std::vector<TableColumn> LayoutInference::Infer() const {
    std::vector<TableColumn> columns;
    ReadDescriptors(columns);
    FillGaps(columns);
    RefineUnknown(columns);
    return columns;
}

std::vector<TableColumn> InferLayout(const uint8_t* data, uint64_t length) {
    return LayoutInference(data, length).Infer();
}

void LayoutInference::ReadDescriptors(std::vector<TableColumn>& columns) const {
    const uint64_t end = table.length;
    uint64_t p = table.DescriptorOffset();
    // A cut-off head ends the block: nothing of it is read.
    while (p < end && end - p >= kDescriptorHeadSize) {
        const uint8_t* head = table.data + p;
        uint32_t nameLength = LoadU32LE(head);
        if (nameLength == 0) break;
        uint16_t offset = LoadU16LE(head + 4);
        uint8_t flags = head[6];
        if (!(flags & kDescriptorIgnored) && offset < table.rowSize) {
            // The name ends at its NUL, at the end of its area, or at the end
            // of the entry, whichever comes first.
            const char* name = reinterpret_cast<const char*>(head + kDescriptorHeadSize);
            uint64_t area = std::min<uint64_t>(nameLength, end - p - kDescriptorHeadSize);
            const void* nul = std::memchr(name, 0, area);
            TableColumn column;
            column.name.assign(name, nul ? static_cast<const char*>(nul) - name : area);
            column.type = ColumnType::Unknown;
            column.offset = offset;
            columns.push_back(std::move(column));
        }
        p += kDescriptorHeadSize + uint64_t(nameLength);
    }
    if (columns.empty()) return;
    // Stable, so equal offsets keep the order of their descriptors.
    std::stable_sort(columns.begin(), columns.end(),
                     [](const TableColumn& a, const TableColumn& b) { return a.offset < b.offset; });
    for (size_t i = 0; i + 1 < columns.size(); ++i) columns[i].size = columns[i + 1].offset - columns[i].offset;
    columns.back().size = table.rowSize - columns.back().offset;
}

void LayoutInference::FillGaps(std::vector<TableColumn>& columns) const {
    if (columns.empty()) {
        columns.push_back(UnnamedUnknown(0, table.rowSize));
        return;
    }
    if (columns.front().offset != 0) columns.insert(columns.begin(), UnnamedUnknown(0, columns.front().offset));
    uint64_t end = uint64_t(columns.back().offset) + columns.back().size;
    if (end < table.rowSize) columns.push_back(UnnamedUnknown(end, table.rowSize - end));
}

std::vector<ByteStats> LayoutInference::ComputeByteStats() const {
    const uint32_t rowSize = table.rowSize;
    // Counts are 32-bit; only a table of one-byte rows could hold more rows.
    const uint32_t rowsRead = std::min<uint32_t>(table.rowsAvailable, INT32_MAX);
    uint64_t positions = rowSize;
    if (rowsRead == 0) {
        uint64_t behindHeader = table.length > kTableHeaderSize ? table.length - kTableHeaderSize : 0;
        positions = std::min<uint64_t>(rowSize, behindHeader);
    }
    std::vector<ByteStats> stats(positions);
    for (uint64_t p = 0; p < positions; ++p) stats[p].reference = table.data[kTableHeaderSize + p];

    // No 4-byte value starts in the last three positions of a row.
    const uint32_t wordEnd = rowSize > 3 ? rowSize - 3 : 0;
    for (uint64_t p = wordEnd; p < positions; ++p) {
        ByteStats& s = stats[p];
        s.booleanPct = s.signedPct = s.unsignedPct = s.floatPct = kRuledOut;
    }

    for (uint32_t r = 0; r < rowsRead; ++r) {
        const uint8_t* row = table.Row(r);
        ByteStats* s = stats.data();
        uint32_t p = 0;
        // Branch-free updates: which readings a position still allows
        // follows no pattern a branch predictor could learn across a row.
        for (; p < wordEnd; ++p, ++s) {
            const uint8_t* at = row + p;
            const uint32_t word = LoadU32LE(at);
            const uint32_t magnitude = word & kFloatMagnitudeMask;
            s->constant &= *at == s->reference;
            s->booleanPct = ((s->booleanPct >= 0) & (word <= 1)) ? s->booleanPct + 1 : kRuledOut;
            s->textPct = CountText(s->textPct, at, rowSize - p);
            s->floatPct = ((s->floatPct >= 0) & (magnitude <= kFloatInfinityBits))
                              ? s->floatPct + (magnitude < kFloatLimitBits)
                              : kRuledOut;
            // Never ruled out inside the word range.
            s->signedPct += int32_t(word) < kSignedLimit;
            s->unsignedPct += word < kUnsignedLimit;
        }
        for (; p < rowSize; ++p, ++s) {
            const uint8_t* at = row + p;
            s->constant &= *at == s->reference;
            s->textPct = CountText(s->textPct, at, rowSize - p);
        }
    }

    for (ByteStats& s : stats) {
        ToPercentage(s.booleanPct, rowsRead);
        ToPercentage(s.signedPct, rowsRead);
        ToPercentage(s.unsignedPct, rowsRead);
        ToPercentage(s.floatPct, rowsRead);
        ToPercentage(s.textPct, rowsRead);
    }
    return stats;
}

// Settles the columns in order. A split or a removal would restart a scan
// from the first column, but every column before the changed one is already
// settled and would only be passed over, so the work goes on at the changed
// place: the same result without rescanning wide rows again and again.
void LayoutInference::RefineUnknown(std::vector<TableColumn>& columns) const {
    const std::vector<ByteStats> stats = ComputeByteStats();
    TrimmedLength trimmedLength(stats);
    auto zero = [&](uint64_t p) { return IsConstantZero(StatsAt(stats, p)); };

    // The next column to settle is at the back.
    std::vector<TableColumn> pending(std::make_move_iterator(columns.rbegin()),
                                     std::make_move_iterator(columns.rend()));
    std::vector<TableColumn> settled;
    settled.reserve(columns.size());
    while (!pending.empty()) {
        TableColumn column = std::move(pending.back());
        pending.pop_back();
        if (column.type != ColumnType::Unknown) {
            settled.push_back(std::move(column));
            continue;
        }
        const uint32_t o = column.offset;
        const uint32_t w = column.size;
        uint64_t n = trimmedLength(o, w);
        if (n == 0 && column.name.empty()) continue;

        if (w <= 3) {
            column.type = ColumnType::TinyInt;
            if (n < 2) {
                settled.push_back(std::move(column));
                continue;
            }
            // Only the first byte of a TinyInt counts, so each further byte
            // in use gets a column of its own.
            column.size = 1;
            settled.push_back(std::move(column));
            for (uint32_t i = 1; i < w; ++i) {
                if (zero(uint64_t(o) + i)) continue;
                TableColumn byte = UnnamedUnknown(uint64_t(o) + i, 1);
                byte.type = ColumnType::TinyInt;
                settled.push_back(std::move(byte));
            }
            continue;
        }

        if (w == 4) {
            column.type = ClassifyWord(stats, o, kWordThreshold);
            if (column.type == ColumnType::Unknown) {
                if (column.name.empty()) continue;
                column.type = ColumnType::Unsigned;
            }
            bool constant = true;
            for (uint32_t i = 0; i < 4; ++i) constant = constant && StatsAt(stats, uint64_t(o) + i).constant;
            if (constant && (column.type == ColumnType::Unsigned || column.type == ColumnType::Integer)) {
                uint8_t bytes[4];
                for (uint32_t i = 0; i < 4; ++i) bytes[i] = StatsAt(stats, uint64_t(o) + i).reference;
                uint32_t value = LoadU32LE(bytes);
                SetValueComment(column, "=" + (column.type == ColumnType::Unsigned ? std::to_string(value)
                                                                                   : std::to_string(int32_t(value))));
            }
            settled.push_back(std::move(column));
            continue;
        }

        column.type = ClassifyWord(stats, o, kWideThreshold);
        uint64_t k = column.type == ColumnType::Char ? TextWidth(stats, o, w) : 4;
        column.size = uint32_t(k);
        pending.push_back(UnnamedUnknown(uint64_t(o) + k, w - k));
        // Still Unknown (an all-zero word) it is settled again at width 4.
        pending.push_back(std::move(column));
    }
    columns = std::move(settled);
}

}  // namespace arkvane
