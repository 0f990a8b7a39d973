#pragma once
// Infers the column layout of a game table from the entry alone: the named
// offsets of its descriptor block, then row statistics that give every other
// byte range a type, splitting wide ranges into 4-byte numbers or texts and
// dropping unnamed ranges that are zero in every row.
#include <cstdint>
#include <vector>

#include "tables/TableModel.h"

namespace arkvane {

// What the rows show at one byte position. While rows are counted the *Pct
// fields hold row counts; afterwards percentages of the rows read. -1 marks a
// reading that is ruled out; a count taken over no rows at all ends up far
// below -1 (see ComputeByteStats).
struct ByteStats {
    bool constant = true;     // the same byte in every row
    uint8_t reference = 0;    // the byte in the first row
    int32_t booleanPct = 0;   // 4 bytes from here are a 0/1 word
    int32_t signedPct = 0;    // 4 bytes from here, signed, are below 0x8000000
    int32_t unsignedPct = 0;  // 4 bytes from here, unsigned, are below 0xFFFFFFF
    int32_t floatPct = 0;     // 4 bytes from here are a float below 1e10 in magnitude
    int32_t textPct = 0;      // the byte is printable ASCII or NUL
};

// A position is constant zero when it is 0 in every row.
inline bool IsConstantZero(const ByteStats& stats) { return stats.constant && stats.reference == 0; }

class WorkerPool;

class LayoutInference {
public:
    // With a pool, the rows of a large table are counted in pieces shared out over it.
    LayoutInference(const uint8_t* data, uint64_t length, WorkerPool* pool = nullptr)
        : table(data, length), pool(pool) {}

    // ReadDescriptors, FillGaps and RefineUnknown, in that order.
    std::vector<TableColumn> Infer() const;

    // Named columns of type Unknown from the descriptor block, sorted by
    // offset, each as wide as the distance to the next.
    void ReadDescriptors(std::vector<TableColumn>& columns) const;
    // Unnamed Unknown columns over the bytes before the first and after the last column.
    void FillGaps(std::vector<TableColumn>& columns) const;
    // One record per byte position of a row, in one pass over the rows that
    // fit in the entry. Without such a row the reference bytes are the bytes
    // behind the header, as far as the entry reaches; the records stop where
    // the entry ends, and positions past them count as constant zero.
    std::vector<ByteStats> ComputeByteStats() const;
    // The records of the positions from first on, at most count of them (none
    // past the records' end), still in one pass over the rows.
    std::vector<ByteStats> ComputeByteStats(uint64_t first, uint64_t count) const;
    // How many positions have a record.
    uint64_t StatsPositions() const;
    // Gives every Unknown column a type.
    void RefineUnknown(std::vector<TableColumn>& columns) const;

    const TableView& Table() const { return table; }

private:
    TableView table;
    WorkerPool* pool;
};

// The most columns a layout learns; past them the rest of the row is one
// opaque Array column, so that a row of millions of bytes cannot make
// millions of columns (and a catalogue file of gigabytes).
constexpr size_t kMaxLearnedColumns = 16384;

std::vector<TableColumn> InferLayout(const uint8_t* data, uint64_t length, WorkerPool* pool = nullptr);

// Whether the byte may stand in text: printable ASCII, NUL, LF, CR, 0x7F, or
// the start of a well-formed UTF-8 sequence within the `left` bytes from it.
bool IsTextByte(const uint8_t* position, uint64_t left);

// The type of a 4-byte field at position a, with text chosen when the best
// numeric reading fits fewer rows than threshold percent of the average
// text-likeness of its four bytes.
ColumnType ClassifyWord(const std::vector<ByteStats>& stats, uint32_t a, int32_t threshold);
// The same over the four records of the word's positions.
ColumnType ClassifyWord(const ByteStats word[4], int32_t threshold);

// The record of a position; positions past the records are constant zero and
// have no readings.
const ByteStats& StatsAt(const std::vector<ByteStats>& stats, uint64_t position);

}  // namespace arkvane
