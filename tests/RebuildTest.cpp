// --rebuild: a version of the game written back from the files extraction wrote.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <cstring>
#include <functional>

#include "archive/ByteCursor.h"
#include "archive/FDBArchive.h"
#include "fixture/FixtureWriter.h"
#include "handlers/FDBFileImageBMP.h"
#include "handlers/FDBFileImageDDS.h"
#include "handlers/FDBFileImageTGA.h"
#include "support/Process.h"
#include "support/Sqlite.h"

namespace arkvane {

using namespace fixture;
using testing_support::FileExists;
using testing_support::ListFiles;
using testing_support::ProcessResult;
using testing_support::ReadBytes;
using testing_support::RunArkvaneIn;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// An entry as NEW holds it: everything of its index record but the offset,
// its header words, image info and stored bytes, and its content.
struct StoredEntry {
    std::string name;
    Bytes record;   // the index record's first 12 bytes
    Bytes head;     // the block up to the stored bytes, its offset aside
    Bytes stored;
    Bytes content;
    // Kept apart from the record and the head because a rebuild may move a block. Tests use it to
    // see whether two entries share one.
    uint32_t blockOffset = 0;
    FDBEntryInfo info;
    // False for redux entries and for data that could not be read; content is then empty, so a
    // test that compares content should check this as well.
    bool decoded = false;
};

// Reads the archive twice over: as raw bytes, for comparing what a copy must keep bit for bit, and
// through FDBArchive, which finds the blocks and decodes the content. The slices below rely on the
// offsets the reader gives.
std::vector<StoredEntry> ReadEntries(const std::string& path) {
    const Bytes file = ReadBytes(path);
    FDBArchive archive(path);
    std::vector<StoredEntry> entries;
    for (uint32_t i = 0; i < archive.EntryCount(); ++i) {
        StoredEntry entry;
        entry.name = archive.EntryName(i);
        uint64_t storedOffset = 0;
        EXPECT_TRUE(archive.ReadEntryInfo(i, entry.info, storedOffset)) << entry.name;
        // The entries outlive the archive object, which closes when this function returns. The
        // name is held as a string in entry.name, so the pointer is dropped.
        entry.info.name = nullptr;
        entry.blockOffset = archive.BlockOffset(i);
        // The index begins after 8 bytes and has 16 bytes per entry. Entry 3 has its record at 8 +
        // 48 = 56, and bytes 56 to 67 are taken; the last four, 68 to 71, are the block's offset,
        // which may differ in a rebuilt archive.
        entry.record.assign(file.begin() + 8 + 16 * i, file.begin() + 8 + 16 * i + 12);
        // Runs from the start of the block to the first stored byte, so it covers the header
        // words, any image info and any extra header bytes, however long these are for the entry.
        entry.head.assign(file.begin() + entry.blockOffset, file.begin() + long(storedOffset));
        entry.stored.assign(file.begin() + long(storedOffset), file.begin() + long(storedOffset + entry.info.storedSize));
        EntryBuffer data;
        uint32_t length = 0;
        // Without a runtime, which would say so in a message, redux stays undecoded.
        entry.decoded = entry.info.compression != Redux && archive.ReadEntryData(i, data, length) == 0;
        // An entry that decodes to nothing keeps decoded true with empty content, which tells it
        // from one that was not decoded.
        if (entry.decoded && length) entry.content.assign(data.get(), data.get() + length);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// An edited file's path as the messages show it: the output folder and the
// entry's name, whose backslashes stay on Windows.
std::string Shown(std::string path) {
#ifdef _WIN32
    // Skips the four characters of "out/", whose slash was typed on the command line side of the
    // path and stays as it is; the separators that come from the entry's name are turned.
    std::replace(path.begin() + 4, path.end(), '/', '\\');
#endif
    return path;
}

// Finds an entry by its exact name, letter case included. A missing name gives an empty entry, so
// the caller's comparison fails instead of reading past the end. The reference points into the
// vector given: when that is a temporary, use the result within the same expression.
const StoredEntry& Named(const std::vector<StoredEntry>& entries, const std::string& name) {
    static const StoredEntry none;
    auto found = std::find_if(entries.begin(), entries.end(), [&](const StoredEntry& e) { return e.name == name; });
    return found == entries.end() ? none : *found;
}

// Bytes that depend on nothing but size and seed, so the file written and the content expected can
// be made separately. Seed 1 gives 1, 8, 15, 22, 29 and then 1 + 35 + 1 = 37; sums above 255 wrap
// around.
Bytes Pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 7 + (i / 5));
    return bytes;
}

// Takes the head by value: the caller's bytes stay unchanged and the copy is what grows.
Bytes Concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Puts the header in front of the pixels exactly as given. Neither the descriptor nor the type
// changes the pixels, so a caller that asks for a bottom-up file must pass the rows in that order,
// and a pixel buffer shorter than the header promises makes a truncated file.
Bytes TgaFile(uint32_t width, uint32_t height, const Bytes& pixels, uint8_t descriptor = kTGADescriptorTopLeft,
              uint8_t type = kTGATypeTrueColour) {
    TGAHeader header = MakeTGAHeader(width, height);
    header.imageDescriptor = descriptor;
    header.imageType = type;
    return Concat(SerialiseTGAHeader(header), pixels);
}

// The header is made from the pixel format first and the code overwritten afterwards, so a test
// can give a file a format code that its pixel format would not have. Zero keeps the code the
// header was made with. As with TGA, the pixel bytes are not checked against the sizes.
Bytes DdsFile(uint32_t width, uint32_t height, uint32_t mips, uint32_t pixelFormat, const Bytes& pixels,
              uint32_t fourCC = 0) {
    DDSHeader header = MakeDDSHeader(width, height, mips, pixelFormat);
    if (fourCC) header.pixelFormat.fourCC = fourCC;
    return Concat(SerialiseDDSHeader(header), pixels);
}

// Rows from the top (negative height) or, as editors save them, from the bottom.
Bytes BmpFile(uint32_t width, uint32_t height, uint32_t bytesPerPixel, const Bytes& pixels, bool fromTop = true) {
    // The headers come out for rows from the top; making the height positive is the whole
    // difference in the header, and the loop below then has to write the rows in the opposite
    // order to match it.
    BMPHeaders headers = MakeBMPHeaders(width, height, bytesPerPixel);
    if (!fromTop) headers.info.height = height;
    Bytes file = SerialiseBMPHeaders(headers);
    // BMP rows are padded to a multiple of four bytes. Five pixels of 3 bytes are 15, so the
    // stride is 16 and one zero follows each row; two pixels are 6 bytes with two zeros. The
    // pixels passed in have no padding.
    const uint32_t row = width * bytesPerPixel, stride = BMPRowStride(width, bytesPerPixel);
    for (uint32_t y = 0; y < height; ++y) {
        // With three rows saved from the bottom, y = 0, 1, 2 takes rows 2, 1, 0 of the pixels, so
        // the picture is the same whichever way the file is stored.
        const uint32_t from = fromTop ? y : height - 1 - y;
        file.insert(file.end(), pixels.begin() + from * row, pixels.begin() + (from + 1) * row);
        file.insert(file.end(), stride - row, 0);
    }
    return file;
}

// One entry of every kind this part writes, an entry of each compression,
// an empty one, one whose redux runtime is missing, two sharing a block,
// header words and index bytes that are not zero.
class RebuildFixture {
public:
    // The order of the Add calls fixes the entry numbers that the tests and the lines below use: 0
    // is stored.txt, 2 lzo.txt, 3 zlib.txt, 6 shared.txt and 12 alias.txt. A new entry belongs at
    // the end, and kEntries has to follow it.
    RebuildFixture() {
        ArchiveBuilder builder;
        builder.Add("data\\stored.txt", ToBytes("stored content"));
        builder.Add("data\\runs.txt", Concat(Bytes(300, 'a'), ToBytes("bcd")), RunLength);
        builder.Add("data\\lzo.txt", ToBytes(std::string(200, 'x') + "lzo tail"), LZO);
        builder.Add("data\\zlib.txt", ToBytes(std::string(500, 'z') + "zlib tail"), Zlib);
        builder.Add("data\\empty.bin", Bytes());
        Entry& redux = builder.Add("data\\packed.bin", Bytes(64, 0), Redux);
        // The packed bytes are set by hand, since nothing here compresses with redux. They are
        // just a pattern; tests compare them as they are stored and do not decode them.
        redux.storedBytes = Pattern(40, 3);
        builder.Add("data\\shared.txt", ToBytes("one block, two names"));
        builder.Add("data\\zonechannel.db", Pattern(50, 9));
        // The image info is pixel format, width, height and mip count, in this order. The pixel
        // bytes agree with it: 2 x 2 pixels of 4 bytes here, 8 x 8 at half a byte for the DDS
        // below, and 5 x 3 of 3 bytes for the BMP.
        builder.AddImage("ui\\banner.tga", Pattern(2 * 2 * 4, 1), {4, 2, 2, 1});
        builder.AddImage("ui\\icon.dds", Pattern(8 * 8 / 2, 2), {5, 8, 8, 1}, Zlib);
        builder.AddImage("ui\\map.bmp", Pattern(5 * 3 * 3, 4), {3, 5, 3, 1});
        // Unlike the other images this one holds a file as its content, not bare pixels, so its 1
        // x 1 image info says nothing about its 15 bytes.
        builder.AddImage("ui\\badge.png", ToBytes("\x89PNG not really"), {4, 1, 1, 1});
        // Has no content of its own; once the archive has been built, it is pointed at another
        // entry's block.
        builder.Add("data\\alias.txt", Bytes());
        // Tables with and without field descriptors, and a string table.
        TableBuilder named(8), bare(12);
        named.AddDescriptor("guid", 0);
        named.AddDescriptor("price", 4);
        for (uint32_t r = 0; r < 3; ++r) {
            named.SetU32(named.AddRow(), 0, 100 + r);
            named.SetF32(r, 4, 1.25f * r);
            bare.SetU32(bare.AddRow(), 0, 7 + r);
            bare.SetText(r, 4, "row" + std::to_string(r));
        }
        builder.Add("data\\named.db", named.Build(), Zlib);
        builder.Add("data\\bare.db", bare.Build());
        builder.Add("data\\string_test.db",
                    StringTableBuilder().Add("KEY_A", "alpha").Add("KEY_B", "two\nlines").Build(), LZO);
        // Extra header bytes lie between the block's header and its stored bytes. The value is not
        // zero, so a rebuild that cleared or dropped them would be noticed.
        builder.Entries()[0].extraHeader = Bytes(8, 0xEE);
        // The alias names the block of shared.txt.
        Bytes built = builder.Build();
        // Block offsets exist only after a build, so the archive is written once to learn where
        // entry 6 lies, and built again with entry 12 set to that offset.
        WriteFile(dir / "old.fdb", built);
        builder.Entries()[12].blockOffset = FDBArchive(dir / "old.fdb").BlockOffset(6);
        built = builder.Build();
        // Bytes the reader does not interpret, which a copy keeps.
        built[8] = 0x5A;
        // Byte 67 of the file is the last of the twelve record bytes that ReadEntries keeps for
        // entry 3: 8 + 16 * 3 + 11. The line above marks the first of them for entry 0.
        built[8 + 16 * 3 + 11] = 0xA5;
        WriteFile(dir / "old.fdb", built);
        // Looked up in the file as it was built last; an offset from the first build need not hold
        // for the second.
        const uint32_t zlibBlock = FDBArchive(dir / "old.fdb").BlockOffset(3);
        // The header word at byte 20 of the block, which the reader hands out as reserved20.
        StoreU32LE(built.data() + zlibBlock + 20, 0x01020304);
        WriteFile(dir / "old.fdb", built);
    }

