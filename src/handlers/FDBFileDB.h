#pragma once
// The handler for game tables: lays the catalogue's layout over the rows and
// walks both through a CSV or SQL exporter.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/DBExport.h"
#include "handlers/FDBFile.h"
#include "tables/SchemaCatalogue.h"
#include "tables/TableModel.h"

namespace arkvane {

class DBExport_SqliteDb;

class FDBFileDB : public FDBFile {
public:
    // Without a source of layouts no table can be written.
    FDBFileDB(const FDBEntryInfo& info, EntryBuffer data, LayoutSource* layouts);
    ~FDBFileDB() override;


    bool Supports(ExportKind kind) const override;
    ExportKind DefaultKind() const override;
    // Both are true only when every file of the table was written completely.
    bool WriteCSV(const std::string& path) override;
    bool WriteSQL(const std::string& path) override;
    // Fails with the database's reason; the run's transaction then undoes
    // whatever the table had written.
    bool WriteDatabase(SqliteDatabase& database, const std::string& path) override;
    // Lays the table out and converts its values, so that WriteDatabase only
    // runs the statements.
    void PrepareDatabase(const std::string& path) override;

    // Writes the table (and, in subclasses, its sub-tables) into the exporter.
    virtual bool ExportTable(DBExport& exporter, const char* tableName);

    uint64_t HeldForDatabase() const override;

protected:
    // The table's columns; false (the handler's failure noted) without a
    // place to look them up.
    bool LookUpColumns(const std::vector<TableColumn>*& columns);
    // One table through the exporter: the columns, then every row that lies
    // completely inside the entry.
    bool WriteTable(DBExport& exporter, const char* tableName, const std::vector<TableColumn>& columns);
    // Completes the exporter's files; false with the first failure noted.
    bool Finished(DBExport& exporter);

    FDBEntryInfo entryInfo;
    LayoutSource* layouts;
    // The rows as far as they fit in the entry; nothing is read beyond them.
    TableView table;

private:
    // The tables converted by PrepareDatabase, for WriteDatabase.
    std::unique_ptr<DBExport_SqliteDb> prepared_;
};

}  // namespace arkvane
