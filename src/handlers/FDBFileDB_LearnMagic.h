#pragma once
// The spell table "learnmagic.db": besides the main table, each row's two
// embedded lists "spmagic" and "normalmagic" become sub-tables of their own,
// one row per list entry.
#include <string>
#include <vector>

#include "handlers/FDBFileDB.h"
#include "tables/SpellLists.h"

namespace arkvane {

class FDBFileDB_LearnMagic : public FDBFileDB {
public:
    using FDBFileDB::FDBFileDB;

    bool ExportTable(DBExport& exporter, const char* tableName) override;
    // The CSV output adds a file per sub-table.
    std::vector<std::string> OutputPaths(const std::string& path, KindSet kinds) const override;

private:
    // The list's count and entries are found by the columns list + "count"
    // and list + "info"; without either the sub-table is left out.
    bool WriteSubTable(DBExport& exporter, const std::vector<TableColumn>& columns, const std::string& list);
};

}  // namespace arkvane
