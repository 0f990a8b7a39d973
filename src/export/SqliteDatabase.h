#pragma once
// The database that -d fills: opened once per run through the SQLite library,
// written in one transaction per archive. The first failure inside a
// transaction is kept and ends its work; the transaction is then rolled back,
// so the database only ever holds archives that went in completely.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Status.h"

struct sqlite3;
struct sqlite3_stmt;

namespace arkvane {

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const;
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

class SqliteDatabase {
public:
    // Settings of the library for the whole process, before any database is
    // opened and while no other thread uses it.
    static void ConfigureLibrary();

    SqliteDatabase() = default;
    // Rolls back a transaction still open (the run did not reach its end).
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Opens or creates the file; refuses a path through a symbolic link, a
    // file that cannot be written and a file that is not a database.
    Status Open(const std::string& path);
    bool IsOpen() const { return db_ != nullptr; }
    const std::string& Path() const { return path_; }

    Status Begin();
    // Commits the transaction, or rolls it back and returns the failure that
    // ended it.
    Status Commit();
    void Rollback();

    // False once a statement of the transaction failed; later work is skipped.
    bool Healthy() const { return db_ != nullptr && failure_.Ok(); }
    // True once any transaction of the run failed.
    bool HadFailure() const { return hadFailure_; }
    // Success, or the reason the transaction's first failing statement gave.
    Status Failure() const { return db_ ? failure_ : Status::Failure("database is not open"); }
    // Keeps the first failure of the transaction.
    void Fail(const std::string& reason);
    // Notes SQLite's reason when code is an error; true when it is not.
    bool Check(int code);

    // One or more statements without results.
    bool Execute(const std::string& sql);
    // A prepared statement, or none after a failure.
    Statement Prepare(std::string_view sql);
    // Steps a statement that returns no rows and resets it for the next use.
    bool Run(sqlite3_stmt* statement);

    sqlite3* Handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
    std::string path_;
    bool inTransaction_ = false;
    bool hadFailure_ = false;
    Status failure_;
};

// A database built in memory on any thread (OpenInMemory), then attached to
// the run's connection, where its tables are copied as finished records:
// SQLite does that several times faster than it binds and steps rows, so
// the one connection of a run keeps pace with workers that build images.
class DatabaseImage {
public:
    // The schema an image is attached as. Statements of the run name their
    // tables unqualified, and SQLite looks a name up in attached schemas
    // too: an image's tables are named with this as their prefix, which no
    // table of the run has (those end in ".db", are a spell table's lists,
    // or `strings`).
    static constexpr char kSchema[] = "arkvane_image";

    // A database in memory of at most mostBytes of pages, its transaction
    // begun; none when that fails.
    static std::unique_ptr<SqliteDatabase> OpenInMemory(size_t mostBytes);
    // Commits memory and takes its image; Empty when either fails.
    explicit DatabaseImage(SqliteDatabase& memory);
    DatabaseImage() = default;
    bool Empty() const { return !bytes_; }
    uint64_t Size() const { return bytes_ ? uint64_t(size_) : 0; }
    // Attaches the image to db as kSchema in place of the one attached
    // before; SQLite owns its bytes from then on, and the image is Empty.
    bool AttachTo(SqliteDatabase& db);

private:
    struct Free {
        void operator()(unsigned char* bytes) const;
    };
    std::unique_ptr<unsigned char, Free> bytes_;
    int64_t size_ = 0;
};

// The column of one string table in the merged `strings` table: a row per
// key, a column per string table file. A column of the same name is cleared
// first, so that writing a string table again replaces its texts.
class StringsColumn {
public:
    StringsColumn(SqliteDatabase& db, const std::string& column);
    // Records with an empty value are left out, as the script leaves them.
    void Set(std::string_view key, std::string_view value);
    // Every record of a StringsImage, as Set would take them one by one.
    void SetAll(DatabaseImage& image);

private:
    SqliteDatabase& db_;
    std::string quoted_;
    Statement upsert_;
};

// The records of one string table gathered, on any thread, for SetAll.
class StringsImage {
public:
    static constexpr char kTable[] = "arkvane_image_strings";

    // At most mostBytes of database pages.
    explicit StringsImage(size_t mostBytes);
    // As StringsColumn::Set takes them.
    void Add(std::string_view key, std::string_view value);
    // Empty when the records did not fit or could not be kept.
    DatabaseImage Finish();

private:
    std::unique_ptr<SqliteDatabase> memory_;
    Statement insert_;
};

}  // namespace arkvane
