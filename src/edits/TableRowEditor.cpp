#include "edits/TableRowEditor.h"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "archive/ByteCursor.h"
#include "export/DBExport.h"
#include "export/DBExport_CSV.h"
#include "export/SqlValues.h"
#include "export/TableCapture.h"
#include "export/TextEscaping.h"
#include "edits/InParts.h"
#include "export/ValueText.h"
#include "tables/RowKey.h"

namespace arkvane {

namespace {

// A row wider than this is not made anew when the entry holds none of its size.
constexpr uint64_t kLargestNewRow = uint64_t(1) << 24;
// Added rows may take this many bytes, or as many as the table had.
constexpr uint64_t kMostAddedBytes = uint64_t(256) << 20;

bool IsWholeNumberType(ColumnType type) {
    return type == ColumnType::Boolean || type == ColumnType::Integer || type == ColumnType::Unsigned ||
           type == ColumnType::TinyInt;
}

int64_t WholeNumberAt(ColumnType type, const uint8_t* field) {
    switch (type) {
        case ColumnType::Integer: return LoadI32LE(field);
        case ColumnType::TinyInt: return field[0];
        default: return LoadU32LE(field);
    }
}

void NumberRange(ColumnType type, int64_t& lowest, int64_t& highest) {
    lowest = 0;
    highest = UINT32_MAX;
    if (type == ColumnType::Integer) {
        lowest = INT32_MIN;
        highest = INT32_MAX;
    } else if (type == ColumnType::TinyInt) {
        highest = UINT8_MAX;
    }
}

void StoreF32LE(uint8_t* field, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    StoreU32LE(field, bits);
}

std::string Shown(std::string_view text) { return "\"" + Printable(text) + "\""; }

// A row's column as rows are matched by what they show: the text extraction
// writes for its bytes, a text as it stands before any quoting; for the
// database a number as the number its text is, which is what a database
// cell holds that reads as it, and costs no writing out.
void AppendShownField(std::string& text, const TableColumn& column, const uint8_t* row, const TableView& old,
                      CellForm form) {
    const uint32_t available = old.FieldBytes(column.offset, column.size);
    const uint8_t* field = available ? row + column.offset : nullptr;
    const bool held = ValueBytesNeeded(column.type, column.size) <= available;
    if (held && column.type == ColumnType::Char) {
        text += CharFieldText(field, column.size);
    } else if (held && column.type == ColumnType::Real && form == CellForm::Database) {
        const double shown = ShownRealValue(LoadF32LE(field));
        text.append(reinterpret_cast<const char*>(&shown), sizeof shown);
    } else if (held && IsWholeNumberType(column.type) && form == CellForm::Database) {
        const int64_t shown = WholeNumberAt(column.type, field);
        text.append(reinterpret_cast<const char*>(&shown), sizeof shown);
    } else {
        AppendCsvValue(text, column.type, field, column.size, available);
    }
}

// A row shows as its columns' texts one after another, each followed by its
// length so that no two rows run together alike; the row is hashed at once.
// EndColumn closes the column whose text starts at start, and hashes it
// alone when asked.
void EndColumn(std::string& row, size_t start, std::vector<uint32_t>* columns) {
    if (columns) columns->push_back(uint32_t(HashShown(std::string_view(row).substr(start))));
    const uint32_t size = uint32_t(row.size() - start);
    row.append(reinterpret_cast<const char*>(&size), sizeof size);
}

// A cell that cannot be written shows as its text behind this mark, which
// no value extraction writes begins with.
constexpr char kUnwritten = '\x01';

// The most bytes a cell shows as it stands, but for its text.
constexpr size_t kMostPlainBytes = 24;

// What a cell shows as it stands, which for most cells is what extraction
// wrote: a CSV field's text; a database's text, its whole number (as the
// number in a column of whole numbers, else written out), or its real
// number. A cell that shows what its old value shows reads as the same value.
// Written at at, which has room for the text and kMostPlainBytes; returns its end.
char* WritePlainText(char* at, const EditCell& cell, ColumnType type) {
    if (cell.null) {
        *at = kUnwritten;
        return at + 1;
    }
    if (cell.kind == EditCell::Kind::Text) {
        if (!cell.text.empty()) std::memcpy(at, cell.text.data(), cell.text.size());
        return at + cell.text.size();
    }
    if (cell.kind == EditCell::Kind::Whole && !IsWholeNumberType(type))
        return std::to_chars(at, at + kMostPlainBytes, cell.whole).ptr;
    if (cell.kind == EditCell::Kind::Whole) {
        std::memcpy(at, &cell.whole, sizeof cell.whole);
        return at + sizeof cell.whole;
    }
    std::memcpy(at, &cell.real, sizeof cell.real);
    return at + sizeof cell.real;
}

// The whole text as one number: a '+' in front is taken, which from_chars
// does not; a number beyond the type is told as out of range.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value, bool& outOfRange) {
    outOfRange = false;
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return false;
    std::from_chars_result result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ptr != text.data() + text.size()) return false;
    if (result.ec == std::errc::result_out_of_range) outOfRange = true;
    return result.ec == std::errc() || outOfRange;
}

}  // namespace

