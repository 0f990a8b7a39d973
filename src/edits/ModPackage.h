#pragma once
// A mod package: only what changed between two versions of the game's
// archives, kept in an SQLite file (doc/package.md) that applies onto any
// later version. Written in one transaction to a temporary renamed into
// place; read whole into memory and checked before anything of it is used.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Status.h"
#include "tables/TableModel.h"

namespace arkvane {

// The format this build writes, and the newest it reads.
constexpr int64_t kPackageFormat = 1;

enum class PackageChange { Changed, Added, Removed };
// The file's word for a change: "changed", "added", "removed".
const char* PackageChangeWord(PackageChange change);

struct PackageColumn {
    std::string name;   // as the modder's layout names it; empty for an unnamed column
    uint32_t offset = 0;
    uint32_t width = 0;
    ColumnType type = ColumnType::Unknown;
    // Carried onto a table of another row size: why the column was not
    // found there (never read or written).
    std::string missing;
};

// A column as the report names it: its name, or "unk" and its offset.
std::string ShownName(const PackageColumn& column);

struct PackageField {
    uint32_t column = 0;   // in PackageEntry::columns
    std::string oldBytes, newBytes;
    std::string oldText, newText;   // as the CSV output shows them
};

struct PackageRow {
    PackageChange change = PackageChange::Changed;
    std::string key;        // shown: the key column's value, or the row number
    std::string keyBytes;   // the key field's bytes; empty when matched by row number
    std::vector<PackageField> fields;   // Changed: only the changed fields
    std::string bytes;      // Added: the new row; Removed: the old row
};

struct PackageString {
    PackageChange change = PackageChange::Changed;
    std::string key;
    std::string oldText, newText;
};

// The header fields of an entry written whole: its type and, for an image,
// its pixel format, size and mip levels.
struct PackageHeader {
    uint32_t type = 0;
    uint32_t pixelFormat = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t mipCount = 0;
};

struct PackageEntry {
    enum class Kind { Table, Strings, Whole };
    std::string archive;   // the archive's file name
    std::string name;
    Kind kind = Kind::Whole;
    PackageChange change = PackageChange::Changed;
    // The old content (not for an added entry): its size and CRC-32.
    uint32_t oldSize = 0;
    uint32_t oldCrc = 0;
    // A table's rows: its row size, columns and the key's column (none:
    // rows matched by row number).
    uint32_t rowSize = 0;
    bool byRowNumber = false;
    uint32_t keyColumn = 0;
    std::vector<PackageColumn> columns;
    std::vector<PackageRow> rows;
    // Old rows of the table (a table entry of them), for finding its columns
    // on a table of another row size; may be empty.
    std::vector<uint8_t> oldSample;
    std::vector<PackageString> strings;
    // Whole, changed or added: the new content and header fields.
    std::vector<uint8_t> content;
    PackageHeader header;
};

struct ModPackage {
    int64_t format = kPackageFormat;
    std::string tool;   // the version of the build that wrote it
    std::vector<PackageEntry> entries;
};

// CRC-32 of an entry's content, as the package keeps it.
uint32_t ContentCrc(const uint8_t* content, size_t length);

// Writes the package at path (a file; its folder must exist), replacing a
// file there only once the new one is complete.
Status WritePackage(const std::string& path, const ModPackage& package);

// A package from a file's bytes, every value checked; the reason when the
// bytes are no package, cut short, damaged, empty or of a newer format.
Status ReadPackage(const std::vector<uint8_t>& bytes, ModPackage& package);
// The same from the file at path.
Status ReadPackageFile(const std::string& path, ModPackage& package);

}  // namespace arkvane
