#pragma once
// Game table entries: a 140-byte header holding the row count and row size,
// the rows, then field descriptors. And the column model every table layout,
// the catalogue and the exporters share.
#include <cstdint>
#include <string>
#include <vector>

namespace arkvane {

// The type codes of the catalogue files; a file may hold a code with no name
// here, which the exporters write as an empty value.
enum class ColumnType : int32_t {
    Boolean = 0,
    Integer = 1,
    Unsigned = 2,
    Real = 3,
    TinyInt = 4,
    Char = 5,
    Array = 6,
    Unknown = 7,
};

constexpr uint32_t kTableHeaderSize = 140;
constexpr uint32_t kRowCountOffset = 132;
constexpr uint32_t kRowSizeOffset = 136;

struct TableColumn {
    std::string name;
    ColumnType type = ColumnType::Unknown;
    uint32_t offset = 0;
    uint32_t size = 0;
    std::string comment;
};

// Whether a column has no name of its own (the outputs call it "unk" and its
// offset): the one test of it.
inline bool IsUnnamed(const TableColumn& column) { return column.name.empty(); }

// A layout belongs to a table's name and row size; sizeKey is the size of the
// entry it was last made or checked for, so that an entry of that size uses
// it unchanged.
struct TableLayout {
    std::string name;
    uint32_t sizeKey = 0;
    std::vector<TableColumn> columns;
    // 0 while not known: the files say it only for a table that has had
    // several row sizes.
    uint32_t rowSize = 0;
    // Made or replaced by this run rather than read: only such a layout is
    // written back over what the files hold by then.
    bool changed = false;
};

// "=" followed only by digits and white space: a constant noted by the inference.
bool IsValueComment(const std::string& comment);
bool HasRealComment(const TableColumn& column);
void SetValueComment(TableColumn& column, const std::string& text);

// A bounds-checked view of a table entry. The header's counts are kept as
// stored; rowsAvailable is how many rows lie completely inside the entry,
// which is what every reader walks.
struct TableView {
    const uint8_t* data = nullptr;
    uint64_t length = 0;
    uint32_t rowCount = 0;       // as stored (0 when the header is cut short)
    uint32_t rowSize = 0;        // as stored (0 when the header is cut short)
    uint32_t rowsAvailable = 0;  // rows that fit completely
    const uint8_t* rows = nullptr;

    TableView(const uint8_t* entryData, uint64_t entryLength);

    const uint8_t* Row(uint32_t index) const { return rows + uint64_t(index) * rowSize; }
    // Offset of the descriptor block from the start of the entry, as the
    // header places it; may lie at or past the end of a malformed entry.
    uint64_t DescriptorOffset() const { return kTableHeaderSize + uint64_t(rowCount) * rowSize; }
    // The bytes of a field that lie inside its row, clamped to the row: a
    // field starting past the row has none.
    uint32_t FieldBytes(uint32_t offset, uint32_t width) const;
};

}  // namespace arkvane