    // Gives exit code 1 for this archive because of the redux entry, yet writes the files the
    // tests go on to edit. That is why most callers do not check the result.
    ProcessResult Extract() { return RunArkvaneIn(dir.Path(), {"-y", "-c", "-o", "out", "*", "old.fdb"}); }
    // Extra options go in front of the pattern and the archive, which come last on the command
    // line. The result is written to new.fdb, so old.fdb remains for the comparison.
    ProcessResult Rebuild(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--rebuild", "new.fdb", "-o", "out"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("*");
        args.push_back("old.fdb");
        return RunArkvaneIn(dir.Path(), args);
    }

    TempDir dir;
};

// The number of entries RebuildFixture adds. The copied and added counts in the expected summaries
// are worked out from it.
constexpr int kEntries = 16;

// Compares the raw bytes and leaves out the block's offset, which may move. Content is not
// compared: with the same head and the same stored bytes it has to decode alike, and this way the
// check also holds for the redux entry, which is not decoded.
void ExpectSameEntry(const StoredEntry& fresh, const StoredEntry& old) {
    SCOPED_TRACE(old.name);
    EXPECT_EQ(fresh.name, old.name);
    EXPECT_EQ(fresh.record, old.record);
    EXPECT_EQ(fresh.head, old.head);
    EXPECT_EQ(fresh.stored, old.stored);
}

}  // namespace

