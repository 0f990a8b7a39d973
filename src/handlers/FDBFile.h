#pragma once
// The entry handler base: an entry's decompressed bytes and the output kinds
// it can be written as. Subclasses turn images, tables and string tables into
// their own file formats.
#include <cstdint>
#include <memory>
#include <string>

#include "archive/FDBArchive.h"

enum ExportKind : unsigned { Raw = 1, Text = 2, Lua = 4, CSV = 8, SQL = 16 };

class FDBFile {
public:
    // Takes ownership of data; length is the entry's unpackedSize.
    FDBFile(const FDBEntryInfo& info, EntryBuffer data);
    virtual ~FDBFile() = default;

    virtual bool Supports(unsigned kind) const;
    virtual unsigned DefaultKind() const;
    virtual bool WriteRaw(const std::string& path);
    virtual bool WriteText(const std::string& path);
    virtual bool WriteLua(const std::string& path);
    virtual bool WriteCSV(const std::string& path);
    virtual bool WriteSQL(const std::string& path);

    bool Export(const std::string& path, unsigned kind);
    std::string OutputPath(const std::string& path, unsigned kind) const;

    // Why the last output failed; empty when none did.
    const std::string& FailureReason() const { return failureReason; }

    uint32_t Length() const { return length; }
    const uint8_t* Data() const { return data.get(); }

protected:
    // Writes the bytes after an optional header, complete or not at all.
    bool WriteWithHeader(const std::string& path, const uint8_t* header, size_t headerLength);
    // Notes why an output failed; always false.
    bool Fail(std::string reason);

    uint32_t length;
    EntryBuffer data;
    std::string failureReason;
};

// The handler for an entry, by its type and file name; none for an image of a
// format that no handler writes.
std::unique_ptr<FDBFile> CreateHandler(const FDBEntryInfo& info, EntryBuffer data);

// The requested kinds the handler supports, or its default kind when none is left.
unsigned EffectiveKinds(const FDBFile& handler, unsigned kinds);

// Produces each of the effective kinds in the fixed order Raw, CSV, Text, Lua,
// SQL, every one whatever became of the others; true when any was written.
bool ExportKinds(FDBFile& handler, const std::string& outputPath, unsigned kinds);
