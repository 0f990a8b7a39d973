#pragma once
// Game tables straight into an open SQLite database: the statements a script
// of DBExport_Sqlite3 holds, run through prepared statements with the values
// bound, so that the database ends up as if the script had been run.
//
// Rows are read and their values converted on the calling thread while a
// second thread binds and steps the rows converted before, in their order;
// the connection is only ever used by one of the two at a time. A recording
// exporter runs the same statements, on any thread, into a database of its
// own in memory, and replays them into the real one later, where the rows
// are copied as finished records: SQLite does that several times faster
// than it binds and steps them, so the one connection of the run keeps pace
// with the workers that record.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "export/DBExport.h"
#include "export/SqliteDatabase.h"

namespace arkvane {

class DBExport_SqliteDb : public DBExport {
public:
    explicit DBExport_SqliteDb(SqliteDatabase& db);
    // Records the tables for Replay in at most mostBytes of database pages;
    // gives up, holding nothing, once they would need more.
    explicit DBExport_SqliteDb(size_t mostBytes);
    // Inserts the rows still waiting; a recording that did not end is dropped.
    ~DBExport_SqliteDb() override;

    int Open(const char* tableName) override;
    void WriteColumn(const TableColumn& column, uint32_t offset, ColumnType type, uint32_t size) override;
    void EndColumns() override;
    void BeginRow() override;
    void WriteValue(ColumnType type, const uint8_t* field, uint32_t size, uint32_t available) override;
    void EndRow() override;

    // Inserts the rows still waiting, then success or the database's reason
    // for the first statement that failed.
    Status Result();

    // Ends a recording, on the thread that recorded: its database in memory
    // becomes an image of it. False when the recording gave up or failed
    // (Replay then does nothing; the table is written directly instead,
    // which meets a failure again and tells it).
    bool EndRecording();
    // What the image holds until Replay.
    uint64_t ImageBytes() const { return image_.Size(); }
    // Runs the recorded tables into db as the exporter given db would have
    // run them, on the calling thread; success or the database's reason.
    Status Replay(SqliteDatabase& db);

private:
    // The next bound parameter, the end of a row, or a parameter beyond the
    // statement's last.
    struct BoundValue {
        enum class Kind : uint8_t { Null, Integer, Text, EndRow, OutOfRange };
        // The integer, or where the text starts in the batch's texts.
        int64_t integer;
        uint32_t length;
        Kind kind;
    };
    // Whole rows as they are bound, their texts owned by the batch.
    struct Batch {
        std::vector<BoundValue> values;
        std::string texts;
    };
    // A table's statements as a recording runs them.
    struct RecordedTable {
        std::string name;   // quoted as the statements quote it
        std::string drop;
        // Both empty for a table without columns.
        std::string create;
        std::string insert;
    };
    // Queues the batch being filled, starting the inserting thread at the
    // first full batch; a table too small to fill one needs no thread. A
    // recording inserts it at once.
    void Send();
    // Binds and steps every row handed over, and ends the thread; afterwards
    // the connection belongs to the calling thread again.
    void FinishInserts();
    void InsertBatches();
    void Insert(const Batch& batch);
    // Whether values are taken: the table has its statement (and, while
    // recording, the recording has not failed; the run's database is only
    // asked on the inserting thread).
    bool Taking() const { return insert_ != nullptr && (!recording_ || db_->Healthy()); }
    std::string InsertStatement() const;
    // The recording's database in memory, opened at its first table.
    bool StartRecording();
    // Whether the image holds the rows of the recorded table, and its name there.
    bool IsImaged(size_t index) const;
    static std::string ImagedName(size_t index);

    // The recording's own database while it records.
    SqliteDatabase* db_;
    std::string quotedTableName_;
    std::string createTable_;
    uint32_t columnCount_ = 0;
    Statement insert_;
    int parameter_ = 0;

    const bool recording_;
    size_t mostBytes_ = 0;
    std::unique_ptr<SqliteDatabase> memory_;
    std::vector<RecordedTable> recorded_;
    bool ended_ = false;
    bool gaveUp_ = false;
    DatabaseImage image_;

    Batch filling_;
    std::thread inserter_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_.
    std::deque<Batch> queue_;
    std::vector<Batch> spares_;
    bool ending_ = false;
};

}  // namespace arkvane
