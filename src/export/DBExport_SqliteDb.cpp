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
constexpr size_t kQueuedBatches = 3;

}  // namespace

DBExport_SqliteDb::DBExport_SqliteDb(SqliteDatabase& db) : DBExport(db.Path()), db_(&db) {}

DBExport_SqliteDb::DBExport_SqliteDb(size_t mostBytes) : DBExport(std::string()), db_(nullptr), mostBytes_(mostBytes) {}

DBExport_SqliteDb::~DBExport_SqliteDb() {
    if (db_) FinishInserts();
}

int DBExport_SqliteDb::Open(const char* name) {
    if (db_) FinishInserts();
    else KeepRecordedRows();
    insert_.reset();
    needsSeparator = false;
    columnCount_ = 0;
    quotedTableName_ = EscapeSqlIdentifier(name ? name : "");
    std::string drop;
    AppendDropTable(drop, quotedTableName_);
    createTable_.clear();
    AppendCreateTableStart(createTable_, quotedTableName_);
    if (db_) return db_->Execute(drop) ? 0 : -1;
    if (!overflowed_) recorded_.push_back(RecordedTable{std::move(drop), std::string(), std::string(), Batch()});
    return 0;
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
    if (columnCount_ == 0) return;
    createTable_ += kCreateTableEnd;
    if (!db_) {
        if (overflowed_ || recorded_.empty()) return;
        recorded_.back().create = createTable_;
        recorded_.back().insert = InsertStatement();
        return;
    }
    if (!db_->Execute(createTable_)) return;
    insert_ = db_->Prepare(InsertStatement());
}

std::string DBExport_SqliteDb::InsertStatement() const {
    std::string insert = "INSERT INTO `" + quotedTableName_ + "` VALUES (?";
    for (uint32_t i = 1; i < columnCount_; ++i) insert += ",?";
    insert += ");";
    return insert;
}

bool DBExport_SqliteDb::Taking() const {
    if (db_) return insert_ != nullptr;
    return !overflowed_ && !recorded_.empty() && !recorded_.back().insert.empty();
}

void DBExport_SqliteDb::BeginRow() { parameter_ = 0; }

void DBExport_SqliteDb::WriteValue(ColumnType type, const uint8_t* field, uint32_t size, uint32_t available) {
    if (!Taking()) return;
    BoundValue bound{0, 0, BoundValue::Kind::Null};
    if (++parameter_ > int(columnCount_)) {
        bound.kind = BoundValue::Kind::OutOfRange;
        filling_.values.push_back(bound);
        return;
    }
    SqlValue value = ReadSqlValue(type, field, size, available);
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
    if (db_) {
        if (filling_.values.size() >= kBatchValues || filling_.texts.size() >= kBatchTextBytes) Send();
    } else if (recordedBytes_ + filling_.Bytes() > mostBytes_) {
        overflowed_ = true;
        recorded_.clear();
        filling_ = Batch();
    }
}

Status DBExport_SqliteDb::Result() {
    if (!db_) return Status();
    FinishInserts();
    return db_->Failure();
}

void DBExport_SqliteDb::KeepRecordedRows() {
    if (overflowed_ || recorded_.empty() || filling_.values.empty()) return;
    filling_.values.shrink_to_fit();
    filling_.texts.shrink_to_fit();
    recordedBytes_ += filling_.Bytes();
    recorded_.back().rows = std::move(filling_);
    filling_ = Batch();
}

Status DBExport_SqliteDb::Replay(SqliteDatabase& db) {
    KeepRecordedRows();
    db_ = &db;
    // The statements the exporter given db runs as it is given the tables.
    for (const RecordedTable& table : recorded_) {
        insert_.reset();
        db.Execute(table.drop);
        if (table.insert.empty()) continue;
        if (!db.Execute(table.create)) continue;
        insert_ = db.Prepare(table.insert);
        Insert(table.rows);
    }
    insert_.reset();
    recorded_.clear();
    db_ = nullptr;
    return db.Failure();
}

void DBExport_SqliteDb::Send() {
    if (!inserter_.joinable()) {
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
        Send();
        {
            std::lock_guard<std::mutex> lock(mutex_);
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
        if (queue_.empty()) return;
        Batch batch = std::move(queue_.front());
        queue_.pop_front();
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
