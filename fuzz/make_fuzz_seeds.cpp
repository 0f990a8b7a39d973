// Writes the seed inputs of the fuzz targets into FOLDER/<target>/, built with
// the fixture writer so that each target starts from well-formed inputs of
// every kind it reads. The checked-in seeds under fuzz/seeds/ come from here:
//   make_fuzz_seeds fuzz/seeds
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "MockScript.h"
#include "edits/ModPackage.h"
#include "fixture/FixtureWriter.h"

namespace arkvane {

using namespace fixture;
namespace fs = std::filesystem;

namespace {

// Set by Save when a write fails and not cleared again, so the remaining seeds are still written
// and Run turns it into exit status 1 at the end.
bool failed = false;

// Opening with "wb" replaces a seed of the same name, so a second run over the same folder
// refreshes the files in place.
void Save(const fs::path& folder, const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(folder / target);
    std::FILE* file = std::fopen((folder / target / name).c_str(), "wb");
    bool ok = file && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    // The file is closed after a short write too. A failing close counts as a failed write because
    // buffered bytes may reach the disk only then.
    if (file && std::fclose(file) != 0) ok = false;
    if (!ok) {
        std::cerr << "cannot write " << folder / target / name << "\n";
        failed = true;
    }
}

// Order matters here, since the targets read their inputs from front to back. In the calls, an
// inner {0} is one byte of value 0 and an inner {} is no bytes at all.
Bytes Join(std::initializer_list<Bytes> pieces) {
    Bytes out;
    for (const Bytes& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

// Low byte first, the order in which fuzz::Parts::U32 reads it back: 16384 (0x4000) becomes 00 40
// 00 00.
Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// A length-prefixed part as the catalogue target splits its input.
Bytes Part(const Bytes& bytes) { return Join({{uint8_t(bytes.size()), uint8_t(bytes.size() >> 8)}, bytes}); }

// Repeats a 26-byte line and cuts it to size, so the codecs find long matches: Text(300) is twelve
// copies, 312 bytes, less the last 12.
Bytes Text(size_t size) {
    std::string text;
    while (text.size() < size) text += "local quest = 12; -- rune\n";
    text.resize(size);
    return ToBytes(text);
}

// Rows of 40 bytes. The values at offsets 12, 32 and 36 have no descriptor, and "hidden" at 20
// lies inside the text that starts at 16. The names hold a semicolon, quotes and a line feed,
// which delimited output has to quote or escape. The archive, table and catalogue seeds all use
// this table, so a change here changes all three.
Bytes ItemsTable() {
    TableBuilder table(40);
    const char* names[] = {"sword", "shield", "potion;x", "bow \"b\"", "ring\nr"};
    for (uint32_t i = 0; i < 5; ++i) {
        size_t row = table.AddRow();
        table.SetU32(row, 0, 100000 + i * 37);
        table.SetU32(row, 4, i % 2);
        table.SetF32(row, 8, 1.5f * float(i) - 2.0f);
        table.SetU32(row, 12, 7);
        table.SetText(row, 16, names[i]);
        table.SetU8(row, 32, uint8_t(250 + i));
        table.SetI32(row, 36, -int32_t(i) * 1000);
    }
    table.AddDescriptor("guid", 0);
    table.AddDescriptor("stackable", 4);
    table.AddDescriptor("weight", 8);
    table.AddDescriptor("name", 16);
    table.AddDescriptor("hidden", 20, 1);
    return table.Build();
}

Bytes LearnMagicTable() {
    // Id at 0, a count at 4, two records of 24 bytes from 8, a second count at 56 and two more
    // records from 60, which makes 108 bytes. The offsets below and in the descriptors depend on
    // this sum.
    TableBuilder table(4 + 4 + 48 + 4 + 48);
    for (uint32_t i = 0; i < 3; ++i) {
        size_t row = table.AddRow();
        table.SetU32(row, 0, 500 + i);
        table.SetU32(row, 4, i);
        // Row i fills as many records as its count says: none, one, then two. The last value of
        // row 2 goes to 8 + 24 + 20 = 52 and ends at 56, just before the second count.
        for (uint32_t k = 0; k < std::min(i, 2u); ++k)
            for (uint32_t j = 0; j < 6; ++j) table.SetU32(row, 8 + 24 * k + 4 * j, 1000 * (i + 1) + 10 * k + j);
        // Nine records of 24 bytes would take 216 bytes, while 48 are left in the row from offset
        // 60.
        table.SetU32(row, 56, i == 2 ? 9 : 1);   // a count past the row
        for (uint32_t j = 0; j < 6; ++j) table.SetU32(row, 60 + 4 * j, 2000 + j);
    }
    table.AddDescriptor("id", 0);
    table.AddDescriptor("spmagiccount", 4);
    table.AddDescriptor("spmagicinfo", 8);
    table.AddDescriptor("normalmagiccount", 56);
    table.AddDescriptor("normalmagicinfo", 60);
    return table.Build();
}

// The entries cover an empty value, both kinds of quotes, line feed and carriage return, and an
// apostrophe in a key, which an SQL string has to escape.
Bytes StringTable() {
    StringTableBuilder strings;
    strings.Add("SYS_HELLO", "Hello, world");
    strings.Add("SYS_EMPTY", "");
    strings.Add("SYS_QUOTE", "it's \"quoted\"\nnext line\r");
    strings.Add("SYS_O'KEY", "value");
    strings.AddRaw(Bytes(64, 'K'), 5, ToBytes("abcde"));   // no NUL in key or value
    return strings.Build();
}

void ArchiveSeeds(const fs::path& folder) {
    const Bytes text = Text(300);
    ArchiveBuilder plain;
    plain.Add("stored.txt", text, Stored);
    plain.Add("dir\\runs.txt", Join({Bytes(40, 'a'), text}), RunLength);
    plain.Add("dir\\lzo.lua", text, LZO);
    plain.Add("dir\\zlib.xml", text, Zlib);
    plain.Add("empty.bin", {}, Stored);
    plain.Add("redux.bin", text, Redux).storedBytes = Bytes(16, 0x5A);
    Save(folder, "archive", "compressions", plain.Build());

    ArchiveBuilder images;
    const char* extensions[] = {".dds", ".tga", ".bmp", ".DDS"};
    for (uint32_t format = 1; format <= 8; ++format) {
        ImageInfo image{format, 4, 4, uint8_t(format % 3)};
        images.AddImage("img\\f" + std::to_string(format) + extensions[format % 4], Bytes(64, uint8_t(format)), image,
                        format % 2 ? Stored : Zlib);
    }
    images.AddImage("img\\pic.png", ToBytes("\x89PNG\r\n\x1a\n"), {4, 1, 1, 0});
    images.AddImage("img\\pic.jpg", Bytes(16, 1), {4, 2, 2, 0});
    Save(folder, "archive", "images", images.Build());

    // A BMP whose row bytes times its height wrap in 64 bits to nothing.
    ArchiveBuilder wrapping;
    wrapping.AddImage("img\\wrap.bmp", Bytes(64, 7), {0x10000, 0x20000, 0x80000000, 1});
    Save(folder, "archive", "bmp-wrap", wrapping.Build());

    ArchiveBuilder tables;
    tables.Add("data\\items.db", ItemsTable(), Zlib);
    tables.Add("data\\learnmagic.db", LearnMagicTable(), LZO);
    tables.Add("data\\string_eneu.db", StringTable(), RunLength);
    tables.Add("data\\zonechannel.db", ItemsTable());
    Save(folder, "archive", "tables", tables.Build());

    // Bad header fields: a count past the file, a name length past the block,
    // an entry whose block runs past the file, a size no codec can reach.
    ArchiveBuilder bad;
    bad.Add("a.txt", text, Zlib).unpackedSize = 1u << 30;
    bad.Add("b.txt", text).blockLength = 1u << 20;
    bad.Add("c.txt", text).nameLength = 999;
    bad.Add("d.txt", text, LZO).packedSize = 3;
    bad.entryCount = 7;
    Save(folder, "archive", "malformed", bad.Build());
}

// The first byte picks the case in the decoder target: 0 to 2 decode, 3 to 5 encode and decode
// again. The content is 200 + 300 + 50 = 550 bytes, with a long run of zeros in the middle.
void DecoderSeeds(const fs::path& folder) {
    const Bytes content = Join({Text(200), Bytes(300, 0), Text(50)});
    const uint32_t size = uint32_t(content.size());
    Save(folder, "decoders", "runs", Join({{0}, U32(size), EncodeRunLength(content)}));
    Save(folder, "decoders", "lzo", Join({{1}, U32(size), EncodeLZO(content)}));
    Save(folder, "decoders", "zlib", Join({{2}, U32(size), EncodeZlib(content)}));
    // A destination one byte too small, 549 for 550; the next seed offers half, 275.
    Save(folder, "decoders", "runs-short", Join({{0}, U32(size - 1), EncodeRunLength(content)}));
    Save(folder, "decoders", "zlib-short", Join({{2}, U32(size / 2), EncodeZlib(content)}));
    // The round trips ignore the destination size, but its four bytes must be present, or the
    // target would take them from the content.
    for (uint8_t codec = 3; codec < 6; ++codec)
        Save(folder, "decoders", "roundtrip" + std::to_string(codec), Join({{codec}, U32(0), content}));
}

// Scripts of the stand-in redux runtime, each after the destination size.
void ReduxSeeds(const fs::path& folder) {
    mock_redux::Script image;
    image.width = 64;
    image.height = 64;
    image.reduxFormat = 0;   // 32 bits per pixel: 16384 bytes
    // The chunks add up to the whole image: 4096 + 10000 + 2288 = 16384. The later scripts start
    // as copies of this one, so a change here reaches them too.
    image.chunks = {{4096, 1}, {10000, 2}, {2288, 3}};
    Save(folder, "redux", "image", Join({U32(16384), image.Encode()}));

    mock_redux::Script straddling = image;
    // The second chunk starts at 16000, inside the destination, and ends at 17000, 616 bytes past
    // it.
    straddling.chunks = {{16000, 7}, {1000, 8}};
    straddling.callDone = false;
    Save(folder, "redux", "straddling-no-done", Join({U32(16384), straddling.Encode()}));

    mock_redux::Script levels = image;
    levels.width = 30;   // rounded up to 32
    levels.height = 16;
    levels.levelCount = 3;
    levels.reduxFormat = 17;   // DXT5 blocks
    // Blocks of 16 bytes: 32x16 has 8 x 4 of them, 512 bytes; 16x8 takes 128 and 8x4 takes 32. The
    // sum is the destination size of 672.
    levels.chunks = {{512, 4}, {128, 5}, {32, 6}};
    Save(folder, "redux", "levels", Join({U32(672), levels.Encode()}));

    mock_redux::Script failing = image;
    failing.result = 3;
    Save(folder, "redux", "failing", Join({U32(16384), failing.Encode()}));
}

// The leading byte selects the handler in the table target, even for a plain table and odd for the
// spell table, so it must suit the table behind it.
void TableSeeds(const fs::path& folder) {
    Save(folder, "table", "items", Join({{0}, ItemsTable()}));
    Save(folder, "table", "learnmagic", Join({{1}, LearnMagicTable()}));
    TableBuilder empty(12);
    empty.AddDescriptor("a", 0);
    empty.AddDescriptor("b", 0);
    Save(folder, "table", "no-rows", Join({{0}, empty.Build()}));
    // Ends with its last row: a read past a row is a read past the entry.
    TableBuilder bare(10);
    for (uint32_t i = 0; i < 4; ++i) {
        size_t row = bare.AddRow();
        bare.SetU32(row, 0, i * 1000);
        // Text starts at 4 in a row of 10, so "abcdef" fills the row to its end with no room for a
        // terminator, while "xyz" leaves three bytes.
        bare.SetText(row, 4, i % 2 ? "abcdef" : "xyz");
    }
    bare.terminateDescriptors = false;
    Save(folder, "table", "no-descriptors", Join({{0}, bare.Build()}));
}

// Edited files: the mode byte, the table, the CSV piece at its position,
// the list file, the string table and its text's piece (see fuzz_table_edits).
Bytes TableEdit(uint8_t mode, const Bytes& table, const std::string& csv, uint32_t at, uint8_t cut,
                const std::string& list, const std::string& text, uint32_t textAt, uint8_t textCut) {
    return Join({{mode}, Part(table), Part(ToBytes(csv)), U32(at), {cut}, Part(ToBytes(list)), Part(StringTable()),
                 U32(textAt), {textCut}, ToBytes(text)});
}

void TableEditSeeds(const fs::path& folder) {
    // Spliced into what extraction writes: a number, a text that needs
    // quoting, a new row, a line cut short.
    Save(folder, "table_edits", "number", TableEdit(1, ItemsTable(), "9", 60, 1, "", "Hi", 14, 5));
    Save(folder, "table_edits", "quoted", TableEdit(1, ItemsTable(), "\"a;\"\"b\"\"\\nc\"", 70, 0, "", "\\n", 20, 0));
    Save(folder, "table_edits", "new-row", TableEdit(1, ItemsTable(), "\r\n999;1;2,5;7;new;0\r\n", 1000, 0, "", "\"NEW\"=\"x\"\n", 0, 0));
    Save(folder, "table_edits", "cut", TableEdit(1, ItemsTable(), "", 80, 40, "", "", 30, 200));
    // A whole file of its own, with a byte-order mark and CR LF.
    Save(folder, "table_edits", "whole", TableEdit(0, ItemsTable(), "\xEF\xBB\xBFunk0;unk4\r\n1;2\r\n\"x", 0, 0, "", "", 0, 0));
    Save(folder, "table_edits", "spell-list",
         TableEdit(3, LearnMagicTable(), "", 0, 0, "id;id;i1;i2;i3;i4;i5;i6\n501;1;1;2;3;4;5;6\n502;1;7;8;9;10;11;12\n", "", 0, 0));
}

void StringTableSeeds(const fs::path& folder) {
    Save(folder, "string_table", "strings", StringTable());
    // The entry declares a value of 1000 bytes and supplies five.
    Save(folder, "string_table", "cut", StringTableBuilder().AddRaw(Bytes(64, 'k'), 1000, ToBytes("short")).Build());
}

void CatalogueSeeds(const fs::path& folder) {
    Bytes table = ItemsTable();
    char size[16];
    std::snprintf(size, sizeof size, "%08x", unsigned(table.size()));
    Bytes dbCrc = ToBytes("items.db;" + std::string(size) + "\nother.db;00000400\n");
    Bytes fields = ToBytes(
        "items.db;guid;0000;04;2;=7\n"
        "items.db; name ;0010;10;5;\"the name; shown\"\n"
        "items.db;weight;0008;04;3;kg\\n\n"
        "items.db;blob;0020;40;6\n"
        "items.db;far;ffff;ffffffff;1;\n"
        "other.db;x;0000;04;9;\n"
        "lonely.db;y;0004;02;4\n");
    Save(folder, "catalogue", "matching", Join({Part(dbCrc), Part(fields), table}));
    Save(folder, "catalogue", "other-size", Join({Part(ToBytes("items.db;00000010\n")), Part(fields), table}));
    Save(folder, "catalogue", "fields-only", Join({Part({}), Part(fields), {}}));
    // A table of two row sizes, its lines marked with theirs, and one line of
    // the other kind of mark that is only an extra field.
    Save(folder, "catalogue", "row-sizes",
         Join({Part(ToBytes("items.db;" + std::string(size) + ";row_size=0028\nitems.db;00000400;row_size=002c\n")),
               Part(ToBytes("items.db;guid;0000;04;2;;row_size=0028\nitems.db;guid;0004;04;2;;row_size=002c\n"
                            "items.db;name;0010;10;5;;row_size=zz\n")),
               table}));

    // Columns that run past the row, in a table that ends with its last row:
    // a value read beyond its row would be read beyond the entry.
    TableBuilder edge(12);
    for (uint32_t i = 0; i < 3; ++i) {
        size_t row = edge.AddRow();
        edge.SetText(row, 0, "abcdefghijkl");
    }
    edge.terminateDescriptors = false;
    Bytes edgeTable = edge.Build();
    std::snprintf(size, sizeof size, "%08x", unsigned(edgeTable.size()));
    Bytes edgeFields = ToBytes(
        "items.db;number;000a;04;1;\n"
        "items.db;text;0008;08;5;\n");
    Save(folder, "catalogue", "past-the-row",
         Join({Part(ToBytes("items.db;" + std::string(size) + "\n")), Part(edgeFields), edgeTable}));
}

// Two versions as a patch makes them: a column inserted after the key (the
// layout carried by values), the key moved by a column inserted before it
// (found by its descriptor), rows that changed in place; string tables with
// keys added, removed and changed.
void CompareSeeds(const fs::path& folder) {
    auto table = [](uint32_t rowSize, uint32_t keyAt, bool descriptors, uint32_t changedRow) {
        TableBuilder builder(rowSize);
        for (uint32_t i = 1; i <= 40; ++i) {
            size_t row = builder.AddRow();
            for (uint32_t at = 0; at + 4 <= rowSize; at += 4) builder.SetU32(row, at, at == keyAt ? i : i * (at + 3));
            if (i == changedRow) builder.SetU32(row, rowSize - 4, 7);
        }
        if (descriptors) builder.AddDescriptor("id", uint16_t(keyAt));
        return builder.Build();
    };
    const Bytes oldStrings = StringTableBuilder().Add("K1", "one").Add("K2", "two").Add("K3", "three").Build();
    const Bytes newStrings = StringTableBuilder().Add("K1", "one").Add("K4", "four\nlines").Add("K2", "TWO").Build();
    Save(folder, "compare", "inserted-column",
         Join({{2}, Part(table(12, 0, false, 0)), Part(table(16, 0, false, 7)), Part(oldStrings), newStrings}));
    Save(folder, "compare", "key-moved",
         Join({{3}, Part(table(8, 0, true, 0)), Part(table(12, 4, true, 9)), Part(oldStrings), newStrings}));
    Save(folder, "compare", "same-rows",
         Join({{6}, Part(table(12, 0, false, 3)), Part(table(12, 0, false, 5)), Part(newStrings), oldStrings}));
}

// Wine registry hives as Wine writes them: the game's key in both places,
// escapes, values of other types continued over lines, CR LF line ends.
void WineRegistrySeeds(const fs::path& folder) {
    const std::string header = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n";
    // The opening bracket and "Software" are left out, so that each hive can put the key directly
    // below it or below Wow6432Node.
    const std::string key = "Frogster Interactive Pictures\\\\Runes of Magic] 1765432100\n#time=1dc0e0e0e0e0e0e\n";
    const std::string other = "[Software\\\\Other] 1765432100\n@=\"x\"\n\"Path\"=hex(2):43,00,3a,00,\\\n  00,00\n\n";
    Save(folder, "wine_registry", "own-key",
         ToBytes(header + other + "[Software\\\\" + key + "\"RootDir\"=\"C:\\\\Games\\\\RoM\\\\\"\n\n"));
    // The path mixes escape forms: a four-digit \x escape, a surrogate pair, an escaped quote and
    // the octal \101, which is "A".
    Save(folder, "wine_registry", "wow64-key",
         ToBytes(header + "[Software\\\\Wow6432Node\\\\" + key +
                 "\"Version\"=dword:00000007\n\"RootDir\"=\"Z:\\\\srv\\\\r\\x00e9\\xd83d\\xde00\\\"\\101\"\n\n" + other));
    // Key, value name and drive letter are in lower case here, unlike in the other two hives.
    std::string crlf = header + "[software\\\\" + key + "\"rootdir\"=\"c:\\\\\"\n";
    // After the insertion the line feed sits at at + 1, so the search resumes at at + 2; a smaller
    // step would find the same line feed again and never end.
    for (size_t at = 0; (at = crlf.find('\n', at)) != std::string::npos; at += 2) crlf.insert(at, "\r");
    Save(folder, "wine_registry", "crlf", ToBytes(crlf));
}

// The image target's input: layout, width and height, then the level.
Bytes Image(uint8_t layout, uint16_t width, uint16_t height, const Bytes& level) {
    return Join({{layout, uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8)}, level});
}

Bytes Repeat(const Bytes& block, size_t times) {
    Bytes out;
    for (size_t i = 0; i < times; ++i) out.insert(out.end(), block.begin(), block.end());
    return out;
}

Bytes Ramp(size_t size) {
    Bytes out(size);
    // 37 is odd, so the first 256 bytes all differ, and swapped channels or pixels show in the
    // small levels built from this.
    for (size_t i = 0; i < size; ++i) out[i] = uint8_t(i * 37);
    return out;
}

void ImageSeeds(const fs::path& folder) {
    // Red then blue, four colours; the indices use all four.
    const Bytes opaque = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x1B, 0x4E, 0xB1};
    // The first colour not above the second: three colours and transparent black.
    const Bytes punchThrough = {0x1F, 0x00, 0xE0, 0x07, 0xFF, 0xC0, 0x33, 0x0F};
    const Bytes explicitAlpha = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    // Eight interpolated alphas, then six and the two extremes.
    const Bytes eightAlphas = {0xFF, 0x00, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};
    const Bytes sixAlphas = {0x20, 0xE0, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};
    // Each level has exactly the size its layout needs: 3 x 2 x 4 = 24 here, then 5 x 3 x 3 = 45
    // and 3 x 3 x 2 = 18.
    Save(folder, "image", "bgra-3x2", Image(0, 3, 2, Ramp(24)));
    Save(folder, "image", "bgr-5x3", Image(1, 5, 3, Ramp(45)));
    Save(folder, "image", "x1r5g5b5-3x3", Image(2, 3, 3, Ramp(18)));
    // Block layouts round up to whole blocks: 5x3 takes 2 x 1, 6x7 takes 2 x 2 and 13x6 takes 4 x
    // 2, hence the repeat counts below.
    Save(folder, "image", "dxt1-5x3", Image(3, 5, 3, Join({opaque, punchThrough})));
    Save(folder, "image", "dxt1-alpha-1x1", Image(4, 1, 1, punchThrough));
    Save(folder, "image", "dxt3-6x7", Image(5, 6, 7, Repeat(Join({explicitAlpha, opaque}), 4)));
    Save(folder, "image", "dxt5-13x6",
         Image(6, 13, 6, Join({Repeat(Join({eightAlphas, opaque}), 4), Repeat(Join({sixAlphas, punchThrough}), 4)})));
    // Four blocks are needed, two and a half are there.
    Bytes cut = Repeat(Join({eightAlphas, opaque}), 3);
    // 40 bytes against the 4 x 16 = 64 that 8x8 needs, so the image target expects the decoding to
    // fail with a reason.
    cut.resize(40);
    Save(folder, "image", "dxt5-cut-8x8", Image(6, 8, 8, cut));
}

// For fuzz_rebuild: the kind (0 TGA, 1 DDS, 2 BMP, 3 PNG), the old entry's
// image info (format, width and height in 16 bits, mips) and the edited file.
Bytes RebuildInput(uint8_t kind, uint8_t format, uint16_t width, uint16_t height, uint8_t mips, const Bytes& file) {
    return Join({{kind, format, uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), mips}, file});
}

Bytes U16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

void RebuildSeeds(const fs::path& folder) {
    // A top-down TGA of 2 x 2, one saved from the bottom, and one RLE-compressed.
    const Bytes tgaHead = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Save(folder, "rebuild", "tga-2x2", RebuildInput(0, 4, 4, 4, 1, Join({tgaHead, U16(2), U16(2), {32, 0x20}, Bytes(16, 7)})));
    Save(folder, "rebuild", "tga-bottom-up", RebuildInput(0, 4, 4, 4, 1, Join({tgaHead, U16(3), U16(1), {32, 0}, Bytes(12, 9)})));
    Save(folder, "rebuild", "tga-rle", RebuildInput(0, 4, 4, 4, 1, Join({{0, 0, 10}, Bytes(9, 0), U16(2), U16(2), {32, 0x20}, {0x83, 1, 2, 3, 4}})));
    // A DXT5 DDS of 4 x 4 with two levels.
    Bytes dds = Join({ToBytes("DDS "), U32(124), U32(0xA1007), U32(4), U32(4), U32(2048), U32(0), U32(2), Bytes(44, 0),
                      U32(32), U32(4), ToBytes("DXT5"), Bytes(20, 0), U32(0x401008), Bytes(16, 0), Bytes(32, 3)});
    Save(folder, "rebuild", "dds-dxt5", RebuildInput(1, 8, 8, 8, 1, dds));
    // A 24-bit BMP of 3 x 2, rows from the bottom and padded to 12 bytes.
    Bytes bmp = Join({ToBytes("BM"), U32(78), U32(0), U32(54), U32(40), U32(3), U32(2), U16(1), U16(24), U32(0), U32(0),
                      U32(3), U32(2), U32(0), U32(0), Bytes(24, 5)});
    Save(folder, "rebuild", "bmp-3x2", RebuildInput(2, 3, 4, 4, 1, bmp));
    // No width and a height of 1.6 billion rows: nothing to read, and quickly.
    Bytes empty = Join({ToBytes("BM"), U32(54), U32(0), U32(54), U32(40), U32(0), U32(0x63000000), U16(1), U16(24),
                        U32(0), U32(0), U32(0), U32(0), U32(0), U32(0)});
    Save(folder, "rebuild", "bmp-no-width", RebuildInput(2, 3, 4, 4, 1, empty));
    Save(folder, "rebuild", "png", RebuildInput(3, 4, 1, 1, 1, ToBytes("\x89PNG\r\n\x1a\n")));
}

// Packages as --pack writes them: a table's changed field, added and removed
// rows, by key and by row number; string keys; whole entries.
void PackageSeeds(const fs::path& folder) {
    PackageEntry table;
    table.archive = "data.fdb";
    table.name = "data\\items.db";
    table.kind = PackageEntry::Kind::Table;
    table.oldSize = 200;
    table.oldCrc = 0x12345678;
    table.rowSize = 8;
    table.columns = {{"guid", 0, 4, ColumnType::Integer, ""}, {"price", 4, 4, ColumnType::Real, ""}};
    table.rows.push_back({PackageChange::Changed, "7", std::string("\7\0\0\0", 4),
                          {{1, std::string("\0\0\xC0\x3F", 4), std::string("\0\0\x20\x41", 4), "1.5", "10"}}, ""});
    table.rows.push_back({PackageChange::Added, "9", std::string("\x09\0\0\0", 4), {}, std::string("\x09\0\0\0\0\0\x80\x3F", 8)});
    table.rows.push_back({PackageChange::Removed, "8", std::string("\x08\0\0\0", 4), {}, std::string("\x08\0\0\0\0\0\0\x40", 8)});
    TableBuilder sample(8);
    for (uint32_t key : {7u, 8u}) {
        const size_t row = sample.AddRow();
        sample.SetU32(row, 0, key);
        sample.SetF32(row, 4, float(key) / 4);
    }
    sample.AddDescriptor("guid", 0);
    table.oldSample = sample.Build();
    PackageEntry strings;
    strings.archive = "data.fdb";
    strings.name = "data\\string_en.db";
    strings.kind = PackageEntry::Kind::Strings;
    strings.strings = {{PackageChange::Changed, "K1", "one", "ONE"}, {PackageChange::Added, "K9", "", "nine\nlines"},
                       {PackageChange::Removed, "K2", "two", ""}};
    PackageEntry whole;
    whole.archive = "other.fdb";
    whole.name = "readme.txt";
    whole.oldSize = 5;
    whole.oldCrc = ContentCrc(reinterpret_cast<const uint8_t*>("plain"), 5);
    whole.content = ToBytes("modded text");
    PackageEntry image = whole;
    image.name = "ui\\banner.tga";
    image.content = Bytes(3 * 2 * 4, 7);
    image.header = {2, 4, 3, 2, 1};
    PackageEntry added = whole, removed = whole;
    added.name = "new.txt";
    added.change = PackageChange::Added;
    removed.name = "gone.txt";
    removed.change = PackageChange::Removed;
    removed.content.clear();
    PackageEntry byNumber = table;
    byNumber.name = "data\\bare.db";
    byNumber.byRowNumber = true;
    byNumber.oldSample.clear();
    for (PackageRow& row : byNumber.rows) row.keyBytes.clear();
    byNumber.rows[0].key = "1";
    byNumber.rows[1].key = "2";
    byNumber.rows[2].key = "2";
    const std::vector<std::pair<std::string, std::vector<PackageEntry>>> seeds = {
        {"table", {table}}, {"strings", {strings}}, {"whole", {whole, added, removed, image}},
        {"by-row-number", {byNumber}}, {"all", {table, strings, whole, byNumber}}};
    fs::create_directories(folder / "package");
    for (const auto& [name, entries] : seeds) {
        ModPackage package;
        package.tool = "seeds";
        package.entries = entries;
        Status written = WritePackage((folder / "package" / name).string(), package);
        if (!written) {
            std::cerr << "cannot write " << folder / "package" / name << ": " << written.Reason() << "\n";
            failed = true;
        }
    }
}

}  // namespace

int Run(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_fuzz_seeds FOLDER\n";
        return 2;
    }
    fs::path folder = argv[1];
    ArchiveSeeds(folder);
    DecoderSeeds(folder);
    ReduxSeeds(folder);
    TableSeeds(folder);
    TableEditSeeds(folder);
    StringTableSeeds(folder);
    CatalogueSeeds(folder);
    WineRegistrySeeds(folder);
    ImageSeeds(folder);
    RebuildSeeds(folder);
    CompareSeeds(folder);
    PackageSeeds(folder);
    return failed ? 1 : 0;
}

}  // namespace arkvane

int main(int argc, char** argv) { return arkvane::Run(argc, argv); }