bool ParseWholeNumber(std::string_view text, int64_t& value, bool& outOfRange) {
    return ParseNumber(text, value, outOfRange);
}

bool ParseRealNumber(std::string_view text, double& value, bool& outOfRange) {
    std::string point;
    // A spreadsheet in a language with a decimal comma writes 1,5.
    size_t comma = text.find(',');
    if (comma != std::string_view::npos && text.find(',', comma + 1) == std::string_view::npos &&
        text.find('.') == std::string_view::npos) {
        point.assign(text);
        point[comma] = '.';
        text = point;
    }
    return ParseNumber(text, value, outOfRange);
}

bool CellWholeNumber(const EditCell& cell, int64_t& value, bool& outOfRange) {
    outOfRange = false;
    if (cell.null) return false;
    if (cell.kind == EditCell::Kind::Whole) {
        value = cell.whole;
        return true;
    }
    if (cell.kind == EditCell::Kind::Real) {
        if (std::floor(cell.real) != cell.real) return false;
        // Beyond 2^62 a double is out of every field's range anyway.
        outOfRange = std::fabs(cell.real) > 4.6e18;
        value = outOfRange ? 0 : int64_t(cell.real);
        return true;
    }
    return ParseWholeNumber(cell.text, value, outOfRange);
}

bool CellRealNumber(const EditCell& cell, double& value, bool& outOfRange) {
    outOfRange = false;
    if (cell.null) return false;
    if (cell.kind == EditCell::Kind::Whole) value = double(cell.whole);
    if (cell.kind == EditCell::Kind::Real) value = cell.real;
    return cell.kind != EditCell::Kind::Text || ParseRealNumber(cell.text, value, outOfRange);
}

std::string CellText(const EditCell& cell) {
    if (cell.kind == EditCell::Kind::Whole) return std::to_string(cell.whole);
    if (cell.kind != EditCell::Kind::Real) return std::string(cell.text);
    // The shortest text that reads back as the same double.
    char digits[64];
    std::to_chars_result result = std::to_chars(digits, digits + sizeof digits, cell.real);
    return std::string(digits, size_t(result.ptr - digits));
}

TableRowEditor::TableRowEditor(const uint8_t* content, uint64_t length, std::vector<TableColumn> columns,
                               CellForm form, std::string file)
    : old_(content, length), columns_(std::move(columns)), form_(form), file_(std::move(file)) {
    const uint8_t none[1] = {0};
    if (form_ == CellForm::Csv)
        AppendCsvValue(arrayText_, ColumnType::Array, none, 1, 1);
    else
        arrayText_ = std::string(ReadSqlValue(ColumnType::Array, none, 1, 1).text);

    cannotAdd_ = length < kTableHeaderSize || old_.rowSize == 0 || old_.rowsAvailable != old_.rowCount ||
                 old_.rowSize > std::max<uint64_t>(length, kLargestNewRow);
    if (IsKeyColumn(columns_) && old_.FieldBytes(0, 4) == 4) {
        oldByKey_.reserve(old_.rowsAvailable);
        oldKeysUnique_ = true;
        for (uint32_t i = 0; i < old_.rowsAvailable && oldKeysUnique_; ++i)
            oldKeysUnique_ = oldByKey_.emplace(KeyOf(old_.Row(i)), i).second;
    }
    if (!oldKeysUnique_) oldByKey_.clear();
}

uint8_t* TableRowEditor::KeptRow(size_t index) {
    return content_.data() + kTableHeaderSize + uint64_t(index) * old_.rowSize;
}

