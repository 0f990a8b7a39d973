#include "export/SqliteDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <iterator>
#include <unordered_map>

#include "export/ConsoleText.h"
#include "export/SqlValues.h"
#include "export/TextEscaping.h"

namespace arkvane {

namespace {

// The texts held before their rows are written, and the cells of those rows.
constexpr uint64_t kMostMergedBytes = uint64_t(64) << 20;
constexpr uint64_t kMostMergedCells = uint64_t(4) << 20;
// Well below SQLite's least limit of columns.
constexpr size_t kMostMergedColumns = 500;

std::string_view ColumnText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text ? std::string_view(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(statement, column)))
                : std::string_view();
}

// The `strings` table with these columns, as the scripts' ALTERs leave it.
std::string CreateStrings(const std::vector<std::string>& columns) {
    std::string create = "CREATE TABLE `strings` (`guid` TEXT PRIMARY KEY";
    for (const std::string& column : columns) create += ", `" + EscapeSqlIdentifier(column) + "` TEXT";
    return create + ");";
}

}  // namespace

// The rows of the string tables added since the last flush: a row per key in
// the order its first record came, a column per string table name, each
// cell the text of the latest string table of that name.
class StringsMerge {
public:
    void Add(SqliteDatabase& db, const std::string& column, StringsColumnTexts texts);
    void Flush(SqliteDatabase& db);

private:
    struct Key {
        std::string_view text;
        size_t hash;
        bool operator==(const Key& other) const { return text == other.text; }
    };
    struct KeyHash {
        size_t operator()(const Key& key) const { return key.hash; }
    };
    struct Column {
        std::string name, folded;
        bool created = false;   // by this merge, empty until its rows come
        std::vector<std::string_view> cells;   // by row; none: NULL
    };
    // Whether `strings` exists, and its columns by folded name; known once
    // the first string table came.
    bool known_ = false;
    std::vector<std::string> existing_;
    // Since the last flush. Hold the texts the rows and cells point into.
    std::deque<StringsColumnTexts> held_;
    std::vector<Column> columns_;
    std::unordered_map<Key, uint32_t, KeyHash> rowOf_;
    std::vector<std::string_view> keys_;
    uint64_t bytes_ = 0;
};

void SqliteDatabase::ConfigureLibrary() {
    // The library's count of the memory it holds takes a lock around every
    // allocation, and nothing here reads the count.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

void BusyWait::Attach(sqlite3* db, std::string shown) {
    shown_ = std::move(shown);
    sqlite3_busy_handler(db, &BusyWait::Wait, this);
}

int BusyWait::Wait(void* self, int calls) {
    BusyWait& wait = *static_cast<BusyWait*>(self);
    if (!wait.told_) {
        wait.told_ = true;
        PrintError("waiting for " + wait.shown_ + ": another run is using it\n");
        std::fflush(stderr);
    }
    // SQLite's own steps: short at first, for a lock held a moment.
    constexpr int kSleepsMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50};
    sqlite3_sleep(size_t(calls) < std::size(kSleepsMs) ? kSleepsMs[calls] : 100);
    return 1;
}

void StatementDeleter::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

SqliteDatabase::SqliteDatabase() = default;

SqliteDatabase::~SqliteDatabase() {
    if (!db_) return;
    Rollback();
    sqlite3_close_v2(db_);
}

