#include "archive/FDBArchive.h"

#include <zlib.h>

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <new>

#include "archive/ByteCursor.h"
#include "platform/Platform.h"

namespace arkvane {

namespace {

constexpr size_t kCrcChunk = 1 << 20;

bool ReadExactly(std::FILE* file, void* buffer, size_t count) {
    return count == 0 || std::fread(buffer, 1, count, file) == count;
}

bool ReadU32(std::FILE* file, uint32_t& value) {
    uint8_t bytes[4];
    if (!ReadExactly(file, bytes, 4)) return false;
    value = LoadU32LE(bytes);
    return true;
}

}  // namespace

bool FDBArchive::Open(const std::string& path) {
    Close();
    // Only regular files: opening a pipe found by a pattern would wait for a
    // writer for ever, and a directory holds no archive.
    boost::system::error_code error;
    if (!boost::filesystem::is_regular_file(path, error)) return false;
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) return false;

    uint32_t magic = 0;
    uint32_t count = 0;
    bool ok = platform::FileSize(file_, fileSize_) && ReadU32(file_, magic) && magic == kFDBMagic &&
              ReadU32(file_, count);
    // Each entry needs 16 bytes of index and 4 of name length; checking that
    // against the file first keeps a bogus count from allocating anything.
    uint64_t tablesEnd = 8 + uint64_t(count) * (kIndexRecordSize + 4) + 4;
    ok = ok && tablesEnd <= fileSize_;
    if (ok) {
        std::vector<uint8_t> tables(size_t(tablesEnd - 8));
        ok = ReadExactly(file_, tables.data(), tables.size());
        if (ok) {
            indexRecords_.resize(count);
            nameOffsets_.resize(count);
            const uint8_t* p = tables.data();
            for (uint32_t i = 0; i < count; ++i, p += kIndexRecordSize) {
                std::copy(p, p + 12, indexRecords_[i].reserved);
                indexRecords_[i].blockOffset = LoadU32LE(p + 12);
            }
            uint32_t namesSize = LoadU32LE(tables.data() + tables.size() - 4);
            ok = uint64_t(namesSize) <= fileSize_ - tablesEnd;
            if (ok) {
                names_.assign(size_t(namesSize) + 1, '\0');
                ok = ReadExactly(file_, names_.data(), namesSize);
            }
            // A position past the block points at the final zero byte: an
            // empty name rather than a read beyond the block.
            uint64_t position = 0;
            for (uint32_t i = 0; ok && i < count; ++i, p += 4) {
                nameOffsets_[i] = uint32_t(std::min<uint64_t>(position, namesSize));
                position += uint64_t(LoadU32LE(p)) + 1;
            }
        }
    }
    if (!ok) {
        Close();
        return false;
    }
    entryCount_ = count;
    return true;
}

int FDBArchive::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    fileSize_ = 0;
    entryCount_ = 0;
    indexRecords_.clear();
    nameOffsets_.clear();
    names_.clear();
    return 0;
}

const char* FDBArchive::EntryName(uint32_t entryIndex) const {
    if (entryIndex >= entryCount_) return "";
    return names_.data() + nameOffsets_[entryIndex];
}

bool FDBArchive::ReadEntryInfo(uint32_t entryIndex, FDBEntryInfo& info) {
    if (entryIndex >= entryCount_) return false;
    uint64_t offset = indexRecords_[entryIndex].blockOffset;
    uint8_t header[kBlockHeaderSize];
    if (offset + kBlockHeaderSize > fileSize_ || !platform::SeekFile(file_, offset) ||
        !ReadExactly(file_, header, sizeof header))
        return false;
    ByteCursor cursor(header, sizeof header);
    if (!(cursor.U32(info.blockLength) && cursor.U32(info.type) && cursor.U32(info.compression) &&
          cursor.U32(info.unpackedSize) && cursor.U32(info.packedSize) && cursor.U32(info.reserved20) &&
          cursor.U32(info.reserved24) && cursor.U32(info.extraLength)))
        return false;
    info.name = EntryName(entryIndex);

    uint64_t headerLength = uint64_t(kBlockHeaderSize) + info.extraLength;
    if (info.type == kEntryTypeImage) headerLength += kImageInfoSize;
    if (headerLength > info.blockLength || offset + info.blockLength > fileSize_) return false;
    info.storedSize = uint32_t(info.blockLength - headerLength);

    if (!platform::SeekFile(file_, offset + kBlockHeaderSize + info.extraLength)) return false;
    if (info.type == kEntryTypeImage) {
        uint8_t image[kImageInfoSize];
        if (!ReadExactly(file_, image, sizeof image)) return false;
        info.pixelFormat = LoadU32LE(image);
        info.width = LoadU32LE(image + 4);
        info.height = LoadU32LE(image + 8);
        info.mipCount = image[12];
        std::copy(image + 13, image + 16, info.imageReserved);
    }
    return true;
}

bool FDBArchive::EntryCRC(uint32_t entryIndex, uint32_t& crc) {
    FDBEntryInfo info;
    if (!ReadEntryInfo(entryIndex, info)) return false;
    // Read in chunks so that a huge entry needs no buffer of its own size.
    if (crcBuffer_.empty()) crcBuffer_.resize(kCrcChunk);
    uLong value = crc32(0L, Z_NULL, 0);
    for (uint32_t left = info.storedSize; left > 0;) {
        size_t chunk = std::min<size_t>(left, crcBuffer_.size());
        if (!ReadExactly(file_, crcBuffer_.data(), chunk)) return false;
        value = crc32(value, crcBuffer_.data(), uInt(chunk));
        left -= uint32_t(chunk);
    }
    crc = uint32_t(value);
    return true;
}

bool FDBArchive::ReadStoredBytes(const FDBEntryInfo& info, EntryBuffer& bytes) {
    // One extra byte keeps the allocation non-empty for a zero-length entry.
    bytes.reset(new (std::nothrow) uint8_t[size_t(info.storedSize) + 1]);
    return bytes && ReadExactly(file_, bytes.get(), info.storedSize);
}

}  // namespace arkvane
