#pragma once
// The database that -d fills: opened once per run through the SQLite library,
// written in one transaction per archive. The first failure inside a
// transaction is kept and ends its work; the transaction is then rolled back,
// so the database only ever holds archives that went in completely.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"
#include "tables/StringTableRecords.h"

struct sqlite3;
struct sqlite3_stmt;

namespace arkvane {

class StringsColumnTexts;
class StringsMerge;

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const;
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// What a connection does while another one holds its file locked (another
// run writing it, mostly): it waits, however long that takes, and says once
// on standard error that it waits. Lives as long as the connection.
class BusyWait {
public:
    // shown: the file as the run names it.
    void Attach(sqlite3* db, std::string shown);

private:
    static int Wait(void* self, int calls);
    std::string shown_;
    bool told_ = false;
};

class SqliteDatabase {
public:
    // Settings of the library for the whole process, before any database is
    // opened and while no other thread uses it.
    static void ConfigureLibrary();

    SqliteDatabase();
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

    // A string table's texts into the `strings` table, as its script puts
    // them in this place. Their rows are written when the transaction
    // commits, or sooner when much is held: each key's row once, however
    // many string tables have it.
    void MergeStrings(const std::string& column, StringsColumnTexts texts);

private:
    BusyWait busy_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<StringsMerge> strings_;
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

// One string table's texts for the merged `strings` table (a row per key, a
// column per string table file), gathered on any thread: each key once,
// where its first record stands, with its last text, stored as the script
// stores it. Records with an empty text are left out, as the script leaves
// them.
class StringsColumnTexts {
public:
    StringsColumnTexts() = default;
    explicit StringsColumnTexts(const std::vector<StringTableRecord>& records);
    // What the texts hold in memory.
    uint64_t Bytes() const { return bytes_.capacity() + texts_.capacity() * sizeof(Text); }

private:
    friend class StringsMerge;
    struct Text {
        size_t key, value;   // where they start in bytes_
        size_t keySize, valueSize;
        size_t hash;   // of the key
    };
    std::string_view Key(const Text& text) const { return {bytes_.data() + text.key, text.keySize}; }
    std::string_view Value(const Text& text) const { return {bytes_.data() + text.value, text.valueSize}; }
    // Keys and values one after another, in one block that never moves.
    std::string bytes_;
    std::vector<Text> texts_;
};

}  // namespace arkvane
