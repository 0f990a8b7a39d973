// Writes the inputs of the benchmarks into one folder:
//   big      big.fdb: 1 GiB of stored entries (256 entries of 4 MiB), plus
//            the same files under big-files/
//   many     many.fdb: 100,000 stored entries, about 1 GiB in all, plus an
//            empty file of each name under many-names/
//   small    small.fdb: 20,000 entries of 4 to 64 KiB, half stored (s\...),
//            half zlib (z\...), plus the same files under small-files/
//   table    table.fdb: one 100,000-row table of 512-byte rows ("bench.db"),
//            plus table.sql, the same rows as an SQL script for sqlite3
//   huge     huge.fdb: a 256 MiB zlib entry, a 64 MiB stored entry and a few small ones
//   zbig     zbig.fdb: 1 GiB of text in 256 zlib entries of 4 MiB, plus the
//            same files under zbig-files/
//   tables   tables.fdb: 100,000 small tables that all point at one data block
//   deep     deep.fdb: one zlib entry of 4 MiB that expands to 4 GiB of zeros
//   mid      mid.fdb: 256 MiB of stored entries (64 entries of 4 MiB)
//   tiny     tiny.fdb: one stored entry of 1 KiB, plus the same file under tiny-files/
//   patch    a later version of three inputs, for comparing versions: big2.fdb
//            and many2.fdb, big.fdb and many.fdb with 1 % of their entries
//            changed; patch-old.fdb and patch-new.fdb, one 100,000-row table
//            keyed by its first column, whose new version changes 1 % of the
//            rows and has a column inserted mid-row
//   wide     wide-old.fdb and wide-new.fdb: a table of 4,096 columns and 20
//            rows whose new version has a column inserted mid-row
// Every input is the same on every run.
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "fixture/FixtureWriter.h"

namespace arkvane {

using namespace fixture;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMiB = 1u << 20;

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint32_t Next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return uint32_t(state_ >> 32);
    }
    uint32_t Below(uint32_t bound) { return uint32_t(uint64_t(Next()) * bound >> 32); }
    uint32_t Between(uint32_t low, uint32_t high) { return low + Below(high - low + 1); }

private:
    uint64_t state_;
};

Bytes RandomBytes(Random& random, size_t size) {
    Bytes out(size);
    size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        uint32_t v = random.Next();
        std::memcpy(out.data() + i, &v, 4);
    }
    for (; i < size; ++i) out[i] = uint8_t(random.Next());
    return out;
}

// Text-like content that compresses about as well as the game's scripts and tables.
Bytes TextBytes(Random& random, size_t size) {
    static const char* const words[] = {"quest", "item", "npc", "zone", "spell", "guild", "mount", "rune",
                                        "elf", "dwarf", "sword", "shield", "potion", "mana", "level", "boss"};
    std::string text;
    text.reserve(size + 32);
    while (text.size() < size) {
        text += words[random.Below(16)];
        text += random.Below(4) == 0 ? "=" + std::to_string(random.Below(100000)) + "\n" : " ";
    }
    text.resize(size);
    return ToBytes(text);
}

bool Write(const ArchiveBuilder& builder, const fs::path& path) {
    if (builder.WriteTo(path.string())) return true;
    std::cerr << "cannot write " << path << "\n";
    return false;
}

bool WriteFile(const fs::path& path, const Bytes& content) {
    fs::create_directories(path.parent_path());
    std::FILE* out = std::fopen(path.c_str(), "wb");
    bool ok = out && std::fwrite(content.data(), 1, content.size(), out) == content.size();
    if (out && std::fclose(out) != 0) ok = false;
    if (!ok) std::cerr << "cannot write " << path << "\n";
    return ok;
}

