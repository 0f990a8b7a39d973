#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <boost/filesystem/operations.hpp>
#include <functional>
#include <optional>

#include "archive/ByteCursor.h"
#include "archive/FDBArchive.h"
#include "archive/WorkerPool.h"
#include "platform/Platform.h"
#include "fixture/FixtureWriter.h"
#include "support/Process.h"

namespace arkvane {

using namespace fixture;
using testing_support::TempDir;

namespace {

// Returns the path of the written file. With the default name a second call in the same directory
// overwrites the first file, so a test that needs two archives at once must name them.
std::string WriteArchive(const TempDir& dir, const ArchiveBuilder& builder, const std::string& name = "a.fdb") {
    std::string path = dir / name;
    testing_support::WriteFile(path, builder.Build());
    return path;
}

}  // namespace

TEST(ArchiveReader, ReadsNamesAndEntryInfo) {
    TempDir dir;
    ArchiveBuilder builder;
    builder.Add("abc", ToBytes("hello"));
    builder.Add("", ToBytes(""));
    Entry& image = builder.AddImage("x\\y.dds", Bytes(64, 1), {4, 4, 4, 1});
    image.extraHeader = Bytes(8, 0xEE);
    FDBArchive archive(WriteArchive(dir, builder));
    ASSERT_EQ(archive.EntryCount(), 3u);
    EXPECT_STREQ(archive.EntryName(0), "abc");
    EXPECT_STREQ(archive.EntryName(1), "");
    EXPECT_STREQ(archive.EntryName(2), "x\\y.dds");

    FDBEntryInfo info;
    ASSERT_TRUE(archive.ReadEntryInfo(2, info));
    EXPECT_EQ(info.type, 2u);
    EXPECT_EQ(info.extraLength, 8u);
    // The stored bytes are what remains of the block after 8 extra bytes, the 32-byte block header
    // and 16 bytes of image info: a block of 120 bytes holds 64.
    EXPECT_EQ(info.storedSize, info.blockLength - 8 - 32 - 16);
    EXPECT_EQ(info.storedSize, 64u);
    EXPECT_EQ(info.pixelFormat, 4u);
    EXPECT_EQ(info.width, 4u);
    EXPECT_EQ(info.mipCount, 1u);
    EXPECT_STREQ(info.name, "x\\y.dds");
}

namespace {

// "abc" and "de": header 0..8, index 8..40, name lengths 40..48, namesSize
// 48..52, name block 52..59, then the two blocks.
ArchiveBuilder TwoEntries() {
    // The name block is "abc\0de\0", 7 bytes. Tests below rely on these lengths and offsets, so
    // changing a name or adding an entry here means recomputing their cuts and sizes.
    ArchiveBuilder builder;
    builder.Add("abc", ToBytes("123456789"));
    builder.Add("de", ToBytes("hello"));
    return builder;
}

}  // namespace

// The cuts sit on both sides of each boundary in the layout above: 7 lacks one byte of the header,
// 8 has the header but no index, 51 lacks one byte of namesSize, and 52 has namesSize but no
// names. The file is rewritten for every cut.
TEST(ArchiveReader, TruncatedTablesAreRefused) {
    TempDir dir;
    Bytes whole = TwoEntries().Build();
    // Cut inside the header, the index, the name lengths, namesSize and the name block.
    const std::pair<size_t, const char*> cuts[] = {
        {0, "not an FDB archive"},     {3, "not an FDB archive"},     {4, "not an FDB archive"},
        {7, "not an FDB archive"},     {8, "index truncated"},        {20, "index truncated"},
        {39, "index truncated"},       {40, "index truncated"},       {47, "index truncated"},
        {48, "index truncated"},       {51, "index truncated"},       {52, "name block truncated"},
        {58, "name block truncated"},
    };
    for (const auto& [size, reason] : cuts) {
        testing_support::WriteFile(dir / "cut.fdb", Bytes(whole.begin(), whole.begin() + long(size)));
        FDBArchive archive;
        EXPECT_FALSE(archive.Open(dir / "cut.fdb")) << size;
        EXPECT_EQ(archive.EntryCount(), 0u) << size;
        EXPECT_EQ(archive.FailureReason(), reason) << size;
    }
    // With the tables whole the archive opens, but no entry can be read.
    testing_support::WriteFile(dir / "cut.fdb", Bytes(whole.begin(), whole.begin() + 59));
    FDBArchive archive;
    ASSERT_TRUE(archive.Open(dir / "cut.fdb"));
    ASSERT_EQ(archive.EntryCount(), 2u);
    EXPECT_STREQ(archive.EntryName(1), "de");
    FDBEntryInfo info;
    uint32_t crc = 0;
    // The blocks would start at byte 59 or later, which is where this file ends, so reading fails
    // per entry and not in Open.
    EXPECT_FALSE(archive.ReadEntryInfo(0, info));
    EXPECT_EQ(archive.FailureReason(), "entry data lies outside the file");
    EXPECT_FALSE(archive.EntryCRC(1, crc));
}

TEST(ArchiveReader, BadMagicOrImpossibleCountIsRefused) {
    TempDir dir;
    struct Case {
        const char* what;
        std::optional<uint32_t> magic, entryCount;
    };
    // An entry takes 16 bytes of index and 4 of name length. 0x0CCCCCCD entries of 20 bytes make
    // 2^32 + 4, which is just 4 when cut to 32 bits and would pass a careless size check. With a
    // count of 3 the name lengths would end at byte 68, inside the first block, so namesSize would
    // come from block bytes. Each case overrides one field and leaves the other to the builder.
    const Case cases[] = {
        {"magic", 0x46444202u, std::nullopt},
        {"count far beyond the file", std::nullopt, 0xFFFFFFFFu},
        {"count whose table size wraps in 32 bits", std::nullopt, 0x0CCCCCCDu},
        {"one entry too many", std::nullopt, 3u},
    };
    for (const Case& c : cases) {
        ArchiveBuilder builder = TwoEntries();
        builder.magic = c.magic;
        builder.entryCount = c.entryCount;
        FDBArchive archive(WriteArchive(dir, builder));
        EXPECT_EQ(archive.EntryCount(), 0u) << c.what;
    }
    // A directory exists and has a path like a file, but must be refused all the same.
    FDBArchive folder(dir.Path());
    EXPECT_EQ(folder.EntryCount(), 0u);
#ifndef _WIN32
    // A pipe is refused without waiting for a writer (Windows has no named pipes in its file system).
    ASSERT_EQ(mkfifo((dir / "pipe.fdb").c_str(), 0600), 0);
    FDBArchive pipe(dir / "pipe.fdb");
    EXPECT_EQ(pipe.EntryCount(), 0u);
#endif
    FDBArchive missing(dir / "missing.fdb");
    EXPECT_EQ(missing.EntryCount(), 0u);
}

TEST(ArchiveReader, ZeroEntries) {
    TempDir dir;
    FDBArchive archive;
    // An archive without entries is valid, so a count of 0 alone does not tell it from a refused
    // one; the result of Open does.
    EXPECT_TRUE(archive.Open(WriteArchive(dir, ArchiveBuilder())));
    EXPECT_EQ(archive.EntryCount(), 0u);
}

TEST(ArchiveReader, NamePositionsFollowTheLengths) {
    TempDir dir;
    ArchiveBuilder builder;
    builder.Add("abc", Bytes());
    builder.Add("", Bytes());
    builder.Add("defgh", Bytes());
    FDBArchive archive(WriteArchive(dir, builder));
    ASSERT_EQ(archive.EntryCount(), 3u);
    // Names lie in one block, each followed by a NUL, so a position is the sum of the earlier
    // lengths plus one each: "abc" takes 4 bytes, and the empty name takes 1, which puts "defgh"
    // at 5.
    EXPECT_EQ(archive.EntryName(1) - archive.EntryName(0), 4);
    EXPECT_EQ(archive.EntryName(2) - archive.EntryName(0), 5);
    EXPECT_STREQ(archive.EntryName(1), "");
    EXPECT_STREQ(archive.EntryName(2), "defgh");
}

TEST(ArchiveReader, NamesNeverReachPastTheNameBlock) {
    TempDir dir;
    {
        // The first length pushes the second name's position past the block.
        ArchiveBuilder builder = TwoEntries();
        // The second name would start at 100 + 1, far behind the 7-byte block, and reads as empty.
        // The first still ends at its own NUL, not at the stored length.
        builder.Entries()[0].nameLength = 100;
        FDBArchive archive(WriteArchive(dir, builder));
        ASSERT_EQ(archive.EntryCount(), 2u);
        EXPECT_STREQ(archive.EntryName(0), "abc");
        EXPECT_STREQ(archive.EntryName(1), "");
    }
    {
        ArchiveBuilder builder = TwoEntries();
        // In 32 bits this length plus its NUL wraps to 0, and entry 1 would show "abc", the name
        // of entry 0. The empty string shows that the position does not wrap.
        builder.Entries()[0].nameLength = 0xFFFFFFFFu;
        FDBArchive archive(WriteArchive(dir, builder));
        ASSERT_EQ(archive.EntryCount(), 2u);
        EXPECT_STREQ(archive.EntryName(1), "");
    }
    {
        // The block ends inside the last name: "abc\0d", with "e" following in the file.
        ArchiveBuilder builder = TwoEntries();
        // Nothing in the file ends the name at this point, so the reader has to end it with a zero
        // byte of its own behind the block.
        builder.namesSize = 5;
        FDBArchive archive(WriteArchive(dir, builder));
        ASSERT_EQ(archive.EntryCount(), 2u);
        EXPECT_STREQ(archive.EntryName(1), "d");
    }
}

// Sizes from a file are worked out in 64 bits and compared with what each
// word size can allocate, before the spare byte is added.
TEST(ArchiveReader, SizesAreCheckedInBothWordSizes) {
    struct Case {
        uint64_t bytes;
        bool fits32, fits64;
    };
    // The limit is inclusive: 0xFFFFFFFF fits 32 bits and one more does not. Each row gives the
    // answer for both word sizes, so that either build checks both.
    const Case cases[] = {
        {0, true, true},
        {0xFFFFFFFFull, true, true},
        {uint64_t(0xFFFFFFFFu) + 1, false, true},    // namesSize + 1 with namesSize 0xFFFFFFFF
        {uint64_t(0xFFFFFFFFu) * 4, false, true},    // a u32 count of u32 values
        {UINT64_MAX, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitsInSize<uint32_t>(c.bytes), c.fits32) << c.bytes;
        EXPECT_EQ(FitsInSize<uint64_t>(c.bytes), c.fits64) << c.bytes;
        // Without a template argument the check is made for the size_t of the running build.
        EXPECT_EQ(FitsInSize(c.bytes), sizeof(size_t) == 4 ? c.fits32 : c.fits64) << c.bytes;
    }
}

// A name block of 0xFFFFFFFF bytes in a (sparse) file long enough to hold
// it: a 32-bit size_t cannot hold the block and its final zero byte.
TEST(ArchiveReader, ANameBlockNoSizeTCanHoldIsRefused) {
    if (sizeof(size_t) > 4) GTEST_SKIP() << "a 64-bit size_t holds a name block of 4 GiB; the 32-bit build runs this";
    TempDir dir;
    ArchiveBuilder builder = TwoEntries();
    builder.namesSize = 0xFFFFFFFFu;
    const std::string path = WriteArchive(dir, builder);
    // The file must be longer than the claimed block, or the refusal would be for a truncated name
    // block and not for its size. The sum is made in 64 bits because it would wrap in the 32-bit
    // build that runs this.
    boost::filesystem::resize_file(path, uint64_t(0xFFFFFFFFu) + 4096);
    FDBArchive archive;
    EXPECT_FALSE(archive.Open(path));
    EXPECT_EQ(archive.FailureReason(), "name block too large for this system");
    EXPECT_EQ(archive.EntryCount(), 0u);
}

// An entry whose zlib bytes could expand to 0xFFFFFFFF bytes: the content
// and its spare byte do not fit a 32-bit size_t, and nothing is decoded.
TEST(ArchiveReader, AnEntryNoSizeTCanHoldIsRefused) {
    if (sizeof(size_t) > 4) GTEST_SKIP() << "a 64-bit size_t holds an entry of 4 GiB; the 32-bit build runs this";
    TempDir dir;
    ArchiveBuilder builder;
    Entry& entry = builder.Add("huge.bin", Bytes(), Zlib);
    // Deflate expands at most about 1032 to 1, so 4161791 stored bytes are the fewest that make
    // the claimed size believable. They are zeros and no zlib stream; the size has to be refused
    // before decoding for the expected reason to appear.
    entry.storedBytes = Bytes(0xFFFFFFFFu / 1032 + 1, 0);
    entry.unpackedSize = 0xFFFFFFFFu;
    FDBArchive archive(WriteArchive(dir, builder));
    ASSERT_EQ(archive.EntryCount(), 1u);
    EntryBuffer data;
    uint32_t length = 0;
    EXPECT_EQ(archive.ReadEntryData(0, data, length), -1);
    EXPECT_EQ(archive.FailureReason(), kEntryTooLarge);
}

TEST(ArchiveReader, BlocksOutsideTheFileFail) {
    TempDir dir;
    struct Case {
        const char* what;
        std::function<void(Entry&)> spoil;
    };
    // Each change makes one field impossible. The extra length matters for wrapping: 32 +
    // 0xFFFFFFFF is 31 in 32 bits, which would seem to fit the 41-byte block.
    const Case cases[] = {
        {"offset past the file, below 2 GiB", [](Entry& e) { e.blockOffset = 0x7FFFFFFFu; }},
        {"offset near 4 GiB", [](Entry& e) { e.blockOffset = 0xFFFFFFF0u; }},
        {"block longer than the file", [](Entry& e) { e.blockLength = 1000000; }},
        {"block shorter than its header", [](Entry& e) { e.blockLength = 10; }},
        {"extra bytes past the block", [](Entry& e) { e.extraLength = 0xFFFFFFFFu; }},
        {"image info past the block", [](Entry& e) {
             // An image needs 32 + 16 = 48 bytes before its content, so a block of 40 lies inside
             // the file and holds its header but ends within the image info.
             e.type = 2;
             e.blockLength = 40;
         }},
    };
    for (const Case& c : cases) {
        ArchiveBuilder builder;
        builder.Add("good", ToBytes("123456789"));
        c.spoil(builder.Add("spoiled", ToBytes("123456789")));
        builder.Add("after", ToBytes("123456789"));
        FDBArchive archive(WriteArchive(dir, builder));
        ASSERT_EQ(archive.EntryCount(), 3u) << c.what;
        FDBEntryInfo info;
        uint32_t crc = 0;
        EXPECT_FALSE(archive.ReadEntryInfo(1, info)) << c.what;
        EXPECT_FALSE(archive.EntryCRC(1, crc)) << c.what;
        // The entries before and after the spoiled one must stay readable, so a bad block may not
        // affect the rest of the archive.
        for (uint32_t i : {0u, 2u}) {
            ASSERT_TRUE(archive.EntryCRC(i, crc)) << c.what;
            EXPECT_EQ(crc, 0xCBF43926u);
        }
    }
}

TEST(ArchiveReader, StoredSizeAndChecksum) {
    TempDir dir;
    ArchiveBuilder builder;
    builder.Add("plain", ToBytes("123456789"));
    builder.Add("extra", ToBytes("123456789")).extraHeader = Bytes(8, 0xEE);
    builder.AddImage("image", ToBytes("123456789"), {4, 3, 3, 1});
    // The checksum covers the bytes as stored, not the unpacked content, so this entry has the
    // same one as "plain" although it is marked as zlib and its bytes are no zlib stream.
    builder.Add("packed", ToBytes("not what is stored"), Zlib).storedBytes = ToBytes("123456789");
    builder.Add("empty", Bytes());
    builder.Add("a", ToBytes("a"));
    FDBArchive archive(WriteArchive(dir, builder));
    ASSERT_EQ(archive.EntryCount(), 6u);

    // 32 bytes of block header, plus 8 for the extra bytes of entry 1 or 16 for the image info of
    // entry 2.
    const uint32_t headerLengths[] = {32, 40, 48, 32, 32, 32};
    const uint32_t checksums[] = {0xCBF43926u, 0xCBF43926u, 0xCBF43926u, 0xCBF43926u, 0, 0xE8B7BE43u};
    for (uint32_t i = 0; i < 6; ++i) {
        FDBEntryInfo info;
        info.pixelFormat = 77;   // only an image entry's record gets image info
        ASSERT_TRUE(archive.ReadEntryInfo(i, info)) << i;
        EXPECT_EQ(info.storedSize, info.blockLength - headerLengths[i]) << i;
        EXPECT_EQ(info.pixelFormat, i == 2 ? 4u : 77u) << i;
        // Starts at 1 because the empty entry's checksum is 0; a call that left the variable alone
        // would otherwise go unnoticed.
        uint32_t crc = 1;
        ASSERT_TRUE(archive.EntryCRC(i, crc)) << i;
        EXPECT_EQ(crc, checksums[i]) << i;
    }
}

TEST(ArchiveReader, OpenReplacesThePreviousArchive) {
    TempDir dir;
    ArchiveBuilder one;
    one.Add("only", ToBytes("x"));
    std::string first = WriteArchive(dir, TwoEntries(), "two.fdb");
    std::string second = WriteArchive(dir, one, "one.fdb");
    FDBArchive archive(first);
    ASSERT_EQ(archive.EntryCount(), 2u);
    EXPECT_TRUE(archive.Open(second));
    ASSERT_EQ(archive.EntryCount(), 1u);
    EXPECT_STREQ(archive.EntryName(0), "only");
    // A failed Open also drops the archive that was open before: the count falls to 0, and the
    // name of an entry that no longer exists is an empty string, not a null pointer.
    EXPECT_FALSE(archive.Open(dir / "missing.fdb"));
    EXPECT_EQ(archive.FailureReason(), "No such file or directory");
    EXPECT_EQ(archive.EntryCount(), 0u);
    EXPECT_STREQ(archive.EntryName(0), "");
}

TEST(ArchiveReader, BlocksBeyondTwoGigabytes) {
    TempDir dir;
    // 3 GiB, beyond what a signed 32-bit offset can express but within the unsigned field of the
    // index.
    constexpr uint32_t kFarOffset = 0xC0000000u;
    ArchiveBuilder builder;
    // Changes only the offset written in the index; Build still puts the block directly behind the
    // tables, which is why it is moved by hand below.
    builder.Add("far", ToBytes("123456789")).blockOffset = kFarOffset;
    Bytes bytes = builder.Build();
    // The block as built sits right after the tables; copy it to 3 GiB into a sparse file.
    size_t headSize = 12 + 20 + 4;
    // The tables take 36 bytes: 8 of header, 16 of index, 4 of name length, 4 of namesSize and 4
    // for "far" with its NUL. A longer name would shift this split.
    Bytes block(bytes.begin() + long(headSize), bytes.end());
    std::string path = dir / "far.fdb";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, headSize, file), headSize);
    // Seeking past the end and writing there leaves a hole, so the file takes little disk space
    // where the file system supports sparse files.
    ASSERT_TRUE(platform::SeekFile(file, kFarOffset));
    ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), file), block.size());
    // Buffered bytes may reach the file only here, so the result is checked, and the file is
    // closed before the archive opens it.
    ASSERT_EQ(std::fclose(file), 0);

    FDBArchive archive(path);
    ASSERT_EQ(archive.EntryCount(), 1u);
    FDBEntryInfo info;
    ASSERT_TRUE(archive.ReadEntryInfo(0, info));
    EXPECT_EQ(info.storedSize, 9u);
    uint32_t crc = 0;
    ASSERT_TRUE(archive.EntryCRC(0, crc));
    EXPECT_EQ(crc, 0xCBF43926u);
}

