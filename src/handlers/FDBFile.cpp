#include "handlers/FDBFile.h"

#include <new>

#include "export/OutputFile.h"
#include "platform/Platform.h"

FDBFile::FDBFile(const FDBEntryInfo& info, EntryBuffer bytes) : length(info.unpackedSize), data(std::move(bytes)) {}

bool FDBFile::Supports(unsigned kind) const { return kind == Raw; }

unsigned FDBFile::DefaultKind() const { return Raw; }

bool FDBFile::WriteRaw(const std::string& path) { return WriteWithHeader(path, nullptr, 0); }

bool FDBFile::WriteText(const std::string& path) { return WriteRaw(path); }
bool FDBFile::WriteLua(const std::string& path) { return WriteRaw(path); }
bool FDBFile::WriteCSV(const std::string& path) { return WriteRaw(path); }
bool FDBFile::WriteSQL(const std::string& path) { return WriteRaw(path); }

bool FDBFile::WriteWithHeader(const std::string& path, const uint8_t* header, size_t headerLength) {
    if (!data && length != 0) return false;
    OutputFile file(path);
    // An entry of no bytes is an empty file, and that is a complete output.
    if (file.Write(header, headerLength) && file.Write(data.get(), length) && file.Commit()) return true;
    return Fail(file.Reason());
}

bool FDBFile::Fail(std::string reason) {
    failureReason = std::move(reason);
    return false;
}

bool FDBFile::Export(const std::string& path, unsigned kind) {
    if (kind == 0) kind = DefaultKind();
    switch (kind) {
        case Raw: return WriteRaw(path);
        case Text: return WriteText(path);
        case Lua: return WriteLua(path);
        case CSV: return WriteCSV(OutputPath(path, CSV));
        case SQL: return WriteSQL(OutputPath(path, SQL));
        default: return false;
    }
}

std::string FDBFile::OutputPath(const std::string& path, unsigned kind) const {
    if (kind == 0) kind = DefaultKind();
    if (kind == CSV) return path + ".csv";
    if (kind == SQL) return path + ".sql";
    return path;
}

namespace {
// The order in which the kinds of one entry are produced.
constexpr unsigned kKindOrder[] = {Raw, CSV, Text, Lua, SQL};
}

unsigned EffectiveKinds(const FDBFile& handler, unsigned kinds) {
    for (unsigned kind : kKindOrder)
        if ((kinds & kind) && !handler.Supports(kind)) kinds &= ~kind;
    return kinds == 0 ? handler.DefaultKind() : kinds;
}

bool ExportKinds(FDBFile& handler, const std::string& outputPath, unsigned kinds) {
    unsigned effective = EffectiveKinds(handler, kinds);
    bool written = false;
    for (unsigned kind : kKindOrder) {
        if (!(effective & kind)) continue;
        // A table too large to lay out in memory fails that output, not the run.
        try {
            written = handler.Export(outputPath, kind) || written;
        } catch (const std::bad_alloc&) {
        }
    }
    return written;
}

bool FDBArchive::ExtractEntry(uint32_t entryIndex, const std::string& outputPath, unsigned kinds) {
    EntryBuffer data;
    uint32_t length = 0;
    FDBEntryInfo info;
    if (ReadEntryData(entryIndex, data, length, &info) != 0) return false;
    std::unique_ptr<FDBFile> handler = CreateHandler(info, std::move(data));
    // An output path formed from a stored name may still hold backslashes.
    return handler && ExportKinds(*handler, platform::NativePath(outputPath), kinds);
}
