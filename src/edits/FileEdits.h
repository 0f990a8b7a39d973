#pragma once
// What the files extraction wrote for an entry (or the database of -d, for
// tables and string tables) make of it when a version is written back: a
// plain file whole, an image from its completed image file, a table from its
// CSV or raw copy, a string table from its text.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/FDBArchive.h"
#include "archive/WorkerPool.h"
#include "edits/EntryEdit.h"
#include "platform/Status.h"
#include "tables/SchemaCatalogue.h"

namespace arkvane {

class DatabaseEditReader;

// Whether a file stands at path; a link is followed, as any reader would.
bool EditedFileExists(const std::string& path);

// A file the user may have edited, whole, as an entry's content.
Status ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

// What the edits make of one entry of archive (its header info, its stored
// bytes at storedOffset), whose extracted file is path. fresh gets the new
// header fields of an edited image, else info. With a database, tables and
// string tables come from it, everything else from the files. Called on any
// thread, but the database answers one thread only.
EntryEdit ReadEntryEdits(LayoutSource& layouts, WorkerPool* pool, DatabaseEditReader* database,
                         const FDBArchive& archive, const FDBEntryInfo& info, uint64_t storedOffset,
                         const std::string& path, FDBEntryInfo& fresh);

}  // namespace arkvane
