#pragma once
// A game table read back from the files extraction wrote for it: the CSV
// file of -c (and the spell table's list files beside it), else the raw copy
// of -p. Only what was edited is parsed and written; every other byte of the
// entry stays as it is.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/FDBArchive.h"
#include "archive/WorkerPool.h"
#include "edits/EntryEdit.h"
#include "tables/SchemaCatalogue.h"

namespace arkvane {

// content: the entry's unpacked bytes (length of them); outputPath: the
// entry's output path, without ".csv". The layout is the one extraction
// uses; when the new content has another size, the layout is kept for that
// size too (LayoutSource::KeepLayout), so that extracting the new version
// writes the same columns. No file at either path: Unedited. Many rows are
// written in parts on pool's workers too.
EntryEdit ReadTableEdits(const FDBEntryInfo& info, const uint8_t* content, uint64_t length,
                         const std::string& outputPath, LayoutSource& layouts, WorkerPool* pool = nullptr);

// The same from the CSV text itself (csvPath names it in problems), with the
// layout given; spellTable reads the list files beside csvPath too.
EntryEdit ReadCsvTableEdits(const uint8_t* content, uint64_t length, const std::vector<TableColumn>& columns,
                            const std::string& csvPath, const std::string& text, bool spellTable,
                            WorkerPool* pool = nullptr);

// Whether the output path is the spell table's, whose lists are sub-tables.
bool IsSpellTable(const std::string& outputPath);

// When the edit gave the table another size: the columns kept for the new
// size too.
void KeepLayoutForEdit(LayoutSource& layouts, const FDBEntryInfo& info, const std::vector<TableColumn>& columns,
                       const EntryEdit& edit);

}  // namespace arkvane