int64_t TableRowEditor::KeyOf(const uint8_t* row) const { return WholeNumberAt(columns_.front().type, row); }

void TableRowEditor::MapColumns(const std::vector<std::string>& given, uint64_t line) {
    // Without columns extraction writes empty lines, which read as one empty value.
    noColumns_ = columns_.empty() && given.size() == 1 && given[0].empty();
    const std::vector<std::string> none;
    const std::vector<std::string>& names = noColumns_ ? none : given;
    std::unordered_map<std::string, std::vector<size_t>> byName;
    for (size_t c = columns_.size(); c-- > 0;) {
        std::string name = ColumnName(columns_[c]);
        // A CSV header shows a name as the exporter quotes it.
        if (form_ == CellForm::Csv) name = CsvFieldValue(QuoteCsvField(name));
        byName[name].push_back(c);
    }
    std::vector<bool> named(columns_.size(), false);
    sourceColumns_.clear();
    keySource_ = SIZE_MAX;
    for (const std::string& name : names) {
        auto found = byName.find(name);
        if (found == byName.end() || found->second.empty()) {
            headerProblems_.push_back({file_, line, name, "the table's layout has no column of this name"});
            sourceColumns_.push_back(SIZE_MAX);
            continue;
        }
        size_t c = found->second.back();
        found->second.pop_back();
        named[c] = true;
        if (c == 0) keySource_ = sourceColumns_.size();
        sourceColumns_.push_back(c);
    }
    for (size_t c = 0; c < columns_.size(); ++c)
        if (!named[c]) headerProblems_.push_back({file_, line, ColumnName(columns_[c]), "the header leaves out this column"});
}

void TableRowEditor::Begin(bool byKey, WorkerPool* pool) {
    byKey_ = byKey && oldKeysUnique_ && keySource_ != SIZE_MAX;
    nextRow_ = 0;
    // The whole entry, its rows edited in place and the new content made of
    // it, so that a large table is held once more, not twice.
    content_.assign(old_.data, old_.data + old_.length);
    matched_.assign(old_.rowsAvailable, false);
    added_.clear();
    addedCount_ = 0;
    addedKeys_.clear();
    problems_.clear();
    oldShowing_.Wait();
    newShown_.clear();
    newShownColumns_.clear();
    plainShown_.clear();
    settled_.clear();
    oldOfShown_.clear();
    oldShown_.clear();
    oldByShown_.clear();
    if (byKey_) return;
    oldShowing_.Start(pool, [this, pool] {
        oldShown_.resize(old_.rowsAvailable);
        const size_t parts = oldShown_.size() < 1024 ? 1 : EditParts(pool);
        InParts(pool, oldShown_.size(), parts, [&](size_t, size_t first, size_t end) {
            std::string text;
            for (size_t i = first; i < end; ++i) oldShown_[i] = ShownHash(old_.Row(uint32_t(i)), nullptr, text);
        });
        oldByShown_.reserve(oldShown_.size());
        for (size_t i = 0; i < oldShown_.size(); ++i) oldByShown_.emplace(oldShown_[i], uint32_t(i));
    });
}

uint64_t TableRowEditor::ShownHash(const uint8_t* row, std::vector<uint32_t>* columns, std::string& text) const {
    text.clear();
    for (size_t c : sourceColumns_) {
        if (c == SIZE_MAX) continue;
        const size_t start = text.size();
        AppendShownField(text, columns_[c], row, old_, form_);
        EndColumn(text, start, columns);
    }
    return HashShown(text);
}

size_t TableRowEditor::AddShown(size_t count) {
    oldShowing_.Wait();
    const size_t first = newShown_.size();
    newShown_.resize(first + count);
    newShownColumns_.resize(first + count);
    plainShown_.resize(first + count, 0);
    return first;
}

bool TableRowEditor::PlainHash(const std::vector<EditCell>& cells, Worker& worker, uint64_t& hash) const {
    if (cells.size() != sourceColumns_.size() || cells.empty()) return false;
    // Written in place into room made once, as EndColumn would append it:
    // appending piece by piece cost more than the hashing.
    size_t most = 0;
    for (const EditCell& cell : cells) most += cell.text.size() + kMostPlainBytes + sizeof(uint32_t);
    std::string& shown = worker.shown;
    if (shown.size() < most) shown.resize(most);
    char* const begin = &shown[0];
    char* at = begin;
    for (size_t p = 0; p < sourceColumns_.size(); ++p) {
        if (sourceColumns_[p] == SIZE_MAX) continue;
        char* const start = at;
        at = WritePlainText(at, cells[p], columns_[sourceColumns_[p]].type);
        const uint32_t size = uint32_t(at - start);
        std::memcpy(at, &size, sizeof size);
        at += sizeof size;
    }
    hash = HashShown(std::string_view(begin, size_t(at - begin)));
    return true;
}

