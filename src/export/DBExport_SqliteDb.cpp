/*
 * Runs table events as SQL on a SQLite connection: Open drops the old table, the columns build its
 * CREATE TABLE, and the rows become parameters of one prepared INSERT. Values gather in filling_
 * until EndRow finds the batch large enough for Send, which queues it for the thread in
 * InsertBatches or, while recording, inserts it at once. FinishInserts has to come before the
 * calling thread uses the connection or replaces insert_. A recording fills a database in memory,
 * which EndRecording turns into an image and Replay copies into the real database.
 */
#include "export/DBExport_SqliteDb.h"

#include <sqlite3.h>

#include <system_error>

#include "export/SqlValues.h"
#include "export/TextEscaping.h"

namespace arkvane {

namespace {

// A batch large enough that handing it over costs little against its rows,
// and few batches in flight, so that memory stays small for wide rows.
constexpr size_t kBatchValues = 16384;
constexpr size_t kBatchTextBytes = 1 << 20;
// With one batch being filled and one being inserted, at most five exist at a time, spares
// included.
constexpr size_t kQueuedBatches = 3;

}  // namespace

// The database is borrowed and must outlive the exporter, whose destructor may still insert rows
// through it.
DBExport_SqliteDb::DBExport_SqliteDb(SqliteDatabase& db) : DBExport(db.Path()), db_(&db), recording_(false) {}

DBExport_SqliteDb::DBExport_SqliteDb(size_t mostBytes)
    : DBExport(std::string()), db_(nullptr), recording_(true), mostBytes_(mostBytes) {}

DBExport_SqliteDb::~DBExport_SqliteDb() {
    // A recording never starts the inserting thread, so there is none to join here.
    if (recording_) return;
    FinishInserts();
}

// All tables of a recording share one database. Once the recording has ended or given up this
// stays false, and Open returns -1.
bool DBExport_SqliteDb::StartRecording() {
    if (memory_) return memory_->Healthy();
    if (ended_ || gaveUp_) return false;
    memory_ = DatabaseImage::OpenInMemory(mostBytes_);
    if (!memory_) {
        gaveUp_ = true;
        return false;
    }
    db_ = memory_.get();
    return true;
}

int DBExport_SqliteDb::Open(const char* name) {
    if (recording_ && !StartRecording()) return -1;
    // The previous table's waiting rows still need the old insert_, and the inserting thread may
    // be using it, so this precedes the reset. With insert_ empty, Taking refuses values until
    // EndColumns has prepared the new table's statement.
    FinishInserts();
    insert_.reset();
    needsSeparator = false;
    columnCount_ = 0;
    quotedTableName_ = EscapeSqlIdentifier(name ? name : "");
    std::string drop;
    AppendDropTable(drop, quotedTableName_);
    createTable_.clear();
    AppendCreateTableStart(createTable_, quotedTableName_);
    if (recording_) recorded_.push_back(RecordedTable{quotedTableName_, drop, std::string(), std::string()});
    return db_->Execute(drop) ? 0 : -1;
}

void DBExport_SqliteDb::WriteColumn(const TableColumn& column, uint32_t offset, ColumnType type, uint32_t size) {
    if (needsSeparator)
        createTable_ += ",\n";
    else
        needsSeparator = true;
    AppendColumnDefinition(createTable_, column, offset, type, size);
    ++columnCount_;
}

void DBExport_SqliteDb::EndColumns() {
    // A table without columns cannot exist in SQL: it is only dropped.
    if (columnCount_ == 0 || !db_) return;
    createTable_ += kCreateTableEnd;
    if (!db_->Execute(createTable_)) return;
    // SQLite prepares an INSERT only for a table that exists, so the CREATE has to run first. The
    // recorded create and insert stay empty if it fails, which IsImaged and Replay take as a table
    // without rows.
    insert_ = db_->Prepare(InsertStatement());
    if (recording_ && !recorded_.empty()) {
        recorded_.back().create = createTable_;
        recorded_.back().insert = InsertStatement();
    }
}

// Needs at least one column, whose mark is in the opening text: three columns give VALUES
// (?,?,?);.
std::string DBExport_SqliteDb::InsertStatement() const {
    std::string insert = "INSERT INTO `" + quotedTableName_ + "` VALUES (?";
    for (uint32_t i = 1; i < columnCount_; ++i) insert += ",?";
    insert += ");";
    return insert;
}

void DBExport_SqliteDb::BeginRow() { parameter_ = 0; }

void DBExport_SqliteDb::WriteValue(ColumnType type, const uint8_t* field, uint32_t size, uint32_t available) {
    if (!Taking()) return;
    BoundValue bound{0, 0, BoundValue::Kind::Null};
    // With three columns, a fourth value lands here. It is only marked, because the connection may
    // be in use by the inserting thread; Insert reports it when it reaches the mark.
    if (++parameter_ > int(columnCount_)) {
        bound.kind = BoundValue::Kind::OutOfRange;
        filling_.values.push_back(bound);
        return;
    }
    SqlValue value = ReadSqlValue(type, field, size, available);
    // A text is noted by offset and length, since a pointer would dangle when texts grows: "abc"
    // added after 10 bytes gets integer 10 and length 3.
    std::string& texts = filling_.texts;
    switch (value.kind) {
        case SqlValue::Kind::Null: break;
        case SqlValue::Kind::Integer:
            bound.kind = BoundValue::Kind::Integer;
            bound.integer = value.integer;
            break;
        case SqlValue::Kind::Real:
            // Bound as the script's text (six digits, "%g"): the column's REAL
            // affinity reads it as SQLite reads the script's literal.
            bound.kind = BoundValue::Kind::Text;
            bound.integer = int64_t(texts.size());
            AppendSqlRealLiteral(texts, value.real);
            break;
        case SqlValue::Kind::Text:
            bound.kind = BoundValue::Kind::Text;
            bound.integer = int64_t(texts.size());
            if (value.text.find('\n') == std::string_view::npos)
                texts += value.text;
            else
                texts += StoredSqlText(value.text);
            break;
    }
    if (bound.kind == BoundValue::Kind::Text) bound.length = uint32_t(texts.size() - size_t(bound.integer));
    filling_.values.push_back(bound);
}

void DBExport_SqliteDb::EndRow() {
    if (!Taking()) return;
    filling_.values.push_back(BoundValue{0, 0, BoundValue::Kind::EndRow});
    // Checked only at a row's end, so a full batch never splits a row. The end mark counts too:
    // three columns make four values a row, so a batch is sent after 4096 rows unless its texts
    // fill up sooner.
    if (filling_.values.size() >= kBatchValues || filling_.texts.size() >= kBatchTextBytes) Send();
}

Status DBExport_SqliteDb::Result() {
    // A recording has no database before its first table, after its end or when it could not open
    // one; success here does not mean that it worked, which EndRecording tells.
    if (!db_) return Status();
    FinishInserts();
    return db_->Failure();
}

bool DBExport_SqliteDb::IsImaged(size_t index) const {
    // The image holds the rows of a name's last table.
    if (recorded_[index].insert.empty()) return false;
    // For tables A, B, A only the last two are imaged, as the second A's DROP removed the first. A
    // later A without columns counts as well, since it is dropped all the same.
    for (size_t j = index + 1; j < recorded_.size(); ++j)
        if (recorded_[j].name == recorded_[index].name) return false;
    return true;
}

std::string DBExport_SqliteDb::ImagedName(size_t index) {
    return std::string(DatabaseImage::kSchema) + "_" + std::to_string(index);
}

bool DBExport_SqliteDb::EndRecording() {
    if (!recording_) return false;
    // A repeated call only reports the outcome, so Replay can call this whether or not the
    // recording has ended.
    if (ended_) return !image_.Empty();
    ended_ = true;
    if (memory_) {
        FinishInserts();
        // The statement belongs to memory_'s connection and is released before that goes.
        insert_.reset();
        // Under names no table of the run has.
        for (size_t i = 0; i < recorded_.size(); ++i)
            if (IsImaged(i)) memory_->Execute("ALTER TABLE `" + recorded_[i].name + "` RENAME TO " + ImagedName(i));
        image_ = DatabaseImage(*memory_);
        memory_.reset();
        db_ = nullptr;
        // The rows' buffers go here, on the thread that recorded them.
        filling_ = Batch();
        spares_.clear();
    }
    // Without an image there are no rows to copy; an empty list makes Replay run no statement.
    if (image_.Empty()) recorded_.clear();
    return !image_.Empty();
}

Status DBExport_SqliteDb::Replay(SqliteDatabase& db) {
    EndRecording();
    bool attached = false;
    // The statements the exporter given db runs as it is given the tables.
    for (size_t i = 0; i < recorded_.size() && db.Healthy(); ++i) {
        const RecordedTable& table = recorded_[i];
        db.Execute(table.drop);
        // A table replaced later in the recording is still dropped and created, but gets no rows.
        if (table.insert.empty() || !db.Execute(table.create) || !IsImaged(i)) continue;
        if (!attached) {
            attached = image_.AttachTo(db);
            if (!attached) break;
        }
        // SELECT * fits column for column because the same CREATE text made both tables. The index
        // must match the one used for renaming, so recorded_ keeps its order until here.
        db.Execute("INSERT INTO main.`" + table.name + "` SELECT * FROM " + DatabaseImage::kSchema + "." + ImagedName(i));
    }
    recorded_.clear();
    image_ = DatabaseImage();
    return db.Failure();
}

void DBExport_SqliteDb::Send() {
    if (recording_) {
        Insert(filling_);
        filling_.values.clear();
        filling_.texts.clear();
        return;
    }
    if (!inserter_.joinable()) {
        // If the start fails, inserter_ stays unjoinable and the next full batch tries again.
        try {
            inserter_ = std::thread(&DBExport_SqliteDb::InsertBatches, this);
        } catch (const std::system_error&) {
            // Without a second thread the rows go in on this one.
            Insert(filling_);
            filling_.values.clear();
            filling_.texts.clear();
            return;
        }
    }
    Batch next;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Holds the caller back while the inserting thread is behind, which bounds the memory in
        // use.
        changed_.wait(lock, [this] { return queue_.size() < kQueuedBatches; });
        queue_.push_back(std::move(filling_));
        if (!spares_.empty()) {
            next = std::move(spares_.back());
            spares_.pop_back();
        }
    }
    changed_.notify_all();
    next.values.clear();
    next.texts.clear();
    filling_ = std::move(next);
}

