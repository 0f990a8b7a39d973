/*
 * Turns a table entry into CSV, an SQL script or database rows by driving a DBExport with the
 * columns the layout source returns. The direct writers and PrepareDatabase all go through
 * ExportTable, which looks the columns up and has WriteTable walk the rows. PrepareDatabase may
 * run first and leave a recording that WriteDatabase replays; without one, WriteDatabase converts
 * the rows itself.
 */
#include "handlers/FDBFileDB.h"

#include "export/DBExport_CSV.h"
#include "export/DBExport_Sqlite3.h"
#include "export/DBExport_SqliteDb.h"

#include <exception>

namespace arkvane {

// The base is initialised first and takes the buffer over, so the view is built on the member
// data, not on the moved-from parameter. It points into that buffer and must not be read once
// PreparedWhole has freed it.
FDBFileDB::FDBFileDB(const FDBEntryInfo& info, EntryBuffer bytes, LayoutSource* layoutSource)
    : FDBFile(info, std::move(bytes)), entryInfo(info), layouts(layoutSource), table(data.get(), data ? length : 0) {}

FDBFileDB::~FDBFileDB() = default;

bool FDBFileDB::Supports(ExportKind kind) const {
    return kind == ExportKind::Raw || kind == ExportKind::CSV || kind == ExportKind::SQL ||
           kind == ExportKind::Database;
}

ExportKind FDBFileDB::DefaultKind() const { return ExportKind::CSV; }

bool FDBFileDB::WriteCSV(const std::string& path) {
    DBExport_CSV exporter(path, destination);
    bool exported = ExportTable(exporter, nullptr);
    // Finished stands first so that the exporter is completed even when the export failed.
    return Finished(exporter) && exported;
}

bool FDBFileDB::WriteSQL(const std::string& path) {
    // x.db.sql holds the table x.db.
    std::string tableName = SqlTableName(path);
    DBExport_Sqlite3 exporter(path, destination);
    bool exported = ExportTable(exporter, tableName.c_str());
    return Finished(exporter) && exported;
}

bool FDBFileDB::Finished(DBExport& exporter) {
    return exporter.Finish() || FailOutput(exporter.FailedPath(), exporter.FailureReason());
}

void FDBFileDB::PrepareDatabase(const std::string& path) {
    prepared_.reset();
    // At the limit of 32 MiB, ImageBytes allows 96 MiB and 64 KiB of pages.
    if (length > kMostPrepared) return;
    // Whatever keeps the table from being prepared, WriteDatabase meets it
    // again and tells it.
    try {
        auto recording = std::make_unique<DBExport_SqliteDb>(size_t(ImageBytes(length)));
        // The .sql suffix is added for SqlTableName to strip; given x.db itself, it would return
        // x.
        std::string tableName = SqlTableName(OutputPath(path, ExportKind::SQL));
        // The entry's bytes are freed only after both steps succeed; otherwise they stay for
        // WriteDatabase to convert.
        if (ExportTable(*recording, tableName.c_str()) && recording->EndRecording()) {
            prepared_ = std::move(recording);
            PreparedWhole();
        }
    } catch (const std::exception&) {
    }
    // A failed preparation is not a failed output, so its reason must not linger.
    ClearFailure();
}

uint64_t FDBFileDB::HeldForDatabase() const {
    return FDBFile::HeldForDatabase() + (prepared_ ? prepared_->ImageBytes() : 0);
}

bool FDBFileDB::WriteDatabase(SqliteDatabase& database, const std::string& path) {
    if (prepared_) {
        // Moved into a local, the recording is released on return, even when the replay fails.
        std::unique_ptr<DBExport_SqliteDb> recording = std::move(prepared_);
        Status result = recording->Replay(database);
        return result.Ok() ? true : Fail(result.Reason());
    }
    std::string tableName = SqlTableName(OutputPath(path, ExportKind::SQL));
    DBExport_SqliteDb exporter(database);
    bool exported = ExportTable(exporter, tableName.c_str());
    Status result = exporter.Result();
    // The exporter's own failure comes first; if it has none, a false result keeps the reason
    // LookUpColumns noted.
    return result.Ok() ? exported : Fail(result.Reason());
}

bool FDBFileDB::LookUpColumns(const std::vector<TableColumn>*& columns) {
    if (!layouts) return Fail("no catalogue of table layouts");
    columns = &layouts->Lookup(entryInfo, data.get());
    return true;
}

bool FDBFileDB::ExportTable(DBExport& exporter, const char* tableName) {
    const std::vector<TableColumn>* columns = nullptr;
    return LookUpColumns(columns) && WriteTable(exporter, tableName, *columns);
}

bool FDBFileDB::WriteTable(DBExport& exporter, const char* tableName, const std::vector<TableColumn>& columns) {
    exporter.Open(tableName);
    std::vector<uint32_t> available;
    available.reserve(columns.size());
    for (const TableColumn& column : columns) {
        exporter.WriteColumn(column, column.offset, column.type, column.size);
        // Bytes from the column's start to the row's end, the same for every row: with a rowSize
        // of 100, offset 96 leaves 4. The comparison keeps the unsigned subtraction from wrapping
        // for offsets past the end.
        available.push_back(column.offset < table.rowSize ? table.rowSize - column.offset : 0);
    }
    exporter.EndColumns();
    for (uint32_t i = 0; i < table.rowsAvailable; ++i) {
        const uint8_t* row = table.Row(i);
        exporter.BeginRow();
        for (size_t c = 0; c < columns.size(); ++c) {
            const TableColumn& column = columns[c];
            // A column that starts outside the row is passed as null with 0 available, so every
            // row still gets one value per column.
            exporter.WriteValue(column.type, available[c] ? row + column.offset : nullptr, column.size, available[c]);
        }
        exporter.EndRow();
    }
    return true;
}

}  // namespace arkvane
