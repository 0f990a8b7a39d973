/*
 * Blocks are written first and the head last: Begin works out the head's exact size from the names
 * and leaves that space empty, CopyBlock and WriteBlock append at end_ and note each block's
 * offset in the index held in memory, and Finish goes back to offset 0 to fill the gap. Begin must
 * come before any other call, since it sizes the index, and Commit follows a successful Finish. A
 * failed write drops the temporary and makes later block calls and Finish refuse.
 */
#include "archive/ArchiveWriter.h"

#include <boost/filesystem/path.hpp>
#include <cerrno>
#include <cstring>

#include "archive/ByteCursor.h"
#include "platform/Platform.h"

namespace arkvane {

const char kArchiveTooLarge[] = "archive too large: its offsets and sizes are 32-bit fields";

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[4];
    StoreU32LE(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

// Callers set errno to 0 before their I/O, so a stale error is not reported; a failure that leaves
// it 0 gives the general text.
Status WriteFailure() { return Status::Failure(errno ? std::strerror(errno) : "write error"); }

}  // namespace

Status ArchiveWriter::Begin(const std::string& path, const std::vector<std::string>& names) {
    names_ = names;
    uint64_t namesSize = 0;
    for (const std::string& name : names_) namesSize += uint64_t(name.size()) + 1;
    if (names_.size() > UINT32_MAX || namesSize > UINT32_MAX) return Status::Failure(kArchiveTooLarge);
    // Magic and count take 8 bytes, each entry a record and a 4-byte name length, then come the
    // 4-byte names total and the names with their terminators. Names "a" and "bc" give namesSize 2
    // + 3 = 5.
    headSize_ = 8 + uint64_t(names_.size()) * (kIndexRecordSize + 4) + 4 + namesSize;
    end_ = headSize_;
    index_.assign(names_.size() * kIndexRecordSize, 0);
    copiedBlocks_.clear();
    failed_ = false;
    // The folder is the user's; only the final name is guarded against links.
    const boost::filesystem::path native(platform::NativePath(path));
    std::string folder = native.parent_path().string();
    // Created in the table of temporaries under way, which an interrupt
    // removes. An archive may be the only copy of the game's: written durably.
    return file_.Create(folder, native.filename().string(), false, true, platform::Replace::Durably);
}

void ArchiveWriter::SetIndexRecord(uint32_t entry, const uint8_t* record) {
    // Stops short of the offset field, so a record may be set before or after its block is
    // written. entry must be below the number of names given to Begin.
    std::memcpy(index_.data() + size_t(entry) * kIndexRecordSize, record, kBlockOffsetInRecord);
}

Status ArchiveWriter::Fail(Status failure) {
    failed_ = true;
    Discard();
    return failure;
}

// Only a block's start and its length must each fit 32 bits; the last block may end beyond that.
// end_ is left for the caller to advance once the bytes are written.
Status ArchiveWriter::Place(uint32_t entry, uint64_t blockLength) {
    if (end_ > UINT32_MAX || blockLength > UINT32_MAX) return Fail(Status::Failure(kArchiveTooLarge));
    StoreU32LE(index_.data() + size_t(entry) * kIndexRecordSize + kBlockOffsetInRecord, uint32_t(end_));
    return Status();
}

Status ArchiveWriter::CopyBlock(uint32_t entry, std::FILE* source, uint64_t offset, uint32_t length) {
    if (failed_ || !file_.Stream()) return Status::Failure("archive not being written");
    // Keyed by source offset alone, so all copies after one Begin must come from the same source.
    // If offset 5000 was copied to 900, a second entry naming 5000 just records 900 and end_ stays
    // put.
    auto shared = copiedBlocks_.find(offset);
    if (shared != copiedBlocks_.end()) {
        StoreU32LE(index_.data() + size_t(entry) * kIndexRecordSize + kBlockOffsetInRecord, shared->second);
        return Status();
    }
    Status placed = Place(entry, length);
    if (!placed) return placed;
    errno = 0;
    if (!platform::CopyFileBytes(source, offset, file_.Stream(), end_, length)) return Fail(WriteFailure());
    copiedBlocks_.emplace(offset, uint32_t(end_));
    end_ += length;
    return Status();
}

Status ArchiveWriter::WriteBlock(uint32_t entry, const FDBEntryInfo& info, const std::vector<uint8_t>& extra,
                                 const uint8_t* stored, size_t storedLength) {
    if (failed_ || !file_.Stream()) return Status::Failure("archive not being written");
    const bool image = info.type == kEntryTypeImage;
    // Must equal the bytes written below, as end_ advances by it: eight header words, extra, 16
    // bytes of image info for an image, and the stored bytes.
    const uint64_t blockLength = uint64_t(kBlockHeaderSize) + extra.size() + (image ? kImageInfoSize : 0) + storedLength;
    Status placed = Place(entry, blockLength);
    if (!placed) return placed;
    std::vector<uint8_t> head;
    head.reserve(kBlockHeaderSize + extra.size() + kImageInfoSize);
    for (uint32_t word : {uint32_t(blockLength), info.type, info.compression, info.unpackedSize, info.packedSize,
                          info.reserved20, info.reserved24, uint32_t(extra.size())})
        PutU32(head, word);
    head.insert(head.end(), extra.begin(), extra.end());
    if (image) {
        PutU32(head, info.pixelFormat);
        PutU32(head, info.width);
        PutU32(head, info.height);
        head.push_back(info.mipCount);
        head.insert(head.end(), info.imageReserved, info.imageReserved + 3);
    }
    std::FILE* out = file_.Stream();
    errno = 0;
    if (!platform::SeekFile(out, end_) || std::fwrite(head.data(), 1, head.size(), out) != head.size() ||
        (storedLength > 0 && std::fwrite(stored, 1, storedLength, out) != storedLength))
        return Fail(WriteFailure());
    end_ += blockLength;
    return Status();
}

Status ArchiveWriter::Finish() {
    if (failed_ || !file_.Stream()) return Status::Failure("archive not being written");
    std::vector<uint8_t> head;
    head.reserve(size_t(headSize_));
    PutU32(head, kFDBMagic);
    PutU32(head, uint32_t(names_.size()));
    head.insert(head.end(), index_.begin(), index_.end());
    // Cannot wrap, as Begin refused a larger total. The lengths leave out the terminator but this
    // total counts it: "a" and "bc" store 1, 2 and then 5.
    uint32_t namesSize = 0;
    for (const std::string& name : names_) {
        PutU32(head, uint32_t(name.size()));
        namesSize += uint32_t(name.size()) + 1;
    }
    PutU32(head, namesSize);
    for (const std::string& name : names_) head.insert(head.end(), name.c_str(), name.c_str() + name.size() + 1);
    std::FILE* out = file_.Stream();
    errno = 0;
    if (!platform::SeekFile(out, 0) || std::fwrite(head.data(), 1, head.size(), out) != head.size())
        return Fail(WriteFailure());
    Status closed = file_.Close();
    return closed ? Status() : Fail(closed);
}

Status ArchiveWriter::Commit() {
    Status committed = file_.Commit();
    // Discard is not called here, unlike in Fail.
    if (!committed) failed_ = true;
    return committed;
}

void ArchiveWriter::Discard() { file_.Discard(); }

}  // namespace arkvane
