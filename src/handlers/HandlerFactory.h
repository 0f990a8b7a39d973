#pragma once
// From an entry to its handler, and from an archive entry to its output files.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/FDBArchive.h"
#include "archive/HelperThread.h"
#include "handlers/FDBFile.h"
#include "tables/SchemaCatalogue.h"

namespace arkvane {

class WriteBehind;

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

// Decodes the next wanted entry on a second thread while the caller writes
// the one before, for entries whose content is held whole anyway and small
// enough to hold two of. Reads only: what becomes of an entry is still told
// when the caller reaches it. Entries that behind takes are decoded there.
class DecodeAhead {
public:
    DecodeAhead(FDBArchive& archive, std::function<bool(uint32_t entryIndex)> wanted,
                const WriteBehind* behind = nullptr);
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // Starts on the first wanted entry after entryIndex worth decoding ahead,
    // unless it is already under way.
    void StartAfter(uint32_t entryIndex);
    // The outcome of decoding entryIndex, when it was started: true, with
    // decoded and data filled.
    bool Take(uint32_t entryIndex, Status& decoded, EntryBuffer& data);

private:
    FDBArchive& archive_;
    std::function<bool(uint32_t)> wanted_;
    const WriteBehind* behind_;
    HelperThread helper_;
    bool started_ = false;
    uint32_t entry_ = 0;
    uint32_t lookedAt_ = 0;   // entries below it were looked at already
    FDBEntryInfo info_;
    uint64_t storedOffset_ = 0;
    Status decoded_;
    EntryBuffer data_;
};

// Writes the entry in each requested kind its handler supports. The
// database receives the tables and string tables of the Database kind; the
// layouts of tables come from layouts. With ahead, the entry's content may
// come from it, and it starts on the next entry before this one is written.
// The outputs go where the destination says (null: files). With behind, an
// entry it suits is handed to it, and the outcome says only that.
EntryOutcome ExtractEntry(FDBArchive& archive, uint32_t entryIndex, const std::string& outputPath, KindSet kinds,
                          SqliteDatabase* database = nullptr, LayoutSource* layouts = nullptr,
                          DecodeAhead* ahead = nullptr, OutputDestination* destination = nullptr,
                          WriteBehind* behind = nullptr);

}  // namespace arkvane
