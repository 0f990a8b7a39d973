/*
 * Gives an entry its default behaviour, which is to write its bytes unchanged, and runs the
 * requested outputs one after another. ExportKinds stores the destination, narrows the set with
 * EffectiveKinds and passes it to ExportEach, which calls Export for each kind; Export then picks
 * the virtual writer a subclass may override. Writers return only a bool, so the reason and path
 * of a failure travel through the handler's two failure fields, which are cleared before each kind
 * and read right after it.
 */
#include "handlers/FDBFile.h"

#include <algorithm>
#include <boost/filesystem/path.hpp>
#include <new>

#include "export/OutputFile.h"

namespace arkvane {

// The length comes from the entry's info, not from the buffer, so a buffer that is not null must
// hold at least unpackedSize bytes.
FDBFile::FDBFile(const FDBEntryInfo& info, EntryBuffer bytes) : length(info.unpackedSize), data(std::move(bytes)) {}

bool FDBFile::Supports(ExportKind kind) const { return kind == ExportKind::Raw; }

ExportKind FDBFile::DefaultKind() const { return ExportKind::Raw; }

bool FDBFile::WriteRaw(const std::string& path) { return WriteWithHeader(path, nullptr, 0); }

// A direct call writes the raw bytes under the path given. EffectiveKinds drops these kinds
// beforehand for a handler that supports Raw only.
bool FDBFile::WriteText(const std::string& path) { return WriteRaw(path); }
bool FDBFile::WriteLua(const std::string& path) { return WriteRaw(path); }
bool FDBFile::WriteCSV(const std::string& path) { return WriteRaw(path); }
bool FDBFile::WriteSQL(const std::string& path) { return WriteRaw(path); }
bool FDBFile::WriteDatabase(SqliteDatabase&, const std::string&) { return Fail("not a table"); }
bool FDBFile::WritePng(const std::string&) { return Fail("not an image"); }

bool FDBFile::WriteWithHeader(const std::string& path, const uint8_t* header, size_t headerLength) {
    // A null buffer is an error only when bytes were expected; with length 0 it goes on and
    // produces an empty file.
    if (!data && length != 0) return Fail("entry content missing");
    OutputFile file(destination, path);
    // An entry of no bytes is an empty file, and that is a complete output.
    if (file.Write(header, headerLength) && file.Write(data.get(), length) && file.Commit()) return true;
    return FailOutput(file.Path(), file.Reason());
}

bool FDBFile::Fail(std::string reason) {
    failureReason = std::move(reason);
    return false;
}

bool FDBFile::FailOutput(const std::string& path, std::string reason) {
    failedPath = path;
    return Fail(std::move(reason));
}

namespace {
// The order in which the kinds of one entry are produced.
constexpr ExportKind kKindOrder[] = {ExportKind::Raw, ExportKind::CSV, ExportKind::Text, ExportKind::Lua,
                                     ExportKind::SQL, ExportKind::Database, ExportKind::Png};
}  // namespace

std::vector<std::string> FDBFile::OutputPaths(const std::string& path, KindSet kinds) const {
    std::vector<std::string> paths;
    for (ExportKind kind : kKindOrder) {
        // The database is no file of the entry's.
        if (!kinds.Has(kind) || kind == ExportKind::Database) continue;
        std::string output = OutputPath(path, kind);
        // Raw, Text and Lua share the bare path, so Raw, CSV and Text for x give x and x.csv, with
        // x listed once.
        if (std::find(paths.begin(), paths.end(), output) == paths.end()) paths.push_back(std::move(output));
    }
    return paths;
}

bool FDBFile::Export(const std::string& path, ExportKind kind, SqliteDatabase* database) {
    // The default must be resolved first, because ExportKind{} matches no case below.
    if (kind == ExportKind{}) kind = DefaultKind();
    switch (kind) {
        case ExportKind::Raw: return WriteRaw(path);
        case ExportKind::Text: return WriteText(path);
        case ExportKind::Lua: return WriteLua(path);
        case ExportKind::CSV: return WriteCSV(OutputPath(path, ExportKind::CSV));
        case ExportKind::SQL: return WriteSQL(OutputPath(path, ExportKind::SQL));
        // The database writer gets the bare path, since it derives the table name itself.
        case ExportKind::Database: return database ? WriteDatabase(*database, path) : Fail("no database is open");
        case ExportKind::Png: return WritePng(OutputPath(path, ExportKind::Png));
        // A combined value such as 3 (Raw and Text) ends here without a reason, which ExportEach
        // reports as "write failed".
        default: return false;
    }
}

// Suffixes are appended, not substituted: x.db becomes x.db.sql, from which SqlTableName recovers
// x.db.
std::string FDBFile::OutputPath(const std::string& path, ExportKind kind) const {
    if (kind == ExportKind{}) kind = DefaultKind();
    if (kind == ExportKind::CSV) return path + ".csv";
    if (kind == ExportKind::SQL) return path + ".sql";
    if (kind == ExportKind::Png) return path + ".png";
    return path;
}

std::string SqlTableName(const std::string& sqlPath) { return boost::filesystem::path(sqlPath).stem().string(); }

KindSet EffectiveKinds(const FDBFile& handler, KindSet kinds) {
    for (ExportKind kind : kKindOrder)
        if (kinds.Has(kind) && !handler.Supports(kind)) kinds = kinds.Without(kind);
    // Raw with Png on a handler of Raw alone leaves Raw; Png alone leaves nothing, so the default
    // kind is written instead.
    return kinds.Empty() ? handler.DefaultKind() : kinds;
}

EntryOutcome ExportKinds(FDBFile& handler, const std::string& outputPath, KindSet kinds, SqliteDatabase* database,
                         OutputDestination* destination) {
    // Must come before ExportEach, as the writers read the destination from the handler. The
    // pointer stays set after the return.
    handler.SetDestination(destination);
    EntryOutcome outcome;
    ExportEach(handler, outputPath, EffectiveKinds(handler, kinds), database, outcome);
    return outcome;
}

void ExportEach(FDBFile& handler, const std::string& outputPath, KindSet effective, SqliteDatabase* database,
                EntryOutcome& outcome) {
    for (ExportKind kind : kKindOrder) {
        if (!effective.Has(kind)) continue;
        // Without this, a kind that fails silently would be reported with the previous kind's
        // reason and path.
        handler.ClearFailure();
        bool written = false;
        std::string reason;
        // A table too large to lay out in memory fails that output, not the run.
        try {
            written = handler.Export(outputPath, kind, database);
        } catch (const std::bad_alloc&) {
            reason = "out of memory";
        }
        if (written) {
            outcome.anyWritten = true;
        } else if (kind == ExportKind::Database) {
            // Only a flag is set: a database failure adds no entry to failedOutputs.
            outcome.databaseFailed = true;
        } else {
            const std::string& failed = handler.FailedPath();
            // A reason set by the catch above takes precedence over what the handler noted.
            if (reason.empty()) reason = handler.FailureReason();
            outcome.failedOutputs.push_back({failed.empty() ? handler.OutputPath(outputPath, kind) : failed,
                                             reason.empty() ? "write failed" : reason});
        }
    }
}

}  // namespace arkvane
