#pragma once
// The walk over archive patterns, archive files and entries, and the listing.
#include <string>

#include "cli/EntryFilter.h"

namespace arkvane {

class SqliteDatabase;

// Each returns true when it listed or extracted something; the Alls only when
// every pattern did.
bool ListAll(bool withCrc);
// With a database, every archive's tables go into it (ExtractArchive).
bool ExtractAll(SqliteDatabase* database = nullptr);
bool ListPattern(const std::string& pattern, const EntryFilter& filter, bool withCrc);
bool ExtractPattern(const std::string& pattern, const EntryFilter& filter,
                    SqliteDatabase* database = nullptr);
bool ListArchive(const std::string& archivePath, const EntryFilter& filter, bool withCrc);

}  // namespace arkvane
