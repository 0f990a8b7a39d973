#include "archive/FDBArchive.h"

#include <algorithm>
#include <atomic>
#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <new>

#include "archive/ByteCursor.h"
#include "archive/DeflateCodec.h"
#include "archive/WorkerPool.h"
#include "platform/Platform.h"

namespace arkvane {

namespace {

// Reads of this size stay in the processor's cache between the read and the
// checksum; larger ones cost more kernel time per byte here.
constexpr size_t kCrcChunk = 64 << 10;
// Stored bytes from this size on are checksummed piece by piece over the pool,
// by a thread for every few pieces: waking one costs about as much as a piece.
constexpr uint32_t kSplitSize = 1 << 20;
constexpr uint32_t kPiecesPerThread = 4;

const char kOutsideTheFile[] = "entry data lies outside the file";
// The bounds were checked: a read that still fails is the system's doing.
const char kReadFailed[] = "read error";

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
    boost::filesystem::file_status status = boost::filesystem::status(path, error);
    if (status.type() == boost::filesystem::file_not_found) return Fail(std::strerror(ENOENT));
    if (boost::filesystem::is_directory(status)) return Fail(std::strerror(EISDIR));
    if (!boost::filesystem::is_regular_file(status))
        return Fail(error ? error.message() : std::string("not a regular file"));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return Fail(std::strerror(errno));
    main_.file = file;
    path_ = path;

    uint32_t magic = 0;
    uint32_t count = 0;
    if (!platform::FileSize(file, fileSize_)) return FailOpen(std::strerror(errno));
    if (!ReadU32(file, magic) || magic != kFDBMagic || !ReadU32(file, count)) return FailOpen("not an FDB archive");
    // Each entry needs 16 bytes of index and 4 of name length; checking that
    // against the file first keeps a bogus count from allocating anything.
    uint64_t tablesEnd = 8 + uint64_t(count) * (kIndexRecordSize + 4) + 4;
    if (tablesEnd > fileSize_) return FailOpen("index truncated");
    if (!FitsInSize(uint64_t(count) * sizeof(uint32_t))) return FailOpen("index too large for this system");
    // The index is read in pieces and only the block offsets are kept (the
    // rest of each record is unused), so that an archive of many entries
    // costs little more memory than its names.
    blockOffsets_.resize(count);
    nameOffsets_.resize(count);
    std::vector<uint8_t> buffer(64 << 10);
    uint8_t* const piece = buffer.data();
    for (uint32_t done = 0; done < count;) {
        uint32_t records = std::min<uint32_t>(count - done, uint32_t(buffer.size() / kIndexRecordSize));
        if (!ReadExactly(file, piece, size_t(records) * kIndexRecordSize)) return FailOpen("index truncated");
        for (uint32_t i = 0; i < records; ++i) blockOffsets_[done + i] = LoadU32LE(piece + i * kIndexRecordSize + kBlockOffsetInRecord);
        done += records;
    }
    // The name lengths, then the name block's size after them.
    for (uint32_t done = 0; done < count;) {
        uint32_t lengths = std::min<uint32_t>(count - done, uint32_t(buffer.size() / 4));
        if (!ReadExactly(file, piece, size_t(lengths) * 4)) return FailOpen("index truncated");
        for (uint32_t i = 0; i < lengths; ++i) nameOffsets_[done + i] = LoadU32LE(piece + i * 4);
        done += lengths;
    }
    uint32_t namesSize = 0;
    if (!ReadU32(file, namesSize)) return FailOpen("index truncated");
    if (uint64_t(namesSize) > fileSize_ - tablesEnd) return FailOpen("name block truncated");
    if (!FitsInSize(uint64_t(namesSize) + 1)) return FailOpen("name block too large for this system");
    names_.reset(new (std::nothrow) char[size_t(namesSize) + 1]);
    if (!names_) return FailOpen("out of memory");
    names_[namesSize] = '\0';
    if (!ReadExactly(file, names_.get(), namesSize)) return FailOpen("name block truncated");
    // Each length becomes its name's position. A position past the block
    // points at the final zero byte: an empty name rather than a read beyond
    // the block.
    uint64_t position = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = nameOffsets_[i];
        nameOffsets_[i] = uint32_t(std::min<uint64_t>(position, namesSize));
        position += uint64_t(length) + 1;
    }
    entryCount_ = count;
    return true;
}

bool FDBArchive::FailOpen(std::string reason) {
    Close();
    return Fail(std::move(reason));
}

bool FDBArchive::Fail(std::string reason) {
    failureReason_ = std::move(reason);
    return false;
}

