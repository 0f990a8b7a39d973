#pragma once
// The FDB archive container: header, index, name block and entry blocks.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace arkvane {

constexpr uint32_t kFDBMagic = 0x46444201;   // bytes 01 42 44 46
constexpr uint32_t kEntryTypeImage = 2;
constexpr uint32_t kBlockHeaderSize = 32;
constexpr uint32_t kImageInfoSize = 16;
constexpr uint32_t kIndexRecordSize = 16;

struct FDBIndexRecord {
    uint8_t reserved[12];
    uint32_t blockOffset;
};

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
    // A file that cannot be opened leaves an archive without entries.
    explicit FDBArchive(const std::string& path) { static_cast<void>(Open(path)); }
    ~FDBArchive() { Close(); }
    FDBArchive(const FDBArchive&) = delete;
    FDBArchive& operator=(const FDBArchive&) = delete;

    [[nodiscard]] bool Open(const std::string& path);
    int Close();

    uint32_t EntryCount() const { return entryCount_; }
    // Never null for an index below EntryCount(); valid until Close or Open.
    const char* EntryName(uint32_t entryIndex) const;

    // Fills info and leaves the file at the entry's first stored byte. False
    // when the block header, the skipped bytes or the stored bytes do not lie
    // inside the file.
    [[nodiscard]] bool ReadEntryInfo(uint32_t entryIndex, FDBEntryInfo& info);
    // CRC-32 of the entry's stored bytes; false when they cannot be read.
    [[nodiscard]] bool EntryCRC(uint32_t entryIndex, uint32_t& crc);
    // The entry's decompressed content, exactly unpackedSize bytes: 0 on
    // success, -1 when the entry cannot be read or decoded.
    [[nodiscard]] int ReadEntryData(uint32_t entryIndex, EntryBuffer& data, uint32_t& length,
                                    FDBEntryInfo* info = nullptr);

private:
    bool ReadStoredBytes(const FDBEntryInfo& info, EntryBuffer& bytes);

    std::FILE* file_ = nullptr;
    uint64_t fileSize_ = 0;
    uint32_t entryCount_ = 0;
    std::vector<FDBIndexRecord> indexRecords_;
    std::vector<uint32_t> nameOffsets_;
    std::vector<char> names_;   // the name block plus one zero byte, so every name ends inside it
    std::vector<uint8_t> crcBuffer_;
};

}  // namespace arkvane