bool TableRowEditor::ShowAsItStands(const std::vector<EditCell>& cells, size_t index, Worker& worker) {
    uint64_t plain = 0;
    if (!PlainHash(cells, worker, plain) || !oldByShown_.count(plain)) return false;
    newShown_[index] = plain;
    plainShown_[index] = 1;
    return true;
}

size_t TableRowEditor::AddAsItStands(const std::vector<EditCell>& cells, Worker& worker) {
    const size_t index = newShown_.size();
    uint64_t plain = 0;
    const bool fits = PlainHash(cells, worker, plain);
    newShown_.push_back(plain);
    newShownColumns_.emplace_back();
    plainShown_.push_back(fits);
    return index;
}

std::vector<size_t> TableRowEditor::Unshown() {
    oldShowing_.Wait();
    std::vector<size_t> unshown;
    for (size_t i = 0; i < newShown_.size(); ++i) {
        if (plainShown_[i] && oldByShown_.count(newShown_[i])) continue;
        plainShown_[i] = 0;
        unshown.push_back(i);
    }
    return unshown;
}

void TableRowEditor::Show(const std::vector<EditCell>& cells, size_t index, Worker& worker) {
    if (ShowAsItStands(cells, index, worker)) return;
    // Else the cells written into a row of zeros show what they would make
    // of it; a row the table could not take is never made (its size comes
    // from the header), and its cells match no old row.
    const bool fits = !cannotAdd_ && cells.size() == sourceColumns_.size();
    std::string& shown = worker.shown;
    if (fits) worker.row.assign(old_.rowSize, 0);
    std::vector<uint32_t> columns;
    shown.clear();
    for (size_t p = 0; p < sourceColumns_.size(); ++p) {
        if (sourceColumns_[p] == SIZE_MAX) continue;
        const TableColumn& column = columns_[sourceColumns_[p]];
        const size_t problems = worker.problems.size();
        if (fits) ApplyCell(column, cells[p], worker.row.data(), 0, worker);
        const size_t start = shown.size();
        if (!fits || worker.problems.size() != problems) {
            // Apply tells the problem; here the cell just matches no old value.
            worker.problems.erase(worker.problems.begin() + long(problems), worker.problems.end());
            shown += kUnwritten;
            if (fits) shown += CellText(cells[p]);
        } else {
            AppendShownField(shown, column, worker.row.data(), old_, form_);
        }
        EndColumn(shown, start, &columns);
    }
    const uint64_t hash = HashShown(shown);
    newShown_[index] = hash;
    if (!oldByShown_.count(hash)) newShownColumns_[index] = std::move(columns);
}

void TableRowEditor::MatchShown() {
    oldShowing_.Wait();
    // The columns of the old rows compared, each worked out once while the
    // rows compared are near each other; they move on through the table.
    constexpr size_t kKeptRows = 4096;
    std::unordered_map<size_t, std::vector<uint32_t>> oldColumns;
    std::string text;
    auto columnsOf = [&](size_t row) -> const std::vector<uint32_t>& {
        auto [at, added] = oldColumns.try_emplace(row);
        if (added) ShownHash(old_.Row(uint32_t(row)), &at->second, text);
        return at->second;
    };
    const size_t mapped = size_t(std::count_if(sourceColumns_.begin(), sourceColumns_.end(),
                                               [](size_t c) { return c != SIZE_MAX; }));
    oldOfShown_ = MatchRowsByContent(oldShown_, newShown_, mapped, [&](size_t o, size_t n) {
        if (oldColumns.size() >= kKeptRows) oldColumns.clear();
        const std::vector<uint32_t>& old = columnsOf(o);
        const std::vector<uint32_t>* fresh = &newShownColumns_[n];
        if (fresh->empty()) {
            // A line that shows as an old row does has that row's columns.
            auto same = oldByShown_.find(newShown_[n]);
            if (same == oldByShown_.end()) return size_t(0);
            fresh = &columnsOf(same->second);
        }
        size_t count = 0;
        for (size_t c = 0; c < old.size() && c < fresh->size(); ++c) count += old[c] == (*fresh)[c];
        return count;
    });
    // A line that shows as it stands what its old row shows keeps that row as it is.
    settled_.assign(oldOfShown_.size(), 0);
    for (size_t n = 0; n < oldOfShown_.size(); ++n)
        settled_[n] = plainShown_[n] && oldOfShown_[n] < oldShown_.size() && oldShown_[oldOfShown_[n]] == newShown_[n];
    std::vector<uint64_t>().swap(newShown_);
    std::vector<std::vector<uint32_t>>().swap(newShownColumns_);
    std::vector<uint8_t>().swap(plainShown_);
    std::vector<uint64_t>().swap(oldShown_);
    oldByShown_ = {};
}

