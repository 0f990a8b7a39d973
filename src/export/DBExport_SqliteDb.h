#pragma once
// Game tables straight into an open SQLite database: the statements a script
// of DBExport_Sqlite3 holds, run through prepared statements with the values
// bound, so that the database ends up as if the script had been run.
//
// Rows are read and their values converted on the calling thread while a
// second thread binds and steps the rows converted before, in their order;
// the connection is only ever used by one of the two at a time. A recording
// exporter converts without a database, on any thread, and replays the
// statements into one later.
#include <condition_variable>
#include <deque>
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
    // Records the tables for Replay; gives up, holding nothing, once the
    // recording would grow beyond mostBytes.
    explicit DBExport_SqliteDb(size_t mostBytes);
    // Inserts the rows still waiting.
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

    // False once a recording gave up.
    bool Complete() const { return !overflowed_; }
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
        size_t Bytes() const { return values.capacity() * sizeof(BoundValue) + texts.capacity(); }
    };
    // A table as the recording exporter keeps it.
    struct RecordedTable {
        std::string drop;
        // Both empty for a table without columns.
        std::string create;
        std::string insert;
        Batch rows;
    };

    // Queues the batch being filled, starting the inserting thread at the
    // first full batch; a table too small to fill one needs no thread.
    void Send();
    // Binds and steps every row handed over, and ends the thread; afterwards
    // the connection belongs to the calling thread again.
    void FinishInserts();
    void InsertBatches();
    void Insert(const Batch& batch);
    // Whether values are taken: the table has its statement, or is recorded.
    bool Taking() const;
    // Moves the rows converted so far into the table recorded last.
    void KeepRecordedRows();
    std::string InsertStatement() const;

    // Null while recording.
    SqliteDatabase* db_;
    std::string quotedTableName_;
    std::string createTable_;
    uint32_t columnCount_ = 0;
    Statement insert_;
    int parameter_ = 0;

    std::vector<RecordedTable> recorded_;
    size_t mostBytes_ = 0;
    size_t recordedBytes_ = 0;
    bool overflowed_ = false;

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
