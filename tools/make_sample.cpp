// Writes the bundled sample archive: a handful of entries of every kind (game
// tables including learnmagic.db, a string table, images of several formats,
// plain files) using each in-process compression. Same output on every run.
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "fixture/FixtureWriter.h"

namespace arkvane {

using namespace fixture;

namespace {

void PutU32BE(Bytes& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

void PngChunk(Bytes& png, const char* type, const Bytes& data) {
    PutU32BE(png, uint32_t(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    PutU32BE(png, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// A complete 2 x 2 RGBA PNG file.
Bytes MakePng() {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutU32BE(header, 2);
    PutU32BE(header, 2);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    PngChunk(png, "IHDR", header);
    Bytes pixels = {0, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255};
    PngChunk(png, "IDAT", EncodeZlib(pixels));
    PngChunk(png, "IEND", {});
    return png;
}

Bytes Pattern(size_t size, uint32_t seed) {
    Bytes out(size);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245 + 12345;
        out[i] = uint8_t((seed >> 16) & 0xFF);
    }
    return out;
}

Bytes ItemsTable() {
    TableBuilder table(48);
    const char* names[] = {"sword", "shield", "potion", "bow", "ring", "helmet"};
    for (uint32_t i = 0; i < 6; ++i) {
        size_t row = table.AddRow();
        table.SetU32(row, 0, 100000 + i * 37);
        table.SetU32(row, 4, i % 2);
        table.SetF32(row, 8, 1.5f * float(i + 1));
        table.SetU32(row, 12, 7);
        table.SetText(row, 16, names[i]);
        table.SetU8(row, 40, uint8_t(10 + i));
    }
    table.AddDescriptor("guid", 0);
    table.AddDescriptor("stackable", 4);
    table.AddDescriptor("weight", 8);
    table.AddDescriptor("name", 16);
    return table.Build();
}

Bytes LearnMagicTable() {
    // id, spmagiccount, 3 spmagic entries, normalmagiccount, 3 normalmagic entries
    TableBuilder table(4 + 4 + 72 + 4 + 72);
    for (uint32_t i = 0; i < 4; ++i) {
        size_t row = table.AddRow();
        table.SetU32(row, 0, 500 + i);
        table.SetU32(row, 4, i % 4);
        for (uint32_t k = 0; k < i % 4; ++k)
            for (uint32_t j = 0; j < 6; ++j) table.SetU32(row, 8 + 24 * k + 4 * j, 1000 * (i + 1) + 10 * k + j);
        table.SetU32(row, 80, (i + 1) % 3);
        for (uint32_t k = 0; k < (i + 1) % 3; ++k)
            for (uint32_t j = 0; j < 6; ++j) table.SetU32(row, 84 + 24 * k + 4 * j, 2000 * (i + 1) + 10 * k + j);
    }
    table.AddDescriptor("guid", 0);
    table.AddDescriptor("spmagiccount", 4);
    table.AddDescriptor("spmagicinfo", 8);
    table.AddDescriptor("normalmagiccount", 80);
    table.AddDescriptor("normalmagicinfo", 84);
    return table.Build();
}

Bytes StringTable() {
    StringTableBuilder strings;
    strings.Add("Sys100000_name", "Sword")
        .Add("Sys100037_name", "Shield of the King's Guard")
        .Add("SC_GREETING", "Welcome!\nEnjoy your stay.")
        .Add("SC_EMPTY", "")
        .Add("SC_QUOTE", "He said \"hi\"");
    return strings.Build();
}

}  // namespace

int Run(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUTPUT.fdb\n");
        return 2;
    }
    ArchiveBuilder archive;
    archive.Add("data\\items.db", ItemsTable(), Zlib);
    archive.Add("data\\learnmagic.db", LearnMagicTable(), LZO);
    archive.Add("data\\string_eneu.db", StringTable(), Stored);
    archive.Add("data\\ZoneChannel.db", Pattern(64, 7), Stored);
    archive.Add("readme.txt", ToBytes("Sample archive for arkvane.\nEvery entry kind is here.\n"), RunLength);
    archive.Add("scripts\\start.lua", ToBytes("print(\"hello\")\n"), Zlib);

    Bytes argb(8 * 8 * 4);
    for (size_t i = 0; i < argb.size(); i += 4) {
        argb[i] = uint8_t(i);           // blue
        argb[i + 1] = uint8_t(255 - i); // green
        argb[i + 2] = 0x80;             // red
        argb[i + 3] = 0xFF;             // alpha
    }
    archive.AddImage("interface\\logo.dds", argb, {4, 8, 8, 1}, RunLength);
    archive.AddImage("interface\\icons.dds", Pattern(8 * 8 / 2 + 4 * 4 / 2 + 8, 3), {5, 8, 8, 3}, Zlib);
    archive.AddImage("interface\\frame.dds", Pattern(16 * 16, 5), {8, 16, 16, 1}, LZO);
    archive.AddImage("interface\\banner.tga", argb, {4, 8, 8, 1}, Zlib);
    // BMP rows are written unpadded, so a width whose rows fill whole words keeps the file readable.
    archive.AddImage("interface\\map.bmp", Pattern(8 * 8 * 3, 11), {3, 8, 8, 1}, Stored);
    archive.AddImage("interface\\badge.png", MakePng(), {4, 2, 2, 1}, Stored);

    if (!archive.WriteTo(argv[1])) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

}  // namespace arkvane

int main(int argc, char** argv) { return arkvane::Run(argc, argv); }
