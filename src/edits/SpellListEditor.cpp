/*
 * Gives the entries of a spell list's sub-table back to the rows of the main table. MapColumns
 * finds where the columns stand, AddRow checks and stores one line at a time, and Apply gathers
 * three views per key (the list's lines, the old rows, the rows as now edited) and has Give write
 * where only the list differs. MapColumns must run before AddRow, which reads the positions it
 * sets. Problems go to the shared TableRowEditor, and Apply writes nothing if one is there when it
 * starts.
 */
#include "edits/SpellListEditor.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "archive/ByteCursor.h"
#include "export/DBExport_CSV.h"
#include "export/SqlValues.h"
#include "export/TableCapture.h"
#include "export/TextEscaping.h"
#include "tables/RowKey.h"
#include "tables/SpellLists.h"

namespace arkvane {

namespace {

// The key, the id and the entry's numbers: with the six numbers i1 to i6 that is 2 + 6 = 8
// columns.
constexpr size_t kListColumns = 2 + kSpellEntryNumbers;

}  // namespace

SpellListEditor::SpellListEditor(TableRowEditor& table, std::string list, std::string file)
    : table_(table), list_(std::move(list)), file_(std::move(file)) {
    count_ = FindColumn(table_.Columns(), list_ + kSpellCountSuffix);
    info_ = FindColumn(table_.Columns(), list_ + kSpellInfoSuffix);
    if (!info_) return;
    // The entries' area runs on to the table's next field of its own: the
    // width of the entry column depends on the layout (an inferred layout
    // splits the area into 4-byte columns without names) and says nothing
    // of how many entries the row has room for.
    areaEnd_ = table_.Old().rowSize;
    // The nearest named column behind the entries ends their area. With the entries at offset 100,
    // unnamed columns at 104 and 108, a named one at 340 and rows of 400 bytes, areaEnd_ goes from
    // 400 to 340.
    for (const TableColumn& column : table_.Columns())
        if (!IsUnnamed(column) && column.offset > info_->offset && column.offset < areaEnd_) areaEnd_ = column.offset;
}

// Rows and list lines meet by this text, so it must come out as the text AddRow stores for the
// same key. A key field outside the row is passed on as null with no bytes available.
std::string SpellListEditor::KeyText(const uint8_t* row) {
    const TableColumn& key = table_.Columns().front();
    const uint32_t available = table_.Old().FieldBytes(key.offset, key.size);
    const uint8_t* field = available ? row + key.offset : nullptr;
    scratch_.clear();
    if (table_.Form() == CellForm::Csv) {
        AppendCsvValue(scratch_, key.type, field, key.size, available);
        // The CSV form may come quoted while the list's cells are already read, so the quotes are
        // taken off before the two are compared.
        if (!scratch_.empty() && scratch_.front() == '"') scratch_ = CsvFieldValue(scratch_);
        return scratch_;
    }
    SqlValue value = ReadSqlValue(key.type, field, key.size, available);
    if (value.kind == SqlValue::Kind::Integer) return std::to_string(value.integer);
    if (value.kind == SqlValue::Kind::Real) AppendRealText(scratch_, value.real);
    if (value.kind == SqlValue::Kind::Text) scratch_ = StoredSqlText(value.text);
    return scratch_;
}

void SpellListEditor::MapColumns(const std::vector<std::string>& names, uint64_t line) {
    given_ = true;
    std::vector<std::string> expected = {ColumnName(table_.Columns().front())};
    // The name goes through the same quoting and reading as the file's header, so that a name
    // altered on the way still matches.
    if (table_.Form() == CellForm::Csv) expected[0] = CsvFieldValue(QuoteCsvField(expected[0]));
    for (const char* name : kSpellEntryColumns) expected.push_back(name);
    // SIZE_MAX marks a column the header lacks; AddRow counts the others to know how wide a line
    // must be.
    positions_.assign(kListColumns, SIZE_MAX);
    std::vector<bool> seen(kListColumns, false);
    for (size_t p = 0; p < names.size(); ++p) {
        size_t which = SIZE_MAX;
        // The key may itself be called "id": the first name not yet taken.
        for (size_t k = 0; k < expected.size() && which == SIZE_MAX; ++k)
            if (!seen[k] && names[p] == expected[k]) which = k;
        // A name given twice lands here as well, since its first use marked the column as seen.
        if (which == SIZE_MAX) {
            table_.AddProblem({file_, line, names[p], "the list has no column of this name"});
            continue;
        }
        seen[which] = true;
        positions_[which] = p;
    }
    for (size_t k = 0; k < kListColumns; ++k)
        if (!seen[k]) table_.AddProblem({file_, line, expected[k], "the header leaves out this column"});
}

void SpellListEditor::AddRow(const std::vector<EditCell>& cells, uint64_t line) {
    Entry entry;
    entry.line = line;
    size_t width = 0;
    for (size_t k = 0; k < kListColumns; ++k)
        if (positions_[k] != SIZE_MAX) ++width;
    // Lines are read only under a full header. With a column missing, MapColumns has told it
    // already and the line is dropped without a further problem.
    if (cells.size() != width || width != kListColumns) {
        if (width == kListColumns)
            table_.AddProblem({file_, line, "", "the line has " + std::to_string(cells.size()) +
                                                    " values where the header has " + std::to_string(width)});
        return;
    }
    const TableColumn& key = table_.Columns().front();
    const EditCell& keyCell = cells[positions_[0]];
    entry.key = CellText(keyCell);
    // A whole-number key is stored as to_string writes it and not as the cell spelled it, so that
    // it compares equal with the number from KeyText.
    if (key.type == ColumnType::Integer || key.type == ColumnType::Unsigned) {
        int64_t value = 0;
        bool outOfRange = false;
        if (!CellWholeNumber(keyCell, value, outOfRange) || outOfRange) {
            table_.AddProblem({file_, line, ColumnName(key), "\"" + Printable(CellText(keyCell)) + "\" is not a whole number"});
            entry.valid = false;
        } else {
            entry.key = std::to_string(value);
        }
    }
    for (size_t k = 1; k < kListColumns; ++k) {
        const EditCell& cell = cells[positions_[k]];
        int64_t value = 0;
        bool outOfRange = false;
        if (!CellWholeNumber(cell, value, outOfRange) || outOfRange || value < 0 || value > UINT32_MAX) {
            table_.AddProblem({file_, line, kSpellEntryColumns[k - 1],
                               "\"" + Printable(CellText(cell)) + "\" is not a number of 0 to 4294967295"});
            entry.valid = false;
            continue;
        }
        // The id at k = 1 is checked like the numbers but not kept, as the order of the lines
        // decides an entry's place. The numbers start at k = 2, so i1 goes to numbers[0].
        if (k >= 2) entry.numbers[k - 2] = uint32_t(value);
    }
    entries_.push_back(std::move(entry));
}

void SpellListEditor::AppendShown(const uint8_t* row, std::vector<Numbers>& entries) const {
    const uint32_t rowSize = table_.Old().rowSize;
    // The division drops a part of an entry at the row's end. A count field that does not fit in
    // the row reads as 0, and a count of 10 in a row with room for 3 shows 3.
    const uint64_t shown = info_->offset < rowSize ? (rowSize - info_->offset) / kSpellEntrySize : 0;
    uint64_t n = uint64_t(count_->offset) + 4 <= rowSize ? LoadU32LE(row + count_->offset) : 0;
    if (n > shown) n = shown;
    for (uint64_t k = 0; k < n; ++k) {
        Numbers numbers;
        const uint8_t* at = row + info_->offset + kSpellEntrySize * k;
        for (uint32_t j = 0; j < kSpellEntryNumbers; ++j) numbers[j] = LoadU32LE(at + 4 * j);
        entries.push_back(numbers);
    }
}

bool SpellListEditor::Give(uint8_t* row, const Key& key) {
    const uint32_t rowSize = table_.Old().rowSize;
    // Extraction reads entries as far as the row goes; they are written only
    // inside the list's area, so that no other field is overwritten.
    const uint64_t capacity = info_->offset < areaEnd_ ? (areaEnd_ - info_->offset) / kSpellEntrySize : 0;
    const bool countInRow = uint64_t(count_->offset) + 4 <= rowSize;
    const std::vector<Numbers>& wanted = key.listed;
    // Both checks come before the first write, so a refused row keeps its bytes.
    if (!countInRow || wanted.size() > capacity) {
        table_.AddProblem({file_, key.line, "", "the row holds at most " + std::to_string(countInRow ? capacity : 0) +
                                                    " entries of the list, not " + std::to_string(wanted.size())});
        return false;
    }
    // The old count is read before it is overwritten, as the clearing below needs it. With 5
    // entries before, 2 wanted and room for 10, entries 2 to 4 are zeroed; with more wanted than
    // before, none are.
    const uint32_t current = LoadU32LE(row + count_->offset);
    StoreU32LE(row + count_->offset, uint32_t(wanted.size()));
    for (size_t k = 0; k < wanted.size(); ++k)
        for (uint32_t j = 0; j < kSpellEntryNumbers; ++j)
            StoreU32LE(row + info_->offset + kSpellEntrySize * k + 4 * j, wanted[k][j]);
    // Entries the list no longer has are cleared, as far as they were counted.
    const uint64_t cleared = std::min<uint64_t>(current, capacity);
    for (uint64_t k = wanted.size(); k < cleared; ++k)
        std::fill_n(row + info_->offset + kSpellEntrySize * k, kSpellEntrySize, uint8_t(0));
    return true;
}

// A list that was not read is left alone, but a key missing from a list that was read counts as
// having no entries, and its row's count goes to 0. References into keys stay good while keys are
// added, as an unordered_map does not move its elements.
void SpellListEditor::Apply() {
    if (!given_ || !Present() || table_.HasProblems()) return;
    std::unordered_map<std::string, Key> keys;
    for (const Entry& entry : entries_) {
        Key& key = keys[entry.key];
        if (key.listed.empty()) key.line = entry.line;
        key.listed.push_back(entry.numbers);
    }
    const TableView& old = table_.Old();
    for (uint32_t i = 0; i < old.rowsAvailable; ++i) {
        const uint8_t* row = old.Row(i);
        AppendShown(row, keys[KeyText(row)].old);
    }
    const std::vector<uint8_t*> rows = table_.Rows();
    for (uint8_t* row : rows) {
        Key& key = keys[KeyText(row)];
        key.rows.push_back(row);
        AppendShown(row, key.now);
    }

    const std::string keyName = ColumnName(table_.Columns().front());
    bool keyChecked = false;
    std::unordered_set<std::string> decided;
    for (uint8_t* row : rows) {
        std::string text = KeyText(row);
        // Rows sharing a key are decided together, at the first of them.
        if (!decided.insert(text).second) continue;
        const Key& key = keys[text];
        if (key.listed == key.now) continue;
        // Past this check only the list was edited. With old {A}, now {B} and the list {A}, the
        // key is refused; with old and now {A} and the list {A, B}, the row gets both.
        if (key.now != key.old) {
            table_.AddProblem({file_, key.line, keyName,
                               "the table's row was edited to other entries of the list than these"});
            continue;
        }
        // Checked at the first key that needs writing, so a table without such a key column passes
        // as long as its list is unchanged.
        if (!keyChecked) {
            if (!IsKeyColumn(table_.Columns()) || old.FieldBytes(0, 4) < 4) {
                table_.AddProblem({file_, 0, "",
                                   "the list's entries cannot be given to rows: the table has no whole-number key at offset 0"});
                return;
            }
            keyChecked = true;
        }
        if (key.rows.size() > 1) {
            table_.AddProblem({file_, key.line, keyName,
                               "rows of the table share this key, so its entries cannot be given to one"});
            continue;
        }
        Give(row, key);
    }
    // A row the table lost takes its unchanged entries with it.
    for (const Entry& entry : entries_) {
        // Other entries for a key that no row has are an edit with nowhere to go, told once per
        // key through decided.
        const Key& key = keys[entry.key];
        if (key.rows.empty() && key.listed != key.old && decided.insert(entry.key).second)
            table_.AddProblem({file_, entry.line, keyName, "no row of the table has this key"});
    }
}

}  // namespace arkvane
