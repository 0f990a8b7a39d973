#pragma once
// A table's new content from rows of cell values (a CSV file's lines, a
// database table's rows), laid over its old content: rows matched to the old
// ones by key, else by what they show, as --diff matches them, each value
// that reads as what extraction writes for the old one left as its old
// bytes, only edited values parsed and written. Every value is checked;
// nothing is built while a problem stands.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "edits/CsvReader.h"
#include "edits/InParts.h"
#include "archive/WorkerPool.h"
#include "edits/EntryEdit.h"
#include "tables/TableModel.h"

namespace arkvane {

// Where the cells come from, which decides how a text and a missing value
// are given: a CSV field (texts read from their quoting; a missing value is
// empty) or a database cell (texts as the database export stores them, line
// feeds as "\n"; a missing value is NULL).
enum class CellForm { Csv, Database };

class TableRowEditor {
public:
    // content must outlive the editor; file names the source in problems.
    TableRowEditor(const uint8_t* content, uint64_t length, std::vector<TableColumn> columns, CellForm form,
                   std::string file);

    const std::vector<TableColumn>& Columns() const { return columns_; }
    const TableView& Old() const { return old_; }
    CellForm Form() const { return form_; }
    const std::string& File() const { return file_; }

    // The source's column names in its order, as its header gives them (a
    // CSV header's fields as read). Each must name a column of the layout,
    // and every column must be named.
    void MapColumns(const std::vector<std::string>& names, uint64_t line);

    // Whether rows can be matched by key: the layout has a key column and
    // the old rows' keys are unique. Whether the new ones are too shows as
    // the rows are given.
    bool CanMatchByKey() const { return oldKeysUnique_; }
    // Starts (or starts over) giving the rows, matched by key or by what
    // they show (the old rows' shown on the workers of pool).
    void Begin(bool byKey, WorkerPool* pool = nullptr);

    // Each row in two steps, so that rows can be written on several threads:
    // Match, in the rows' order on one thread, finds the row a line goes to
    // (key: the line's key, null when it has none); false when matching by
    // key and the key is missing or taken already, and the rows must then be
    // given again after Begin(false). Apply then writes the line's cells
    // (in the source's column order) there, rows of different targets at
    // once on different threads, each with a worker of its own, whose
    // problems are gathered on one thread afterwards, in line order.
    struct Worker {
        std::string scratch;
        std::vector<EditProblem> problems;
        std::vector<uint8_t> row;   // a row's bytes while it is shown
        std::string shown;          // and what it shows
        void Problem(const std::string& file, uint64_t line, std::string column, std::string reason);
    };
    // The target of a line that goes nowhere (its problem is told).
    static constexpr long kSkipped = -1;
    bool Match(const int64_t* key, uint64_t line, long& target);
    void Apply(const std::vector<EditCell>& cells, long target, uint64_t line, Worker& worker);
    void Gather(Worker& worker);
    // The source column of the key while rows are matched by key, else SIZE_MAX.
    size_t KeySource() const { return byKey_ ? keySource_ : SIZE_MAX; }

    // Matched by what they show, every row is first shown, before Match:
    // AddShown makes room for count more rows on one thread and returns the
    // first one's index; Show then takes each row's cells once, on any
    // thread; MatchShown finds each row's old one, once all are shown.
    // The old rows are shown on a worker meanwhile, from Begin on; AddShown
    // waits for them.
    bool MatchesByContent() const { return !byKey_; }
    size_t AddShown(size_t count);
    void Show(const std::vector<EditCell>& cells, size_t index, Worker& worker);
    void MatchShown();
    // Or, so that the old rows are shown while the new ones are read: each
    // row given once to AddAsItStands (one thread; its index is returned),
    // which hashes its cells as they stand; then Unshown waits for the old
    // rows and returns the rows whose cells do not show one of them as they
    // stand, each to be given to Show, before MatchShown.
    size_t AddAsItStands(const std::vector<EditCell>& cells, Worker& worker);
    std::vector<size_t> Unshown();
    // Whether the line of index (counted from 0) shows as it stands what
    // its old row shows, each cell as extraction wrote it: Apply would keep
    // every byte of the row, and need not be asked (Match still must).
    bool Settled(size_t index) const { return index < settled_.size() && settled_[index]; }
    // Whether a line shown showed an old row as it stands, before MatchShown:
    // only such a line can be Settled.
    bool ShownAsItStands(size_t index) const { return index < plainShown_.size() && plainShown_[index]; }