Status SqliteDatabase::Open(const std::string& path) {
    path_ = path;
    sqlite3* db = nullptr;
    // NOFOLLOW makes SQLite refuse a path with a symbolic link in it, at the
    // moment it opens the file.
    int code = sqlite3_open_v2(path.c_str(), &db,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        std::string reason = (sqlite3_extended_errcode(db) == SQLITE_CANTOPEN_SYMLINK || code == SQLITE_CANTOPEN_SYMLINK)
                                 ? "path goes through a symbolic link"
                                 : (db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
        sqlite3_close_v2(db);
        return Status::Failure(reason);
    }
    db_ = db;
    busy_.Attach(db_, path);
    sqlite3_extended_result_codes(db_, 1);
    // SQLite opens a write-protected file for reading without a word.
    if (sqlite3_db_readonly(db_, "main") == 1) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return Status::Failure(sqlite3_errstr(SQLITE_READONLY));
    }
    // Reading the schema shows now whether the file is a database at all.
    if (sqlite3_exec(db_, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Status failure = Status::Failure(sqlite3_errmsg(db_));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return failure;
    }
    // Rows of a hundred columns fill few pages of 32 KiB; a file that holds
    // tables already keeps its own page size.
    sqlite3_exec(db_, "PRAGMA page_size = 32768", nullptr, nullptr, nullptr);
    return Status();
}

Status SqliteDatabase::Begin() {
    failure_ = Status();
    strings_.reset();
    if (!db_) return Status::Failure("database is not open");
    // The write lock at once: a transaction that reads before it writes
    // would fail at once where another run writes, since SQLite does not
    // wait to turn a read lock into a write lock (two runs doing so would
    // wait for each other for ever).
    if (!Execute("BEGIN IMMEDIATE")) {
        hadFailure_ = true;
        return failure_;
    }
    inTransaction_ = true;
    return Status();
}

Status SqliteDatabase::Commit() {
    if (!inTransaction_) return failure_;
    if (strings_) strings_->Flush(*this);
    if (failure_.Ok() && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
        inTransaction_ = false;
        return Status();
    }
    if (failure_.Ok()) Fail(sqlite3_errmsg(db_));
    Rollback();
    hadFailure_ = true;
    return failure_;
}

void SqliteDatabase::Rollback() {
    strings_.reset();
    if (!inTransaction_) return;
    // A failed statement may already have ended the transaction; ROLLBACK
    // then fails harmlessly.
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    inTransaction_ = false;
}

void SqliteDatabase::Fail(const std::string& reason) {
    if (failure_.Ok()) failure_ = Status::Failure(reason);
}

bool SqliteDatabase::Check(int code) {
    if (code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW) return true;
    Fail(sqlite3_errmsg(db_));
    return false;
}

bool SqliteDatabase::Execute(const std::string& sql) {
    if (!Healthy()) return false;
    return Check(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr));
}

Statement SqliteDatabase::Prepare(std::string_view sql) {
    if (!Healthy()) return nullptr;
    sqlite3_stmt* statement = nullptr;
    if (!Check(sqlite3_prepare_v3(db_, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr)))
        return nullptr;
    return Statement(statement);
}

bool SqliteDatabase::Run(sqlite3_stmt* statement) {
    if (!Healthy() || !statement) return false;
    bool ok = Check(sqlite3_step(statement));
    sqlite3_reset(statement);
    return ok;
}

namespace {

// Small pages, so that the image of a small table holds little.
constexpr size_t kImagePageSize = 4096;

}  // namespace

std::unique_ptr<SqliteDatabase> DatabaseImage::OpenInMemory(size_t mostBytes) {
    auto memory = std::make_unique<SqliteDatabase>();
    const std::string limits = "PRAGMA page_size = " + std::to_string(kImagePageSize) +
                               "; PRAGMA max_page_count = " + std::to_string(std::max<size_t>(mostBytes / kImagePageSize, 1));
    if (!memory->Open(":memory:") || !memory->Execute(limits) || !memory->Begin()) return nullptr;
    return memory;
}

DatabaseImage::DatabaseImage(SqliteDatabase& memory) {
    if (!memory.Commit()) return;
    sqlite3_int64 size = 0;
    bytes_.reset(sqlite3_serialize(memory.Handle(), "main", &size, 0));
    size_ = size;
}

void DatabaseImage::Free::operator()(unsigned char* bytes) const { sqlite3_free(bytes); }

