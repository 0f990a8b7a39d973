#pragma once
// The FDB archive container: header, index, name block and entry blocks.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Status.h"

namespace arkvane {

class WorkerPool;

constexpr uint32_t kFDBMagic = 0x46444201;   // bytes 01 42 44 46
constexpr uint32_t kEntryTypeImage = 2;
constexpr uint32_t kBlockHeaderSize = 32;
constexpr uint32_t kImageInfoSize = 16;
constexpr uint32_t kIndexRecordSize = 16;
constexpr uint32_t kBlockOffsetInRecord = 12;   // the rest of an index record is not interpreted
// Why an entry whose size (with its spare byte) no size_t here can hold is not read.
constexpr char kEntryTooLarge[] = "entry too large for this system";

// One entry's header record, filled by ReadEntryInfo.
struct FDBEntryInfo {
    // The eight words of the block header, as stored.
    uint32_t blockLength = 0;
    uint32_t type = 0;
    uint32_t compression = 0;
    uint32_t unpackedSize = 0;
    uint32_t packedSize = 0;
    uint32_t reserved20 = 0;
    uint32_t reserved24 = 0;
    uint32_t extraLength = 0;
    // Borrowed from the archive's name block; valid while the archive is open.
    const char* name = nullptr;
    // Image info, only filled for type 2.
    uint32_t pixelFormat = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t mipCount = 0;
    uint8_t imageReserved[3] = {0, 0, 0};
    uint32_t storedSize = 0;
};

// An entry's bytes; owned by whoever holds the pointer.
using EntryBuffer = std::unique_ptr<uint8_t[]>;

class FDBArchive {
public:
    FDBArchive() = default;
    // A file that cannot be opened leaves an archive without entries, and
    // FailureReason says why.
    explicit FDBArchive(const std::string& path) { static_cast<void>(Open(path)); }
    ~FDBArchive() { Close(); }
    FDBArchive(const FDBArchive&) = delete;
    FDBArchive& operator=(const FDBArchive&) = delete;

    [[nodiscard]] bool Open(const std::string& path);
    int Close();

    uint32_t EntryCount() const { return entryCount_; }
    // Why the last call that failed did ("not an FDB archive", "zlib data
    // corrupt"...); left as it was by calls that succeed.
    const std::string& FailureReason() const { return failureReason_; }
    // Never null for an index below EntryCount(); valid until Close or Open.
    const char* EntryName(uint32_t entryIndex) const;

    // Fills info. False when the block header, the skipped bytes or the
    // stored bytes do not lie inside the file.
    [[nodiscard]] bool ReadEntryInfo(uint32_t entryIndex, FDBEntryInfo& info);
    // CRC-32 of the entry's stored bytes; false when they cannot be read.
    [[nodiscard]] bool EntryCRC(uint32_t entryIndex, uint32_t& crc);
    // The entry's decompressed content, exactly unpackedSize bytes: 0 on
    // success, -1 when the entry cannot be read or decoded.
    [[nodiscard]] int ReadEntryData(uint32_t entryIndex, EntryBuffer& data, uint32_t& length,
                                    FDBEntryInfo* info = nullptr);

    // Also gives the file position of the entry's first stored byte.
    [[nodiscard]] bool ReadEntryInfo(uint32_t entryIndex, FDBEntryInfo& info, uint64_t& storedOffset);
    // ReadEntryData for an entry whose info was read.
    [[nodiscard]] int DecodeEntryData(const FDBEntryInfo& info, uint64_t storedOffset, EntryBuffer& data,
                                      uint32_t& length);
    // Takes one piece of an entry's content; false stops the decoding.
    using PieceSink = std::function<bool(const uint8_t* bytes, size_t count)>;
    // Entries whose content can be decoded piece by piece without holding it whole.
    static bool IsStreamable(const FDBEntryInfo& info);
    // Hands the content of a streamable entry to sink in pieces; true when
    // all of it, exactly unpackedSize bytes, was decoded and taken.
    [[nodiscard]] bool StreamEntryData(const FDBEntryInfo& info, uint64_t storedOffset, const PieceSink& sink);
    // StreamEntryData that leaves FailureReason alone, for any thread, as Decode.
    [[nodiscard]] Status Stream(const FDBEntryInfo& info, uint64_t storedOffset, const PieceSink& sink) const;
    // DecodeEntryData that leaves FailureReason alone and changes nothing of
    // the archive, so that another thread may call it while this one reads
    // through the other calls. Not for redux entries, whose runtime is shared.
    [[nodiscard]] Status Decode(const FDBEntryInfo& info, uint64_t storedOffset, EntryBuffer& data) const;

