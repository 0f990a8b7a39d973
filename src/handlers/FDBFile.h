#pragma once
// The entry handler base: an entry's decompressed bytes and the output kinds
// it can be written as. Subclasses turn images, tables and string tables into
// their own file formats.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/FDBArchive.h"
#include "platform/Status.h"

namespace arkvane {

// What an entry can be written as. The values are the bits of a KindSet; a
// value that names no kind (or several) writes nothing.
enum class ExportKind : unsigned { Raw = 1, Text = 2, Lua = 4, CSV = 8, SQL = 16, Database = 32, Png = 64 };

// A set of export kinds; the empty set asks a handler for its default kind.
class KindSet {
public:
    constexpr KindSet() = default;
    constexpr KindSet(ExportKind kind) : bits_(unsigned(kind)) {}
    constexpr explicit KindSet(unsigned bits) : bits_(bits) {}

    constexpr bool Has(ExportKind kind) const { return (bits_ & unsigned(kind)) != 0; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr unsigned Bits() const { return bits_; }
    constexpr KindSet Without(ExportKind kind) const { return KindSet(bits_ & ~unsigned(kind)); }
    constexpr KindSet operator|(KindSet other) const { return KindSet(bits_ | other.bits_); }
    KindSet& operator|=(KindSet other) {
        bits_ |= other.bits_;
        return *this;
    }
    friend constexpr bool operator==(KindSet a, KindSet b) { return a.bits_ == b.bits_; }
    friend constexpr bool operator!=(KindSet a, KindSet b) { return a.bits_ != b.bits_; }

private:
    unsigned bits_ = 0;
};

constexpr KindSet operator|(ExportKind a, ExportKind b) { return KindSet(a) | b; }

class SqliteDatabase;
struct OutputDestination;

class FDBFile {
public:
    // Takes ownership of data; length is the entry's unpackedSize.
    FDBFile(const FDBEntryInfo& info, EntryBuffer data);
    virtual ~FDBFile() = default;

    virtual bool Supports(ExportKind kind) const;
    virtual ExportKind DefaultKind() const;
    virtual bool WriteRaw(const std::string& path);
    virtual bool WriteText(const std::string& path);
    virtual bool WriteLua(const std::string& path);
    virtual bool WriteCSV(const std::string& path);
    virtual bool WriteSQL(const std::string& path);
    // The entry into the run's database; path is the entry's output path,
    // which names its table as it names the SQL script's.
    virtual bool WriteDatabase(SqliteDatabase& database, const std::string& path);
    // Does what WriteDatabase can do without the database, on any thread,
    // ahead of it; nothing where the handler has nothing to convert.
    virtual void PrepareDatabase(const std::string& path);
    // Entries up to this size are prepared, each into a database in memory
    // of at most ImageBytes of pages (a record takes a field's bytes, a
    // float's eight, and a byte or two more); larger ones, and those that
    // need more, go in as they are converted. PreparedBytes is what
    // preparing holds at most: the pages, and their image once complete.
    static constexpr uint64_t kMostPrepared = uint64_t(32) << 20;
    static uint64_t ImageBytes(uint64_t unpackedSize) { return unpackedSize * 3 + (64 << 10); }
    static uint64_t PreparedBytes(uint64_t unpackedSize) { return 2 * ImageBytes(unpackedSize); }
    // What the handler holds from PrepareDatabase until WriteDatabase.
    virtual uint64_t HeldForDatabase() const { return data ? length : 0; }
    virtual bool WritePng(const std::string& path);

    // ExportKind{} writes the default kind; the Database kind needs the database.
    bool Export(const std::string& path, ExportKind kind, SqliteDatabase* database = nullptr);
    std::string OutputPath(const std::string& path, ExportKind kind) const;
    // Every file that writing these kinds (already the effective ones) may
    // create or replace, each once, in the order they are written.
    virtual std::vector<std::string> OutputPaths(const std::string& path, KindSet kinds) const;

    // Why the last output failed, and the file it failed on when that is not
    // the kind's own (OutputPath); both empty when none did.
    const std::string& FailureReason() const { return failureReason; }
    const std::string& FailedPath() const { return failedPath; }
    void ClearFailure() {
        failureReason.clear();
        failedPath.clear();
    }

    // Where the outputs go; null (the default) writes files.
    void SetDestination(OutputDestination* outputs) { destination = outputs; }

    uint32_t Length() const { return length; }
    const uint8_t* Data() const { return data.get(); }

protected:
    // Writes the bytes after an optional header, complete or not at all.
    bool WriteWithHeader(const std::string& path, const uint8_t* header, size_t headerLength);
    // Notes why an output failed; always false.
    bool Fail(std::string reason);
    // The same for a failure of that file.
    bool FailOutput(const std::string& path, std::string reason);
    // Once the entry is prepared for the database, its content is needed
    // no more: freed on the worker, not where the database takes it.
    void PreparedWhole() { data.reset(); }

    uint32_t length;
    EntryBuffer data;
    OutputDestination* destination = nullptr;
    std::string failureReason;
    std::string failedPath;
};

// An output that was not written, and why.
struct OutputFailure {
    std::string path;
    std::string reason;
};

// What became of one entry: done only when every output asked for was
// written.
struct EntryOutcome {
    // Why the entry could not be read, decoded or given a handler; nothing
    // was written then.
    Status entry;
    std::vector<OutputFailure> failedOutputs;
    // The database keeps its first failure and tells it itself, once.
    bool databaseFailed = false;
    bool anyWritten = false;
    // Bytes of a failed output that had already gone to standard output
    // (only a streamed entry sends any before it is complete).
    uint64_t bytesAlreadyWritten = 0;

    bool Done() const { return entry.Ok() && failedOutputs.empty() && !databaseFailed; }
    explicit operator bool() const { return Done(); }
};

// The requested kinds the handler supports, or its default kind when none is left.
KindSet EffectiveKinds(const FDBFile& handler, KindSet kinds);

// Produces each of the effective kinds in the fixed order Raw, CSV, Text, Lua,
// SQL, Database, Png, every one whatever became of the others, where the
// destination says (null: files).
EntryOutcome ExportKinds(FDBFile& handler, const std::string& outputPath, KindSet kinds,
                 SqliteDatabase* database = nullptr, OutputDestination* destination = nullptr);

// ExportKinds of kinds already the effective ones, added to outcome, for a
// handler whose destination is set.
void ExportEach(FDBFile& handler, const std::string& outputPath, KindSet effective, SqliteDatabase* database,
                EntryOutcome& outcome);

// The SQL name a table or string table takes from its script's path: the
// last component without its final extension (x.db.sql holds x.db).
std::string SqlTableName(const std::string& sqlPath);

}  // namespace arkvane