bool DatabaseImage::AttachTo(SqliteDatabase& db) {
    if (!db.Healthy()) return false;
    if (!bytes_) {
        db.Fail("the image was given already");
        return false;
    }
    sqlite3* handle = db.Handle();
    if (sqlite3_db_filename(handle, kSchema) == nullptr && !db.Execute(std::string("ATTACH ':memory:' AS ") + kSchema))
        return false;
    // SQLite frees the bytes with the schema's next image, at the
    // connection's end, or at once when this fails.
    return db.Check(sqlite3_deserialize(handle, kSchema, bytes_.release(), size_, size_, SQLITE_DESERIALIZE_FREEONCLOSE));
}

StringsColumnTexts::StringsColumnTexts(const std::vector<StringTableRecord>& records) {
    // Room for every text as stored, each line feed written as two bytes, so
    // that the block is never moved and views into it stay valid.
    size_t room = 0;
    for (const StringTableRecord& record : records)
        if (!record.value.empty())
            room += record.key.size() + record.value.size() + size_t(std::count(record.key.begin(), record.key.end(), '\n')) +
                    size_t(std::count(record.value.begin(), record.value.end(), '\n'));
    bytes_.reserve(room);
    texts_.reserve(records.size());
    auto append = [&](std::string_view text) {
        const size_t at = bytes_.size();
        AppendEscapedLineBreaks(bytes_, text, LineBreaks::LineFeeds);
        return std::pair{at, bytes_.size() - at};
    };
    // Keys are told apart as stored: a line feed and a backslash and n are one.
    std::unordered_map<std::string_view, size_t> at;
    for (const StringTableRecord& record : records) {
        if (record.value.empty()) continue;
        const auto [keyAt, keySize] = append(record.key);
        const std::string_view key(bytes_.data() + keyAt, keySize);
        auto found = at.find(key);
        if (found == at.end()) {
            found = at.emplace(key, texts_.size()).first;
            texts_.push_back({keyAt, 0, keySize, 0, std::hash<std::string_view>()(key)});
        } else {
            bytes_.resize(keyAt);
        }
        const auto [valueAt, valueSize] = append(record.value);
        texts_[found->second].value = valueAt;
        texts_[found->second].valueSize = valueSize;
    }
}

void StringsMerge::Add(SqliteDatabase& db, const std::string& column, StringsColumnTexts texts) {
    if (!db.Healthy()) return;
    const std::string folded = AsciiLowered(column);
    if (!known_) {
        Statement names = db.Prepare("SELECT name FROM pragma_table_info('strings')");
        if (!names) return;
        int step;
        while ((step = sqlite3_step(names.get())) == SQLITE_ROW)
            existing_.push_back(AsciiLowered(std::string(ColumnText(names.get(), 0))));
        if (!db.Check(step)) return;
        known_ = true;
        // The table comes where the first string table's script makes it,
        // with that one's column, as its ALTER would leave it.
        if (existing_.empty()) {
            if (!db.Execute(CreateStrings({column}))) return;
            existing_ = {"guid", folded};
            columns_.push_back({column, folded, true, {}});
        }
    }
    auto named = std::find_if(columns_.begin(), columns_.end(), [&](const Column& c) { return c.folded == folded; });
    if (named == columns_.end()) {
        if (columns_.size() >= kMostMergedColumns) {
            Flush(db);
            if (!db.Healthy()) return;
        }
        columns_.push_back({column, folded, false, {}});
        named = columns_.end() - 1;
    } else {
        // Written again: its texts replace the earlier ones', whose keys
        // still have their rows.
        named->cells.clear();
    }
    Column& target = *named;
    held_.push_back(std::move(texts));
    const StringsColumnTexts& added = held_.back();
    bytes_ += added.Bytes();
    for (const StringsColumnTexts::Text& text : added.texts_) {
        const std::string_view key = added.Key(text);
        auto [found, fresh] = rowOf_.try_emplace(Key{key, text.hash}, uint32_t(keys_.size()));
        if (fresh) keys_.push_back(key);
        if (target.cells.size() <= found->second) target.cells.resize(keys_.size());
        target.cells[found->second] = added.Value(text);
    }
    if (bytes_ > kMostMergedBytes || uint64_t(keys_.size()) * columns_.size() > kMostMergedCells) Flush(db);
}

