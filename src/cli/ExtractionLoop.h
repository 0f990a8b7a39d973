#pragma once
// Extraction of one archive's selected entries, with the overwrite prompt.
#include <string>

#include "cli/EntryFilter.h"
#include "cli/RunState.h"
#include "handlers/FDBFile.h"
#include "platform/Status.h"

namespace arkvane {

class ProgramOptions;
class SqliteDatabase;

// The kinds requested by -p, -s, -a, -c, -d and --png; the empty set asks
// every handler for its default kind.
KindSet RequestedKinds(const ProgramOptions& options);

// "<database>: <reason>" on standard error.
void ReportDatabaseFailure(const std::string& databasePath, const Status& failure);

// True when at least one selected entry was extracted. Every entry and
// output that fails is told on standard error and counted in the run. The
// archive's tables go into the run's database, when there is one, in one
// transaction: committed at the archive's end, or rolled back with the
// reason told.
bool ExtractArchive(RunState& run, const std::string& archivePath, const EntryFilter& filter);

}  // namespace arkvane