int FDBArchive::Close() {
    if (main_.file) std::fclose(main_.file);
    main_.file = nullptr;
    path_.clear();
    fileSize_ = 0;
    entryCount_ = 0;
    blockOffsets_.clear();
    nameOffsets_.clear();
    names_.reset();
    sharedBlocksFound_ = false;
    sharedBlockCRCs_.clear();
    for (KnownHeader& known : knownHeaders_) known.entryIndex = UINT32_MAX;
    return 0;
}

const char* FDBArchive::EntryName(uint32_t entryIndex) const {
    if (entryIndex >= entryCount_) return "";
    return names_.get() + nameOffsets_[entryIndex];
}

bool FDBArchive::ReadAt(const Reader& reader, uint64_t offset, void* buffer, size_t count) {
    return reader.file && platform::ReadFileAt(reader.file, offset, buffer, count);
}

bool FDBArchive::ReadEntryInfo(uint32_t entryIndex, FDBEntryInfo& info) {
    uint64_t storedOffset = 0;
    return ReadEntryInfo(entryIndex, info, storedOffset);
}

bool FDBArchive::ReadEntryInfo(uint32_t entryIndex, FDBEntryInfo& info, uint64_t& storedOffset) {
    if (entryIndex >= entryCount_) return Fail("no such entry");
    KnownHeader& known = knownHeaders_[entryIndex % std::size(knownHeaders_)];
    if (known.entryIndex == entryIndex) {
        info = known.info;
        storedOffset = known.storedOffset;
        return true;
    }
    uint64_t offset = blockOffsets_[entryIndex];
    uint8_t header[kBlockHeaderSize];
    if (offset + kBlockHeaderSize > fileSize_) return Fail(kOutsideTheFile);
    if (!ReadAt(offset, header, sizeof header)) return Fail(kReadFailed);
    ByteCursor cursor(header, sizeof header);
    if (!(cursor.U32(info.blockLength) && cursor.U32(info.type) && cursor.U32(info.compression) &&
          cursor.U32(info.unpackedSize) && cursor.U32(info.packedSize) && cursor.U32(info.reserved20) &&
          cursor.U32(info.reserved24) && cursor.U32(info.extraLength)))
        return Fail(kOutsideTheFile);
    info.name = EntryName(entryIndex);

    uint64_t headerLength = uint64_t(kBlockHeaderSize) + info.extraLength;
    if (info.type == kEntryTypeImage) headerLength += kImageInfoSize;
    if (headerLength > info.blockLength) return Fail("entry header longer than its block");
    if (offset + info.blockLength > fileSize_) return Fail(kOutsideTheFile);
    info.storedSize = uint32_t(info.blockLength - headerLength);
    storedOffset = offset + headerLength;

    if (info.type == kEntryTypeImage) {
        uint8_t image[kImageInfoSize];
        if (!ReadAt(storedOffset - kImageInfoSize, image, sizeof image)) return Fail(kReadFailed);
        info.pixelFormat = LoadU32LE(image);
        info.width = LoadU32LE(image + 4);
        info.height = LoadU32LE(image + 8);
        info.mipCount = image[12];
        std::copy(image + 13, image + 16, info.imageReserved);
    }
    known = {entryIndex, info, storedOffset};
    return true;
}

bool FDBArchive::ReadIndexRecord(uint32_t entryIndex, uint8_t (&record)[kIndexRecordSize]) {
    if (entryIndex >= entryCount_) return Fail("no such entry");
    // Open checked that the whole index lies inside the file.
    if (!ReadAt(8 + uint64_t(entryIndex) * kIndexRecordSize, record, kIndexRecordSize)) return Fail(kReadFailed);
    return true;
}

bool FDBArchive::ReadExtraHeader(uint32_t entryIndex, const FDBEntryInfo& info, std::vector<uint8_t>& extra) {
    Status read = ExtraHeader(entryIndex, info, extra);
    return read ? true : Fail(read.Reason());
}

Status FDBArchive::ExtraHeader(uint32_t entryIndex, const FDBEntryInfo& info, std::vector<uint8_t>& extra) const {
    if (entryIndex >= entryCount_) return Status::Failure("no such entry");
    const uint64_t offset = uint64_t(blockOffsets_[entryIndex]) + kBlockHeaderSize;
    if (offset + info.extraLength > fileSize_) return Status::Failure(kOutsideTheFile);
    extra.resize(info.extraLength);
    if (!ReadAt(offset, extra.data(), extra.size())) return Status::Failure(kReadFailed);
    return Status();
}

