#include "edits/DatabaseEditReader.h"

#include <sqlite3.h>

#include <boost/filesystem/path.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "edits/CsvReader.h"
#include "edits/InParts.h"
#include "edits/SpellListEditor.h"
#include "export/SqlValues.h"
#include "export/SqliteDatabase.h"
#include "edits/StringTableEditor.h"
#include "edits/TableEditReader.h"
#include "edits/TableRowEditor.h"
#include "export/TextEscaping.h"
#include "tables/SpellLists.h"

namespace arkvane {

namespace {

// The table (or column) of the database that holds the entry: its file name,
// as the SQL outputs name it.
std::string DatabaseName(const std::string& outputPath) {
    return boost::filesystem::path(outputPath).filename().string();
}

// That the database holds nothing of a selected entry does not mean it was
// not edited: its table may have been renamed or dropped.
constexpr char kNotHeld[] =
    "the database holds no such table or column (renamed or dropped?); a filter that leaves the entry out "
    "copies it as it is";

void ReadCell(sqlite3_stmt* statement, int column, EditCell& cell) {
    cell.null = false;
    cell.bytes = false;
    cell.kind = EditCell::Kind::Text;
    cell.text = {};
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_NULL: cell.null = true; break;
        case SQLITE_INTEGER:
            cell.kind = EditCell::Kind::Whole;
            cell.whole = sqlite3_column_int64(statement, column);
            break;
        case SQLITE_FLOAT:
            cell.kind = EditCell::Kind::Real;
            cell.real = sqlite3_column_double(statement, column);
            break;
        case SQLITE_BLOB: cell.bytes = true; [[fallthrough]];
        default: {
            const unsigned char* bytes = sqlite3_column_text(statement, column);
            int size = sqlite3_column_bytes(statement, column);
            // Valid until the statement steps on, as long as the cell is.
            if (bytes) cell.text = std::string_view(reinterpret_cast<const char*>(bytes), size_t(size));
            break;
        }
    }
}

// Rows read from the database before they are written.
constexpr size_t kBatchRows = 4096;

}  // namespace

DatabaseEditReader::~DatabaseEditReader() {
    if (db_) sqlite3_close_v2(db_);
}

namespace {

// The database opened and its schema read: the first read, where SQLite
// rolls back what a journal left. code gets SQLite's extended code of a failure.
Status OpenAndRead(const std::string& path, int flags, BusyWait& busy, sqlite3*& opened, int& code) {
    sqlite3* db = nullptr;
    code = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code == SQLITE_OK) {
        busy.Attach(db, path);
        code = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    }
    if (code != SQLITE_OK) {
        code = db ? sqlite3_extended_errcode(db) : code;
        Status failure = Status::Failure(db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
        sqlite3_close_v2(db);
        return failure;
    }
    opened = db;
    return Status();
}

}  // namespace

Status DatabaseEditReader::Open(const std::string& path) {
    path_ = path;
    int code = SQLITE_OK;
    Status opened = OpenAndRead(path, SQLITE_OPEN_READONLY, busy_, db_, code);
    // The journal of a run that ended inside its transaction: only a
    // connection that may write can roll it back, and until then the
    // database cannot be read.
    if (!opened && code == SQLITE_READONLY_ROLLBACK) {
        opened = OpenAndRead(path, SQLITE_OPEN_READWRITE, busy_, db_, code);
        rolledBack_ = opened.Ok();
        if (rolledBack_) sqlite3_exec(db_, "PRAGMA query_only = ON", nullptr, nullptr, nullptr);
    }
    return opened;
}

// SQLite takes names that differ in ASCII letter case for one.
void DatabaseEditReader::Expect(const std::string& outputPath) { ++expected_[AsciiLowered(DatabaseName(outputPath))]; }

