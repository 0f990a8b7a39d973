#include "edits/FileEdits.h"

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "edits/DatabaseEditReader.h"
#include "edits/EditedFile.h"
#include "edits/StringTableEditReader.h"
#include "edits/TableEditReader.h"
#include "handlers/FDBFileImage.h"
#include "handlers/HandlerFactory.h"

namespace arkvane {

namespace fs = boost::filesystem;

namespace {

constexpr size_t kComparePiece = 1 << 20;

// A plain entry: unedited while its file holds exactly what extraction
// writes, compared piece by piece as the entry is decoded, so that a large
// entry is never held whole. An entry that cannot be decoded (a redux entry
// without its runtime) cannot have been extracted: its file is an edit.
EntryEdit PlainEdits(const FDBArchive& archive, const FDBEntryInfo& info, uint64_t storedOffset,
                     const std::string& path) {
    EntryEdit edit;
    if (!EditedFileExists(path)) return edit;
    boost::system::error_code error;
    const bool sameSize = fs::is_regular_file(fs::status(path, error)) && fs::file_size(path, error) == info.unpackedSize;
    if (sameSize) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) return Refusal(path, std::strerror(errno));
        std::vector<uint8_t> piece;
        bool differs = false;
        auto compare = [&](const uint8_t* bytes, size_t count) {
            piece.resize(count);
            differs = std::fread(piece.data(), 1, count, file) != count || std::memcmp(piece.data(), bytes, count) != 0;
            return !differs;
        };
        bool decoded = true;
        if (FDBArchive::IsStreamable(info)) {
            decoded = bool(archive.Stream(info, storedOffset, compare)) || differs;
        } else {
            EntryBuffer data;
            const uint32_t length = info.unpackedSize;
            decoded = bool(archive.Decode(info, storedOffset, data));
            for (size_t at = 0; decoded && !differs && at < length; at += kComparePiece)
                compare(data.get() + at, std::min<size_t>(kComparePiece, length - at));
        }
        std::fclose(file);
        if (decoded && !differs) return edit;
    }
    Status read = ReadWholeFile(path, edit.content);
    if (!read) return Refusal(path, read.Reason());
    edit.state = EntryEdit::State::Edited;
    return edit;
}

// An image entry from its completed image file: the header's fields and the
// pixel data after it. Unedited when both are the entry's own.
EntryEdit ImageEdits(const FDBArchive& archive, const FDBEntryInfo& info, uint64_t storedOffset,
                     const std::string& path, FDBEntryInfo& fresh) {
    EntryEdit edit;
    if (!EditedFileExists(path)) return edit;
    std::vector<uint8_t> file;
    Status read = ReadWholeFile(path, file);
    if (!read) return Refusal(path, read.Reason());
    EntryBuffer data;
    const uint32_t length = info.unpackedSize;
    const bool decoded = bool(archive.Decode(info, storedOffset, data));
    std::unique_ptr<FDBFile> handler = CreateHandler(info, decoded ? std::move(data) : EntryBuffer());
    auto* image = dynamic_cast<FDBFileImage*>(handler.get());
    // An image of a format no handler writes was never extracted.
    if (!image) return edit;
    fresh = info;
    Status back = image->ReadBack(file.data(), file.size(), fresh, edit.content);
    if (!back) return Refusal(path, back.Reason());
    const bool sameFields = fresh.width == info.width && fresh.height == info.height &&
                            fresh.mipCount == info.mipCount && fresh.pixelFormat == info.pixelFormat;
    if (decoded && sameFields && edit.content.size() == length &&
        (length == 0 || std::memcmp(edit.content.data(), handler->Data(), length) == 0)) {
        edit.content.clear();
        return edit;
    }
    edit.state = EntryEdit::State::Edited;
    return edit;
}

}  // namespace

bool EditedFileExists(const std::string& path) {
    boost::system::error_code error;
    return fs::exists(fs::status(path, error));
}

Status ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    bool exists = false;
    Status read = ReadEditedFile(path, bytes, exists);
    if (read && !exists) read = Status::Failure(std::strerror(ENOENT));
    if (read && bytes.size() > UINT32_MAX) read = Status::Failure("file too large for an entry, which holds 4 GiB at most");
    if (!read) std::vector<uint8_t>().swap(bytes);
    return read;
}

EntryEdit ReadEntryEdits(LayoutSource& layouts, WorkerPool* pool, DatabaseEditReader* database,
                         const FDBArchive& archive, const FDBEntryInfo& info, uint64_t storedOffset,
                         const std::string& path, FDBEntryInfo& fresh) {
    fresh = info;
    const std::string kind = EntryKind(info);
    if (kind == "file") return PlainEdits(archive, info, storedOffset, path);
    if (kind == "image") return ImageEdits(archive, info, storedOffset, path, fresh);
    // Without a file of it there is nothing to decode the entry for.
    const bool fileThere = EditedFileExists(path) || (kind == "table" && EditedFileExists(path + ".csv"));
    if (!database && !fileThere) return EntryEdit();
    EntryBuffer data;
    const uint32_t length = info.unpackedSize;
    Status decoded = archive.Decode(info, storedOffset, data);
    if (!decoded) {
        // Never extracted, so never edited, unless a file says otherwise.
        if (database || !fileThere) return EntryEdit();
        return Refusal(path, "the entry cannot be read back into: " + decoded.Reason());
    }
    const uint8_t* content = data.get();
    if (kind == "table")
        return database ? database->TableEdits(info, content, length, path, layouts, pool)
                        : ReadTableEdits(info, content, length, path, layouts, pool);
    return database ? database->StringTableEdits(info, content, length, path)
                    : ReadStringTableEdits(info, content, length, path);
}

}  // namespace arkvane
