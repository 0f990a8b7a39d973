// Writes the bundled sample archive: a handful of entries of every kind (game
// tables including learnmagic.db, a string table, images of several formats,
// plain files) using each in-process compression. Same output on every run.
// With a second file named, also the game's version before a patch, for comparing versions:
// an entry the patch removed, another it added, a changed text, string table
// and item table, whose rows the patch widened by a column mid-row.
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

Bytes ItemsTable(bool previous) {
    // Before the patch the rows lacked the column at 12; one weight differed,
    // the helmet was not there yet and an axe was.
    const uint32_t inserted = previous ? 0 : 4;
    TableBuilder table(44 + inserted);
    const char* names[] = {"sword", "shield", "potion", "bow", "ring", previous ? "axe" : "helmet"};
    for (uint32_t i = 0; i < 6; ++i) {
        size_t row = table.AddRow();
        table.SetU32(row, 0, 100000 + i * 37 + (previous && i == 5 ? 1 : 0));
        table.SetU32(row, 4, i % 2);
        table.SetF32(row, 8, 1.5f * float(i + 1) + (previous && i == 3 ? 1.0f : 0.0f));
        if (!previous) table.SetU32(row, 12, 7);
        table.SetText(row, 12 + inserted, names[i]);
        table.SetU8(row, 36 + inserted, uint8_t(10 + i));
    }
    table.AddDescriptor("guid", 0);
    table.AddDescriptor("stackable", 4);
    table.AddDescriptor("weight", 8);
    table.AddDescriptor("name", uint16_t(12 + inserted));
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

Bytes StringTable(bool previous) {
    StringTableBuilder strings;
    strings.Add("Sys100000_name", "Sword")
        .Add("Sys100037_name", previous ? "Shield of the Guard" : "Shield of the King's Guard")
        .Add("SC_GREETING", "Welcome!\nEnjoy your stay.");
    if (previous) strings.Add("SC_FAREWELL", "Bye");
    if (!previous) strings.Add("SC_EMPTY", "");
    strings.Add("SC_QUOTE", "He said \"hi\"");
    return strings.Build();
}

bool WriteSample(const char* output, bool previous) {
    ArchiveBuilder archive;
    archive.Add("data\\items.db", ItemsTable(previous), Zlib);
    archive.Add("data\\learnmagic.db", LearnMagicTable(), LZO);
    archive.Add("data\\string_eneu.db", StringTable(previous), Stored);
    archive.Add("data\\ZoneChannel.db", Pattern(64, 7), Stored);
    archive.Add("readme.txt", ToBytes(previous ? "Sample archive for arkvane.\n" : "Sample archive for arkvane.\nEvery entry kind is here.\n"), RunLength);
    if (previous) archive.Add("scripts\\intro.lua", ToBytes("print(\"welcome\")\n"), Zlib);
    if (!previous) archive.Add("scripts\\start.lua", ToBytes("print(\"hello\")\n"), Zlib);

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

    if (archive.WriteTo(output)) return true;
    std::fprintf(stderr, "cannot write %s\n", output);
    return false;
}

}  // namespace

// One process writes both: where the tool is built for Windows, each start is a start of Wine.
int Run(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_sample OUTPUT.fdb [PREVIOUS.fdb]\n");
        return 2;
    }
    return WriteSample(argv[1], false) && (argc == 2 || WriteSample(argv[2], true)) ? 0 : 1;
}

}  // namespace arkvane

int main(int argc, char** argv) { return arkvane::Run(argc, argv); }
