#pragma once
// From an entry to its handler, and from an archive entry to its output files.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/FDBArchive.h"
#include "handlers/FDBFile.h"
#include "tables/SchemaCatalogue.h"

namespace arkvane {

class WorkerPool;

// The handler for an entry, by its type and file name; none for an image of a
// format that no handler writes. Table handlers look their layouts up in
// layouts.
std::unique_ptr<FDBFile> CreateHandler(const FDBEntryInfo& info, EntryBuffer data, LayoutSource* layouts = nullptr);

// What the entry is to its handler: "image", "table", "strings", or "file"
// for content written as it is.
const char* EntryKind(const FDBEntryInfo& info);

// True when CreateHandler gives the entry the base handler, whose one output
// is the content as it is.
bool IsPlainEntry(const FDBEntryInfo& info);

// The files that extracting the entry to outputPath would write, as far as
// its header tells; empty when the entry cannot be read or has no handler.
std::vector<std::string> EntryOutputPaths(FDBArchive& archive, uint32_t entryIndex, const std::string& outputPath,
                                          KindSet kinds);

// What a run writes its entries with: where the outputs go (null: files),
// the database that receives the Database kind, where tables get their
// layouts (called from any worker), and the pool a large entry's pieces are
// shared out over.
struct RunMeans {
    OutputDestination* destination = nullptr;
    SqliteDatabase* database = nullptr;
    LayoutSource* layouts = nullptr;
    WorkerPool* pool = nullptr;
};

// The extraction of one entry in two steps. Work reads, decodes and
// converts the entry and writes its files; Finish then hands it to the
// database, which takes entries one at a time in entry order, and says what
// became of the entry. Work may run on any thread where OnAnyThread says so.
class EntryJob {
public:
    // info and storedOffset as ReadEntryInfo gave them; the archive and
    // the means outlive the job.
    EntryJob(const FDBArchive& archive, const FDBEntryInfo& info, uint64_t storedOffset, std::string outputPath,
             KindSet kinds, const RunMeans& means);

    // False for work that stays on the thread that owns the run: the redux
    // runtime is the game's own code, called from one thread only, and
    // standard output takes the entries one after another.
    bool OnAnyThread() const;
    // What the job holds in memory at most from Work until Finish, and what
    // it still holds once Work ended.
    uint64_t HeldBytes() const;
    uint64_t KeptBytes() const;
    void Work();
    EntryOutcome Finish();

private:
    void WorkOrThrow();

    const FDBArchive& archive_;
    FDBEntryInfo info_;
    uint64_t storedOffset_;
    std::string path_;
    KindSet kinds_;
    RunMeans means_;
    EntryOutcome outcome_;
    // Kept from Work to Finish for the database.
    std::unique_ptr<FDBFile> handler_;
};

// Writes the entry in each requested kind its handler supports, on the
// caller's thread; an output path formed from a stored name may still hold
// backslashes.
EntryOutcome ExtractEntry(FDBArchive& archive, uint32_t entryIndex, const std::string& outputPath, KindSet kinds,
                          const RunMeans& means = {});

}  // namespace arkvane