uint8_t* TableRowEditor::AddRow() {
    added_.resize(added_.size() + old_.rowSize, 0);
    ++addedCount_;
    return added_.data() + added_.size() - old_.rowSize;
}

bool TableRowEditor::Match(const int64_t* key, uint64_t line, long& target) {
    const size_t index = nextRow_++;
    target = kSkipped;
    long oldRow = -1;
    if (byKey_) {
        if (!key) return false;
        auto found = oldByKey_.find(*key);
        if (found != oldByKey_.end()) {
            if (matched_[found->second]) return false;
            oldRow = long(found->second);
        } else if (!addedKeys_.insert(*key).second) {
            return false;
        }
    } else if (index >= oldOfShown_.size()) {
        Problem(line, "", "the line was not there when the rows were matched: the file changed while it was read");
        return true;
    } else if (oldOfShown_[index] == kUnclearRow) {
        Problem(line, "",
                "the keys do not tell the table's rows apart, and this changed line is as like another old row as "
                "its own (or its old row as like another line), so it cannot be matched to one; change it apart "
                "from the lines added or removed beside it");
        return true;
    } else if (oldOfShown_[index] != kAddedRow) {
        oldRow = long(oldOfShown_[index]);
    }
    if (oldRow >= 0) {
        matched_[size_t(oldRow)] = true;
        target = oldRow;
    } else if (cannotAdd_) {
        Problem(line, "", "the table's header does not describe rows that fit its entry, so no row can be added");
    } else if (added_.size() + old_.rowSize > std::max<uint64_t>(kMostAddedBytes, 2 * old_.length)) {
        // A line of a few bytes must not make megabytes of rows without end.
        Problem(line, "", "the rows added would more than double the table, past " +
                              std::to_string(kMostAddedBytes >> 20) + " MiB");
    } else {
        AddRow();
        target = kFirstAdded - long(addedCount_ - 1);
    }
    return true;
}

void TableRowEditor::Apply(const std::vector<EditCell>& cells, long target, uint64_t line, Worker& worker) {
    const bool emptyLine = noColumns_ && cells.size() == 1 && cells[0].text.empty();
    if (!emptyLine && cells.size() != sourceColumns_.size()) {
        worker.Problem(file_, line, "", "the line has " + std::to_string(cells.size()) + " values where the header has " +
                                            std::to_string(sourceColumns_.size()));
        return;
    }
    if (target == kSkipped) return;
    uint8_t* row = target >= 0 ? KeptRow(size_t(target))
                               : added_.data() + uint64_t(kFirstAdded - target) * old_.rowSize;
    for (size_t p = 0; p < sourceColumns_.size(); ++p)
        if (sourceColumns_[p] != SIZE_MAX) ApplyCell(columns_[sourceColumns_[p]], cells[p], row, line, worker);
}

void TableRowEditor::Worker::Problem(const std::string& file, uint64_t line, std::string column, std::string reason) {
    if (problems.size() <= kMostProblems) problems.push_back({file, line, std::move(column), std::move(reason)});
}

void TableRowEditor::Gather(Worker& worker) {
    for (EditProblem& problem : worker.problems) AddProblem(std::move(problem));
    worker.problems.clear();
}

