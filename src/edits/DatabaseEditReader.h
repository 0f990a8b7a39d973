#pragma once
// Tables and string tables read back from the database -d wrote: a table
// from its table of the entry's file name, a string table from its column of
// the `strings` table. Rows are matched to the old ones as with the CSV
// file; a deleted row is a removed one. The database is only read, once
// what an interrupted run left in it is rolled back.
#include <cstdint>
#include <map>
#include <string>

#include "archive/FDBArchive.h"
#include "archive/WorkerPool.h"
#include "edits/EntryEdit.h"
#include "export/SqliteDatabase.h"
#include "platform/Status.h"
#include "tables/SchemaCatalogue.h"

struct sqlite3;

namespace arkvane {

class DatabaseEditReader {
public:
    DatabaseEditReader() = default;
    ~DatabaseEditReader();
    DatabaseEditReader(const DatabaseEditReader&) = delete;
    DatabaseEditReader& operator=(const DatabaseEditReader&) = delete;

    // Opens the file for reading; a missing file or one that is not a
    // database is a failure. The journal of an interrupted run is rolled
    // back first, which RolledBack then tells.
    Status Open(const std::string& path);
    bool RolledBack() const { return rolledBack_; }

    // Every table and string table entry the run will ask about, before the
    // first question: entries whose output paths end in the same file name
    // share one table (or column) of the database, which then cannot tell
    // them apart, so that a change there is refused.
    void Expect(const std::string& outputPath);

    // The same answers as ReadTableEdits and ReadStringTableEdits, from the
    // database. Refused when the database holds no table (or column) of the
    // entry.
    EntryEdit TableEdits(const FDBEntryInfo& info, const uint8_t* content, uint64_t length,
                         const std::string& outputPath, LayoutSource& layouts, WorkerPool* pool = nullptr);
    EntryEdit StringTableEdits(const FDBEntryInfo& info, const uint8_t* content, uint64_t length,
                               const std::string& outputPath);

private:
    BusyWait busy_;
    sqlite3* db_ = nullptr;
    std::string path_;
    bool rolledBack_ = false;
    // How many expected entries use each database name.
    std::map<std::string, uint32_t> expected_;
};

}  // namespace arkvane
