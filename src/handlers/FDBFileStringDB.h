#pragma once
// String tables: records of a 64-byte key, a value length and the value,
// written as "key"="value" lines or as an SQL script that merges the texts
// into one `strings` table with a column per string table file.
#include <string_view>
#include <vector>

#include "handlers/FDBFile.h"

namespace arkvane {

struct StringTableRecord {
    std::string_view key;
    std::string_view value;
};

// The records from the first byte on. A record whose head or value runs past
// the end of the entry ends the walk after the last complete record; a key
// or value without a NUL ends at its area's end.
std::vector<StringTableRecord> ReadStringTable(const uint8_t* data, uint32_t length);

class FDBFileStringDB : public FDBFile {
public:
    using FDBFile::FDBFile;

    bool Supports(ExportKind kind) const override;
    ExportKind DefaultKind() const override;
    bool WriteText(const std::string& path) override;
    bool WriteSQL(const std::string& path) override;
};

}  // namespace arkvane
