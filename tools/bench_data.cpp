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
//   game     a whole client under fdb/, 26,309 entries in five archives,
//            about 700 MB, plus what the tool must make of it (WriteGame)
// Every input is the same on every run.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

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

// The whole game: a client of five archives under fdb/, written with what the
// tool must make of them, so that a run can be checked before it is timed.
//   game-files/    every file of `-y -c` but the tables' CSV files
//   game-rows.txt  each table's CSV file and its row count
//   game-strings.txt  each string table and how many of its texts are not empty
//   game-crc.txt   the checksum listing (-x) of fdb/*.fdb, archives in name order
class GameWriter {
public:
    explicit GameWriter(const fs::path& folder) : folder_(folder), files_(folder / "game-files") {}

    bool Begin() {
        fs::remove_all(files_);
        fs::remove_all(folder_ / "fdb");
        fs::create_directories(folder_ / "fdb");
        rows_.clear();
        strings_.clear();
        crc_.clear();
        return true;
    }

    // Encodes the content once (writing the archive would otherwise encode it
    // twice) and notes its checksum line. `expected`: the file that -c writes
    // for it, under the entry's own name; none for a table.
    bool Add(ArchiveBuilder& builder, const std::string& name, Bytes content, uint32_t compression,
             const ImageInfo* image, const Bytes* expected) {
        uint32_t size = uint32_t(content.size());
        Bytes stored = compression == RunLength ? EncodeRunLength(content)
                       : compression == LZO     ? EncodeLZO(content)
                       : compression == Zlib    ? EncodeZlib(content)
                                                : content;
        uint32_t crc = uint32_t(crc32(0, stored.data(), uInt(stored.size())));
        char text[16];
        std::snprintf(text, sizeof text, "\t%08x\n", unsigned(crc));
        crc_ += name + text;
        Entry& entry = image ? builder.AddImage(name, Bytes(), *image, compression)
                             : builder.Add(name, Bytes(), compression);
        entry.storedBytes = std::move(stored);
        entry.unpackedSize = size;
        return !expected || WriteFile(files_ / OutputName(name), *expected);
    }

    bool AddTable(ArchiveBuilder& builder, const std::string& name, const TableBuilder& table, uint32_t compression) {
        rows_ += OutputName(name) + ".csv " + std::to_string(table.RowCount()) + "\n";
        return Add(builder, name, table.Build(), compression, nullptr, nullptr);
    }

    void NoteStrings(const std::string& file, size_t texts) {
        strings_ += file + " " + std::to_string(texts) + "\n";
    }

    bool Finish(const ArchiveBuilder& builder, const std::string& archive) {
        return Write(builder, folder_ / "fdb" / archive);
    }

    bool End() {
        return WriteFile(folder_ / "game-rows.txt", ToBytes(rows_)) &&
               WriteFile(folder_ / "game-strings.txt", ToBytes(strings_)) &&
               WriteFile(folder_ / "game-crc.txt", ToBytes(crc_));
    }

private:
    static std::string OutputName(std::string name) {
        for (char& c : name)
            if (c == '\\') c = '/';
        return name;
    }

    fs::path folder_;
    fs::path files_;
    std::string rows_, strings_, crc_;
};

void PutU32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

constexpr uint32_t kA8R8G8B8 = 4, kDXT1 = 5, kDXT1Alpha = 6, kDXT5 = 8;

// Sizes spread evenly over the orders of magnitude between low and high, as
// the files of a client are.
uint32_t Spread(Random& random, uint32_t low, uint32_t high) {
    double share = double(random.Next()) / 4294967296.0;
    return uint32_t(double(low) * std::pow(double(high) / low, share));
}

bool Pick(Random& random, uint32_t percent) { return random.Below(100) < percent; }

uint32_t DxtLevelBytes(uint32_t format, uint32_t width, uint32_t height) {
    uint32_t blocks = std::max(width, 4u) * std::max(height, 4u) / 16;
    return blocks * (format == kDXT5 ? 16 : 8);
}