TEST(Rebuild, WithoutEditsEveryEntryIsTheOldOne) {
    RebuildFixture fixture;
    ASSERT_EQ(fixture.Extract().exitCode, 1);   // the redux entry has no runtime
    ProcessResult run = fixture.Rebuild();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "processing old.fdb\nsummary: entries 0 rebuilt, 0 added, " + std::to_string(kEntries) +
                           " copied\n");
    const auto old = ReadEntries(fixture.dir / "old.fdb");
    const auto fresh = ReadEntries(fixture.dir / "new.fdb");
    // Stops here if the counts differ, since the loop indexes both lists by the same number.
    ASSERT_EQ(fresh.size(), old.size());
    for (size_t i = 0; i < old.size(); ++i) ExpectSameEntry(fresh[i], old[i]);
    // Still one block for two names, and nothing else in the file.
    EXPECT_EQ(fresh[12].blockOffset, fresh[6].blockOffset);
    EXPECT_LT(ReadBytes(fixture.dir / "new.fdb").size(), ReadBytes(fixture.dir / "old.fdb").size());
    // With -v every copied entry has its line.
    run = fixture.Rebuild({"-v"});
    EXPECT_NE(run.out.find("copied \"ui\\map.bmp\"\n"), std::string::npos) << run.out;
}