    // For writing a version back: where the entry's block lies, its index
    // record as stored, the extra header bytes after its block header, and
    // the open file itself (read by position only).
    uint32_t BlockOffset(uint32_t entryIndex) const { return entryIndex < entryCount_ ? blockOffsets_[entryIndex] : 0; }
    [[nodiscard]] bool ReadIndexRecord(uint32_t entryIndex, uint8_t (&record)[kIndexRecordSize]);
    [[nodiscard]] bool ReadExtraHeader(uint32_t entryIndex, const FDBEntryInfo& info, std::vector<uint8_t>& extra);
    // ReadExtraHeader that leaves FailureReason alone, for any thread, as Decode.
    [[nodiscard]] Status ExtraHeader(uint32_t entryIndex, const FDBEntryInfo& info, std::vector<uint8_t>& extra) const;
    std::FILE* File() const { return main_.file; }
    // The pool that a large entry's checksum is shared out over; none (the
    // default) takes it on the caller's thread.
    void UsePool(WorkerPool* pool) { pool_ = pool; }
    // True when another entry points at the entry's data block too: EntryCRC
    // then takes the block's checksum once for all of them.
    bool SharesBlock(uint32_t entryIndex);
    // The CRC-32 of the stored bytes of an entry whose info was read, on
    // the calling thread alone, for any thread; false when they cannot be read.
    [[nodiscard]] bool StoredCRC(uint64_t storedOffset, uint32_t storedSize, uint32_t& crc) const;
    // The same with a large entry's pieces shared out over the pool, as EntryCRC takes it.
    [[nodiscard]] bool StoredCRCInPieces(uint64_t storedOffset, uint32_t storedSize, uint32_t& crc) const;

    // For whoever takes the checksums of many entries on a pool: consecutive
    // entries are summed together on one worker up to this many stored bytes
    // or this many entries (one task each would cost more than the sum); an
    // entry from kChecksumInPieces on is shared out in pieces instead
    // (EntryCRC), as is one whose block other entries share.
    static constexpr uint64_t kChecksumBatchBytes = 1u << 20;
    static constexpr size_t kChecksumBatchEntries = 256;
    static constexpr uint32_t kChecksumInPieces = 16u << 20;

private:
    // Notes why a call failed; always false.
    bool Fail(std::string reason);
    // Fail for Open: nothing of the file is kept.
    bool FailOpen(std::string reason);
    Status ReadStoredBytes(uint64_t storedOffset, uint32_t storedSize, EntryBuffer& bytes) const;
    // The open archive, read at given offsets from any thread.
    struct Reader {
        std::FILE* file = nullptr;
    };
    static bool ReadAt(const Reader& reader, uint64_t offset, void* buffer, size_t count);
    bool ReadAt(uint64_t offset, void* buffer, size_t count) const { return ReadAt(main_, offset, buffer, count); }
    // Reads through buffer, which holds a piece (or the whole range, when smaller).
    bool RangeCRC(uint8_t* buffer, uint64_t offset, uint32_t size, uint32_t& crc) const;

    std::string path_;
    std::string failureReason_;
    Reader main_;
    WorkerPool* pool_ = nullptr;
    uint64_t fileSize_ = 0;
    uint32_t entryCount_ = 0;
    std::vector<uint32_t> blockOffsets_;   // of each entry's block, from the index
    std::vector<uint32_t> nameOffsets_;
    // The name block plus one zero byte, so every name ends inside it.
    std::unique_ptr<char[]> names_;
    // The headers read last, by entry: an entry's header is read for the
    // prompt's question and again for its extraction, from the file once.
    struct KnownHeader {
        uint32_t entryIndex = UINT32_MAX;
        FDBEntryInfo info;
        uint64_t storedOffset = 0;
    };
    KnownHeader knownHeaders_[16];
    // Checksums of blocks that more than one entry points at, once known;
    // filled at the first checksum asked for.
    bool sharedBlocksFound_ = false;
    std::unordered_map<uint32_t, int64_t> sharedBlockCRCs_;   // -1 until computed
};

}  // namespace arkvane