// Blocks whose colours drift across the picture and whose indices vary, so
// that they compress about as well as a game's textures.
Bytes DxtPixels(Random& random, uint32_t format, uint32_t width, uint32_t height, uint32_t levels) {
    Bytes out;
    uint32_t base = random.Next();
    for (uint32_t level = 0; level < levels; ++level) {
        uint32_t w = std::max(width >> level, 1u), h = std::max(height >> level, 1u);
        uint32_t blocks = DxtLevelBytes(format, w, h) / (format == kDXT5 ? 16 : 8);
        uint32_t across = std::max(w / 4, 1u);
        for (uint32_t b = 0; b < blocks; ++b) {
            if (format == kDXT5) {
                // Alpha mostly opaque: the same endpoints and indices for most blocks.
                bool edge = random.Below(8) == 0;
                out.push_back(0xFF);
                out.push_back(edge ? uint8_t(random.Next()) : 0xF0);
                for (int i = 0; i < 6; ++i) out.push_back(edge ? uint8_t(random.Next()) : 0);
            }
            uint32_t x = b % across, y = b / across;
            uint16_t c0 = uint16_t(base + x * 33 + y * 2047), c1 = uint16_t(c0 + random.Below(512));
            out.push_back(uint8_t(c0));
            out.push_back(uint8_t(c0 >> 8));
            out.push_back(uint8_t(c1));
            out.push_back(uint8_t(c1 >> 8));
            PutU32(out, random.Below(4) == 0 ? 0x55555555u : random.Next());
        }
    }
    return out;
}

uint32_t MipLevels(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    while ((std::max(width, height) >> levels) > 0) ++levels;
    return levels;
}