void DBExport_SqliteDb::FinishInserts() {
    if (inserter_.joinable()) {
        // Hands over the last, partly filled batch; an empty one does no harm, as Insert returns
        // at once.
        Send();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the mutex, so that the thread cannot miss it between testing its condition
            // and going to sleep.
            ending_ = true;
        }
        changed_.notify_all();
        inserter_.join();
        ending_ = false;
    } else {
        Insert(filling_);
    }
    filling_.values.clear();
    filling_.texts.clear();
}

void DBExport_SqliteDb::InsertBatches() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || ending_; });
        // An empty queue here means ending_ is set; batches still queued are inserted before the
        // thread ends.
        if (queue_.empty()) return;
        Batch batch = std::move(queue_.front());
        queue_.pop_front();
        // Released during the insert, so that the caller can go on queuing batches.
        lock.unlock();
        changed_.notify_all();
        Insert(batch);
        lock.lock();
        spares_.push_back(std::move(batch));
    }
}

void DBExport_SqliteDb::Insert(const Batch& batch) {
    // After a failure the transaction is lost and no row counts.
    if (batch.values.empty() || !insert_ || !db_->Healthy()) return;
    sqlite3_stmt* statement = insert_.get();
    // SQLite numbers parameters from 1, hence the increment before each bind; the end of a row
    // starts the count again.
    int index = 0;
    for (const BoundValue& value : batch.values) {
        int code = SQLITE_OK;
        switch (value.kind) {
            case BoundValue::Kind::Null: code = sqlite3_bind_null(statement, ++index); break;
            case BoundValue::Kind::Integer: code = sqlite3_bind_int64(statement, ++index, value.integer); break;
            case BoundValue::Kind::Text:
                // The batch outlives the row's step.
                code = sqlite3_bind_text(statement, ++index, batch.texts.data() + value.integer, int(value.length),
                                         SQLITE_STATIC);
                break;
            case BoundValue::Kind::EndRow:
                db_->Run(statement);
                index = 0;
                break;
            case BoundValue::Kind::OutOfRange: db_->Fail(sqlite3_errstr(SQLITE_RANGE)); break;
        }
        if (code != SQLITE_OK) db_->Check(code);
    }
    // Every row binds every column, so clearing changes no row; it leaves no
    // pointer into a batch that is reused.
    sqlite3_clear_bindings(statement);
}

}  // namespace arkvane