    // After the rows: the new table's rows in order, the kept ones first.
    std::vector<uint8_t*> Rows();

    // A problem of the source; line 0 and an empty column for the whole.
    void Problem(uint64_t line, std::string column, std::string reason);
    // The same for a problem of another file (a list file beside the CSV).
    void AddProblem(EditProblem problem);
    bool HasProblems() const { return !headerProblems_.empty() || !problems_.empty(); }

    // The new content, Unedited when no byte of any row changed and no row
    // was added or removed, or Refused with every problem.
    EntryEdit Finish();

private:
    // Targets from kFirstAdded down are the added rows, in order.
    static constexpr long kFirstAdded = -2;
    void ApplyCell(const TableColumn& column, const EditCell& cell, uint8_t* row, uint64_t line, Worker& worker);
    bool SameValue(const TableColumn& column, const EditCell& cell, const uint8_t* field, uint32_t available,
                   std::string& scratch) const;
    void WriteValue(const TableColumn& column, const EditCell& cell, uint8_t* field, uint32_t available,
                    uint64_t line, Worker& worker);
    // The text an edited cell gives: its escaped line breaks read, a BLOB's
    // bytes as they stand.
    void EditedText(const EditCell& cell, std::string& text) const;
    int64_t KeyOf(const uint8_t* row) const;
    // What a row's bytes show, hashed: the text extraction writes for each
    // column of the layout; each column's own hash into columns when given.
    uint64_t ShownHash(const uint8_t* row, std::vector<uint32_t>* columns, std::string& text) const;
    // The hash of a row's cells as they stand; false when they do not fit the header.
    bool PlainHash(const std::vector<EditCell>& cells, Worker& worker, uint64_t& hash) const;
    bool ShowAsItStands(const std::vector<EditCell>& cells, size_t index, Worker& worker);
    // A new row's bytes: zero where no column writes.
    uint8_t* AddRow();
    uint8_t* KeptRow(size_t index);

    TableView old_;
    std::vector<TableColumn> columns_;
    CellForm form_;
    std::string file_;

    std::vector<size_t> sourceColumns_;   // layout column of each source column
    size_t keySource_ = SIZE_MAX;         // the source column of the key
    bool noColumns_ = false;              // a layout without columns, its lines empty
    bool oldKeysUnique_ = false;
    std::unordered_map<int64_t, uint32_t> oldByKey_;

    // Matching by what rows show: each old row's hash and an old row of
    // each hash; each line's hash and, for a line that shows as no old row
    // does, its columns' hashes; then each line's old row.
    std::vector<uint64_t> oldShown_;
    std::unordered_map<uint64_t, uint32_t> oldByShown_;
    std::vector<uint64_t> newShown_;
    std::vector<std::vector<uint32_t>> newShownColumns_;
    std::vector<uint8_t> plainShown_;   // whether a line showed so as it stands
    std::vector<size_t> oldOfShown_;
    std::vector<uint8_t> settled_;

    bool byKey_ = false;
    size_t nextRow_ = 0;
    std::vector<uint8_t> content_;      // the old entry, its rows edited in place
    std::vector<bool> matched_;
    std::vector<uint8_t> added_;
    size_t addedCount_ = 0;
    std::unordered_set<int64_t> addedKeys_;
    bool cannotAdd_ = false;

    std::vector<EditProblem> headerProblems_;
    std::vector<EditProblem> problems_;
    std::string arrayText_;   // what extraction writes for an array
    // Shows the old rows; the last member, so that it ends before the others go.
    WorkAhead oldShowing_;
};

// Numbers as the edited cells give them: whole numbers, optionally signed;
// real numbers with a point or a spreadsheet's decimal comma, or "inf" and
// "nan" as "%g" writes them. False for anything else; outOfRange is set for
// a number beyond what the result can hold.
bool ParseWholeNumber(std::string_view text, int64_t& value, bool& outOfRange);
bool ParseRealNumber(std::string_view text, double& value, bool& outOfRange);
// The same of a cell, whatever its kind; a real number is whole only when
// it has no fraction.
bool CellWholeNumber(const EditCell& cell, int64_t& value, bool& outOfRange);
bool CellRealNumber(const EditCell& cell, double& value, bool& outOfRange);
// A cell's value as text: its text, or its number written out.
std::string CellText(const EditCell& cell);

}  // namespace arkvane
