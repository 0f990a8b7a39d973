#pragma once
// What one run carries from archive to archive and entry to entry: the
// standing answers of the overwrite prompt, the database that -d fills, the
// catalogue of table layouts, where outputs go, and what came of it all. The driver owns it
// and hands it down.
#include <cstdint>
#include <string>

#include "export/OutputFile.h"
#include "tables/SchemaCatalogue.h"

namespace arkvane {

class SqliteDatabase;

class RunState : public LayoutSource {
public:
    bool overwrite = false;   // -y, or the answer "a"
    bool skipAll = false;     // the answer "s"
    SqliteDatabase* database = nullptr;
    SchemaCatalogue catalogue;
    // Where the entries' outputs go: files, nowhere (-t) or standard output.
    OutputDestination destination;

    bool done = false;   // something was listed or extracted
    unsigned failures = 0;
    bool partialOutput = false;   // an entry failed after part of it went out
    uint64_t tested = 0, damaged = 0;   // entries of -t

    // Tells one failure on standard error, "<what>: <reason>", and counts it.
    void Fail(const std::string& what, const std::string& reason);

    // The catalogue's layouts; its files are read when the first table of
    // the run asks, so that a run without tables never reads them.
    const std::vector<TableColumn>& Lookup(const FDBEntryInfo& info, const uint8_t* data) override;
    // Into the catalogue, which is then written back at the run's end.
    void KeepLayout(const FDBEntryInfo& info, const uint8_t* data, const std::vector<TableColumn>& columns) override;

    // Writes the catalogue back when the run inferred a layout; a failure is
    // told and counted.
    void SaveCatalogue();
};

}  // namespace arkvane