bool FDBArchive::RangeCRC(uint8_t* buffer, uint64_t offset, uint32_t size, uint32_t& crc) const {
    // Read in chunks so that a huge entry needs no buffer of its own size.
    uint32_t value = 0;
    for (uint32_t left = size; left > 0;) {
        size_t chunk = std::min<size_t>(left, kCrcChunk);
        if (!ReadAt(offset, buffer, chunk)) return false;
        value = arkvane::Crc32(value, buffer, chunk);
        offset += chunk;
        left -= uint32_t(chunk);
    }
    crc = value;
    return true;
}

bool FDBArchive::StoredCRC(uint64_t offset, uint32_t size, uint32_t& crc) const {
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[std::min<size_t>(std::max<uint32_t>(size, 1), kCrcChunk)]);
    return RangeCRC(buffer.get(), offset, size, crc);
}

bool FDBArchive::StoredCRCInPieces(uint64_t offset, uint32_t size, uint32_t& crc) const {
    if (size < kSplitSize || !pool_ || pool_->Workers() == 0) return StoredCRC(offset, size, crc);
    // Every thread of the share takes the next piece until none is left, so
    // that one that runs slower (a busier core) takes fewer and none waits long.
    const uint32_t pieces = uint32_t((uint64_t(size) + kCrcChunk - 1) / kCrcChunk);
    std::vector<uint32_t> pieceCRCs(pieces, 0);
    std::atomic<uint32_t> next{0};
    std::atomic<bool> failed{false};
    pool_->Share([&] {
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[kCrcChunk]);
        for (uint32_t p; (p = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
            uint64_t at = uint64_t(p) * kCrcChunk;
            if (!RangeCRC(buffer.get(), offset + at, uint32_t(std::min<uint64_t>(kCrcChunk, size - at)), pieceCRCs[p]))
                failed = true;
        }
    }, std::max<uint32_t>(2, pieces / kPiecesPerThread));
    if (failed) return false;
    static const Crc32Shift kNextPiece{uint32_t(kCrcChunk)};
    uint32_t value = pieceCRCs[0];
    for (uint32_t p = 1; p + 1 < pieces; ++p) value = kNextPiece.Combine(value, pieceCRCs[p]);
    const uint64_t lastStart = uint64_t(pieces - 1) * kCrcChunk;
    crc = arkvane::Crc32Combine(value, pieceCRCs[pieces - 1], size - lastStart);
    return true;
}

bool FDBArchive::SharesBlock(uint32_t entryIndex) {
    if (!sharedBlocksFound_) {
        // Entries may share one data block; its checksum is then taken once.
        std::vector<uint32_t> offsets(entryCount_);
        for (uint32_t i = 0; i < entryCount_; ++i) offsets[i] = blockOffsets_[i];
        std::sort(offsets.begin(), offsets.end());
        for (size_t i = 1; i < offsets.size(); ++i)
            if (offsets[i] == offsets[i - 1]) sharedBlockCRCs_.emplace(offsets[i], -1);
        sharedBlocksFound_ = true;
    }
    return entryIndex < entryCount_ && !sharedBlockCRCs_.empty() && sharedBlockCRCs_.count(blockOffsets_[entryIndex]);
}

bool FDBArchive::EntryCRC(uint32_t entryIndex, uint32_t& crc) {
    static_cast<void>(SharesBlock(entryIndex));
    FDBEntryInfo info;
    uint64_t storedOffset = 0;
    if (!ReadEntryInfo(entryIndex, info, storedOffset)) return false;
    auto shared = sharedBlockCRCs_.empty() ? sharedBlockCRCs_.end()
                                           : sharedBlockCRCs_.find(blockOffsets_[entryIndex]);
    if (shared != sharedBlockCRCs_.end() && shared->second >= 0) {
        crc = uint32_t(shared->second);
        return true;
    }
    if (!StoredCRCInPieces(storedOffset, info.storedSize, crc)) return Fail(kReadFailed);
    if (shared != sharedBlockCRCs_.end()) shared->second = crc;
    return true;
}

Status FDBArchive::ReadStoredBytes(uint64_t storedOffset, uint32_t storedSize, EntryBuffer& bytes) const {
    // One extra byte keeps the allocation non-empty for a zero-length entry.
    if (!FitsInSize(uint64_t(storedSize) + 1)) return Status::Failure(kEntryTooLarge);
    bytes.reset(new (std::nothrow) uint8_t[size_t(storedSize) + 1]);
    if (!bytes) return Status::Failure("out of memory");
    return ReadAt(storedOffset, bytes.get(), storedSize) ? Status() : Status::Failure(kReadFailed);
}

}  // namespace arkvane