// Large stored bytes are checksummed in two halves on two threads, and a
// block that several entries point at is checksummed once: neither may show
// in the result, which is zlib's crc32 of the stored bytes.
TEST(ArchiveReader, ChecksumsOfLargeAndSharedBlocks) {
    TempDir dir;
    const size_t sizes[] = {0, 1, (1u << 20) - 1, 1u << 20, (1u << 20) + 1, (5u << 20) + 3};
    ArchiveBuilder builder;
    std::vector<Bytes> contents;
    uint32_t state = 1;
    for (size_t size : sizes) {
        Bytes content(size);
        for (uint8_t& b : content) b = uint8_t((state = state * 1103515245u + 12345u) >> 24);
        builder.Add("e" + std::to_string(contents.size()), content);
        contents.push_back(content);
    }
    // Entries that point at the block of entry 5, then of entry 1.
    const size_t largest = 5, small = 1;
    builder.Add("shares 5", Bytes());
    builder.Add("shares 1", Bytes());
    builder.Add("shares 5 too", Bytes());
    ASSERT_TRUE(builder.WriteTo(dir / "a.fdb"));
    Bytes bytes = testing_support::ReadBytes(dir / "a.fdb");
    auto blockOffsetOf = [&](size_t entry) { return LoadU32LE(bytes.data() + 8 + 16 * entry + 12); };
    for (auto [entry, target] : {std::pair<size_t, size_t>{6, largest}, {7, small}, {8, largest}})
        builder.Entries()[entry].blockOffset = blockOffsetOf(target);
    ASSERT_TRUE(builder.WriteTo(dir / "a.fdb"));

    auto expected = [&](size_t i) {
        return uint32_t(crc32(crc32(0, nullptr, 0), contents[i].data(), uInt(contents[i].size())));
    };
    // On the caller's thread alone, and with the pieces of large entries
    // shared out over a pool's workers.
    for (unsigned workers : {0u, 4u}) {
        SCOPED_TRACE(workers);
        WorkerPool pool(workers);
        pool.Submit([] {});   // the workers wait for the first share
        FDBArchive archive(dir / "a.fdb");
        archive.UsePool(&pool);
        ASSERT_EQ(archive.EntryCount(), 9u);
        // Twice over, so that remembered checksums are checked too.
        for (int pass = 0; pass < 2; ++pass) {
            for (uint32_t i = 0; i < 9; ++i) {
                size_t source = i == 6 || i == 8 ? largest : i == 7 ? small : i;
                uint32_t crc = 0;
                ASSERT_TRUE(archive.EntryCRC(i, crc)) << i;
                EXPECT_EQ(crc, expected(source)) << i;
                FDBEntryInfo info;
                uint64_t storedOffset = 0;
                ASSERT_TRUE(archive.ReadEntryInfo(i, info, storedOffset));
                uint32_t whole = 0;
                ASSERT_TRUE(archive.StoredCRC(storedOffset, info.storedSize, whole));
                EXPECT_EQ(whole, crc) << i;
            }
        }
    }
}

}  // namespace arkvane
