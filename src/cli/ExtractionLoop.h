#pragma once
// Extraction of one archive's selected entries, with the overwrite prompt.
#include <string>

#include "cli/EntryFilter.h"
#include "handlers/FDBFile.h"
#include "platform/Status.h"

namespace arkvane {

class ProgramOptions;
class SqliteDatabase;

// The kinds requested by -p, -s, -a, -c, -d and --png; the empty set asks
// every handler for its default kind.
KindSet RequestedKinds(const ProgramOptions& options);

// False for a name that could lead outside the output directory (absolute,
// with a drive, or with a ".." component), that names no file (empty, or
// ending in a separator or "."), or that holds a component the file system
// reserves (platform::IsReservedName).
bool IsSafeEntryName(const std::string& name);

// "<database>: <reason>" on standard error.
void ReportDatabaseFailure(const std::string& databasePath, const Status& failure);

// True when at least one selected entry was extracted. The archive's tables
// go into the database, when there is one, in one transaction: committed at
// the archive's end, or rolled back with the reason told on standard error.
bool ExtractArchive(const std::string& archivePath, const EntryFilter& filter, SqliteDatabase* database = nullptr);

}  // namespace arkvane
