// Image entries written to files: every header byte, then the pixel data
// unchanged, through real extraction of fixture archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "handlers/FDBFileImage.h"
#include "handlers/FDBFileImageBMP.h"
#include "handlers/FDBFileImageDDS.h"
#include "handlers/FDBFileImageTGA.h"
#include "handlers/HandlerFactory.h"
#include "support/FixtureArchive.h"

namespace arkvane {

using namespace fixture;
using testing_support::FixtureArchive;
using testing_support::ListFiles;
using testing_support::ReadBytes;

namespace {

// Expected file bytes, built independently of the code under test.
struct Expected {
    // All bytes start at zero, so a test sets only the fields it expects to be non-zero, and a
    // stray value in a field it leaves out still fails the comparison.
    explicit Expected(size_t size) : bytes(size, 0) {}
    // Writes the low byte first, whatever the byte order of the machine running the test: 0x1234
    // becomes 34 12.
    void U16(size_t offset, uint16_t value) {
        bytes[offset] = uint8_t(value);
        bytes[offset + 1] = uint8_t(value >> 8);
    }
    // The low half goes first, so the four bytes come out in little-endian order: 0x00020176
    // becomes 76 01 02 00.
    void U32(size_t offset, uint32_t value) {
        U16(offset, uint16_t(value));
        U16(offset + 2, uint16_t(value >> 16));
    }
    // Copies without the terminating zero. An empty text copies nothing and leaves the field zero,
    // which the DDS cases without a four-character code rely on.
    void Text(size_t offset, const char* text) { std::memcpy(&bytes[offset], text, std::strlen(text)); }
    Bytes bytes;
};

// The values run 3, 10, 17 and so on, modulo 256. As 7 is odd, a value returns only after 256
// bytes, so a dropped, doubled or shifted byte shows up in a comparison.
Bytes PixelBytes(size_t size) {
    Bytes pixels(size);
    for (size_t i = 0; i < size; ++i) pixels[i] = uint8_t(i * 7 + 3);
    return pixels;
}

// Extracts one image entry with the given kinds and returns the one file
// written, which must carry the entry's own name.
Bytes ExtractImage(const std::string& name, const Bytes& pixels, const ImageInfo& image,
                   KindSet kinds = ExportKind::Raw, uint32_t compression = Stored) {
    ArchiveBuilder builder;
    builder.AddImage(name, pixels, image, compression);
    FixtureArchive archive(builder);
    // A function that returns a value cannot use the ASSERT macros, so a failed extraction is
    // recorded here and the function goes on to the listing and the read.
    EXPECT_TRUE(archive.Extract(0, kinds));
    // Comparing the whole listing catches a second file beside the image as well as a changed
    // name.
    EXPECT_EQ(ListFiles(archive.OutputDirectory()), std::vector<std::string>{name});
    return ReadBytes(archive.OutputPath(name));
}

// The size is asserted first because the iterator arithmetic below would run past the end of a
// shorter file. That ASSERT leaves only this helper; the calling test carries on.
void ExpectHeaderThenPixels(const Bytes& file, const Bytes& header, const Bytes& pixels) {
    ASSERT_EQ(file.size(), header.size() + pixels.size());
    EXPECT_EQ(Bytes(file.begin(), file.begin() + header.size()), header);
    EXPECT_EQ(Bytes(file.begin() + header.size(), file.end()), pixels);
}

struct DDSCase {
    const char* what;
    ImageInfo image;
    size_t pixelBytes;   // what the header promises: every level
    // In the table this is 0xA1007 for entries of more than one level and 0x81007 for 0 or 1
    // level. The caps change with it, between 0x401008 and 0x1000.
    uint32_t flags;
    // The rows expect the width times 512 for DXT5 and the width times 32 for every other code;
    // the height has no part in it. For 256 pixels of DXT5 that is 131072, for 16 pixels of DXT1
    // it is 512.
    uint32_t linearSize;
    uint32_t formatSize;
    uint32_t formatFlags;
    const char* fourCC;   // empty: none
    uint32_t bitCount;
    uint32_t masks[4];
    uint32_t caps;
};

// The pixel bytes of a block format add up whole 4x4 blocks over the levels. The first row has
// 4096 + 1024 + 256 + 64 + 16 + 4 + 1 + 1 + 1 = 5463 blocks of 16 bytes, which is 87408. The row
// with 0 levels still holds one: 4 x 2 blocks of 8 bytes, which is 64.
const DDSCase kDDSCases[] = {
    {"DXT5 256x256 with 9 levels", {8, 256, 256, 9}, 87408, 0xA1007, 131072, 32, 4, "DXT5", 0, {0, 0, 0, 0}, 0x401008},
    {"A8R8G8B8 64x32 with 1 level", {4, 64, 32, 1}, 8192, 0x81007, 2048, 32, 0x41, "", 32,
     {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, 0x1000},
    {"DXT1 with 0 levels", {5, 16, 8, 0}, 64, 0x81007, 512, 32, 4, "DXT1", 0, {0, 0, 0, 0}, 0x1000},
    {"DXT1 with one-bit alpha", {6, 8, 8, 1}, 32, 0x81007, 256, 32, 5, "DXT1", 0, {0, 0, 0, 0}, 0x1000},
    {"16-byte blocks that are not DXT5", {7, 32, 32, 2}, 1280, 0xA1007, 1024, 0, 0, "", 0, {0, 0, 0, 0}, 0x401008},
    {"16 bits per pixel", {1, 4, 4, 1}, 32, 0x81007, 128, 0, 0, "", 0, {0, 0, 0, 0}, 0x1000},
    {"another 16 bits per pixel", {2, 4, 4, 1}, 32, 0x81007, 128, 0, 0, "", 0, {0, 0, 0, 0}, 0x1000},
    {"24 bits per pixel", {3, 4, 4, 1}, 48, 0x81007, 128, 0, 0, "", 0, {0, 0, 0, 0}, 0x1000},
    {"unknown code 0", {0, 4, 4, 255}, 40, 0xA1007, 128, 0, 0, "", 0, {0, 0, 0, 0}, 0x401008},
    {"unknown code 9", {9, 4, 4, 1}, 40, 0x81007, 128, 0, 0, "", 0, {0, 0, 0, 0}, 0x1000},
    // The linear size is a 32-bit product and wraps: 0x800001 * 512 = 2^32 + 512.
    {"DXT5 so wide the linear size wraps", {8, 0x800001, 4, 1}, 0x800001 * 4, 0x81007, 512, 32, 4, "DXT5", 0, {0, 0, 0, 0},
     0x1000},
};

}  // namespace

TEST(ImageHandler, DDSHeaderBytes) {
    for (const DDSCase& c : kDDSCases) {
        SCOPED_TRACE(c.what);
        Bytes pixels = PixelBytes(c.pixelBytes);
        Bytes file = ExtractImage("texture.dds", pixels, c.image);
        Expected header(128);
        header.Text(0, "DDS ");
        const size_t h = 4;   // the header proper starts after the magic
        // The size field counts the header without the four magic bytes, hence 124 in a block of
        // 128.
        header.U32(h + 0, 124);
        header.U32(h + 4, c.flags);
        header.U32(h + 8, c.image.height);
        header.U32(h + 12, c.image.width);
        header.U32(h + 16, c.linearSize);
        // The entry's count is expected as it stands, even 0, although the flags then treat the
        // image as having a single level.
        header.U32(h + 24, c.image.mipCount);
        header.U32(h + 72, c.formatSize);
        header.U32(h + 76, c.formatFlags);
        header.Text(h + 80, c.fourCC);
        header.U32(h + 84, c.bitCount);
        // The masks stand in the order red, green, blue, alpha, at file offsets 92, 96, 100 and
        // 104.
        for (int i = 0; i < 4; ++i) header.U32(h + 88 + 4 * i, c.masks[i]);
        header.U32(h + 104, c.caps);
        ExpectHeaderThenPixels(file, header.bytes, pixels);
    }
}

TEST(ImageHandler, TGAHeaderBytes) {
    struct Case {
        const char* what;
        ImageInfo image;
        // The width is at bytes 12 and 13 and the height at 14 and 15, low byte first, so a width
        // of 0x1234 reads 0x34, 0x12. Byte 16 is the depth, and 0x20 in byte 17 marks rows stored
        // from the top down.
        Bytes header;
    } cases[] = {
        {"8x4 A8R8G8B8", {4, 8, 4, 1}, {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 4, 0, 32, 0x20}},
        // Depth 32 whatever the pixel format says.
        {"DXT5 code", {8, 0x1234, 3, 9}, {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 3, 0, 32, 0x20}},
        {"the largest height", {3, 1, 0xFFFF, 1}, {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0xFF, 0xFF, 32, 0x20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Four bytes per pixel for every case, to match the fixed depth of 32, even where the
        // entry's code is a block format or has 3 bytes per pixel.
        Bytes pixels = PixelBytes(size_t(c.image.width) * c.image.height * 4);
        ExpectHeaderThenPixels(ExtractImage("banner.tga", pixels, c.image), c.header, pixels);
    }
}

TEST(ImageHandler, BMPHeaderBytes) {
    struct Case {
        const char* what;
        ImageInfo image;
        uint32_t fileSize;
        // The height is stored negated, which in a BMP means rows run from the top down: 3 becomes
        // 0xFFFFFFFD. A height of 0 stays 0.
        uint32_t heightField;
        // Eight times the entry's pixel format, cut to 16 bits: 3 gives 24, while 0x2000 gives
        // 65536, which wraps to 0.
        uint16_t bitsPerPixel;
    } cases[] = {
        // Rows of a multiple of 4 bytes: the pixels follow the header unchanged.
        {"2x3 of 4 bytes", {4, 2, 3, 1}, 78, 0xFFFFFFFD, 32},
        {"4x2 of 3 bytes", {3, 4, 2, 1}, 78, 0xFFFFFFFE, 24},
        {"bits per pixel past 16 bits", {0x2000, 1, 1, 1}, 0x2000 + 54, 0xFFFFFFFF, 0},
        // No rows to pad: whatever the entry holds follows the header.
        {"height 0", {2, 5, 0, 1}, 54, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // At least 30 bytes, so some entries hold more than their header promises. The 2x3 case
        // needs 78 - 54 = 24 bytes but gets 30, and all 30 must reach the file while its size
        // field stays 78.
        Bytes pixels = PixelBytes(std::max<size_t>(c.fileSize - 54, 30));
        Expected header(54);
        header.Text(0, "BM");
        header.U32(2, c.fileSize);
        header.U32(10, 54);
        header.U32(14, 40);
        header.U32(18, c.image.width);
        header.U32(22, c.heightField);
        header.U16(26, 1);
        header.U16(28, c.bitsPerPixel);
        header.U32(38, c.image.width);
        // Here the height appears as a plain positive number, unlike the negated one at offset 22.
        header.U32(42, c.image.height);
        ExpectHeaderThenPixels(ExtractImage("map.bmp", pixels, c.image), header.bytes, pixels);
    }
}

TEST(ImageHandler, TenByTenBMPHeaderLiterally) {
    Bytes pixels = PixelBytes(300);
    // Rows of 30 bytes, each padded to 32 in the file: 320 + 54 = 0x176 bytes.
    Bytes expected = {'B', 'M', 0x76, 0x01, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,     // file header
                      40, 0, 0, 0, 10, 0, 0, 0, 0xF6, 0xFF, 0xFF, 0xFF, 1, 0, 24, 0,
                      0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0,
                      0, 0, 0, 0, 0, 0, 0, 0};
    // The padded rows are built by hand: 30 bytes of pixels and two zero bytes, ten times over,
    // which makes the 320 bytes after the header.
    Bytes rows;
    for (size_t y = 0; y < 10; ++y) {
        rows.insert(rows.end(), pixels.begin() + y * 30, pixels.begin() + (y + 1) * 30);
        rows.insert(rows.end(), {0, 0});
    }
    ExpectHeaderThenPixels(ExtractImage("map.bmp", pixels, {3, 10, 10, 1}), expected, rows);
}

TEST(ImageHandler, PNGIsWrittenAsStored) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 1, 2, 3};
    EXPECT_EQ(ExtractImage("badge.png", png, {4, 2, 2, 1}), png);
    // Size, pixel format and level count are irrelevant to a PNG: with zero dimensions, an
    // upper-case extension and a compressed entry, the same bytes come out.
    EXPECT_EQ(ExtractImage("Badge.PNG", png, {8, 0, 0, 0}, ExportKind::Raw, Zlib), png);
}

TEST(ImageHandler, CompressedPixelsAreWrittenDecompressed) {
    Bytes pixels = PixelBytes(8 * 8 * 4);
    for (uint32_t compression : {RunLength, LZO, Zlib}) {
        SCOPED_TRACE(compression);
        Bytes file = ExtractImage("logo.dds", pixels, {4, 8, 8, 1}, ExportKind::Raw, compression);
        // Asserted before the slice at byte 128, which needs a file at least that long. The
        // header's own contents are left to the DDSHeaderBytes test.
        ASSERT_EQ(file.size(), 128 + pixels.size());
        EXPECT_EQ(Bytes(file.begin() + 128, file.end()), pixels);
    }
}

TEST(ImageHandler, AnyRequestedKindsWriteTheOneImageUnderItsOwnName) {
    // An 8x8 image of code 5 takes 2 x 2 blocks of 8 bytes, 32 in all. The other 32 bytes are
    // surplus and are expected in the file too.
    Bytes pixels = PixelBytes(64);
    for (KindSet kinds : {ExportKind::CSV | ExportKind::SQL, KindSet(ExportKind::Lua),
                          ExportKind::Raw | ExportKind::CSV | ExportKind::Lua | ExportKind::SQL, KindSet()}) {
        SCOPED_TRACE(kinds.Bits());
        // ExtractImage does the main check here: it fails if a kind adds a file of its own or
        // changes the name. The last set is empty and must still write the image.
        Bytes file = ExtractImage("icon.dds", pixels, {5, 8, 8, 1}, kinds);
        ASSERT_EQ(file.size(), 128 + pixels.size());
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "DDS ");
    }
}

// An image of no pixels (or a format of unknown size) promises no data.
TEST(ImageHandler, AnImageWithoutPixelsIsItsHeaderAlone) {
    struct Case {
        const char* name;
        size_t headerSize;
    } cases[] = {{"empty.dds", 128}, {"empty.tga", 18}, {"empty.bmp", 54}, {"empty.png", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The PNG has no header of its own, so its file is empty, yet it must exist because
        // ExtractImage compares the directory listing.
        EXPECT_EQ(ExtractImage(c.name, {}, {0, 0, 0, 1}).size(), c.headerSize);
    }
}

// The other write operations forward to the image's own WriteRaw, so even a
// direct CSV or SQL request yields the image format under the name given.
TEST(ImageHandler, OtherWriteOperationsWriteTheImage) {
    testing_support::TempDir dir;
    FDBEntryInfo info;
    info.type = kEntryTypeImage;
    info.name = "x.tga";
    // Must equal the length of the array handed over below, since a bare pointer carries no size.
    // One pixel of 4 bytes makes 4.
    info.unpackedSize = 4;
    info.pixelFormat = 4;
    info.width = 1;
    info.height = 1;
    Bytes expected = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 32, 0x20, 9, 8, 7, 6};
    std::unique_ptr<FDBFile> handler = CreateHandler(info, EntryBuffer(new uint8_t[4]{9, 8, 7, 6}));
    // Asserted because the calls below dereference the handler.
    ASSERT_NE(handler, nullptr);
    EXPECT_TRUE(handler->WriteText(dir / "text"));
    EXPECT_TRUE(handler->WriteLua(dir / "lua"));
    EXPECT_TRUE(handler->WriteCSV(dir / "csv"));
    EXPECT_TRUE(handler->WriteSQL(dir / "sql"));
    for (const char* name : {"text", "lua", "csv", "sql"}) EXPECT_EQ(ReadBytes(dir / name), expected) << name;
}

TEST(ImageHandler, HeaderBuildersFillNamedFields) {
    DDSHeader dds = MakeDDSHeader(64, 32, 3, kPixelFormatA8R8G8B8);
    EXPECT_EQ(dds.flags,
              DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_LINEARSIZE | DDSD_MIPMAPCOUNT);
    EXPECT_EQ(dds.caps, DDSCAPS_COMPLEX | DDSCAPS_TEXTURE | DDSCAPS_MIPMAP);
    EXPECT_EQ(dds.pixelFormat.flags, DDPF_ALPHAPIXELS | DDPF_RGB);
    EXPECT_EQ(SerialiseDDSHeader(dds).size(), 4 + kDDSHeaderSize);
    // DXT1 with one-bit alpha shares the code of plain DXT1; the two differ in the format flags, 5
    // against 4 in the table above.
    EXPECT_EQ(MakeDDSPixelFormat(kPixelFormatDXT1Alpha).fourCC, kFourCCDXT1);
    EXPECT_EQ(SerialiseTGAHeader(MakeTGAHeader(1, 1)).size(), kTGAHeaderSize);
    EXPECT_EQ(SerialiseBMPHeaders(MakeBMPHeaders(1, 1, 3)).size(), kBMPDataOffset);
}

// Headers that could not describe the entry are not written: sizes beyond a
// TGA's 16-bit fields, and pixel data shorter than any header promises.
TEST(ImageHandler, ImagesTheirHeadersCannotDescribeAreNotWritten) {
    struct Case {
        const char* what;
        const char* name;
        ImageInfo image;
        // Chosen so that one thing is wrong at a time. The oversized TGAs get their full 4 bytes
        // per pixel, so only the dimension can refuse them. The wrapping BMPs get 64 bytes, which
        // would seem enough if the product wrapped to 0: 0x10000 * 0x10000 is 2^32, and 0x10000 *
        // 0x20000 * 0x80000000 is 2^64.
        size_t pixelBytes;
    } cases[] = {
        {"TGA wider than 65535", "wide.tga", {3, 70000, 1, 1}, 70000 * 4},
        {"TGA taller than 65535", "tall.tga", {4, 1, 0x10000, 1}, 0x10000 * 4},
        {"TGA one byte short", "short.tga", {4, 4, 4, 1}, 63},
        {"BMP one byte short", "short.bmp", {3, 3, 2, 1}, 17},
        {"BMP whose pixel count wraps in 32 bits", "huge.bmp", {1, 0x10000, 0x10000, 1}, 64},
        {"BMP whose row bytes times its height wrap in 64 bits", "wrap.bmp", {0x10000, 0x20000, 0x80000000, 1}, 64},
        {"DDS one byte short of its last level", "short.dds", {4, 4, 4, 3}, 4 * (16 + 4 + 1) - 1},
        {"DDS DXT1 one byte short of a block", "short.dds", {5, 4, 4, 1}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveBuilder builder;
        builder.AddImage(c.name, PixelBytes(c.pixelBytes), c.image);
        FixtureArchive archive(builder);
        EXPECT_FALSE(archive.Extract(0, ExportKind::Raw));
        // A refused image must leave nothing behind, not even an empty or partial file.
        EXPECT_EQ(ListFiles(archive.OutputDirectory()), std::vector<std::string>{});
    }
}

// A DDS file read back: its mip count counts only under DDSD_MIPMAPCOUNT, a
// count of 0 is one level, and one level keeps the entry's own 0 or 1.
TEST(ImageHandler, ADDSFileOfOneLevelReadsBackAsOneLevel) {
    struct Case {
        const char* what;
        uint32_t mipMapCount;
        bool flag;
        uint8_t entryMips;
        // The count expected in the entry afterwards. Only the last case changes it to more than
        // one level, from 1 to 3.
        uint8_t mips;
    } cases[] = {
        {"count 0 under the flag", 0, true, 3, 1},
        {"count 0, flag cleared", 0, false, 3, 1},
        {"count 4, flag cleared", 4, false, 3, 1},
        {"count 0 over an entry of 0", 0, false, 0, 0},
        {"count 1 over an entry of 0", 1, false, 0, 0},
        {"count 3 under the flag", 3, true, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DDSHeader header = MakeDDSHeader(8, 8, 1, kPixelFormatDXT1);
        header.mipMapCount = c.mipMapCount;
        // Set or cleared explicitly, after the count was overwritten, so that count and flag can
        // disagree whatever MakeDDSHeader chose for one level.
        header.flags = c.flag ? header.flags | DDSD_MIPMAPCOUNT : header.flags & ~DDSD_MIPMAPCOUNT;
        // DXT1 levels of 8 x 8, 4 x 4 and 2 x 2 pixels: 32, 8 and 8 bytes.
        const Bytes pixels = PixelBytes(c.mips > 1 ? 48 : 32);
        Bytes file = SerialiseDDSHeader(header);
        file.insert(file.end(), pixels.begin(), pixels.end());
        FDBEntryInfo info;
        // The entry starts at 4x4 while the file says 8x8, so the width of 8 checked below can
        // only have come from the file.
        info.width = 4;
        info.height = 4;
        info.mipCount = c.entryMips;
        info.pixelFormat = kPixelFormatDXT1;
        // The handler's own buffer stays empty, as ReadBack gets the file's bytes as arguments. It
        // updates the entry info in place and puts the pixels, without the header, into content.
        FDBFileImageDDS handler(info, EntryBuffer());
        std::vector<uint8_t> content;
        Status back = handler.ReadBack(file.data(), file.size(), info, content);
        if (!back) {
            ADD_FAILURE() << back.Reason();
            // Moves on to the next case, where an ASSERT would end the whole test at the first
            // failure.
            continue;
        }
        EXPECT_EQ(info.mipCount, c.mips);
        EXPECT_EQ(info.width, 8u);
        EXPECT_EQ(content, pixels);
    }
}

}  // namespace arkvane
