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

// The handler for an entry, by its type and file name; none for an image of a
// format that no handler writes. Table handlers look their layouts up in
// layouts.
std::unique_ptr<FDBFile> CreateHandler(const FDBEntryInfo& info, EntryBuffer data, LayoutSource* layouts = nullptr);

// True when CreateHandler gives the entry the base handler, whose one output
// is the content as it is.
bool IsPlainEntry(const FDBEntryInfo& info);

// The files that extracting the entry to outputPath would write, as far as
// its header tells; empty when the entry cannot be read or has no handler.
std::vector<std::string> EntryOutputPaths(FDBArchive& archive, uint32_t entryIndex, const std::string& outputPath,
                                          KindSet kinds);

// Writes the entry in each requested kind its handler supports. The
// database receives the tables and string tables of the Database kind; the
// layouts of tables come from layouts.
EntryOutcome ExtractEntry(FDBArchive& archive, uint32_t entryIndex, const std::string& outputPath, KindSet kinds,
                          SqliteDatabase* database = nullptr, LayoutSource* layouts = nullptr);

}  // namespace arkvane