void TableRowEditor::ApplyCell(const TableColumn& column, const EditCell& cell, uint8_t* row, uint64_t line,
                               Worker& worker) {
    const uint32_t available = old_.FieldBytes(column.offset, column.size);
    uint8_t* field = available ? row + column.offset : nullptr;
    const bool known = column.type >= ColumnType::Boolean && column.type <= ColumnType::Array;
    if (!known || ValueBytesNeeded(column.type, column.size) > available) {
        // Extraction writes nothing for these; nothing may come back.
        if (form_ == CellForm::Csv ? cell.text.empty() : cell.null) return;
        worker.Problem(file_, line, ColumnName(column),
                known ? "the field lies outside the row, so it holds no value"
                      : "a column of unknown type (code " + std::to_string(int32_t(column.type)) + ") cannot be edited");
        return;
    }
    if (SameValue(column, cell, field, available, worker.scratch)) return;
    WriteValue(column, cell, field, available, line, worker);
}

bool TableRowEditor::SameValue(const TableColumn& column, const EditCell& cell, const uint8_t* field,
                               uint32_t available, std::string& scratch_) const {
    const ColumnType type = column.type;
    if (form_ == CellForm::Csv && (type == ColumnType::Real || type == ColumnType::Char)) {
        // Most values stand as extraction wrote them.
        scratch_.clear();
        AppendCsvValue(scratch_, type, field, column.size, available);
        if (type == ColumnType::Char && !scratch_.empty() && scratch_.front() == '"') scratch_ = CsvFieldValue(scratch_);
        if (cell.text == scratch_) return true;
    }
    if (IsWholeNumberType(type)) {
        int64_t value = 0;
        bool outOfRange = false;
        return CellWholeNumber(cell, value, outOfRange) && !outOfRange && value == WholeNumberAt(type, field);
    }
    if (type == ColumnType::Real) {
        const float old = LoadF32LE(field);
        // The database holds no NaN: extraction leaves it NULL.
        if (cell.null) return std::isnan(old);
        double value = 0;
        bool outOfRange = false;
        if (!CellRealNumber(cell, value, outOfRange) || outOfRange) return false;
        // The same number as the one extraction wrote, however it is written.
        return ReadsAsRealValue(value, old, form_ == CellForm::Database ? RealReader::Sqlite : RealReader::Exact);
    }
    if (cell.null) return false;
    if (type == ColumnType::Array) return cell.kind == EditCell::Kind::Text && cell.text == arrayText_;
    if (type == ColumnType::Char) {
        const std::string_view old = CharFieldText(field, column.size);
        if (form_ == CellForm::Database && !cell.bytes) {
            if (cell.kind != EditCell::Kind::Text) {
                if (CellText(cell) == StoredSqlText(old)) return true;
            } else if (old.find('\n') == std::string_view::npos ? cell.text == old : cell.text == StoredSqlText(old)) {
                return true;
            }
        }
        // Written otherwise, but the same text once its line breaks are read.
        EditedText(cell, scratch_);
        return scratch_ == old;
    }
    return false;
}

void TableRowEditor::EditedText(const EditCell& cell, std::string& text) const {
    text.clear();
    if (cell.bytes) {
        text.assign(cell.text);
        return;
    }
    AppendUnescapedLineBreaks(text, cell.kind == EditCell::Kind::Text ? cell.text : std::string_view(CellText(cell)),
                              form_ == CellForm::Csv ? LineBreaks::Both : LineBreaks::LineFeeds);
}

