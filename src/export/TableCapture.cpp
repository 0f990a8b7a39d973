/*
 * Gathers exported tables in memory so that two of them can be compared value by value. A table is
 * opened, its columns are written, then each row is begun, filled and ended; every call acts on
 * the table opened last. A row is held as one base address, and a value that lies elsewhere goes
 * into a side map. Reading tries the map first, then base plus offset, and makes CSV text only
 * when the bytes alone do not settle a comparison.
 */
#include "export/TableCapture.h"

#include <cstring>

#include "export/DBExport_CSV.h"

namespace arkvane {

namespace {

// Types whose text differs whenever their bytes do.
bool TextFollowsBytes(ColumnType type) {
    return type == ColumnType::Boolean || type == ColumnType::Integer || type == ColumnType::Unsigned ||
           type == ColumnType::TinyInt;
}

}  // namespace

// The offset is printed signed: 12 gives unk12, 0xFFFFFFFF gives unk-1.
std::string ColumnName(const TableColumn& column) {
    return IsUnnamed(column) ? "unk" + std::to_string(int32_t(column.offset)) : column.name;
}

// Row and column must exist; neither is checked here. The map goes first because the row's base
// does not lead to its values: with 5 columns, row 2 and column 1 are looked up as 11.
CapturedTable::Field CapturedTable::At(size_t row, size_t column) const {
    if (!loose_.empty()) {
        auto found = loose_.find(row * written_.size() + column);
        if (found != loose_.end()) {
            if (!found->second) return {nullptr, 0};
            return {reinterpret_cast<const uint8_t*>(found->second->data()), uint32_t(found->second->size())};
        }
    }
    const Written& w = written_[column];
    if (w.available == 0) return {nullptr, 0};
    return {reinterpret_cast<const uint8_t*>(rowBase_[row] + w.offset), w.available};
}

std::string CapturedTable::Value(size_t row, size_t column) const {
    std::string text;
    if (column >= written_.size()) return text;
    const Field field = At(row, column);
    AppendCsvValue(text, written_[column].type, field.bytes, written_[column].size, field.available);
    return text;
}

bool CapturedTable::SameValue(size_t row, size_t column, const CapturedTable& other, size_t otherRow,
                              size_t otherColumn) const {
    if (column < written_.size() && otherColumn < other.written_.size()) {
        const Written& a = written_[column];
        const Written& b = other.written_[otherColumn];
        if (a.type == b.type && a.size == b.size) {
            // Equal bytes read the same; most values are settled here.
            const uint32_t needed = ValueBytesNeeded(a.type, a.size);
            const Field x = At(row, column), y = other.At(otherRow, otherColumn);
            const bool hasX = needed <= x.available, hasY = needed <= y.available;
            if (hasX && hasY) {
                if (needed == 0 || std::memcmp(x.bytes, y.bytes, needed) == 0) return true;
                // Other types may show different bytes as the same text, so they go on to the text
                // comparison, as does a pair where only one side has its bytes.
                if (TextFollowsBytes(a.type)) return false;
            } else if (!hasX && !hasY) {
                return true;
            }
        }
    }
    return Value(row, column) == other.Value(otherRow, otherColumn);
}

// The first regular value with bytes sets the row's base: a field at 0x1008 for offset 8 gives
// 0x1000, and one at 0x100C for offset 12 agrees with it. A field at 0x2000 for offset 12 gives
// 0x1FF4 and is kept apart.
void CapturedTable::Add(ColumnType type, const uint8_t* field, uint32_t size, uint32_t available) {
    const size_t column = filled_++;
    if (rowBase_.size() == 1) written_[column].available = available;
    const Written& w = written_[column];
    uintptr_t& base = rowBase_.back();
    // Integers rather than pointers: a base before the entry's first byte is
    // never formed as a pointer.
    const uintptr_t at = reinterpret_cast<uintptr_t>(field) - w.offset;
    bool regular = w.type == type && w.size == size && w.available == available && (field != nullptr) == (available != 0);
    if (regular && field) {
        if (base == 0) base = at;
        regular = base == at;
    }
    if (regular) return;
    const uint32_t needed = ValueBytesNeeded(type, size);
    std::optional<std::string> kept;
    // With fewer bytes than the type needs, the entry stays empty and At reports a missing value.
    if (needed <= available) kept.emplace(reinterpret_cast<const char*>(field), needed);
    loose_[(rowBase_.size() - 1) * written_.size() + column] = std::move(kept);
}

int TableCapture::Open(const char* tableName) {
    tables.emplace_back();
    tables.back().name = tableName ? tableName : "";
    return 0;
}

// Columns must be complete before the first row: their number is part of the map's keys, so a
// later one would make kept values turn up in other cells.
void TableCapture::WriteColumn(const TableColumn& column, uint32_t offset, ColumnType type, uint32_t size) {
    if (tables.empty()) return;
    TableColumn written = column;
    written.offset = offset;
    written.type = type;
    written.size = size;
    tables.back().columns.push_back(std::move(written));
    tables.back().written_.push_back({type, offset, size});
}

// A base of zero means not known yet.
void TableCapture::BeginRow() {
    if (tables.empty()) return;
    tables.back().rowBase_.push_back(0);
    tables.back().filled_ = 0;
}

void TableCapture::WriteValue(ColumnType type, const uint8_t* field, uint32_t size, uint32_t available) {
    if (tables.empty() || tables.back().rowBase_.empty()) return;
    CapturedTable& table = tables.back();
    // Values beyond the last column are dropped.
    if (table.filled_ < table.written_.size()) table.Add(type, field, size, available);
}

void TableCapture::EndRow() {
    if (tables.empty() || tables.back().rowBase_.empty()) return;
    // Values never given read as missing ones.
    CapturedTable& table = tables.back();
    while (table.filled_ < table.written_.size()) table.Add(ColumnType::Unknown, nullptr, 0, 0);
}

}  // namespace arkvane
