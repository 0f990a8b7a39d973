#pragma once
// What one run carries from archive to archive and entry to entry: the
// standing answers of the overwrite prompt, the database that -d fills, the
// catalogue of table layouts, and what came of it all. The driver owns it
// and hands it down.
#include <string>

#include "tables/SchemaCatalogue.h"

namespace arkvane {

class SqliteDatabase;

class RunState : public LayoutSource {
public:
    bool overwrite = false;   // -y, or the answer "a"
    bool skipAll = false;     // the answer "s"
    SqliteDatabase* database = nullptr;
    SchemaCatalogue catalogue;

    bool done = false;   // something was listed or extracted
    unsigned failures = 0;

    // Tells one failure on standard error, "<what>: <reason>", and counts it.
    void Fail(const std::string& what, const std::string& reason);

    // The catalogue's layouts; its files are read when the first table of
    // the run asks, so that a run without tables never reads them.
    const std::vector<TableColumn>& Lookup(const FDBEntryInfo& info, const uint8_t* data) override;

    // Writes the catalogue back when the run inferred a layout; a failure is
    // told and counted.
    void SaveCatalogue();
};

}  // namespace arkvane