// The DDS file the tool completes an image entry into: "DDS ", the 124-byte
// header, the pixel data unchanged.
Bytes DdsFile(const ImageInfo& image, const Bytes& pixels) {
    const bool mips = image.mipCount > 1;
    const uint32_t format = image.pixelFormat;
    Bytes out = ToBytes("DDS ");
    PutU32(out, 124);
    PutU32(out, mips ? 0xA1007 : 0x81007);
    PutU32(out, image.height);
    PutU32(out, image.width);
    PutU32(out, image.width * (format == kDXT5 ? 512 : 32));
    PutU32(out, 0);
    PutU32(out, image.mipCount);
    for (int i = 0; i < 11; ++i) PutU32(out, 0);
    bool described = format == kA8R8G8B8 || format == kDXT1 || format == kDXT1Alpha || format == kDXT5;
    PutU32(out, described ? 32 : 0);
    PutU32(out, format == kA8R8G8B8 ? 0x41 : format == kDXT1Alpha ? 5 : described ? 4 : 0);
    const bool block = format == kDXT1 || format == kDXT1Alpha || format == kDXT5;
    Bytes fourCC = block ? ToBytes(format == kDXT5 ? "DXT5" : "DXT1") : Bytes(4, 0);
    out.insert(out.end(), fourCC.begin(), fourCC.end());
    const bool rgb = format == kA8R8G8B8;
    for (uint32_t value : {32u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) PutU32(out, rgb ? value : 0);
    PutU32(out, mips ? 0x401008 : 0x1000);
    for (int i = 0; i < 4; ++i) PutU32(out, 0);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

Bytes TgaFile(const ImageInfo& image, const Bytes& pixels) {
    Bytes out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t value : {image.width, image.height}) {
        out.push_back(uint8_t(value));
        out.push_back(uint8_t(value >> 8));
    }
    out.push_back(32);
    out.push_back(0x20);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// interface.fdb: 7,600 scripts of 200 bytes to 40 KB (mostly zlib, some
// stored, some LZO), 2,600 DXT icons with mip maps, 800 TGA pictures.
bool WriteInterface(GameWriter& game) {
    Random random(12);
    ArchiveBuilder builder;
    static const char* const extensions[] = {".lua", ".lua", ".lua", ".xml", ".xml", ".toc"};
    for (int i = 0; i < 7600; ++i) {
        char name[96];
        std::snprintf(name, sizeof name, "interface\\addons\\addon%03d\\file%04d%s", i / 40, i, extensions[i % 6]);
        Bytes content = TextBytes(random, Spread(random, 200, 40000));
        uint32_t roll = random.Below(10);
        if (!game.Add(builder, name, content, roll < 7 ? Zlib : roll < 9 ? Stored : LZO, nullptr, &content)) return false;
    }
    static const uint32_t formats[] = {kDXT5, kDXT5, kDXT1, kDXT1Alpha};
    for (int i = 0; i < 2600; ++i) {
        char name[96];
        std::snprintf(name, sizeof name, "interface\\icons\\group%02d\\icon%05d.dds", i / 50, i);
        ImageInfo image;
        image.pixelFormat = formats[random.Below(4)];
        image.width = image.height = random.Below(3) == 0 ? 32 : 64;
        image.mipCount = uint8_t(MipLevels(image.width, image.height));
        Bytes pixels = DxtPixels(random, image.pixelFormat, image.width, image.height, image.mipCount);
        Bytes expected = DdsFile(image, pixels);
        if (!game.Add(builder, name, std::move(pixels), Pick(random, 30) ? Zlib : Stored, &image, &expected)) return false;
    }
    for (int i = 0; i < 800; ++i) {
        char name[96];
        std::snprintf(name, sizeof name, "interface\\frames\\set%02d\\frame%04d.tga", i / 40, i);
        ImageInfo image;
        image.pixelFormat = kA8R8G8B8;
        image.width = 16u << random.Below(3);
        image.height = 16u << random.Below(3);
        image.mipCount = 1;
        // Flat areas with noise at the edges, as interface frames are.
        Bytes pixels = RandomBytes(random, 4 * image.width * image.height);
        for (size_t p = 0; p + 4 <= pixels.size(); p += 4) {
            if (pixels[p] >= 200) continue;
            pixels[p] = pixels[p + 1] = pixels[p + 2] = 0x40;
            pixels[p + 3] = 0xFF;
        }
        Bytes expected = TgaFile(image, pixels);
        if (!game.Add(builder, name, std::move(pixels), Pick(random, 50) ? Zlib : Stored, &image, &expected)) return false;
    }
    return game.Finish(builder, "interface.fdb");
}

// texture.fdb: 6,500 DXT1 and DXT5 textures of 64 to 1024 pixels a side, each
// with its whole chain of mip maps; most stored, some zlib.
bool WriteTextures(GameWriter& game) {
    Random random(13);
    ArchiveBuilder builder;
    for (int i = 0; i < 6500; ++i) {
        char name[96];
        std::snprintf(name, sizeof name, "texture\\zone%02d\\set%02d\\tex%05d.dds", i / 260, (i / 20) % 13, i);
        uint32_t roll = random.Below(1000);
        uint32_t side = roll < 200 ? 64 : roll < 570 ? 128 : roll < 890 ? 256 : roll < 990 ? 512 : 1024;
        ImageInfo image;
        image.pixelFormat = side == 1024 || Pick(random, 50) ? kDXT1 : kDXT5;
        image.width = side;
        image.height = Pick(random, 15) ? side / 2 : side;
        image.mipCount = uint8_t(MipLevels(image.width, image.height));
        Bytes pixels = DxtPixels(random, image.pixelFormat, image.width, image.height, image.mipCount);
        Bytes expected = DdsFile(image, pixels);
        if (!game.Add(builder, name, std::move(pixels), Pick(random, 35) ? Zlib : Stored, &image, &expected)) return false;
    }
    return game.Finish(builder, "texture.fdb");
}

// A model file: a header, then sections of vertex floats on a coarse grid,
// triangle indices and zero padding, so that every compression has something
// to work on (the byte runs the padding).
Bytes ModelBytes(Random& random, size_t size) {
    Bytes out = ToBytes("ROSM");
    PutU32(out, 3);
    while (out.size() < size) {
        uint32_t vertices = random.Between(16, 512);
        PutU32(out, vertices);
        float x = 0, y = 0, z = 0;
        for (uint32_t v = 0; v < vertices; ++v) {
            x += float(int32_t(random.Below(65)) - 32) / 16.0f;
            y += float(int32_t(random.Below(65)) - 32) / 16.0f;
            z += float(int32_t(random.Below(65)) - 32) / 16.0f;
            for (float value : {x, y, z, float(random.Below(256)) / 256.0f, float(random.Below(256)) / 256.0f}) {
                uint32_t bits;
                std::memcpy(&bits, &value, 4);
                PutU32(out, bits);
            }
        }
        for (uint32_t t = 0; t < vertices; ++t) {
            uint16_t index = uint16_t(t + random.Below(3));
            out.push_back(uint8_t(index));
            out.push_back(uint8_t(index >> 8));
        }
        out.insert(out.end(), random.Between(16, 1024), 0);
    }
    out.resize(size);
    return out;
}

// model.fdb: 5,801 models of 1 to 120 KB, a quarter in each compression the
// tool decodes itself: stored, byte runs, LZO1X, zlib.
bool WriteModels(GameWriter& game) {
    Random random(14);
    ArchiveBuilder builder;
    static const char* const kinds[] = {"character", "creature", "building", "plant", "item", "effect"};
    static const uint32_t compressions[] = {Stored, RunLength, LZO, Zlib};
    for (int i = 0; i < 5801; ++i) {
        char name[96];
        std::snprintf(name, sizeof name, "model\\%s\\group%03d\\mesh%05d.ros", kinds[i % 6], i / 30, i);
        Bytes content = ModelBytes(random, Spread(random, 1000, 120000));
        if (!game.Add(builder, name, content, compressions[random.Below(4)], nullptr, &content)) return false;
    }
    return game.Finish(builder, "model.fdb");
}

// sound.fdb: 1,950 effects of 4 to 200 KB and 50 pieces of music of 1 to
// 3 MB, all stored, as compressed sound is.
bool WriteSounds(GameWriter& game) {
    Random random(15);
    ArchiveBuilder builder;
    for (int i = 0; i < 2000; ++i) {
        char name[96];
        bool music = i >= 1950;
        if (music) std::snprintf(name, sizeof name, "sound\\music\\track%02d.mp3", i - 1950);
        else std::snprintf(name, sizeof name, "sound\\effect\\group%02d\\sfx%05d.ogg", i / 50, i);
        uint32_t size = music ? random.Between(1 << 20, 3 << 20) : Spread(random, 4000, 200000);
        Bytes content = RandomBytes(random, size);
        const char* magic = music ? "ID3" : "OggS";
        std::memcpy(content.data(), magic, std::strlen(magic));
        if (!game.Add(builder, name, content, Stored, nullptr, &content)) return false;
    }
    return game.Finish(builder, "sound.fdb");
}

// One table of the client: an id, then fields of every kind the inference
// tells apart (counts, signed values, reals, flags, bytes, texts) and some
// padding; most tables name their fields, some name none, some mark a few
// names to be ignored.
TableBuilder GameTable(Random& random, uint32_t rowSize, uint32_t rows) {
    enum Kind { Int, Uint, Float, Bool, Bytes4, Text, Pad };
    struct Field {
        Kind kind;
        uint32_t offset, width, range;
    };
    std::vector<Field> fields;
    uint32_t offset = 4;
    while (offset + 4 <= rowSize) {
        uint32_t left = rowSize - offset;
        Kind kind = Kind(random.Below(7));
        uint32_t width = 4;
        if (kind == Text) {
            if (left < 16) kind = Uint;
            else width = std::min(left, 16u << random.Below(3));
        }
        fields.push_back({kind, offset, width, Spread(random, 2, 2000000)});
        offset += width;
    }
    TableBuilder table(rowSize);
    uint32_t naming = random.Below(20);   // 0 and 1: no names; 2: some ignored
    if (naming > 1) {
        table.AddDescriptor("guid", 0);
        for (size_t f = 0; f < fields.size(); ++f)
            if (fields[f].kind != Pad)
                table.AddDescriptor("field" + std::to_string(f), uint16_t(fields[f].offset),
                                    naming == 2 && f % 5 == 0 ? 1 : 0);
    }
    static const char* const words[] = {"Ancient", "Sword", "of", "the", "Elven", "Guard", "Shadow", "Mana",
                                        "Potion", "Rune", "Dwarf", "Quest", "Mount", "Fire", "Ice", "Storm"};
    const uint32_t firstId = random.Between(100000, 900000);
    for (uint32_t r = 0; r < rows; ++r) {
        size_t row = table.AddRow();
        table.SetU32(row, 0, firstId + r);
        for (const Field& field : fields) {
            switch (field.kind) {
                case Int: table.SetI32(row, field.offset, int32_t(random.Below(2 * field.range + 1) - field.range)); break;
                case Uint: table.SetU32(row, field.offset, random.Below(field.range)); break;
                case Float: table.SetF32(row, field.offset, float(random.Below(field.range)) / 8.0f); break;
                case Bool: table.SetU32(row, field.offset, random.Below(4) == 0); break;
                case Bytes4:
                    for (uint32_t b = 0; b < 4; ++b) table.SetU8(row, field.offset + b, uint8_t(random.Below(256)));
                    break;
                case Text: {
                    std::string text;
                    while (text.size() + 8 < field.width && random.Below(3) != 0)
                        text += std::string(text.empty() ? "" : " ") + words[random.Below(16)];
                    table.SetText(row, field.offset, text.substr(0, field.width - 1));
                    break;
                }
                case Pad: break;
            }
        }
        // No line breaks in a row, so that a table's CSV file has one line a
        // row whatever the inference makes of a field.
        for (uint8_t& byte : table.Row(row))
            if (byte == '\n' || byte == '\r') ++byte;
    }
    return table;
}

std::string StringValue(Random& random, const std::string& language) {
    static const char* const latin[] = {"the", "dragon", "sleeps", "under", "Varanas", "gate", "gold", "bring",
                                        "me", "ten", "wolf", "pelts", "hero", "of", "Aslan", "north"};
    // Cyrillic words: the texts are UTF-8 bytes, copied as they are.
    static const char* const cyrillic[] = {"\xd0\xb4\xd1\x80\xd0\xb0\xd0\xba\xd0\xbe\xd0\xbd",
                                           "\xd1\x81\xd0\xbf\xd0\xb8\xd1\x82", "\xd0\xb7\xd0\xbe\xd0\xbb\xd0\xbe\xd1\x82\xd0\xbe",
                                           "\xd0\xb3\xd0\xb5\xd1\x80\xd0\xbe\xd0\xb9"};
    std::string text;
    uint32_t words = random.Between(1, 14);
    for (uint32_t w = 0; w < words; ++w) {
        if (w) text += random.Below(30) == 0 ? "\n" : " ";
        text += language == "ru" ? cyrillic[random.Below(4)] : latin[random.Below(16)];
        if (language != "eneu" && language != "ru" && random.Below(4) == 0) text += language;
    }
    uint32_t roll = random.Below(100);
    if (roll < 3) text += "'s";
    else if (roll < 4) text = "\"" + text + "\"";
    return text;
}

// data.fdb: 1,000 tables (four of 20,000 rows, the others of up to 2,000
// rows of 8 to 768 bytes, two empty) and the string tables of eight
// languages, 30,000 texts each.
bool WriteData(GameWriter& game) {
    Random random(16);
    ArchiveBuilder builder;
    static const char* const subjects[] = {"item", "npc", "quest", "spell", "zone", "mob", "recipe", "title",
                                           "guild", "mount", "rune", "skill", "buff", "drop", "shop", "map"};
    static const char* const kinds[] = {"object", "table", "list", "info", "data"};
    for (int i = 0; i < 1000; ++i) {
        std::string name = std::string("data\\") + subjects[i % 16] + kinds[(i / 16) % 5] + std::to_string(i) + ".db";
        uint32_t rowSize = 4 * (Spread(random, 8, 768) / 4);
        uint32_t rows = i % 250 == 7 ? 20000 : i % 500 == 123 ? 0 : Spread(random, 1, 2000);
        if (rows == 20000) rowSize = 4 * random.Between(100, 150);
        uint32_t roll = random.Below(20);
        if (!game.AddTable(builder, name, GameTable(random, rowSize, rows), roll < 14 ? Zlib : roll < 17 ? LZO : Stored))
            return false;
    }
    static const char* const languages[] = {"eneu", "de", "fr", "es", "pl", "ru", "pt", "tr"};
    static const char* const groups[] = {"ITEM", "NPC", "QUEST", "SPELL", "ZONE", "SYS"};
    for (const char* language : languages) {
        StringTableBuilder strings;
        std::string text;
        size_t texts = 0;
        for (int k = 0; k < 30000; ++k) {
            std::string key = std::string("Sys") + groups[k % 6] + "_" + std::to_string(100000 + k) + "_name";
            // Every key has its English text; other languages miss a few.
            std::string value = std::string(language) != "eneu" && random.Below(50) == 0 ? "" : StringValue(random, language);
            strings.Add(key, value);
            texts += !value.empty();
            std::string shown = value;
            for (size_t at = 0; (at = shown.find('\n', at)) != std::string::npos; at += 2) shown.replace(at, 1, "\\n");
            text += "\"" + key + "\"=\"" + shown + "\"\n";
        }
        std::string file = std::string("string_") + language + ".db";
        game.NoteStrings(file, texts);
        Bytes expected = ToBytes(text);
        if (!game.Add(builder, "data\\" + file, strings.Build(), Zlib, nullptr, &expected)) return false;
    }
    return game.Finish(builder, "data.fdb");
}

bool WriteGame(const fs::path& folder) {
    GameWriter game(folder);
    return game.Begin() && WriteData(game) && WriteInterface(game) && WriteModels(game) && WriteSounds(game) &&
           WriteTextures(game) && game.End();
}

}  // namespace

int Run(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: bench_data big|many|small|table|huge|zbig|tables|deep|mid|tiny|patch|wide|game FOLDER\n";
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
    else if (kind == "game") ok = WriteGame(folder);
    else if (kind == "patch")
        ok = WriteBig(folder, true) && WriteMany(folder, true) && WritePatchedTable(folder, false) && WritePatchedTable(folder, true);
    else if (kind == "wide") ok = WriteWideTable(folder, false) && WriteWideTable(folder, true);
    else std::cerr << "unknown input: " << kind << "\n";
    return ok ? 0 : 1;
}

}  // namespace arkvane

int main(int argc, char** argv) { return arkvane::Run(argc, argv); }
