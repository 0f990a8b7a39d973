#pragma once
// What one run carries from archive to archive and entry to entry: the
// standing answers of the overwrite prompt, the database that -d fills, the
// catalogue of table layouts, where outputs go, the pool of workers, and
// what came of it all. The driver owns it and hands it down.
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "archive/WorkerPool.h"
#include "compare/DiffRun.h"
#include "export/OutputFile.h"
#include "handlers/HandlerFactory.h"
#include "tables/SchemaCatalogue.h"

namespace arkvane {

class SqliteDatabase;

class RunState : public LayoutSource, public DiffRun {
public:
    bool overwrite = false;   // -y, or the answer "a"
    bool skipAll = false;     // the answer "s"
    SqliteDatabase* database = nullptr;
    SchemaCatalogue catalogue;
    // Where the entries' outputs go: files, nowhere (-t) or standard output.
    OutputDestination destination;
    // The entries' tasks and the pieces of large ones; -j sets its size.
    WorkerPool pool;

    explicit RunState(unsigned workers = WorkerPool::DefaultWorkers()) : pool(workers) {}

    bool done = false;   // something was listed or extracted
    unsigned failures = 0;
    bool partialOutput = false;   // an entry failed after part of it went out
    uint64_t tested = 0, damaged = 0;   // entries of -t

    // Tells one failure on standard error, "<what>: <reason>", and counts it.
    void Fail(const std::string& what, const std::string& reason) override;
    SchemaCatalogue& Catalogue() override { return catalogue; }
    WorkerPool& Pool() override { return pool; }

    // The catalogue's layouts; its files are read when the first table of
    // the run asks, so that a run without tables never reads them. Called
    // from any worker; the layout is valid until that thread's next Lookup.
    // A layout is inferred without holding the catalogue: the run never has
    // two lookups of one name under way at once (their outputs' paths
    // meet), so each name's lookups come in entry order.
    const std::vector<TableColumn>& Lookup(const FDBEntryInfo& info, const uint8_t* data) override;
    // Into the catalogue, which is then written back at the run's end.
    void KeepLayout(const FDBEntryInfo& info, const uint8_t* data, const std::vector<TableColumn>& columns) override;

    // Where entries go and what writes them, for ExtractEntry.
    RunMeans Means() { return {&destination, database, this, &pool}; }

    // Writes the catalogue back when the run inferred or kept a layout, under
    // the folder's lock (told once on standard error when another run has
    // held it for a second); a failure is told and counted.
    void SaveCatalogue();

private:
    std::mutex catalogueMutex_;
    // The layout each thread was handed last, guarded by the mutex. Not
    // thread_local: MinGW's builds free such storage before its destructors
    // run when a thread ends.
    std::unordered_map<std::thread::id, std::vector<TableColumn>> handedOut_;
};

}  // namespace arkvane