// patched: big2.fdb, the same entries with one in a hundred changed by its
// first byte, as a patch changes an archive of stored files.
bool WriteBig(const fs::path& folder, bool patched = false) {
    Random random(1);
    ArchiveBuilder builder;
    if (!patched) fs::remove_all(folder / "big-files");
    for (int i = 0; i < 256; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "big%03d.bin", i);
        Bytes content = RandomBytes(random, 4 * kMiB);
        if (patched && i % 100 == 0) content[0] ^= 0xFF;
        if (!patched && !WriteFile(folder / "big-files" / "data" / name, content)) return false;
        builder.Add(std::string("data\\") + name, std::move(content));
    }
    return Write(builder, folder / (patched ? "big2.fdb" : "big.fdb"));
}

// patched: many2.fdb, changed as big2.fdb is.
bool WriteMany(const fs::path& folder, bool patched = false) {
    Random random(2);
    ArchiveBuilder builder;
    if (!patched) fs::remove_all(folder / "many-names");
    // Sizes from 0 to 21 KiB average to 1 GiB over 100,000 entries.
    for (int i = 0; i < 100000; ++i) {
        char directory[32], file[32];
        std::snprintf(directory, sizeof directory, "d%03d", i % 500);
        std::snprintf(file, sizeof file, "entry%06d.lua", i);
        Bytes content = RandomBytes(random, random.Below(2 * 10737 + 1));
        if (patched && i % 100 == 0 && !content.empty()) content[0] ^= 0xFF;
        builder.Add(std::string("interface\\") + directory + "\\" + file, std::move(content));
        if (!patched && !WriteFile(folder / "many-names" / "interface" / directory / file, Bytes())) return false;
    }
    return Write(builder, folder / (patched ? "many2.fdb" : "many.fdb"));
}

bool WriteSmall(const fs::path& folder) {
    Random random(3);
    ArchiveBuilder builder;
    fs::path files = folder / "small-files";
    fs::remove_all(files);
    for (int i = 0; i < 20000; ++i) {
        bool stored = i % 2 == 0;
        std::string top = stored ? "s" : "z";
        char dir[16], file[32];
        std::snprintf(dir, sizeof dir, "d%02d", (i / 2) % 100);
        std::snprintf(file, sizeof file, "f%05d.txt", i);
        Bytes content = TextBytes(random, random.Between(4 * 1024, 64 * 1024));
        Entry& entry = builder.Add(top + "\\" + dir + "\\" + file, content, stored ? Stored : Zlib);
        // Encode once here, so that writing the archive does not compress twice.
        if (!stored) entry.storedBytes = EncodeZlib(content);

        if (!WriteFile(files / top / dir / file, content)) return false;
    }
    return Write(builder, folder / "small.fdb");
}

// The table: eight groups of 64 bytes, each holding every column type the
// inference tells apart; every field is named so that no column is dropped.
//   +0 Unsigned, +4 Integer, +8 Real, +12 Boolean, +16..+19 four TinyInt,
//   +20 Char[32], +52 Unsigned, +56 Integer, +60 Real
struct TableField {
    const char* name;
    uint32_t offset;
    const char* sqlType;
};
constexpr TableField kGroupFields[] = {
    {"id", 0, "INTEGER"},      {"delta", 4, "INTEGER"},   {"weight", 8, "REAL"},    {"flag", 12, "INTEGER"},
    {"t0", 16, "INTEGER"},     {"t1", 17, "INTEGER"},     {"t2", 18, "INTEGER"},    {"t3", 19, "INTEGER"},
    {"label", 20, "TEXT"},     {"price", 52, "INTEGER"},  {"offset", 56, "INTEGER"}, {"scale", 60, "REAL"},
};
constexpr uint32_t kRowSize = 512;
constexpr uint32_t kRows = 100000;

std::string Word(Random& random) {
    std::string word(random.Between(4, 24), 'a');
    for (char& c : word) c = char('a' + random.Below(26));
    return word;
}

