#include "export/SqliteDatabase.h"

#include <sqlite3.h>

#include <algorithm>

#include "export/SqlValues.h"
#include "export/TextEscaping.h"

namespace arkvane {

namespace {

// Another process holding the file locked gets this long to let go.
constexpr int kBusyTimeoutMs = 5000;

}  // namespace

void SqliteDatabase::ConfigureLibrary() {
    // The library's count of the memory it holds takes a lock around every
    // allocation, and nothing here reads the count.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

void StatementDeleter::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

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
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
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
    if (!db_) return Status::Failure("database is not open");
    if (!Execute("BEGIN")) {
        hadFailure_ = true;
        return failure_;
    }
    inTransaction_ = true;
    return Status();
}

Status SqliteDatabase::Commit() {
    if (!inTransaction_) return failure_;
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
    if (!bytes_ || !db.Healthy()) return false;
    sqlite3* handle = db.Handle();
    if (sqlite3_db_filename(handle, kSchema) == nullptr && !db.Execute(std::string("ATTACH ':memory:' AS ") + kSchema))
        return false;
    // SQLite frees the bytes with the schema's next image, at the
    // connection's end, or at once when this fails.
    return db.Check(sqlite3_deserialize(handle, kSchema, bytes_.release(), size_, size_, SQLITE_DESERIALIZE_FREEONCLOSE));
}

StringsColumn::StringsColumn(SqliteDatabase& db, const std::string& column) : db_(db) {
    const std::string& quoted = quoted_ = EscapeSqlIdentifier(column);
    if (!db_.Execute("CREATE TABLE IF NOT EXISTS `strings` (`guid` TEXT PRIMARY KEY);")) return;
    // SQLite compares column names without regard to ASCII case, as ALTER does.
    Statement exists = db_.Prepare("SELECT 1 FROM pragma_table_info('strings') WHERE name = ?1 COLLATE NOCASE");
    if (!exists) return;
    sqlite3_bind_text(exists.get(), 1, column.data(), int(column.size()), SQLITE_STATIC);
    int found = sqlite3_step(exists.get());
    if (!db_.Check(found)) return;
    if (found == SQLITE_ROW) {
        if (!db_.Execute("UPDATE `strings` SET `" + quoted + "` = NULL;")) return;
    } else if (!db_.Execute("ALTER TABLE `strings` ADD COLUMN `" + quoted + "` TEXT;")) {
        return;
    }
    // One statement does what the script's INSERT OR IGNORE of every key and
    // later UPDATE of every text do: rows come in the same order and the last
    // text of a key wins.
    upsert_ = db_.Prepare("INSERT INTO `strings` (`guid`, `" + quoted + "`) VALUES (?1, ?2) ON CONFLICT(`guid`) DO UPDATE SET `" +
                          quoted + "` = excluded.`" + quoted + "`;");
}

void StringsColumn::SetAll(DatabaseImage& image) {
    if (!upsert_ || !image.AttachTo(db_)) return;
    // "WHERE true" tells SQLite's parser the ON CONFLICT is the upsert's.
    db_.Execute("INSERT INTO `strings` (`guid`, `" + quoted_ + "`) SELECT k, v FROM " + DatabaseImage::kSchema + "." +
                StringsImage::kTable + " WHERE true ON CONFLICT(`guid`) DO UPDATE SET `" + quoted_ + "` = excluded.`" +
                quoted_ + "`;");
}

StringsImage::StringsImage(size_t mostBytes) : memory_(DatabaseImage::OpenInMemory(mostBytes)) {
    if (memory_ && memory_->Execute(std::string("CREATE TABLE ") + kTable + " (k TEXT, v TEXT);"))
        insert_ = memory_->Prepare(std::string("INSERT INTO ") + kTable + " VALUES (?1, ?2);");
}

void StringsImage::Add(std::string_view key, std::string_view value) {
    if (value.empty() || !insert_ || !memory_->Healthy()) return;
    const std::string storedKey = StoredSqlText(key);
    const std::string storedValue = StoredSqlText(value);
    sqlite3_bind_text(insert_.get(), 1, storedKey.data(), int(storedKey.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert_.get(), 2, storedValue.data(), int(storedValue.size()), SQLITE_STATIC);
    memory_->Run(insert_.get());
}

DatabaseImage StringsImage::Finish() {
    if (!insert_) return DatabaseImage();
    insert_.reset();
    DatabaseImage image(*memory_);
    memory_.reset();
    return image;
}

void StringsColumn::Set(std::string_view key, std::string_view value) {
    if (value.empty() || !upsert_ || !db_.Healthy()) return;
    std::string storedKey = StoredSqlText(key);
    std::string storedValue = StoredSqlText(value);
    sqlite3_bind_text(upsert_.get(), 1, storedKey.data(), int(storedKey.size()), SQLITE_STATIC);
    sqlite3_bind_text(upsert_.get(), 2, storedValue.data(), int(storedValue.size()), SQLITE_STATIC);
    db_.Run(upsert_.get());
}

}  // namespace arkvane