namespace {

struct Query {
    Statement statement;
    std::string error;
};

Query Prepare(sqlite3* db, const std::string& sql) {
    Query query;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
        query.error = sqlite3_errmsg(db);
    query.statement.reset(statement);
    return query;
}

bool TableExists(sqlite3* db, const std::string& name) {
    Query query = Prepare(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
    if (!query.statement) return false;
    sqlite3_bind_text(query.statement.get(), 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
    return sqlite3_step(query.statement.get()) == SQLITE_ROW;
}

std::string ColumnNames(sqlite3* db, const std::string& table, std::vector<std::string>& names) {
    Query query = Prepare(db, "SELECT * FROM `" + EscapeSqlIdentifier(table) + "` LIMIT 0");
    if (!query.statement) return query.error;
    names.clear();
    for (int c = 0; c < sqlite3_column_count(query.statement.get()); ++c) {
        const char* name = sqlite3_column_name(query.statement.get(), c);
        names.push_back(name ? name : "");
    }
    return std::string();
}

// Steps through the table's rows in their order: each's rowid and cells,
// until each returns false.
template <typename Each>
std::string ReadRows(sqlite3* db, const std::string& table, Each each) {
    Query query = Prepare(db, "SELECT rowid, * FROM `" + EscapeSqlIdentifier(table) + "` ORDER BY rowid");
    if (!query.statement) return query.error;
    sqlite3_stmt* statement = query.statement.get();
    const int count = sqlite3_column_count(statement);
    std::vector<EditCell> cells(size_t(count > 0 ? count - 1 : 0));
    int code;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        for (int c = 1; c < count; ++c) ReadCell(statement, c, cells[size_t(c - 1)]);
        if (!each(uint64_t(sqlite3_column_int64(statement, 0)), cells)) return std::string();
    }
    return code == SQLITE_DONE ? std::string() : std::string(sqlite3_errmsg(db));
}

// The database's texts last only until its next row: a batch keeps its own.
void KeepCells(const std::vector<EditCell>& cells, std::vector<EditCell>& kept) {
    kept.resize(cells.size());
    for (size_t c = 0; c < cells.size(); ++c) {
        kept[c].null = cells[c].null;
        kept[c].bytes = cells[c].bytes;
        kept[c].kind = cells[c].kind;
        kept[c].whole = cells[c].whole;
        kept[c].real = cells[c].real;
        if (cells[c].kind == EditCell::Kind::Text && !cells[c].null) {
            kept[c].storage.assign(cells[c].text);
            kept[c].text = kept[c].storage;
        }
    }
}

// The rows matched by what they show. First every row is hashed as it
// stands, while the database holds its texts and the old rows are shown on
// the workers; the rows that show no old row so are read again by rowid and
// shown on the workers. Then all are matched in order, and only the rows
// that do not show their old ones as they stand are read again, by rowid,
// and given to written with their target.
template <typename Written>
std::string ReadByContent(sqlite3* db, const std::string& table, TableRowEditor& editor, WorkerPool* pool,
                          std::vector<TableRowEditor::Worker>& workers, Written written) {
    std::vector<uint64_t> rowids;
    std::string failure = ReadRows(db, table, [&](uint64_t rowid, const std::vector<EditCell>& cells) {
        editor.AddAsItStands(cells, workers[0]);
        rowids.push_back(rowid);
        return true;
    });
    if (!failure.empty()) return failure;
    Query query = Prepare(db, "SELECT * FROM `" + EscapeSqlIdentifier(table) + "` WHERE rowid = ?1");
    if (!query.statement) return query.error;
    sqlite3_stmt* statement = query.statement.get();
    std::vector<EditCell> cells(size_t(sqlite3_column_count(statement)));
    // The row of rowid into cells; a failure's text, or empty.
    auto readAgain = [&](uint64_t rowid) {
        sqlite3_reset(statement);
        sqlite3_bind_int64(statement, 1, sqlite3_int64(rowid));
        const int code = sqlite3_step(statement);
        if (code != SQLITE_ROW)
            return code == SQLITE_DONE ? "the row of rowid " + std::to_string(rowid) + " was gone when read again"
                                       : std::string(sqlite3_errmsg(db));
        for (size_t c = 0; c < cells.size(); ++c) ReadCell(statement, int(c), cells[c]);
        return std::string();
    };
    {
        const std::vector<size_t> unshown = editor.Unshown();
        std::vector<std::vector<EditCell>> kept(std::min(kBatchRows, unshown.size()));
        for (size_t done = 0; done < unshown.size(); done += kept.size()) {
            const size_t filled = std::min(kept.size(), unshown.size() - done);
            for (size_t i = 0; i < filled; ++i) {
                failure = readAgain(rowids[unshown[done + i]]);
                if (!failure.empty()) return failure;
                KeepCells(cells, kept[i]);
            }
            InParts(pool, filled, filled < 1024 ? 1 : workers.size(), [&](size_t part, size_t first, size_t end) {
                for (size_t i = first; i < end; ++i) editor.Show(kept[i], unshown[done + i], workers[part]);
            });
        }
    }
    editor.MatchShown();

    for (size_t i = 0; i < rowids.size(); ++i) {
        long target = TableRowEditor::kSkipped;
        editor.Match(nullptr, rowids[i], target);
        if (editor.Settled(i)) continue;
        failure = readAgain(rowids[i]);
        if (!failure.empty()) return failure;
        written(cells, rowids[i], target);
    }
    return std::string();
}

}  // namespace

EntryEdit DatabaseEditReader::TableEdits(const FDBEntryInfo& info, const uint8_t* content, uint64_t length,
                                         const std::string& outputPath, LayoutSource& layouts, WorkerPool* pool) {
    const std::string name = DatabaseName(outputPath);
    const std::string file = path_ + ": table " + name;
    if (!db_) return Refusal(path_, "the database is not open");
    if (!TableExists(db_, name)) return Refusal(file, kNotHeld);
    const std::vector<TableColumn> columns = layouts.Lookup(info, content);
    TableRowEditor editor(content, length, columns, CellForm::Database, file);

    std::vector<std::string> names;
    std::string failure = ColumnNames(db_, name, names);
    if (!failure.empty()) return Refusal(file, failure);
    editor.MapColumns(names, 0);
    // By key as long as the keys allow it; once they do not, from the start
    // again by what the rows show. Rows are taken a batch at a time, matched
    // in order, then written in parts on the pool's workers.
    const unsigned threads = EditParts(pool);
    std::vector<TableRowEditor::Worker> workers(threads);
    std::vector<std::vector<EditCell>> batch(kBatchRows);
    std::vector<uint64_t> rowids(kBatchRows);
    std::vector<long> targets(kBatchRows);
    size_t filled = 0;
    auto keep = [&](const std::vector<EditCell>& cells) { KeepCells(cells, batch[filled++]); };
    // The batch's rows, matched already, written.
    auto apply = [&]() {
        InParts(pool, filled, filled < 1024 ? 1 : threads, [&](size_t part, size_t first, size_t end) {
            for (size_t i = first; i < end; ++i) editor.Apply(batch[i], targets[i], rowids[i], workers[part]);
        });
        for (TableRowEditor::Worker& worker : workers) editor.Gather(worker);
        filled = 0;
    };
    bool byKey = editor.CanMatchByKey();
    for (;;) {
        editor.Begin(byKey, pool);
        filled = 0;
        if (editor.MatchesByContent()) {
            failure = ReadByContent(db_, name, editor, pool, workers,
                                    [&](const std::vector<EditCell>& cells, uint64_t rowid, long target) {
                                        rowids[filled] = rowid;
                                        targets[filled] = target;
                                        keep(cells);
                                        if (filled == kBatchRows) apply();
                                    });
            if (!failure.empty()) return Refusal(file, failure);
            if (filled) apply();
            break;
        }
        const size_t keySource = editor.KeySource();
        bool restart = false;
        auto flush = [&]() {
            for (size_t i = 0; i < filled && !restart; ++i) {
                int64_t key = 0;
                bool outOfRange = false;
                const bool hasKey = keySource < batch[i].size() && CellWholeNumber(batch[i][keySource], key, outOfRange) &&
                                    !outOfRange;
                restart = !editor.Match(hasKey ? &key : nullptr, rowids[i], targets[i]);
            }
            if (!restart) apply();
        };
        failure = ReadRows(db_, name, [&](uint64_t rowid, const std::vector<EditCell>& cells) {
            rowids[filled] = rowid;
            keep(cells);
            if (filled == kBatchRows) flush();
            return !restart;
        });
        if (!failure.empty()) return Refusal(file, failure);
        if (!restart && filled) flush();
        if (!restart) break;
        byKey = false;
    }

    if (IsSpellTable(outputPath) && !editor.HasProblems()) {
        for (const char* list : kSpellLists) {
            SpellListEditor lists(editor, list, path_ + ": table " + list);
            if (!lists.Present() || !TableExists(db_, list)) continue;
            std::vector<std::string> listNames;
            failure = ColumnNames(db_, list, listNames);
            if (failure.empty()) {
                lists.MapColumns(listNames, 0);
                failure = ReadRows(db_, list, [&](uint64_t rowid, const std::vector<EditCell>& cells) {
                    lists.AddRow(cells, rowid);
                    return true;
                });
            }
            if (!failure.empty()) return Refusal(path_ + ": table " + list, failure);
            lists.Apply();
        }
    }
    EntryEdit edit = editor.Finish();
    auto shared = expected_.find(AsciiLowered(name));
    if (edit.state != EntryEdit::State::Unedited && shared != expected_.end() && shared->second > 1)
        return Refusal(file,
                       "the database holds one table of this name for " + std::to_string(shared->second) +
                           " entries, so it cannot tell them apart; edit the files of -c instead");
    KeepLayoutForEdit(layouts, info, columns, edit);
    return edit;
}

EntryEdit DatabaseEditReader::StringTableEdits(const FDBEntryInfo&, const uint8_t* content, uint64_t length,
                                               const std::string& outputPath) {
    const std::string column = DatabaseName(outputPath);
    const std::string file = path_ + ": strings." + column;
    if (!db_) return Refusal(path_, "the database is not open");
    if (!TableExists(db_, "strings")) return Refusal(file, kNotHeld);
    {
        Query exists = Prepare(db_, "SELECT 1 FROM pragma_table_info('strings') WHERE name = ?1 COLLATE NOCASE");
        if (!exists.statement) return Refusal(file, exists.error);
        sqlite3_bind_text(exists.statement.get(), 1, column.data(), int(column.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(exists.statement.get()) != SQLITE_ROW) return Refusal(file, kNotHeld);
    }
    Query query = Prepare(db_, "SELECT rowid, `guid`, `" + EscapeSqlIdentifier(column) + "` FROM `strings` ORDER BY rowid");
    if (!query.statement) return Refusal(file, query.error);

    struct Cell {
        uint64_t rowid;
        bool null;
        std::string text;
        bool bytes;
    };
    std::vector<std::pair<std::string, Cell>> rows;
    std::unordered_map<std::string, size_t> byGuid;
    sqlite3_stmt* statement = query.statement.get();
    int code;
    EditCell guid;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        ReadCell(statement, 1, guid);
        // A row without a key holds no record.
        if (guid.null) continue;
        EditCell value;
        ReadCell(statement, 2, value);
        Cell cell{uint64_t(sqlite3_column_int64(statement, 0)), value.null, CellText(value), value.bytes};
        byGuid.emplace(CellText(guid), rows.size());
        rows.emplace_back(CellText(guid), std::move(cell));
    }
    if (code != SQLITE_DONE) return Refusal(file, sqlite3_errmsg(db_));

    StringTableEditor editor(content, length, file);
    const std::vector<StringTableRecord>& records = editor.Records();
    // Each key's records: the database holds the last text that is not
    // empty, as the export leaves empty ones out.
    std::unordered_map<std::string_view, std::vector<size_t>> byKey;
    for (size_t i = 0; i < records.size(); ++i) byKey[records[i].key].push_back(i);
    std::vector<bool> used(rows.size(), false);
    for (size_t i = 0; i < records.size(); ++i) {
        const StringTableRecord& record = records[i];
        const std::string stored = StoredSqlText(record.key);
        auto found = byGuid.find(stored);
        const Cell* cell = found == byGuid.end() ? nullptr : &rows[found->second].second;
        if (found != byGuid.end()) used[found->second] = true;
        const bool holds = cell && !cell->null;
        const std::vector<size_t>& same = byKey[record.key];
        if (same.size() > 1) {
            // One cell for several records: only its old text can be kept.
            std::string_view last;
            bool any = false;
            for (size_t k : same)
                if (!records[k].value.empty()) {
                    last = records[k].value;
                    any = true;
                }
            const bool unchanged = any ? holds && cell->text == StoredSqlText(last) : !holds;
            if (!unchanged)
                return Refusal(file,
                               "the key \"" + Printable(record.key) + "\" stands " + std::to_string(same.size()) +
                                   " times in the string table and the database holds one text for it, so its "
                                   "change cannot be written; edit the text file instead",
                               cell ? cell->rowid : 0);
            editor.Add(record.key, StoredSqlText(record.value), cell ? cell->rowid : 0);
            continue;
        }
        if (record.value.empty() && (!holds || cell->text.empty())) {
            // The database cannot hold an empty text: the record stays.
            editor.Add(record.key, "", cell ? cell->rowid : 0);
            continue;
        }
        if (!holds) continue;   // its key's row deleted or its cell NULL: removed
        editor.Add(record.key, cell->text, cell->rowid, !cell->bytes);
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        if (used[r] || rows[r].second.null) continue;
        std::string key;
        AppendUnescapedLineBreaks(key, rows[r].first, LineBreaks::LineFeeds);
        editor.Add(key, rows[r].second.text, rows[r].second.rowid, !rows[r].second.bytes);
    }
    EntryEdit edit = editor.Finish();
    auto shared = expected_.find(AsciiLowered(column));
    if (edit.state != EntryEdit::State::Unedited && shared != expected_.end() && shared->second > 1)
        return Refusal(file,
                       "the database holds one column of this name for " + std::to_string(shared->second) +
                           " string tables, so it cannot tell them apart; edit the text files instead");
    return edit;
}

}  // namespace arkvane