bool WriteTable(const fs::path& folder) {
    Random random(4);
    TableBuilder table(kRowSize);
    std::FILE* sql = std::fopen((folder / "table.sql").c_str(), "w");
    if (!sql) return false;
    std::fprintf(sql, "PRAGMA journal_mode=OFF;\nBEGIN;\nCREATE TABLE t (");
    for (uint32_t g = 0; g < kRowSize / 64; ++g)
        for (const TableField& field : kGroupFields) {
            std::string name = std::string(field.name) + std::to_string(g);
            table.AddDescriptor(name, uint16_t(64 * g + field.offset));
            std::fprintf(sql, "%s%s %s", g == 0 && field.offset == 0 ? "" : ", ", name.c_str(), field.sqlType);
        }
    std::fprintf(sql, ");\n");

    for (uint32_t r = 0; r < kRows; ++r) {
        size_t row = table.AddRow();
        std::fprintf(sql, "INSERT INTO t VALUES(");
        for (uint32_t g = 0; g < kRowSize / 64; ++g) {
            uint32_t base = 64 * g;
            uint32_t id = random.Below(1000000);
            int32_t delta = int32_t(random.Below(200001)) - 100000;
            float weight = float(int32_t(random.Below(2000001)) - 1000000) / 1000.0f;
            uint32_t flag = random.Below(2);
            uint8_t tiny[4];
            for (uint8_t& t : tiny) t = uint8_t(random.Next());
            std::string label = Word(random);
            uint32_t price = random.Below(200000000);
            int32_t offset = int32_t(random.Below(2000001)) - 1000000;
            float scale = float(random.Below(1000000)) / 64.0f;

            table.SetU32(row, base + 0, id);
            table.SetI32(row, base + 4, delta);
            table.SetF32(row, base + 8, weight);
            table.SetU32(row, base + 12, flag);
            for (uint32_t t = 0; t < 4; ++t) table.SetU8(row, base + 16 + t, tiny[t]);
            table.SetText(row, base + 20, label);
            table.SetU32(row, base + 52, price);
            table.SetI32(row, base + 56, offset);
            table.SetF32(row, base + 60, scale);
            std::fprintf(sql, "%s%u,%d,%.9g,%u,%u,%u,%u,%u,'%s',%u,%d,%.9g", g == 0 ? "" : ",", id, delta,
                         double(weight), flag, tiny[0], tiny[1], tiny[2], tiny[3], label.c_str(), price, offset,
                         double(scale));
        }
        std::fprintf(sql, ");\n");
    }
    std::fprintf(sql, "COMMIT;\n");
    if (std::fclose(sql) != 0) return false;

    ArchiveBuilder builder;
    builder.Add("data\\bench.db", table.Build());
    return Write(builder, folder / "table.fdb");
}

bool WriteHuge(const fs::path& folder) {
    Random random(5);
    ArchiveBuilder builder;
    builder.Add("readme.txt", TextBytes(random, 4096));
    Bytes largest = TextBytes(random, 256 * kMiB);
    Entry& entry = builder.Add("data\\largest.bin", Bytes(), Zlib);
    entry.storedBytes = EncodeZlib(largest);
    entry.unpackedSize = uint32_t(largest.size());
    largest = Bytes();
    builder.Add("data\\second.bin", RandomBytes(random, 64 * kMiB));
    builder.Add("data\\small.txt", TextBytes(random, 100000), Zlib);
    return Write(builder, folder / "huge.fdb");
}

bool WriteZlibBig(const fs::path& folder) {
    Random random(6);
    ArchiveBuilder builder;
    fs::remove_all(folder / "zbig-files");
    for (int i = 0; i < 256; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "text%03d.txt", i);
        Bytes content = TextBytes(random, 4 * kMiB);
        if (!WriteFile(folder / "zbig-files" / "data" / name, content)) return false;
        Entry& entry = builder.Add(std::string("data\\") + name, Bytes(), Zlib);
        entry.storedBytes = EncodeZlib(content);
        entry.unpackedSize = uint32_t(content.size());
    }
    return Write(builder, folder / "zbig.fdb");
}