TEST(Rebuild, EditedFilesBecomeTheirEntriesAndEverythingElseIsCopied) {
    // The sizes follow the headers in the cases below: 3 x 2 pixels of 4 bytes, and 2 x 3 of 3
    // bytes. The DDS has 16 bytes for its 4 x 4 level and one more 16-byte block for the 2 x 2
    // level, 32 in all.
    const Bytes tga = Pattern(3 * 2 * 4, 40), dds = Pattern(8 * 4, 50), bmp = Pattern(2 * 3 * 3, 60);
    // The rows of a TGA or BMP saved from the bottom are turned over.
    Bytes tgaBottomUp(tga.begin() + 12, tga.end());
    // A row is 3 * 4 = 12 bytes. The second row goes first and the first row after it, while the
    // entry is expected to hold the rows in the order of tga.
    tgaBottomUp.insert(tgaBottomUp.end(), tga.begin(), tga.begin() + 12);
    struct Case {
        std::string name;
        Bytes file;
        Bytes content;
        uint32_t compression;
        std::string line;
        // Zero width marks a case that is no image, and the image checks at the end of the loop
        // are then skipped.
        uint32_t width = 0, height = 0, mipCount = 0, pixelFormat = 0;
    };
    // An edited entry keeps its compression method, apart from the redux one, which comes back as
    // zlib. The report lists just what changed: the banner goes from 2 to 3 pixels wide and keeps
    // its height of 2, so no height is shown; the icon has 32 bytes before and after, so no size
    // is shown.
    const std::vector<Case> cases = {
        {"data\\stored.txt", ToBytes("edited"), ToBytes("edited"), Stored, "  size 14 -> 6"},
        {"data\\runs.txt", ToBytes(std::string(200, 'r')), ToBytes(std::string(200, 'r')), RunLength,
         "  size 303 -> 200"},
        {"data\\lzo.txt", ToBytes(std::string(100, 'l') + "!"), ToBytes(std::string(100, 'l') + "!"), LZO,
         "  size 208 -> 101"},
        {"data\\zlib.txt", ToBytes("short"), ToBytes("short"), Zlib, "  size 509 -> 5"},
        {"data\\empty.bin", ToBytes("no longer empty"), ToBytes("no longer empty"), Stored, "  size 0 -> 15"},
        {"data\\packed.bin", Pattern(64, 1), Pattern(64, 1), Zlib, "  method redux -> zlib"},
        {"ui\\banner.tga", TgaFile(3, 2, tgaBottomUp, 0), tga, Stored, "  size 16 -> 24; width 2 -> 3", 3, 2, 1, 4},
        // An unchanged size is left out.
        {"ui\\icon.dds", DdsFile(4, 4, 2, 8, dds), dds, Zlib,
         "  width 8 -> 4; height 8 -> 4; mip levels 1 -> 2; pixel format dxt1 -> dxt5", 4, 4, 2, 8},
        {"ui\\map.bmp", BmpFile(2, 3, 3, bmp, false), bmp, Stored, "  size 45 -> 18; width 5 -> 2", 2, 3, 1, 3},
        {"ui\\badge.png", ToBytes("\x89PNG edited"), ToBytes("\x89PNG edited"), Stored, "  size 15 -> 11", 1, 1, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh archive and a fresh output folder for each case, so that exactly one entry is
        // edited and the other fifteen must be copied.
        RebuildFixture fixture;
        fixture.Extract();
        std::string path = c.name;
        // Entry names separate folders with backslashes, the extracted files lie in real folders.
        std::replace(path.begin(), path.end(), '\\', '/');
        WriteFile(fixture.dir / ("out/" + path), c.file);
        ProcessResult run = fixture.Rebuild();
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string line = "rebuilt \"" + c.name + "\"" + c.line + "\n";
        EXPECT_EQ(run.out, "processing old.fdb\n" + line + "summary: entries 1 rebuilt, 0 added, " +
                               std::to_string(kEntries - 1) + " copied\n");
        const auto old = ReadEntries(fixture.dir / "old.fdb");
        const auto fresh = ReadEntries(fixture.dir / "new.fdb");
        ASSERT_EQ(fresh.size(), old.size());
        for (size_t i = 0; i < old.size(); ++i) {
            // Every entry but the edited one must match the old archive byte for byte, which
            // catches an edit that spills over into its neighbours.
            if (old[i].name != c.name) {
                ExpectSameEntry(fresh[i], old[i]);
                continue;
            }
            // Holds for packed.bin too: it was redux in the old archive and could not be decoded,
            // and as zlib it can.
            EXPECT_TRUE(fresh[i].decoded);
            EXPECT_EQ(fresh[i].content, c.content);
            EXPECT_EQ(fresh[i].info.compression, c.compression);
            // New content does not touch the index record, the type, the length of the extra
            // header or the uninterpreted word; these belong to the old entry and are carried
            // over.
            EXPECT_EQ(fresh[i].record, old[i].record);
            EXPECT_EQ(fresh[i].info.type, old[i].info.type);
            EXPECT_EQ(fresh[i].info.extraLength, old[i].info.extraLength);
            EXPECT_EQ(fresh[i].info.reserved20, old[i].info.reserved20);
            if (c.width) {
                EXPECT_EQ(fresh[i].info.width, c.width);
                EXPECT_EQ(fresh[i].info.height, c.height);
                EXPECT_EQ(fresh[i].info.mipCount, c.mipCount);
                EXPECT_EQ(fresh[i].info.pixelFormat, c.pixelFormat);
            }
        }
    }
}

TEST(Rebuild, AnEditedHeaderWordAndTheExtraBytesStay) {
    RebuildFixture fixture;
    fixture.Extract();
    WriteFile(fixture.dir / "out/data/stored.txt", ToBytes("new"));
    WriteFile(fixture.dir / "out/data/zlib.txt", ToBytes("new zlib"));
    ASSERT_EQ(fixture.Rebuild().exitCode, 0);
    const auto fresh = ReadEntries(fixture.dir / "new.fdb");
    EXPECT_EQ(fresh[0].info.extraLength, 8u);
    // Entry 0 has no image info, so its extra bytes follow directly on the 32 bytes of the block's
    // header, and they must reach to the end of the head.
    EXPECT_EQ(Bytes(fresh[0].head.begin() + 32, fresh[0].head.end()), Bytes(8, 0xEE));
    EXPECT_EQ(fresh[3].info.reserved20, 0x01020304u);
    // The byte the fixture placed at the end of this entry's kept index bytes.
    EXPECT_EQ(fresh[3].record[11], 0xA5);
}

// shared.txt and alias.txt name one block. Writing the edit into that block would change both, so
// the edited entry has to get a new block while the alias keeps the old bytes.
TEST(Rebuild, AnEditedEntryOfASharedBlockLeavesTheBlockToTheOther) {
    RebuildFixture fixture;
    fixture.Extract();
    WriteFile(fixture.dir / "out/data/shared.txt", ToBytes("mine alone"));
    ASSERT_EQ(fixture.Rebuild().exitCode, 0);
    const auto old = ReadEntries(fixture.dir / "old.fdb");
    const auto fresh = ReadEntries(fixture.dir / "new.fdb");
    EXPECT_EQ(fresh[6].content, ToBytes("mine alone"));
    ExpectSameEntry(fresh[12], old[12]);
    EXPECT_EQ(fresh[12].content, ToBytes("one block, two names"));
    EXPECT_NE(fresh[12].blockOffset, fresh[6].blockOffset);
}

TEST(Rebuild, RefusedFilesLeaveNewUnwritten) {
    struct Case {
        std::string path;
        Bytes file;
        std::string reason;
    };
    // Files that cannot become their entry, each with the reason told. The promised sizes come
    // from the headers: 2 x 2 pixels of 4 bytes are 16, and 16 x 16 in dxt5 at one byte per pixel
    // are 256. The BMP is a valid file of 4 bytes per pixel, but its entry has pixel format 3,
    // that is 24 bits.
    const std::vector<Case> cases = {
        {"ui/banner.tga", TgaFile(2, 2, Pattern(16, 0), kTGADescriptorTopLeft, 10),
         "TGA image type 10 is not written back: only uncompressed true colour without a colour map"},
        {"ui/banner.tga", TgaFile(2, 2, Pattern(15, 0)),
         "image file cut short: its header promises 16 bytes of pixel data, it holds 15"},
        {"ui/icon.dds", DdsFile(8, 8, 1, 5, Pattern(32, 0), kFourCCDX10), "DDS file with a DX10 header is not written back"},
        {"ui/icon.dds", DdsFile(16, 16, 1, 8, Pattern(10, 0)),
         "image file cut short: its header promises 256 bytes of pixel data, it holds 10"},
        {"ui/map.bmp", BmpFile(2, 2, 4, Pattern(16, 0)), "BMP of 32 bits per pixel is not written back into an entry of 24"},
        {"ui/map.bmp", ToBytes("BM"), "not a BMP file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RebuildFixture fixture;
        fixture.Extract();
        WriteFile(fixture.dir / ("out/" + c.path), c.file);
        // Another edit that would have been written.
        WriteFile(fixture.dir / "out/data/stored.txt", ToBytes("would be rebuilt"));
        ProcessResult run = fixture.Rebuild();
        EXPECT_EQ(run.exitCode, 1);
        // The edit of stored.txt is good, yet no line tells of it: one refused file holds back the
        // whole archive, and with it the report.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, Shown("out/" + c.path) + ": " + c.reason + "\nnot written: new.fdb\n");
        EXPECT_FALSE(FileExists(fixture.dir / "new.fdb"));
        // A NEW that is there stays as it was.
        WriteFile(fixture.dir / "new.fdb", ToBytes("an older rebuild"));
        EXPECT_EQ(fixture.Rebuild().exitCode, 1);
        EXPECT_EQ(ReadBytes(fixture.dir / "new.fdb"), ToBytes("an older rebuild"));
        // Looks through the folder and what lies below it for a temporary file, recognised by this
        // part of its name, that the refused runs might have left.
        for (const std::string& file : ListFiles(fixture.dir.Path()))
            EXPECT_EQ(file.find(".arkvane-"), std::string::npos) << file;
    }
}

TEST(Rebuild, NewMayBeTheArchiveItself) {
    RebuildFixture fixture;
    fixture.Extract();
    WriteFile(fixture.dir / "out/data/lzo.txt", ToBytes("in place"));
    // Has to be read before the run, because the run replaces the file with the new archive.
    const auto before = ReadEntries(fixture.dir / "old.fdb");
    // The archive is both the source of the copied entries and the target, so its old bytes must
    // remain readable until the new ones are complete.
    ProcessResult run = RunArkvaneIn(fixture.dir.Path(), {"--rebuild", "old.fdb", "-o", "out", "*", "old.fdb"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto after = ReadEntries(fixture.dir / "old.fdb");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[2].content, ToBytes("in place"));
    EXPECT_EQ(after[2].info.compression, uint32_t(LZO));
    ExpectSameEntry(after[3], before[3]);
    // Nothing but the archive and the edits: no temporary left behind.
    for (const std::string& file : ListFiles(fixture.dir.Path()))
        EXPECT_TRUE(file == "old.fdb" || file.compare(0, 4, "out/") == 0 || file == "db_crc.csv" || file == "fields.csv")
            << file;
}

TEST(Rebuild, SeveralArchivesGoIntoAFolderUnderTheirOwnNames) {
    RebuildFixture fixture;
    fixture.Extract();
    WriteFile(fixture.dir / "second.fdb", ReadBytes(fixture.dir / "old.fdb"));
    // No entry has this name. Without --add the file is passed over, and the expected output does
    // not mention it.
    WriteFile(fixture.dir / "out/readme.txt", ToBytes("not an entry"));
    WriteFile(fixture.dir / "out/data/stored.txt", ToBytes("both"));
    // With several archives NEW must be a folder that already exists; it is not created, and the
    // run ends with 255. The same command succeeds once the folder is there.
    ASSERT_EQ(RunArkvaneIn(fixture.dir.Path(), {"--rebuild", "new", "-o", "out", "*", "old.fdb", "second.fdb"}).exitCode, 255);
    boost::filesystem::create_directory(fixture.dir / "new");
    ProcessResult run = RunArkvaneIn(fixture.dir.Path(), {"--rebuild", "new", "-o", "out", "*", "old.fdb", "second.fdb"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // One folder of edits serves both archives, so the same entry is rebuilt in each. The summary
    // adds them up: 2 rebuilt and 2 * 15 = 30 copied.
    EXPECT_EQ(run.out, "processing old.fdb\nrebuilt \"data\\stored.txt\"  size 14 -> 4\n"
                       "processing second.fdb\nrebuilt \"data\\stored.txt\"  size 14 -> 4\n"
                       "summary: entries 2 rebuilt, 0 added, " + std::to_string(2 * (kEntries - 1)) + " copied\n");
    EXPECT_EQ(Named(ReadEntries(fixture.dir / "new/old.fdb"), "data\\stored.txt").content, ToBytes("both"));
    EXPECT_EQ(Named(ReadEntries(fixture.dir / "new/second.fdb"), "data\\stored.txt").content, ToBytes("both"));
}

TEST(Rebuild, ArchivesThatWouldBeWrittenUnderOneNameAreRefusedBeforeAnythingIsWritten) {
    RebuildFixture fixture;
    fixture.Extract();
    WriteFile(fixture.dir / "out/data/stored.txt", ToBytes("edited"));
    for (const char* folder : {"v1", "v2", "new"}) boost::filesystem::create_directory(fixture.dir / folder);
    WriteFile(fixture.dir / "v1/old.fdb", ReadBytes(fixture.dir / "old.fdb"));
    WriteFile(fixture.dir / "v2/old.fdb", ReadBytes(fixture.dir / "old.fdb"));
    // Where the file system folds letter case, this writes the same file again with the same
    // bytes, so the cases below work on either kind.
    WriteFile(fixture.dir / "v2/Old.FDB", ReadBytes(fixture.dir / "old.fdb"));
    WriteFile(fixture.dir / "new/old.fdb", ToBytes("an older rebuild"));
    struct Case {
        std::vector<std::string> archives;
        std::string err;
    };
    // Archives go into the folder under their file names, so two with one name would overwrite
    // each other. Just the first clashing pair is told: in the second case the third archive
    // clashes as well, by letter case alone, but the first two already end the run. Naming the
    // same archive twice is a clash too.
    const std::vector<Case> cases = {
        {{"v1/old.fdb", "v2/old.fdb"}, "v1/old.fdb and v2/old.fdb would both be written as new/old.fdb\n"},
        {{"old.fdb", "v1/old.fdb", "v2/Old.FDB"}, "old.fdb and v1/old.fdb would both be written as new/old.fdb\n"},
        {{"v1/old.fdb", "v1/old.fdb"}, "v1/old.fdb and v1/old.fdb would both be written as new/old.fdb\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archives[1]);
        std::vector<std::string> args = {"--rebuild", "new", "-o", "out", "*"};
        args.insert(args.end(), c.archives.begin(), c.archives.end());
        ProcessResult run = RunArkvaneIn(fixture.dir.Path(), args);
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(run.out, "");
        std::string err = c.err;
#ifdef _WIN32
        std::replace(err.begin(), err.end(), '/', '\\');   // archive paths joined by the system
#endif
        EXPECT_EQ(run.err, err);
        // The older rebuild must be the one file in the folder, and it must have its old bytes:
        // the clash is found before any archive is written.
        EXPECT_EQ(ListFiles(fixture.dir / "new"), std::vector<std::string>{"old.fdb"});
        EXPECT_EQ(ReadBytes(fixture.dir / "new/old.fdb"), ToBytes("an older rebuild"));
    }
}

TEST(Rebuild, AddMakesNewEntriesOfFilesThatAreNone) {
    RebuildFixture fixture;
    fixture.Extract();
    // This folder does not come from the extraction, so none of its files can be the edit of an
    // existing entry.
    boost::filesystem::create_directory(fixture.dir / "out/new");
    WriteFile(fixture.dir / "out/new/readme.txt", ToBytes(std::string(100, 'r')));
    WriteFile(fixture.dir / "out/new/odd.bin", Pattern(7, 0));
    // A 4 x 4 image in dxt1 is a single block of 8 bytes. The header is turned into the entry's
    // image info, and the content is the 8 bytes alone, which is the size reported.
    WriteFile(fixture.dir / "out/new/pic.dds", DdsFile(4, 4, 1, 5, Pattern(8, 0)));
    // Extraction's own outputs are never added.
    WriteFile(fixture.dir / "out/new/table.db.csv", ToBytes("a;b\n"));
    WriteFile(fixture.dir / "out/ui/icon.dds.png", ToBytes("png of an entry"));
    ProcessResult run = fixture.Rebuild({"--add"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The hundred equal letters are stored with zlib, the two short files without compression. The
    // lines come in the order of the names, not in the order the files were written above.
    EXPECT_EQ(run.out, "processing old.fdb\n"
                       "added \"new\\odd.bin\"  size 7; method stored\n"
                       "added \"new\\pic.dds\"  size 8; method stored; width 4; height 4; mip levels 1; pixel format dxt1\n"
                       "added \"new\\readme.txt\"  size 100; method zlib\n"
                       "summary: entries 0 rebuilt, 3 added, " + std::to_string(kEntries) + " copied\n");
    const auto fresh = ReadEntries(fixture.dir / "new.fdb");
    // Added entries follow the old ones in the order of the report: 16 is odd.bin, 17 pic.dds and
    // 18 readme.txt. The old entries keep their numbers.
    ASSERT_EQ(fresh.size(), size_t(kEntries + 3));
    EXPECT_EQ(fresh[kEntries + 2].content, ToBytes(std::string(100, 'r')));
    // There is no old record to carry over, so the twelve bytes are zero.
    EXPECT_EQ(fresh[kEntries + 2].record, Bytes(12, 0));
    EXPECT_EQ(fresh[kEntries + 1].info.type, kEntryTypeImage);
    EXPECT_EQ(fresh[kEntries + 1].content, Pattern(8, 0));
    EXPECT_EQ(fresh[kEntries].info.type, 0u);
}

// Files of --add's folder whose names the game folds to one name: ASCII
// letter case, and / and \ alike.
TEST(Rebuild, AddedFilesThatTheGameTakesForOneNameAreRefusedOrAreTheEntrysEdit) {
    struct Case {
        const char* what;
        std::vector<std::string> files;   // below out/, written with "mine"
        bool removeOwn;                   // out/data/stored.txt, the entry's own file, removed first
        bool twoFiles;                    // the case needs a folder that tells letter case apart
        int exitCode;
        std::string out, err;
    };
    const std::string notWritten = "not written: new.fdb\n";
    const std::string folds = ": the game folds letter case and takes / and \\ alike\n";
    const std::string summary = "summary: entries 0 rebuilt, 1 added, " + std::to_string(kEntries) + " copied\n";
    // A single file keeps the spelling it has on disk. Two files that fold to one name are
    // refused, since either could be meant. A table counts under its entry's name even when its
    // file is the CSV, so a raw NAMED.db clashes with named.db.csv. With the entry's own file
    // gone, the differently spelled one is taken as its edit.
    const std::vector<Case> cases = {
        {"alone, a name keeps its case", {"new/Foo.txt"}, false, false, 0,
         "processing old.fdb\nadded \"new\\Foo.txt\"  size 4; method stored\n" + summary, ""},
        {"two new files of one name", {"new/Foo.txt", "new/foo.txt"}, false, true, 1, "",
         Shown("out/new/foo.txt") + ": names the same entry as " + Shown("out/new/Foo.txt") + folds + notWritten},
        {"a file beside the entry's own", {"DATA/Stored.TXT"}, false, true, 1, "",
         Shown("out/DATA/Stored.TXT") + ": names the same entry as " + Shown("out/data/stored.txt") + folds +
             notWritten},
        {"a raw copy beside the table's CSV file", {"data/NAMED.db"}, false, true, 1, "",
         Shown("out/data/NAMED.db") + ": names the same entry as " + Shown("out/data/named.db.csv") + folds +
             notWritten},
        {"in place of the entry's own", {"DATA/Stored.TXT"}, true, false, 0,
         "processing old.fdb\nrebuilt \"data\\stored.txt\"  size 14 -> 4\n"
         "summary: entries 1 rebuilt, 0 added, " + std::to_string(kEntries - 1) + " copied\n", ""},
#ifndef _WIN32
        // Here a backslash can stand in a file name; to the game it separates folders.
        {"a backslash beside a folder", {"new/a/b.txt", "new/a\\b.txt"}, false, true, 1, "",
         "out/new/a\\b.txt: names the same entry as out/new/a/b.txt" + folds + notWritten},
#endif
    };
    for (const Case& c : cases) {
        // Each case runs with one job and with the default number; output, messages and exit code
        // must not depend on it.
        for (const std::vector<std::string>& jobs : {std::vector<std::string>{"-j", "1"}, std::vector<std::string>{}}) {
            SCOPED_TRACE(std::string(c.what) + (jobs.empty() ? "" : " with -j 1"));
            RebuildFixture fixture;
            fixture.Extract();
            // The extraction wrote out/data/stored.txt. If it is also found under this spelling,
            // the file system folds case, the two files of the case could not exist side by side,
            // and there is nothing to test.
            if (c.twoFiles && FileExists(fixture.dir / "out/DATA/STORED.TXT")) continue;   // a folder that folds case
            if (c.removeOwn) boost::filesystem::remove(fixture.dir / "out/data/stored.txt");
            for (const std::string& file : c.files) {
                const std::string path = fixture.dir / ("out/" + file);
                boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
                WriteFile(path, ToBytes("mine"));
            }
            std::vector<std::string> extra = jobs;
            extra.push_back("--add");
            ProcessResult run = fixture.Rebuild(extra);
            EXPECT_EQ(run.exitCode, c.exitCode);
            EXPECT_EQ(run.out, c.out);
            EXPECT_EQ(run.err, c.err);
            if (c.exitCode == 0) {
                const auto fresh = ReadEntries(fixture.dir / "new.fdb");
                // An edit found under another spelling goes into the entry under the entry's old
                // name, not the file's, and the number of entries stays the same. Only the really
                // new file adds one.
                const std::string name = c.removeOwn ? "data\\stored.txt" : "new\\Foo.txt";
                EXPECT_EQ(Named(fresh, name).content, ToBytes("mine"));
                EXPECT_EQ(fresh.size(), size_t(c.removeOwn ? kEntries : kEntries + 1));
            } else {
                EXPECT_FALSE(FileExists(fixture.dir / "new.fdb"));
            }
        }
    }
}

TEST(Rebuild, JsonGivesOneObjectALine) {
    RebuildFixture fixture;
    fixture.Extract();
    // The redux entry held 64 bytes and so does the edit, so the object has no size, just the
    // change of method as a pair of old and new.
    WriteFile(fixture.dir / "out/data/packed.bin", Pattern(64, 1));
    ProcessResult run = fixture.Rebuild({"--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The JSON output has no "processing" line, and the backslash in the entry's name is escaped
    // as JSON demands.
    EXPECT_EQ(run.out, "{\"change\":\"rebuilt\",\"archive\":\"new.fdb\",\"name\":\"data\\\\packed.bin\","
                       "\"method\":[\"redux\",\"zlib\"]}\n"
                       "{\"change\":\"summary\",\"entries_rebuilt\":1,\"entries_added\":0,\"entries_copied\":" +
                           std::to_string(kEntries - 1) + "}\n");
}

TEST(Rebuild, OptionsThatMakeNoSenseWithItDoNothing) {
    RebuildFixture fixture;
    const std::string conflict =
        "--rebuild cannot be combined with -l, -x, -t, --stdout, --diff, --changed, --png or --long\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The commands are refused before any work: exit code 255 and no new.fdb. The last case fails
    // for another reason than the conflicts: two archives need a folder as the target, and new.fdb
    // is none.
    const std::vector<Case> cases = {
        {{"--rebuild", "new.fdb", "-l", "*", "old.fdb"}, conflict},
        {{"--rebuild", "new.fdb", "-x", "*", "old.fdb"}, conflict},
        {{"--rebuild", "new.fdb", "-t", "*", "old.fdb"}, conflict},
        {{"--rebuild", "new.fdb", "--stdout", "*", "old.fdb"}, conflict},
        {{"--rebuild", "new.fdb", "--diff", "old.fdb", "*", "old.fdb"}, conflict},
        {{"--rebuild", "new.fdb", "--changed", "old.fdb", "*", "old.fdb"}, conflict},
        {{"--rebuild", "new.fdb", "--png", "*", "old.fdb"}, conflict},
        {{"--add", "*", "old.fdb"}, "--add needs --rebuild\n"},
        {{"--rebuild", "new.fdb", "*", "missing.fdb"},
         "cannot open archive missing.fdb: No such file or directory\nnothing rebuilt\n"},
        {{"--rebuild", "new.fdb", "*", "old.fdb", "old.fdb"}, "with several archives, --rebuild names a folder: new.fdb\n"},
    };
    for (const Case& c : cases) {
        // Names the case by its third argument, so a case added here needs at least three.
        SCOPED_TRACE(c.args[2]);
        ProcessResult run = RunArkvaneIn(fixture.dir.Path(), c.args);
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(run.err, c.err);
        EXPECT_FALSE(FileExists(fixture.dir / "new.fdb"));
    }
}

}  // namespace arkvane

namespace arkvane {

namespace {

// Changes the first place where the text occurs. If it does not occur, the test is marked as
// failed and the text comes back as it was, so an edit that no longer fits the sample cannot go
// unnoticed.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The sample archive, extracted as a modder extracts it.
class SampleRebuild {
public:
    // The options decide where the tables go: CSV files by default, or a database when a test
    // passes -d. Unlike the fixture above, the sample must extract without an error. EXPECT is
    // used because the ASSERT macros return from the function, which a constructor does not allow.
    explicit SampleRebuild(const std::vector<std::string>& extraction = {"-y", "-c", "-o", "out"}) {
        WriteFile(dir / "old.fdb", ReadBytes(ARKVANE_SAMPLE));
        std::vector<std::string> args = extraction;
        args.push_back("*");
        args.push_back("old.fdb");
        EXPECT_EQ(RunArkvaneIn(dir.Path(), args).exitCode, 0);
    }
    // Replaces a piece of an extracted file in place and leaves its other bytes alone, line ends
    // included.
    void Edit(const std::string& path, const std::string& from, const std::string& to) {
        WriteFile(dir / path, Replaced(testing_support::ReadFile(dir / path), from, to));
    }
    ProcessResult Rebuild(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"--rebuild", "new.fdb", "-o", "out"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("*");
        args.push_back("old.fdb");
        return RunArkvaneIn(dir.Path(), args);
    }
    // The edits as --diff shows them, from its first entry line on.
    std::string Diff() {
        // The old archive is the one compared against, so a change reads from old to new. The
        // summary at the end is cut off, leaving the entry lines for the tests to compare.
        ProcessResult run = RunArkvaneIn(dir.Path(), {"--diff", "old.fdb", "*", "new.fdb"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.out.substr(0, run.out.find("summary:"));
    }

    TempDir dir;
};

}  // namespace

TEST(Rebuild, TheSampleOfEveryKindOfEntryComesBackAsItWas) {
    SampleRebuild sample;
    ProcessResult run = sample.Rebuild();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto old = ReadEntries(sample.dir / "old.fdb");
    const auto fresh = ReadEntries(sample.dir / "new.fdb");
    ASSERT_EQ(fresh.size(), old.size());
    // Checked entry by entry first, so that a failure names the entry that differs; the comparison
    // of the whole files then also covers the order and the places of the blocks.
    for (size_t i = 0; i < old.size(); ++i) ExpectSameEntry(fresh[i], old[i]);
    EXPECT_EQ(ReadBytes(sample.dir / "new.fdb"), ReadBytes(sample.dir / "old.fdb"));
}

TEST(Rebuild, TableAndStringEditsFromTheFilesAreExactlyWhatDiffShows) {
    struct Case {
        std::string path, from, to, line, diff;
    };
    const std::string items = "changed \"data\\items.db\"  old: old.fdb  new: new.fdb\n";
    const std::string strings = "changed \"data\\string_eneu.db\"  old: old.fdb  new: new.fdb\n";
    // A row is known by its guid and a string by its key. Changing 100185 to 100222 is therefore
    // one row removed and one added, while a new weight under the same guid is one row changed. In
    // the second case 1,5 is read as 1.5, so the name is the one difference shown. "Blade" is as
    // long as "Sword", so that line has no size.
    const std::vector<Case> cases = {
        {"out/data/items.db.csv", "100111;1;6;", "100111;1;66;", "rebuilt \"data\\items.db\"  rows 1 changed, 0 added, 0 removed\n",
         items + "  row-changed 100111  weight: 6 -> 66\n"},
        // A spreadsheet's decimal comma is the same number, and the text needs quoting.
        {"out/data/items.db.csv", "100000;0;1.5;7;sword;", "100000;0;1,5;7;\"the \"\"best\"\"; sword\";",
         "rebuilt \"data\\items.db\"  rows 1 changed, 0 added, 0 removed\n",
         items + "  row-changed 100000  name: sword -> \"the \"\"best\"\"; sword\"\n"},
        // Without the line end, which is CR LF on Windows.
        {"out/data/items.db.csv", "100185;1;9;7;helmet;15", "100222;1;2;7;cloak;16",
         "rebuilt \"data\\items.db\"  rows 0 changed, 1 added, 1 removed\n",
         items + "  row-added 100222  guid=100222; stackable=1; weight=2; unk12=7; name=cloak; unk40=16\n"
                 "  row-removed 100185  guid=100185; stackable=1; weight=9; unk12=7; name=helmet; unk40=15\n"},
        {"out/data/string_eneu.db", "\"Sword\"", "\"Blade\"",
         "rebuilt \"data\\string_eneu.db\"  strings 1 changed, 0 added, 0 removed\n",
         strings + "  string-changed \"Sys100000_name\"  \"Sword\" -> \"Blade\"\n"},
        {"out/data/string_eneu.db", "\"Sys100000_name\"=\"Sword\"", "\"NEW_KEY\"=\"two\\nlines\"",
         "rebuilt \"data\\string_eneu.db\"  size 413 -> 417; strings 0 changed, 1 added, 1 removed\n",
         strings + "  string-added \"NEW_KEY\"  \"two\\nlines\"\n  string-removed \"Sys100000_name\"  \"Sword\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        SampleRebuild sample;
        sample.Edit(c.path, c.from, c.to);
        ProcessResult run = sample.Rebuild();
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The sample has 12 entries, and one is edited in each case.
        EXPECT_EQ(run.out, "processing old.fdb\n" + c.line + "summary: entries 1 rebuilt, 0 added, 11 copied\n");
        // The second opinion: the rebuild's own report could be right while the bytes are wrong,
        // so the new archive is read again and compared with the old one.
        EXPECT_EQ(sample.Diff(), c.diff);
    }
}

TEST(Rebuild, TableAndStringEditsFromTheDatabase) {
    // Extracted with -d and without -c, so the edits below are made in the database and not in CSV
    // files.
    SampleRebuild sample({"-y", "-d", "game.sqlite", "-o", "out"});
    // Each table is a database table named after its file; the string tables are columns of one
    // table, strings, with the key in guid. The backticks are needed because of the dot in the
    // names.
    ASSERT_EQ(testing_support::RunProgram("/usr/bin/sqlite3", {sample.dir / "game.sqlite",
                                                      "update `items.db` set weight = 8 where guid = 100111;"
                                                      "update strings set `string_eneu.db` = 'Blade' where guid = 'Sys100000_name';"})
                  .exitCode,
              0);
    ProcessResult run = sample.Rebuild({"-d", "game.sqlite"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Exactly the two edited values differ, so the values that made the trip through the database
    // unedited came back as they were.
    EXPECT_EQ(sample.Diff(), "changed \"data\\items.db\"  old: old.fdb  new: new.fdb\n"
                             "  row-changed 100111  weight: 6 -> 8\n"
                             "changed \"data\\string_eneu.db\"  old: old.fdb  new: new.fdb\n"
                             "  string-changed \"Sys100000_name\"  \"Sword\" -> \"Blade\"\n");
}

TEST(Rebuild, TablesAndStringTablesTheDatabaseDoesNotHoldAreRefusedUnlessLeftOut) {
    const std::string notHeld =
        ": the database holds no such table or column (renamed or dropped?); a filter that leaves the entry out "
        "copies it as it is\n";
    struct Case {
        const char* sql;
        std::string err;
        const char* filter;   // a regular expression that leaves the entry out
    };
    // Each filter matches the other tables and passes over the entry the statement took away:
    // after items.db is renamed, "magic|string" still selects the spell table and the string
    // table.
    const std::vector<Case> cases = {
        {"ALTER TABLE `items.db` RENAME TO `things.db`", "game.sqlite: table items.db" + notHeld, "magic|string"},
        {"DROP TABLE `learnmagic.db`", "game.sqlite: table learnmagic.db" + notHeld, "items|string"},
        {"ALTER TABLE strings DROP COLUMN `string_eneu.db`", "game.sqlite: strings.string_eneu.db" + notHeld,
         "items|magic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        SampleRebuild sample({"-y", "-d", "game.sqlite", "-o", "out"});
        ASSERT_EQ(testing_support::RunProgram("/usr/bin/sqlite3", {sample.dir / "game.sqlite", c.sql}).exitCode, 0);
        // A failed run writes nothing, so the second setting starts from the same state as the
        // first.
        for (const std::vector<std::string>& jobs : {std::vector<std::string>{"-j", "1"}, std::vector<std::string>{}}) {
            std::vector<std::string> extra = jobs;
            extra.insert(extra.end(), {"-d", "game.sqlite"});
            ProcessResult run = sample.Rebuild(extra);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, c.err + "not written: new.fdb\n");
            EXPECT_FALSE(FileExists(sample.dir / "new.fdb"));
        }
        // The filter stands in place of the "*". The entry it leaves out is copied from the old
        // archive without asking the database, and as nothing else was edited, the result equals
        // the old file.
        ProcessResult run = RunArkvaneIn(sample.dir.Path(), {"--rebuild", "new.fdb", "-d", "game.sqlite", "-r", c.filter, "old.fdb"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(ReadBytes(sample.dir / "new.fdb"), ReadBytes(sample.dir / "old.fdb"));
    }
}

// What a -d run killed inside its transaction leaves: pages of the
// transaction already in the file, the old ones in the journal, no lock. The
// files are copied while another connection is in that state.
TEST(Rebuild, TheJournalOfAnInterruptedRunIsRolledBackAndTold) {
    SampleRebuild sample({"-y", "-d", "game.sqlite", "-o", "out"});
    const std::string database = sample.dir / "game.sqlite";
    boost::filesystem::create_directory(sample.dir / "left");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    // A small cache, so that the edit is written into the file before any commit.
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA cache_size = 10; BEGIN; UPDATE `items.db` SET weight = 99; CREATE TABLE filler (x);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
                           " INSERT INTO filler SELECT randomblob(1000) FROM n;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    for (const char* file : {"game.sqlite", "game.sqlite-journal"})
        boost::filesystem::copy_file(sample.dir / file, sample.dir / (std::string("left/") + file));
    // The copies above already hold the unfinished state; this connection can now undo its own
    // transaction and close, which frees the database file for the runs below.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_TRUE(FileExists(sample.dir / "left/game.sqlite-journal"));
    // Read without its journal, the file holds the edit of the transaction.
    boost::filesystem::copy_file(sample.dir / "left/game.sqlite", sample.dir / "alone.sqlite");
    // SQLite looks for a journal under the database's name with "-journal" added. Under the name
    // alone.sqlite it finds none, so it reads the pages as they are. This proves that the edit did
    // reach the file; without it the runs below would pass even if no rollback took place.
    EXPECT_EQ(testing_support::QueryRows(sample.dir / "alone.sqlite",
                                         "SELECT DISTINCT CAST(weight AS INTEGER) FROM `items.db`"),
              std::vector<std::string>{"99"});

    // The first run rolls the journal back and so uses up the interrupted state. It is put back
    // from the copies for each setting.
    for (const std::vector<std::string>& jobs : {std::vector<std::string>{"-j", "1"}, std::vector<std::string>{}}) {
        SCOPED_TRACE(jobs.empty() ? "default" : "-j 1");
        boost::filesystem::copy_file(sample.dir / "left/game.sqlite", database,
                                     boost::filesystem::copy_options::overwrite_existing);
        // The journal must lie beside the database under this name, or SQLite would not connect
        // the two.
        boost::filesystem::copy_file(sample.dir / "left/game.sqlite-journal", database + "-journal",
                                     boost::filesystem::copy_options::overwrite_existing);
        std::vector<std::string> extra = jobs;
        extra.insert(extra.end(), {"-d", "game.sqlite"});
        ProcessResult run = sample.Rebuild(extra);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The rollback is told as a message on standard error, and the run still succeeds.
        EXPECT_EQ(run.err, "rolled back the transaction an interrupted run left in game.sqlite\n");
        // The half-written weights are gone with the journal.
        EXPECT_EQ(ReadBytes(sample.dir / "new.fdb"), ReadBytes(sample.dir / "old.fdb"));
        // Rolling back removes the journal, which is why the run that follows has nothing to tell.
        EXPECT_FALSE(FileExists(database + "-journal"));
        // Once rolled back, nothing more is told.
        run = sample.Rebuild(extra);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
}

TEST(Rebuild, AValueThatDoesNotParseIsToldWithItsLineAndNothingIsWritten) {
    SampleRebuild sample;
    sample.Edit("out/data/items.db.csv", "100037;1;", "100037;x;");
    // A second edit with nothing wrong in it. It must wait as well, because a single bad value
    // stops the whole archive from being written.
    sample.Edit("out/readme.txt", "", "an edit that waits");
    ProcessResult run = sample.Rebuild();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, Shown("out/data/items.db.csv") +
                           ":3: column \"stackable\": \"x\" is not a whole number\nnot written: new.fdb\n");
    EXPECT_FALSE(FileExists(sample.dir / "new.fdb"));
}

}  // namespace arkvane
