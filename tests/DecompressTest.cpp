/*
 * Checks that archive entries decode to exactly their declared size or fail with a named reason,
 * and that the checksum functions agree with zlib. The decoding tests mostly build a valid entry,
 * spoil one of its fields or its stored bytes, write a one-entry archive into a temporary folder
 * and read it back, either into a buffer or out to a file. A replaced allocation operator feeds a
 * process-wide high-water mark, which a test must set to zero just before the call it measures.
 * The byte-run decoder is also called directly, without an archive around it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <new>
#include <random>

#include <zlib.h>

#include "archive/Decompress.h"
#include "archive/DeflateCodec.h"
#include "archive/FDBArchive.h"
#include "fixture/FixtureWriter.h"
#include "handlers/HandlerFactory.h"
#include "support/Process.h"

// Every buffer the reader allocates goes through the nothrow array form. This
// replacement records the largest request, so that a test can tell whether an
// entry failed before its destination was allocated; it allocates exactly as
// the library's own version does.
namespace {
// Atomic because the operator below serves the whole process and may run on several threads at
// once. It never falls by itself, so a value left by an earlier test counts until it is reset.
std::atomic<size_t> largestNothrowArray{0};
}

// Vectors allocate through the ordinary operator new, so the buffers of the tests and of the
// archive builder do not show up in the record. The memory comes from the plain array form, which
// keeps it releasable with the usual delete[].
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    size_t seen = largestNothrowArray.load();
    // A failed exchange loads the current value into seen, so the loop ends once this size is
    // stored or a larger one is there. With seen 100 and size 500, another thread storing 800
    // first makes the exchange fail, and 500 > 800 then stops the loop.
    while (size > seen && !largestNothrowArray.compare_exchange_weak(seen, size)) {
    }
    try {
        // The plain form reports exhaustion by throwing. Letting that out of a noexcept function
        // would end the process, so it becomes the null that callers of the nothrow form expect.
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace arkvane {

using namespace fixture;
using testing_support::TempDir;

namespace {

// Text, runs and noise, so that every codec has something to do.
Bytes MixedContent(size_t size) {
    Bytes content;
    // The fixed seed repeats the same content on each run of a build, so a failure can be
    // reproduced. The tests compare with the content itself and depend on no particular byte
    // value.
    std::mt19937 random(7);
    while (content.size() < size) {
        for (char c : std::string("item_name;level;price\n")) content.push_back(uint8_t(c));
        content.insert(content.end(), random() % 300, uint8_t(random()));
        for (unsigned i = random() % 200; i > 0; --i) content.push_back(uint8_t(random()));
    }
    // A round adds between 22 and 520 bytes and can overshoot, so the surplus is cut off to give
    // exactly the size asked for.
    content.resize(size);
    return content;
}

// Reads the only entry of an archive holding just this entry.
// reason, when given, receives why the entry failed.
int ReadOnlyEntry(const Entry& entry, Bytes& content, std::string* reason = nullptr) {
    // Declared before the archive, so it is destroyed after it: the archive object is gone by the
    // time its folder is.
    TempDir dir;
    ArchiveBuilder builder;
    builder.Entries().push_back(entry);
    testing_support::WriteFile(dir / "a.fdb", builder.Build());
    FDBArchive archive(dir / "a.fdb");
    EntryBuffer data;
    uint32_t length = 0;
    int result = archive.ReadEntryData(0, data, length);
    // On failure content keeps what the caller had in it, so a test that expects empty content has
    // to start with something else.
    if (result == 0) content.assign(data.get(), data.get() + length);
    if (reason) *reason = archive.FailureReason();
    return result;
}

// Takes the compression as a plain number so that a code without a codec, such as 5, can be stored
// too. Callers override unpackedSize, packedSize or storedBytes afterwards to make the entry
// contradict its content.
Entry MakeEntry(const Bytes& content, uint32_t compression) {
    Entry entry;
    entry.name = "data\\entry.bin";
    entry.content = content;
    entry.compression = compression;
    return entry;
}

}  // namespace

TEST(Decompress, EveryCodecYieldsTheContentItsEncoderWasGiven) {
    const Bytes content = MixedContent(100000);
    TempDir dir;
    ArchiveBuilder builder;
    // The order matters: the loop below expects entry i to carry compression code i, so the codecs
    // are added in ascending order of their codes.
    for (uint32_t compression : {Stored, RunLength, LZO, Zlib})
        builder.Add("entry" + std::to_string(compression), content, compression);
    testing_support::WriteFile(dir / "a.fdb", builder.Build());
    FDBArchive archive(dir / "a.fdb");
    ASSERT_EQ(archive.EntryCount(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(archive.EntryName(i));
        EntryBuffer data;
        uint32_t length = 0;
        FDBEntryInfo info;
        ASSERT_EQ(archive.ReadEntryData(i, data, length, &info), 0);
        EXPECT_EQ(info.compression, i);
        // Compressed entries must really be compressed, or the decoder is not exercised.
        if (i != Stored) {
            EXPECT_LT(info.packedSize, content.size());
        }
        // Must stop the test on a mismatch, since the comparison after it reads content.size()
        // bytes from the buffer whatever its real length.
        ASSERT_EQ(length, content.size());
        EXPECT_TRUE(std::equal(content.begin(), content.end(), data.get()));
    }
}

// A packet starts with a header byte. With the high bit set, the next byte is repeated (low seven
// bits + 1) times; otherwise header + 1 literal bytes follow. So 0x82 0x41 gives AAA, and 0x01
// 0x42 0x43 gives BC.
TEST(Decompress, ByteRunPackets) {
    Bytes counting(129);
    // The header asks for 0x7F + 1 = 128 literals, and the values 1 to 128 filled in after it are
    // all different, so a skipped or repeated byte would show.
    counting[0] = 0x7F;
    for (int i = 0; i < 128; ++i) counting[size_t(i) + 1] = uint8_t(i + 1);
    struct Case {
        const char* what;
        Bytes input;
        size_t capacity;
        int64_t produced;   // or the failure
        Bytes output;
    };
    // In the cut-off cases the capacity of 10 leaves room enough, so the missing input is the sole
    // cause: 0x85 promises a run of six without its byte, and 0x03 promises four literals where
    // three follow. In the overrun cases the input is complete, and 0x83 asks for four bytes where
    // three fit.
    const Case cases[] = {
        {"a run, then two literals", {0x82, 0x41, 0x01, 0x42, 0x43}, 5, 5, ToBytes("AAABC")},
        {"0xFF repeats its byte 128 times", {0xFF, 0x5A}, 128, 128, Bytes(128, 0x5A)},
        {"0x7F copies 128 literals", counting, 128, 128, Bytes(counting.begin() + 1, counting.end())},
        {"0x00 copies one byte", {0x00, 0x99}, 1, 1, {0x99}},
        {"no input gives nothing", {}, 0, 0, {}},
        {"fewer bytes than room is no failure here", {0x81, 0x07}, 10, 2, {0x07, 0x07}},
        {"a run cut off by the end of the input", {0x00, 0x41, 0x85}, 10, kRunCutOff, {}},
        {"literals cut off by the end of the input", {0x03, 0x01, 0x02, 0x03}, 10, kRunCutOff, {}},
        {"a run past the destination", {0x83, 0x41}, 3, kRunPastDestination, {}},
        {"literals past the destination", {0x00, 0x41, 0x01, 0x42, 0x43}, 2, kRunPastDestination, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Bytes beyond the capacity must stay untouched.
        Bytes destination(c.capacity + 16, 0xEE);
        // A result of zero or more is the number of bytes produced, and a negative one names the
        // failure. Output is compared just for the former, while the guard bytes are checked after
        // failures as well.
        int64_t produced = DecompressRunLength(c.input.data(), c.input.size(), destination.data(), c.capacity);
        EXPECT_EQ(produced, c.produced);
        if (produced >= 0) {
            EXPECT_EQ(Bytes(destination.begin(), destination.begin() + produced), c.output);
        }
        EXPECT_EQ(Bytes(destination.begin() + long(c.capacity), destination.end()), Bytes(16, 0xEE));
    }
}

TEST(Decompress, AnEmptyByteRunEntryIsEmptyContent) {
    // Starts non-empty, so the check fails unless the read really replaced it with nothing.
    Bytes content = {1};
    ASSERT_EQ(ReadOnlyEntry(MakeEntry({}, RunLength), content), 0);
    EXPECT_TRUE(content.empty());
}

TEST(Decompress, StoredEntryLongerThanItsSizeYieldsItsFirstBytes) {
    Entry entry = MakeEntry(ToBytes("0123456789"), Stored);
    // Ten bytes are stored and four declared. Stored data is simply cut to the declared size,
    // whereas a compressed stream that yields more than declared is refused as a size mismatch.
    entry.unpackedSize = 4;
    Bytes content;
    ASSERT_EQ(ReadOnlyEntry(entry, content), 0);
    EXPECT_EQ(content, ToBytes("0123"));
}

TEST(Decompress, EntriesThatCannotYieldExactlyTheirSizeFail) {
    const Bytes content = MixedContent(5000);
    const Bytes zlib = EncodeZlib(content);
    const Bytes lzo = EncodeLZO(content);
    // Takes its argument by value, so the valid stream stays intact for the other cases.
    auto flipMiddle = [](Bytes bytes) {
        for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 8; ++i) bytes[i] ^= 0xFF;
        return bytes;
    };
    struct Case {
        const char* what;
        uint32_t compression;
        std::function<void(Entry&)> change;
        const char* reason;
    };
    const char* const mismatch = "size mismatch";
    // The expected reason shows which check refused the entry. Removing two bytes in front and
    // four at the end strips zlib's header and checksum and leaves bare deflate data. With
    // packedSize 4, byte runs can give at most two runs of 128, or 256 bytes, so the declared 5000
    // is impossible.
    const Case cases[] = {
        {"corrupt zlib data", Zlib, [&](Entry& e) { e.storedBytes = flipMiddle(zlib); }, "zlib data corrupt"},
        {"raw deflate without the zlib header", Zlib,
         [&](Entry& e) { e.storedBytes = Bytes(zlib.begin() + 2, zlib.end() - 4); }, "zlib data corrupt"},
        {"a zlib stream cut off", Zlib, [&](Entry& e) { e.packedSize = uint32_t(zlib.size() - 10); },
         "zlib data corrupt"},
        {"zlib content longer than unpackedSize", Zlib, [&](Entry& e) { e.unpackedSize = 4999; }, mismatch},
        {"zlib content shorter than unpackedSize", Zlib, [&](Entry& e) { e.unpackedSize = 5001; }, mismatch},
        {"an LZO stream cut off", LZO, [&](Entry& e) { e.packedSize = uint32_t(lzo.size() - 3); }, "LZO data corrupt"},
        // A one-byte literal, then a match reaching 16 KiB back.
        // Sizes the eight bytes can hold, so that the decoder gets to see them.
        {"an LZO match reaching before the start", LZO,
         [&](Entry& e) {
             // The first byte means 0x12 - 17 = 1 literal. Then 0x21 asks for a match of three
             // bytes, and the little-endian word 0xFFFC gives the distance (0xFFFC >> 2) + 1 =
             // 16384, although one byte has been written so far. The last three bytes are the end
             // mark.
             e.storedBytes = Bytes{0x12, 0x41, 0x21, 0xFC, 0xFF, 0x11, 0x00, 0x00};
             e.unpackedSize = 100;
         },
         "LZO data corrupt"},
        {"LZO content longer than unpackedSize", LZO, [&](Entry& e) { e.unpackedSize = 4999; }, mismatch},
        {"LZO content shorter than unpackedSize", LZO, [&](Entry& e) { e.unpackedSize = 5001; }, mismatch},
        {"a byte run cut off", RunLength,
         [&](Entry& e) {
             // Two literals, then the header of a run of six whose byte is missing. Ten is a size
             // that four packed bytes could hold, so the decoder itself has to find the cut.
             e.storedBytes = Bytes{0x01, 0x41, 0x42, 0x85};
             e.unpackedSize = 10;
         },
         "byte-run data corrupt"},
        {"more content than the packed bytes can hold", RunLength, [&](Entry& e) { e.packedSize = 4; }, mismatch},
        {"byte runs past unpackedSize", RunLength, [&](Entry& e) { e.unpackedSize = 4999; }, mismatch},
        {"byte runs short of unpackedSize", RunLength, [&](Entry& e) { e.unpackedSize = 5001; }, mismatch},
        {"packedSize larger than the stored bytes", Zlib, [&](Entry& e) { e.packedSize = uint32_t(zlib.size() + 1); },
         "entry data lies outside the file"},
        {"a stored entry longer than its stored bytes", Stored, [&](Entry& e) { e.unpackedSize = 5001; }, mismatch},
        {"compression code 5", 5, [](Entry&) {}, "unknown compression method"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so one change cannot leak into the next.
        Entry entry = MakeEntry(content, c.compression);
        c.change(entry);
        Bytes output;
        std::string reason;
        EXPECT_EQ(ReadOnlyEntry(entry, output, &reason), -1);
        EXPECT_EQ(reason, c.reason);
    }
    // The untouched entries decode, so each failure above is the change's doing.
    for (uint32_t compression : {Stored, RunLength, LZO, Zlib}) {
        Bytes output;
        EXPECT_EQ(ReadOnlyEntry(MakeEntry(content, compression), output), 0);
        EXPECT_EQ(output, content);
    }
}

TEST(Decompress, AFailedEntryWritesNoFile) {
    TempDir dir;
    ArchiveBuilder builder;
    const Bytes content = MixedContent(3000);
    Bytes corrupt = EncodeZlib(content);
    corrupt[corrupt.size() / 2] ^= 0x55;
    // The declared content stays the good one and just the stored bytes are swapped, so the
    // failure comes from decoding.
    builder.Add("corrupt.bin", content, Zlib).storedBytes = corrupt;
    builder.Add("code5.bin", content, 5);
    builder.Add("good.bin", content, Zlib);
    testing_support::WriteFile(dir / "a.fdb", builder.Build());
    FDBArchive archive(dir / "a.fdb");
    EXPECT_FALSE(ExtractEntry(archive, 0, dir / "corrupt.bin", ExportKind::Raw));
    EXPECT_FALSE(ExtractEntry(archive, 1, dir / "code5.bin", ExportKind::Raw));
    // Extracted last, which also shows that two failed entries leave the archive object usable.
    EXPECT_TRUE(ExtractEntry(archive, 2, dir / "good.bin", ExportKind::Raw));
    // The whole folder is listed, not just the two names, so a leftover temporary file would fail
    // the test as well.
    EXPECT_EQ(testing_support::ListFiles(dir.Path()), (std::vector<std::string>{"a.fdb", "good.bin"}));
    EXPECT_EQ(testing_support::ReadBytes(dir / "good.bin"), content);
}

// The densest streams each encoder makes, and hand-made ones at the format's
// limit, still fit under the bound; one byte more than the bound fails
// without the destination ever being allocated.
TEST(Decompress, UnpackedSizeBoundsAdmitTheDensestStreams) {
    Bytes longLZOMatch = {0x12, 0x41, 0x20};   // a literal, then a match of 255 * 1000 + 288 bytes
    // An extended match length adds 255 for each zero byte, then the first non-zero byte, then 33:
    // 255000 + 255 + 33 = 255288. The two zero bytes after 0xFF mean distance 1, so the literal
    // 0x41 is repeated, giving 255289 bytes from 1009 stored ones.
    longLZOMatch.insert(longLZOMatch.end(), 1000, 0x00);
    longLZOMatch.insert(longLZOMatch.end(), {0xFF, 0x00, 0x00, 0x11, 0x00, 0x00});
    Bytes fullRuns;
    // Two stored bytes give 128, the most a packet can yield: 1000 stored bytes become 64000.
    for (int i = 0; i < 500; ++i) fullRuns.insert(fullRuns.end(), {0xFF, 0x41});

    struct Case {
        const char* what;
        uint32_t compression;
        Bytes stored;
        Bytes content;
    };
    const Bytes zeros(4 << 20, 0);
    const Case cases[] = {
        {"zlib of 4 MiB of zeros", Zlib, EncodeZlib(zeros), zeros},
        {"LZO of 4 MiB of zeros", LZO, EncodeLZO(zeros), zeros},
        {"an LZO match at 253 bytes per byte", LZO, longLZOMatch, Bytes(255289, 0x41)},
        {"byte runs at 64 bytes per byte", RunLength, fullRuns, Bytes(64000, 0x41)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Entry entry = MakeEntry(c.content, c.compression);
        entry.storedBytes = c.stored;
        Bytes output;
        ASSERT_EQ(ReadOnlyEntry(entry, output), 0);
        EXPECT_EQ(output, c.content);

        uint64_t bound = MaxUnpackedSize(FDBCompression(c.compression), uint32_t(c.stored.size()));
        EXPECT_GE(bound, c.content.size());
        for (uint64_t claimed : {bound + 1, uint64_t(UINT32_MAX)}) {
            entry.unpackedSize = uint32_t(claimed);
            // Reset after the successful read above, which did allocate a destination and would
            // otherwise hide the result.
            largestNothrowArray = 0;
            EXPECT_EQ(ReadOnlyEntry(entry, output), -1);
            // Leaves room for a buffer holding the packed bytes, but not for a destination. For
            // the hand-made LZO match the limit is 1009 + 64 = 1073 bytes, while the claimed size
            // is above 255289.
            EXPECT_LT(largestNothrowArray.load(), c.stored.size() + 64) << "claimed " << claimed;
        }
    }
}

TEST(Decompress, BytesAfterTheEndOfAStreamAreIgnored) {
    const Bytes content = MixedContent(4000);
    // LZO and zlib streams mark their own end. Byte runs have no such mark, so appended bytes
    // would be taken for further packets.
    for (uint32_t compression : {LZO, Zlib}) {
        SCOPED_TRACE(compression == LZO ? "LZO" : "zlib");
        Entry entry = MakeEntry(content, compression);
        Bytes stored = entry.StoredBytes();
        stored.insert(stored.end(), {0x11, 0x22, 0x33, 0x44});
        entry.storedBytes = stored;
        Bytes output;
        ASSERT_EQ(ReadOnlyEntry(entry, output), 0);
        EXPECT_EQ(output, content);
    }
}

// A plain entry's content goes to its file in pieces; what fails as a whole
// buffer fails the same way in pieces, and leaves no file.
TEST(Decompress, PlainEntriesWrittenInPiecesMatchTheirSizeExactly) {
    // Large enough for zlib content to be decoded in pieces; a repeated
    // block keeps the encoder quick. Stored content is written in pieces at any size.
    const Bytes block = MixedContent(70000);
    Bytes content;
    while (content.size() < (17u << 20) + 5) content.insert(content.end(), block.begin(), block.end());
    // An odd length, so pieces of any even size leave a shorter last one.
    content.resize((17u << 20) + 5);
    // Encoded once and shared by the zlib cases; those that damage the stream work on a copy.
    const Bytes zlib = EncodeZlib(content);
    struct Case {
        const char* what;
        uint32_t compression;
        std::function<void(Entry&)> change;
        bool written;
        size_t length;   // of the content the file holds when written
    };
    const size_t size = content.size(), small = block.size();
    const Case cases[] = {
        {"zlib as it is", Zlib, [](Entry&) {}, true, size},
        {"zlib with bytes after the stream", Zlib,
         [&](Entry& e) {
             Bytes stored = zlib;
             stored.insert(stored.end(), {1, 2, 3});
             e.storedBytes = stored;
         },
         true, size},
        {"corrupt zlib data", Zlib,
         [&](Entry& e) {
             Bytes stored = zlib;
             for (size_t i = stored.size() / 2; i < stored.size() / 2 + 8; ++i) stored[i] ^= 0xFF;
             e.storedBytes = stored;
         },
         false, 0},
        {"a zlib stream cut off", Zlib, [&](Entry& e) { e.packedSize = uint32_t(zlib.size() - 10); }, false, 0},
        {"zlib content longer than unpackedSize", Zlib, [&](Entry& e) { e.unpackedSize = uint32_t(size - 1); },
         false, 0},
        {"zlib content shorter than unpackedSize", Zlib, [&](Entry& e) { e.unpackedSize = uint32_t(size + 1); },
         false, 0},
        {"stored as it is", Stored, [](Entry&) {}, true, small},
        {"stored, shorter than the stored bytes", Stored, [&](Entry& e) { e.unpackedSize = uint32_t(small - 7); },
         true, small - 7},
        {"stored, longer than the stored bytes", Stored, [&](Entry& e) { e.unpackedSize = uint32_t(small + 1); },
         false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ArchiveBuilder builder;
        Entry& entry = builder.Add("data\\big.bin", c.compression == Zlib ? content : block, c.compression);
        // Has to come before the change, which may put a damaged or lengthened stream in its
        // place.
        if (c.compression == Zlib) entry.storedBytes = zlib;
        c.change(entry);
        ASSERT_TRUE(builder.WriteTo(dir / "a.fdb"));
        FDBArchive archive(dir / "a.fdb");
        // Reset once the archive is open, so that just the extraction is measured. The limit below
        // is 1 MiB against 17 MiB of zlib content, and 35000 bytes against a stored block of
        // 70000.
        largestNothrowArray = 0;
        EXPECT_EQ(ExtractEntry(archive, 0, dir / "big.bin", ExportKind::Raw).Done(), c.written);
        // No buffer of the content's size was needed.
        EXPECT_LT(largestNothrowArray.load(), c.compression == Zlib ? size_t(1) << 20 : small / 2);
        if (!c.written) {
            // A stream that is cut short or has the wrong length may show it after many pieces
            // were already written, so this also proves that the partial output is removed.
            EXPECT_EQ(testing_support::ListFiles(dir.Path()), std::vector<std::string>{"a.fdb"});
            continue;
        }
        Bytes output = testing_support::ReadBytes(dir / "big.bin");
        ASSERT_EQ(output.size(), c.length);
        // Serves the stored cases too, since content begins with the block they were made from.
        EXPECT_TRUE(std::equal(output.begin(), output.end(), content.begin()));
    }
}


TEST(Crc32, EqualsZlibsForEveryLengthAndAlignmentAndWhenChained) {
    // Whichever library the build takes the checksum from, its values are
    // zlib's: the vector code's tails and odd starts are where they differ.
    Bytes bytes(300000);
    std::mt19937 random(11);
    for (auto& b : bytes) b = uint8_t(random());
    // The largest start and length end at 63 + 299000 = 299063, inside the 300000 bytes. The
    // lengths lie on and around 16, 64 and 256, where code working in blocks changes over to its
    // remainder.
    for (size_t start : {size_t(0), size_t(1), size_t(7), size_t(63)})
        for (size_t length : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(63), size_t(64), size_t(255),
                              size_t(4097), size_t(65536), size_t(299000)}) {
            const uint8_t* p = bytes.data() + start;
            EXPECT_EQ(Crc32(0, p, length), uint32_t(crc32(0, p, uInt(length))))
                << "start " << start << " length " << length;
            // Carried on from an earlier value, as the reads in chunks do.
            EXPECT_EQ(Crc32(0x1234abcdu, p, length), uint32_t(crc32(0x1234abcdu, p, uInt(length))))
                << "chained, start " << start << " length " << length;
        }
}

TEST(Crc32, PiecesCombineToTheCrcOfTheWhole) {
    Bytes bytes(100000);
    std::mt19937 random(7);
    for (auto& b : bytes) b = uint8_t(random());
    const uint32_t whole = Crc32(0, bytes.data(), bytes.size());
    // The two ends of the range make one piece empty: at 0 the first checksum is that of no bytes,
    // and at the full size the second adds nothing.
    for (size_t split : {size_t(0), size_t(1), size_t(4096), size_t(99999), bytes.size()}) {
        uint32_t first = Crc32(0, bytes.data(), split);
        uint32_t second = Crc32(0, bytes.data() + split, bytes.size() - split);
        // The length passed is that of the second piece, because the first checksum has to be
        // advanced over that many bytes before the two are joined.
        EXPECT_EQ(Crc32Combine(first, second, bytes.size() - split), whole) << "split at " << split;
    }
    // Lengths past 2 GiB, where a 32-bit offset type would wrap (Windows);
    // the expected values are zlib's own on a 64-bit build.
    EXPECT_EQ(Crc32Combine(0x12345678u, 0x9abcdef0u, uint64_t(3) << 30), 0x3afeedd1u);
    // This length is 4 GiB + 7, which a 32-bit type would cut to 7, so a wrapped length gives a
    // different checksum.
    EXPECT_EQ(Crc32Combine(0xdeadbeefu, 0u, (uint64_t(1) << 32) + 7), 0xb9fdc038u);
}

}  // namespace arkvane