bool WriteTables(const fs::path& folder) {
    TableBuilder table(64);
    for (uint32_t r = 0; r < 16; ++r) {
        size_t row = table.AddRow();
        table.SetU32(row, 0, r);
        table.SetF32(row, 4, float(r) / 4.0f);
        table.SetText(row, 8, "row" + std::to_string(r));
    }
    table.AddDescriptor("id", 0);
    table.AddDescriptor("weight", 4);
    table.AddDescriptor("label", 8);
    ArchiveBuilder builder;
    constexpr int kTables = 100000;
    size_t firstBlock = 12 + 20 * size_t(kTables);
    for (int i = 0; i < kTables; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "data\\t%03d\\table%06d.db", i % 100, i);
        firstBlock += std::strlen(name) + 1;
        // Only the first entry's block is pointed at; the others' are empty.
        builder.Add(name, i == 0 ? table.Build() : Bytes());
    }
    for (size_t i = 1; i < builder.Entries().size(); ++i) builder.Entries()[i].blockOffset = uint32_t(firstBlock);
    return Write(builder, folder / "tables.fdb");
}

// 4 GiB less one byte of zeros (the most a header can claim), deflated in pieces.
bool WriteDeep(const fs::path& folder) {
    constexpr uint64_t kSize = 0xFFFFFFFFull;
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK) return false;
    Bytes zeros(64 * kMiB, 0), packed;
    Bytes out(1 * kMiB);
    for (uint64_t left = kSize;;) {
        size_t piece = size_t(std::min<uint64_t>(left, zeros.size()));
        left -= piece;
        stream.next_in = zeros.data();
        stream.avail_in = uInt(piece);
        int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int status;
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            status = deflate(&stream, flush);
            packed.insert(packed.end(), out.data(), out.data() + (out.size() - stream.avail_out));
        } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
        if (left == 0) break;
    }
    deflateEnd(&stream);
    ArchiveBuilder builder;
    Entry& entry = builder.Add("data\\zeros.bin", Bytes(), Zlib);
    entry.storedBytes = std::move(packed);
    entry.unpackedSize = uint32_t(kSize);
    return Write(builder, folder / "deep.fdb");
}

bool WriteMid(const fs::path& folder) {
    Random random(10);
    ArchiveBuilder builder;
    for (int i = 0; i < 64; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "data\\mid%02d.bin", i);
        builder.Add(name, RandomBytes(random, 4 * kMiB));
    }
    return Write(builder, folder / "mid.fdb");
}

// A run on this costs little more than the process's start.
bool WriteTiny(const fs::path& folder) {
    Random random(9);
    ArchiveBuilder builder;
    fs::remove_all(folder / "tiny-files");
    Bytes content = RandomBytes(random, 1024);
    if (!WriteFile(folder / "tiny-files" / "data" / "tiny.bin", content)) return false;
    builder.Add("data\\tiny.bin", std::move(content));
    return Write(builder, folder / "tiny.fdb");
}

// The table of figure 7's kind, keyed by a unique id at offset 0. The new
// version has a 4-byte column ("added") inserted at offset 256, the named
// columns after it move with their descriptors, and every hundredth row has
// a new price.
bool WritePatchedTable(const fs::path& folder, bool patched) {
    constexpr uint32_t kInsertAt = 256;
    const uint32_t rowSize = kRowSize + (patched ? 4 : 0);
    auto place = [&](uint32_t offset) { return patched && offset >= kInsertAt ? offset + 4 : offset; };
    Random random(11);
    TableBuilder table(rowSize);
    for (uint32_t g = 0; g < kRowSize / 64; ++g)
        for (const TableField& field : kGroupFields)
            table.AddDescriptor(std::string(field.name) + std::to_string(g), uint16_t(place(64 * g + field.offset)));
    if (patched) table.AddDescriptor("added", uint16_t(kInsertAt));
    for (uint32_t r = 0; r < kRows; ++r) {
        size_t row = table.AddRow();
        for (uint32_t g = 0; g < kRowSize / 64; ++g) {
            uint32_t base = 64 * g;
            uint32_t id = g == 0 ? 1000 + 3 * r : random.Below(1000000);
            int32_t delta = int32_t(random.Below(200001)) - 100000;
            float weight = float(int32_t(random.Below(2000001)) - 1000000) / 1000.0f;
            uint32_t flag = random.Below(2);
            uint32_t price = random.Below(200000000);
            if (patched && g == 0 && r % 100 == 42) price += 1;
            table.SetU32(row, place(base + 0), id);
            table.SetI32(row, place(base + 4), delta);
            table.SetF32(row, place(base + 8), weight);
            table.SetU32(row, place(base + 12), flag);
            for (uint32_t t = 0; t < 4; ++t) table.SetU8(row, place(base + 16 + t), uint8_t(random.Next()));
            table.SetText(row, place(base + 20), Word(random));
            table.SetU32(row, place(base + 52), price);
            table.SetI32(row, place(base + 56), int32_t(random.Below(2000001)) - 1000000);
            table.SetF32(row, place(base + 60), float(random.Below(1000000)) / 64.0f);
        }
        if (patched) table.SetU32(row, kInsertAt, r * 7);
    }
    ArchiveBuilder builder;
    builder.Add("data\\patch.db", table.Build());
    return Write(builder, folder / (patched ? "patch-new.fdb" : "patch-old.fdb"));
}