void StringsMerge::Flush(SqliteDatabase& db) {
    // After a failure the transaction is rolled back, and the merge with it.
    if (columns_.empty() || !db.Healthy()) return;
    // Made by this merge, the table is empty until now. Where nothing came
    // into the schema after it, it is made again with every column, as the
    // scripts' ALTERs would leave it and where it stands: SQLite then reads
    // the schema once, not once for each column added.
    if (columns_.size() > 1 && columns_.front().created) {
        Statement last = db.Prepare("SELECT name FROM sqlite_schema ORDER BY rowid DESC LIMIT 1");
        if (!last) return;
        const int step = sqlite3_step(last.get());
        if (!db.Check(step)) return;
        const bool stringsLast = step == SQLITE_ROW && ColumnText(last.get(), 0) == "sqlite_autoindex_strings_1";
        // A statement under way keeps the schema's table from being changed.
        last.reset();
        if (stringsLast) {
            std::vector<std::string> names;
            for (const Column& column : columns_) names.push_back(column.name);
            if (!db.Execute("DROP TABLE `strings`; " + CreateStrings(names))) return;
            for (Column& column : columns_) {
                if (!column.created) existing_.push_back(column.folded);
                column.created = true;
            }
        }
    }
    // What each string table's script does before its texts: a column added,
    // or one of its name cleared.
    std::string cleared;
    for (Column& column : columns_) {
        if (column.created) continue;
        if (std::find(existing_.begin(), existing_.end(), column.folded) != existing_.end()) {
            cleared += (cleared.empty() ? "" : ", ") + ("`" + EscapeSqlIdentifier(column.name) + "` = NULL");
        } else if (db.Execute("ALTER TABLE `strings` ADD COLUMN `" + EscapeSqlIdentifier(column.name) + "` TEXT;")) {
            existing_.push_back(column.folded);
        } else {
            return;
        }
    }
    if (!cleared.empty() && !db.Execute("UPDATE `strings` SET " + cleared + ";")) return;

    // One statement does what the scripts' INSERT OR IGNORE of every key and
    // later UPDATE of every text do: rows come in the same order and the
    // last text of a key wins.
    std::string names, values, updates;
    for (size_t i = 0; i < columns_.size(); ++i) {
        const std::string quoted = "`" + EscapeSqlIdentifier(columns_[i].name) + "`";
        names += ", " + quoted;
        values += ", ?" + std::to_string(i + 2);
        updates += (i ? ", " : "") + quoted + " = excluded." + quoted;
    }
    Statement upsert = db.Prepare("INSERT INTO `strings` (`guid`" + names + ") VALUES (?1" + values +
                                  ") ON CONFLICT(`guid`) DO UPDATE SET " + updates + ";");
    for (size_t row = 0; row < keys_.size() && upsert; ++row) {
        sqlite3_stmt* statement = upsert.get();
        sqlite3_bind_text64(statement, 1, keys_[row].data(), keys_[row].size(), SQLITE_STATIC, SQLITE_UTF8);
        for (size_t i = 0; i < columns_.size(); ++i) {
            const std::vector<std::string_view>& cells = columns_[i].cells;
            const std::string_view cell = row < cells.size() ? cells[row] : std::string_view();
            if (cell.data()) sqlite3_bind_text64(statement, int(i + 2), cell.data(), cell.size(), SQLITE_STATIC, SQLITE_UTF8);
            else sqlite3_bind_null(statement, int(i + 2));
        }
        if (!db.Run(statement)) break;
    }
    held_.clear();
    columns_.clear();
    rowOf_.clear();
    keys_.clear();
    bytes_ = 0;
}

void SqliteDatabase::MergeStrings(const std::string& column, StringsColumnTexts texts) {
    if (!strings_) strings_ = std::make_unique<StringsMerge>();
    strings_->Add(*this, column, std::move(texts));
}

}  // namespace arkvane
