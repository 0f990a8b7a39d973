#pragma once
// A string table read back from the file extraction wrote at its output path:
// a raw copy when its bytes are the stored content, else the key/value text.
// Records are matched by key (in order for repeated keys); an unchanged line
// keeps its record byte for byte.
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/FDBArchive.h"
#include "edits/EntryEdit.h"

namespace arkvane {

// No file at outputPath: Unedited.
EntryEdit ReadStringTableEdits(const FDBEntryInfo& info, const uint8_t* content, uint64_t length,
                               const std::string& outputPath);

// The same from the key/value text itself; path names it in problems.
EntryEdit ReadStringTableText(const uint8_t* content, uint64_t length, const std::string& path,
                              std::string_view text);

}  // namespace arkvane