void TableRowEditor::WriteValue(const TableColumn& column, const EditCell& cell, uint8_t* field, uint32_t available,
                                uint64_t line, Worker& worker) {
    auto Problem = [&](uint64_t at, std::string name, std::string reason) {
        worker.Problem(file_, at, std::move(name), std::move(reason));
    };
    const ColumnType type = column.type;
    std::string name = ColumnName(column);
    if (cell.null) {
        Problem(line, name, "NULL is no value of this column");
        return;
    }
    if (IsWholeNumberType(type)) {
        int64_t value = 0, lowest = 0, highest = 0;
        bool outOfRange = false;
        NumberRange(type, lowest, highest);
        if (!CellWholeNumber(cell, value, outOfRange)) {
            Problem(line, name, Shown(CellText(cell)) + " is not a whole number");
        } else if (outOfRange || value < lowest || value > highest) {
            Problem(line, name, Shown(CellText(cell)) + " is out of the field's range, " + std::to_string(lowest) + " to " +
                                    std::to_string(highest));
        } else if (type == ColumnType::TinyInt) {
            field[0] = uint8_t(value);
        } else {
            StoreU32LE(field, uint32_t(value));
        }
        return;
    }
    if (type == ColumnType::Real) {
        double value = 0;
        bool outOfRange = false;
        if (!CellRealNumber(cell, value, outOfRange))
            Problem(line, name, Shown(CellText(cell)) + " is not a number");
        else if (outOfRange || (std::isfinite(value) && std::fabs(value) > FLT_MAX))
            Problem(line, name, Shown(CellText(cell)) + " is out of the range of a 32-bit float");
        else
            StoreF32LE(field, float(value));
        return;
    }
    if (type == ColumnType::Char) {
        std::string text;
        EditedText(cell, text);
        const uint32_t width = std::min(column.size, available);
        if (text.find('\0') != std::string::npos) {
            Problem(line, name, "a text cannot hold a NUL byte");
        } else if (text.size() + 1 > width) {
            Problem(line, name, "the text of " + std::to_string(text.size()) + " bytes does not fit its field of " +
                                    std::to_string(width) + " bytes with its NUL");
        } else {
            std::memcpy(field, text.data(), text.size());
            std::memset(field + text.size(), 0, width - text.size());
        }
        return;
    }
    Problem(line, name, "an array cannot be edited: its bytes are not shown");
}

std::vector<uint8_t*> TableRowEditor::Rows() {
    std::vector<uint8_t*> rows;
    rows.reserve(matched_.size() + addedCount_);
    for (size_t i = 0; i < matched_.size(); ++i)
        if (matched_[i]) rows.push_back(KeptRow(i));
    for (size_t i = 0; i < addedCount_; ++i) rows.push_back(added_.data() + uint64_t(i) * old_.rowSize);
    return rows;
}

void TableRowEditor::Problem(uint64_t line, std::string column, std::string reason) {
    AddProblem({file_, line, std::move(column), std::move(reason)});
}

void TableRowEditor::AddProblem(EditProblem problem) {
    arkvane::AddProblem(problems_, std::move(problem));
}

EntryEdit TableRowEditor::Finish() {
    EntryEdit edit;
    uint32_t changed = 0, removed = 0;
    const uint32_t rowSize = old_.rowSize;
    for (size_t i = 0; i < matched_.size(); ++i) {
        if (!matched_[i])
            ++removed;
        else if (std::memcmp(KeptRow(i), old_.Row(uint32_t(i)), rowSize) != 0)
            ++changed;
    }
    if (!HasProblems() && changed == 0 && removed == 0 && addedCount_ == 0) return edit;

    const uint64_t rows = matched_.size() - removed + addedCount_;
    const uint64_t tail = old_.DescriptorOffset() < old_.length ? old_.length - old_.DescriptorOffset() : 0;
    const uint64_t size = kTableHeaderSize + rows * rowSize + tail;
    if (!HasProblems() && (old_.length < kTableHeaderSize || old_.rowsAvailable != old_.rowCount))
        Problem(0, "", "the table's header does not describe rows that fit its entry, so it cannot be rebuilt");
    else if (!HasProblems() && (rows > UINT32_MAX || size > UINT32_MAX))
        Problem(0, "", "the table would not fit an entry of at most 4 GiB");
    if (HasProblems()) {
        edit.state = EntryEdit::State::Refused;
        edit.problems = headerProblems_;
        edit.problems.insert(edit.problems.end(), problems_.begin(), problems_.end());
        return edit;
    }
    edit.state = EntryEdit::State::Edited;
    edit.changed = changed;
    edit.added = uint32_t(addedCount_);
    edit.removed = removed;
    // The kept rows close up in place; the added ones go behind them, before
    // the bytes that followed the rows.
    uint64_t end = kTableHeaderSize;
    for (size_t i = 0; i < matched_.size(); ++i) {
        if (!matched_[i]) continue;
        uint8_t* row = KeptRow(i);
        if (content_.data() + end != row) std::memmove(content_.data() + end, row, rowSize);
        end += rowSize;
    }
    StoreU32LE(content_.data() + kRowCountOffset, uint32_t(rows));
    const auto at = content_.begin() + long(end);
    content_.erase(at, content_.begin() + long(old_.length - tail));
    content_.insert(content_.begin() + long(end), added_.begin(), added_.end());
    added_.clear();
    edit.content = std::move(content_);
    return edit;
}

}  // namespace arkvane