// 4,096 four-byte columns of 20 rows, keyed by a unique id at offset 0 and
// without field descriptors, so that every column is carried by its values.
// An eighth of the columns hold one flag and an eighth the same small code,
// as a wide table's constant and repeated columns do; the rest are numbers
// of their own. (A column of zeros would not be a column of the layout.)
// The new version has a column inserted at offset 8,192.
bool WriteWideTable(const fs::path& folder, bool patched) {
    constexpr uint32_t kColumns = 4096, kWideRows = 20, kInsertAt = 8192;
    auto place = [&](uint32_t offset) { return patched && offset >= kInsertAt ? offset + 4 : offset; };
    Random random(12);
    TableBuilder table(4 * kColumns + (patched ? 4 : 0));
    for (uint32_t r = 0; r < kWideRows; ++r) {
        size_t row = table.AddRow();
        for (uint32_t c = 0; c < kColumns; ++c) {
            const uint32_t value = c == 0 ? 1 + r : c % 8 == 0 ? 1 + r % 3 : c % 8 == 4 ? 1 : random.Below(1000000);
            table.SetU32(row, place(4 * c), value);
        }
        if (patched) table.SetU32(row, kInsertAt, 7 * r + 3);
    }
    ArchiveBuilder builder;
    builder.Add("data\\wide.db", table.Build());
    return Write(builder, folder / (patched ? "wide-new.fdb" : "wide-old.fdb"));
}

}  // namespace

int Run(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: bench_data big|many|small|table|huge|zbig|tables|deep|mid|tiny|patch|wide FOLDER\n";
        return 2;
    }
    std::string kind = argv[1];
    fs::path folder = argv[2];
    fs::create_directories(folder);
    bool ok = false;
    if (kind == "big") ok = WriteBig(folder);
    else if (kind == "many") ok = WriteMany(folder);
    else if (kind == "small") ok = WriteSmall(folder);
    else if (kind == "table") ok = WriteTable(folder);
    else if (kind == "huge") ok = WriteHuge(folder);
    else if (kind == "zbig") ok = WriteZlibBig(folder);
    else if (kind == "tables") ok = WriteTables(folder);
    else if (kind == "deep") ok = WriteDeep(folder);
    else if (kind == "mid") ok = WriteMid(folder);
    else if (kind == "tiny") ok = WriteTiny(folder);
    else if (kind == "patch")
        ok = WriteBig(folder, true) && WriteMany(folder, true) && WritePatchedTable(folder, false) && WritePatchedTable(folder, true);
    else if (kind == "wide") ok = WriteWideTable(folder, false) && WriteWideTable(folder, true);
    else std::cerr << "unknown input: " << kind << "\n";
    return ok ? 0 : 1;
}

}  // namespace arkvane

int main(int argc, char** argv) { return arkvane::Run(argc, argv); }
