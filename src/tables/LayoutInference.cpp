#include "tables/LayoutInference.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <string>

#include "archive/ByteCursor.h"
#include "archive/WorkerPool.h"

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

// Rows up to this many positions get all their records at once; wider ones
// a window of records at a time.
constexpr uint64_t kWholeRowPositions = uint64_t(1) << 20;
constexpr uint64_t kWindowPositions = uint64_t(1) << 16;

// Below this many positions times rows, sharing the count out costs more than it saves.
constexpr uint64_t kSplitPositionRows = uint64_t(1) << 22;
// The most pieces a table's rows are counted in: each has records of its own.
constexpr uint32_t kMostRowPieces = 8;

// Counts rows rowFrom to rowTo into the records of positions from to to
// (words up to wordsTo), whose references are set.
void CountRows(const TableView& table, uint32_t rowFrom, uint32_t rowTo, uint32_t from, uint32_t wordsTo, uint32_t to,
               ByteStats* stats) {
    const uint32_t rowSize = table.rowSize;
    for (uint32_t r = rowFrom; r < rowTo; ++r) {
        const uint8_t* row = table.Row(r);
        ByteStats* s = stats;
        uint32_t p = from;
        // Branch-free updates: which readings a position still allows
        // follows no pattern a branch predictor could learn across a row.
        for (; p < wordsTo; ++p, ++s) {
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
        for (; p < to; ++p, ++s) {
            const uint8_t* at = row + p;
            s->constant &= *at == s->reference;
            s->textPct = CountText(s->textPct, at, rowSize - p);
        }
    }
}

int32_t JoinedCount(int32_t a, int32_t b) { return (a < 0 || b < 0) ? kRuledOut : a + b; }

// The counts of two sets of rows as one.
void Join(ByteStats& into, const ByteStats& other) {
    into.constant &= other.constant;
    into.booleanPct = JoinedCount(into.booleanPct, other.booleanPct);
    into.signedPct = JoinedCount(into.signedPct, other.signedPct);
    into.unsignedPct = JoinedCount(into.unsignedPct, other.unsignedPct);
    into.floatPct = JoinedCount(into.floatPct, other.floatPct);
    into.textPct = JoinedCount(into.textPct, other.textPct);
}

// What the settling of columns reads of the statistics. A row of ordinary
// width has every record at once. A wide row keeps only which positions are
// constant, one bit each, and the records of a window that moves along the
// row with the columns being settled (they are settled in offset order), so
// that the records of a row claimed to be millions of bytes wide never
// outweigh the entry itself.
class RowStatistics {
public:
    explicit RowStatistics(const LayoutInference& inference)
        : inference(inference), table(inference.Table()), positions(inference.StatsPositions()) {
        if (positions <= kWholeRowPositions) {
            window = inference.ComputeByteStats();
            return;
        }
        constantBits.assign(positions, true);
        const uint8_t* reference = table.data + kTableHeaderSize;
        const uint32_t rows = std::min<uint32_t>(table.rowsAvailable, INT32_MAX);
        for (uint32_t r = 0; r < rows; ++r) {
            const uint8_t* row = table.Row(r);
            for (uint64_t p = 0; p < positions; ++p)
                if (row[p] != reference[p]) constantBits[p] = false;
        }
    }

    uint64_t Positions() const { return positions; }
    uint8_t Reference(uint64_t p) const { return p < positions ? table.data[kTableHeaderSize + p] : 0; }
    bool Constant(uint64_t p) const {
        if (p >= positions) return true;
        return constantBits.empty() ? window[p].constant : bool(constantBits[p]);
    }
    bool Zero(uint64_t p) const { return Constant(p) && Reference(p) == 0; }

    // The records of positions p to p + 3.
    void Word(uint64_t p, ByteStats word[4]) {
        if (!constantBits.empty() && p < positions && (p < windowStart || p + 4 > windowStart + window.size())) {
            windowStart = p;
            window = inference.ComputeByteStats(p, kWindowPositions);
        }
        for (uint64_t i = 0; i < 4; ++i)
            word[i] = StatsAt(window, p + i < positions ? p + i - windowStart : UINT64_MAX);
    }

private:
    const LayoutInference& inference;
    const TableView& table;
    const uint64_t positions;
    std::vector<bool> constantBits;   // wide rows only
    std::vector<ByteStats> window;
    uint64_t windowStart = 0;
};

// The last byte that is not constant zero in a column's bytes, remembered per
// column end: the remainders of one split share their end and only move their
// start forward, so each stretch of zeros is walked once.
class TrimmedLength {
public:
    explicit TrimmedLength(const RowStatistics& stats) : stats(stats) {}

    uint64_t operator()(uint64_t offset, uint64_t width) {
        uint64_t end = offset + width;
        if (end != cachedEnd || offset < scannedFrom) {
            cachedEnd = end;
            scannedFrom = offset;
            found = false;
            for (uint64_t p = std::min<uint64_t>(end, stats.Positions()); p > offset; --p) {
                if (!stats.Zero(p - 1)) {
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
    const RowStatistics& stats;
    uint64_t cachedEnd = UINT64_MAX;
    uint64_t scannedFrom = 0;
    uint64_t lastNonZero = 0;
    bool found = false;
};

// Width of a text field at offset: up to the first run of constant zeros
// after its first byte, the run included; the whole width when there is none.
uint64_t TextWidth(const RowStatistics& stats, uint64_t offset, uint64_t width) {
    auto zero = [&](uint64_t i) { return stats.Zero(offset + i); };
    uint64_t i = 1;
    while (i < width && !zero(i)) ++i;
    if (i >= width) return width;
    while (i < width && zero(i)) {
        // Past the records every position is zero: the run reaches the end.
        if (offset + i >= stats.Positions()) return width;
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
    const ByteStats word[4] = {StatsAt(stats, a), StatsAt(stats, uint64_t(a) + 1), StatsAt(stats, uint64_t(a) + 2),
                               StatsAt(stats, uint64_t(a) + 3)};
    return ClassifyWord(word, threshold);
}

ColumnType ClassifyWord(const ByteStats word[4], int32_t threshold) {
    const ByteStats& first = word[0];
    if (first.booleanPct >= 0) {
        for (uint32_t i = 0; i < 4; ++i)
            if (!IsConstantZero(word[i])) return ColumnType::Boolean;
        return ColumnType::Unknown;
    }
    int32_t textAverage = 0;
    for (uint32_t i = 0; i < 4 && textAverage >= 0; ++i) {
        int32_t pct = word[i].textPct;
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

std::vector<TableColumn> InferLayout(const uint8_t* data, uint64_t length, WorkerPool* pool) {
    return LayoutInference(data, length, pool).Infer();
}

void LayoutInference::ReadDescriptors(std::vector<TableColumn>& columns) const {
    const uint64_t end = table.length;
    uint64_t p = table.DescriptorOffset();
    // A cut-off head ends the block: nothing of it is read.
    while (p < end && end - p >= kDescriptorHeadSize && columns.size() < kMaxLearnedColumns) {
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

uint64_t LayoutInference::StatsPositions() const {
    if (table.rowsAvailable > 0) return table.rowSize;
    uint64_t behindHeader = table.length > kTableHeaderSize ? table.length - kTableHeaderSize : 0;
    return std::min<uint64_t>(table.rowSize, behindHeader);
}

std::vector<ByteStats> LayoutInference::ComputeByteStats() const { return ComputeByteStats(0, StatsPositions()); }

std::vector<ByteStats> LayoutInference::ComputeByteStats(uint64_t first, uint64_t count) const {
    const uint32_t rowSize = table.rowSize;
    // Counts are 32-bit; only a table of one-byte rows could hold more rows.
    const uint32_t rowsRead = std::min<uint32_t>(table.rowsAvailable, INT32_MAX);
    const uint64_t positions = StatsPositions();
    first = std::min(first, positions);
    const uint64_t last = first + std::min(count, positions - first);
    std::vector<ByteStats> stats(last - first);
    for (uint64_t p = first; p < last; ++p) stats[p - first].reference = table.data[kTableHeaderSize + p];

    // No 4-byte value starts in the last three positions of a row.
    const uint32_t wordEnd = rowSize > 3 ? rowSize - 3 : 0;
    for (uint64_t p = std::max<uint64_t>(wordEnd, first); p < last; ++p) {
        ByteStats& s = stats[p - first];
        s.booleanPct = s.signedPct = s.unsignedPct = s.floatPct = kRuledOut;
    }
    const uint32_t from = uint32_t(first), wordsTo = uint32_t(std::min<uint64_t>(wordEnd, last)), to = uint32_t(last);
    auto countRows = [&](uint32_t rowFrom, uint32_t rowTo, ByteStats* into) {
        CountRows(table, rowFrom, rowTo, from, wordsTo, to, into);
    };

    // A large table's rows are counted in pieces over the pool; the pieces'
    // counts add up to those of one pass. Only a window's worth of positions
    // is split, so that each piece's records stay small.
    const uint32_t pieces = pool ? std::min(pool->Workers(), kMostRowPieces) : 0;
    if (pieces >= 2 && uint64_t(rowsRead) * (last - first) >= kSplitPositionRows && last - first <= kWindowPositions) {
        std::vector<std::vector<ByteStats>> counted(pieces - 1, stats);
        std::atomic<uint32_t> next{0};
        pool->Share([&] {
            for (uint32_t p; (p = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
                const uint32_t rowFrom = uint32_t(uint64_t(rowsRead) * p / pieces);
                const uint32_t rowTo = uint32_t(uint64_t(rowsRead) * (p + 1) / pieces);
                countRows(rowFrom, rowTo, p == 0 ? stats.data() : counted[p - 1].data());
            }
        }, pieces);
        for (const std::vector<ByteStats>& piece : counted)
            for (size_t i = 0; i < stats.size(); ++i) Join(stats[i], piece[i]);
    } else {
        countRows(0, rowsRead, stats.data());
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
    RowStatistics stats(*this);
    TrimmedLength trimmedLength(stats);
    auto zero = [&](uint64_t p) { return stats.Zero(p); };
    ByteStats word[4];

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
        if (settled.size() + 1 >= kMaxLearnedColumns && (!pending.empty() || w > 4)) {
            // The last column a layout may learn holds the rest of the row.
            column.type = ColumnType::Array;
            column.size = table.rowSize - o;
            settled.push_back(std::move(column));
            break;
        }
        uint64_t n = trimmedLength(o, w);
        if (n == 0 && IsUnnamed(column)) continue;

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
            stats.Word(o, word);
            column.type = ClassifyWord(word, kWordThreshold);
            if (column.type == ColumnType::Unknown) {
                if (IsUnnamed(column)) continue;
                column.type = ColumnType::Unsigned;
            }
            bool constant = true;
            for (uint32_t i = 0; i < 4; ++i) constant = constant && stats.Constant(uint64_t(o) + i);
            if (constant && (column.type == ColumnType::Unsigned || column.type == ColumnType::Integer)) {
                uint8_t bytes[4];
                for (uint32_t i = 0; i < 4; ++i) bytes[i] = stats.Reference(uint64_t(o) + i);
                uint32_t value = LoadU32LE(bytes);
                SetValueComment(column, "=" + (column.type == ColumnType::Unsigned ? std::to_string(value)
                                                                                   : std::to_string(int32_t(value))));
            }
            settled.push_back(std::move(column));
            continue;
        }

        stats.Word(o, word);
        column.type = ClassifyWord(word, kWideThreshold);
        uint64_t k = column.type == ColumnType::Char ? TextWidth(stats, o, w) : 4;
        column.size = uint32_t(k);
        pending.push_back(UnnamedUnknown(uint64_t(o) + k, w - k));
        // Still Unknown (an all-zero word) it is settled again at width 4.
        pending.push_back(std::move(column));
    }
    columns = std::move(settled);
}

}  // namespace arkvane
