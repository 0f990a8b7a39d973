#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixture/FixtureWriter.h"
#include "support/DatabaseDump.h"
#include "support/Process.h"
#include "support/Sqlite.h"

namespace arkvane {

using namespace fixture;
using testing_support::DumpDatabase;
using testing_support::ListFiles;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteFile;
namespace fs = boost::filesystem;

namespace {

// A table of rowCount rows of rowSize bytes: an id, a float, a flag and a
// name, the first two named by descriptors.
Bytes Table(uint32_t rowSize, uint32_t rowCount, uint32_t seed) {
    TableBuilder table(rowSize);
    for (uint32_t r = 0; r < rowCount; ++r) {
        size_t row = table.AddRow();
        table.SetU32(row, 0, 1000 * seed + r);
        table.SetF32(row, 4, float(r) * 0.25f + float(seed));
        table.SetU32(row, 8, (r + seed) % 2);
        table.SetText(row, 12, "n" + std::to_string((r * 7 + seed) % 1000));
    }
    table.AddDescriptor("id", 0);
    table.AddDescriptor("price", 4);
    return table.Build();
}

Bytes Text(const std::string& seed, size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t('a' + (seed[i % seed.size()] + i / 11) % 26);
    return bytes;
}

// Two versions of a game's data beside the bundled sample: tables (one name
// in both archives with rows of another size, so that its layout is
// inferred twice, the second time from the first), string tables, images,
// files in every compression, and entries that fail.
void WriteArchives(const TempDir& dir) {
    const uint32_t methods[] = {Stored, Zlib, LZO, RunLength};
    ArchiveBuilder first;
    for (uint32_t t = 0; t < 40; ++t) {
        char name[32];
        std::snprintf(name, sizeof name, "data\\t%02u.db", t);
        first.Add(name, Table(24 + 4 * (t % 5), 20 + 13 * t, t), t % 2 ? Zlib : Stored);
        std::snprintf(name, sizeof name, "files\\f%03u.txt", t);
        first.Add(name, Text(name, 100 + 997 * t), methods[t % 4]);
    }
    first.Add("data\\shared.db", Table(32, 50, 77), Zlib);
    first.Add("data\\broken.db", Table(32, 10, 3), Zlib).storedBytes = ToBytes("not a zlib stream");
    first.Add("blocked\\inner.txt", ToBytes("never written"));
    StringTableBuilder strings;
    for (int k = 0; k < 300; ++k) strings.Add("KEY_" + std::to_string(k), "text " + std::to_string(k * 31));
    first.Add("string_eneu.db", strings.Build(), Zlib);
    first.AddImage("interface\\icon.dds", Bytes(16, 7), {5, 4, 4, 1});
    first.AddImage("interface\\big.dds", Bytes(64 * 64 / 2, 9), {5, 64, 64, 1}, Zlib);
    for (uint32_t i = 0; i < 200; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many\\m%03u.bin", i);
        first.Add(name, Text(name, 50 + (i * 389) % 20000), methods[i % 4]);
    }
    first.Add("files\\large.bin", Text("large", 3u << 20));
    first.Add("files\\packed.bin", Text("packed", 17u << 20), Zlib);
    ASSERT_TRUE(first.WriteTo(dir / "a.fdb"));

    ArchiveBuilder second;
    second.Add("data\\shared.db", Table(32, 80, 78), Zlib);
    second.Add("data\\t05.db", Table(24, 85, 5));
    second.Add("files\\f001.txt", Text("again", 3000), Zlib);
    StringTableBuilder more;
    for (int k = 0; k < 50; ++k) more.Add("KEY_" + std::to_string(k), "neu " + std::to_string(k));
    second.Add("string_dede.db", more.Build());
    ASSERT_TRUE(second.WriteTo(dir / "b.fdb"));
}

}  // namespace

// The whole fixture on one thread and on eight: every line told (-v lines,
// failures, the summary of a test), the exit code, every file written, the
// catalogue files and the database, byte for byte. A failure on a worker
// is told for its own entry, in entry order, and nothing else stops.
TEST(SameResults, OnOneThreadAndOnEight) {
    TempDir dir;
    WriteArchives(dir);
    const std::vector<std::vector<std::string>> commands = {
        {"-y", "-v", "-c", "-s", "-d", "game.sqlite", "--png", "-o", "out", "*", "sample.fdb", "a.fdb", "b.fdb"},
        {"-t", "-v", "*", "sample.fdb", "a.fdb", "b.fdb"},
        // The tables' layouts looked up and their values converted for the database alone.
        {"-d", "game.sqlite", "-y", "-v", "-o", "out", "*", "sample.fdb", "a.fdb", "b.fdb"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.front());
        testing_support::ProcessResult runs[2];
        std::string folders[2];
        for (int side = 0; side < 2; ++side) {
            folders[side] = dir / (side == 0 ? "one" : "eight");
            fs::remove_all(folders[side]);
            fs::create_directories(folders[side] + "/out");
            for (const char* archive : {"a.fdb", "b.fdb"}) fs::copy_file(dir / archive, folders[side] + "/" + archive);
            fs::copy_file(ARKVANE_SAMPLE, folders[side] + "/sample.fdb");
            // A file where an entry needs its directory.
            WriteFile(folders[side] + "/out/blocked", "in the way");
            std::vector<std::string> args = {"-j", side == 0 ? "1" : "8"};
            args.insert(args.end(), command.begin(), command.end());
            runs[side] = testing_support::RunArkvaneIn(folders[side], args);
        }
        EXPECT_EQ(runs[0].out, runs[1].out);
        EXPECT_EQ(runs[0].err, runs[1].err);
        EXPECT_EQ(runs[0].exitCode, runs[1].exitCode);
        EXPECT_EQ(runs[0].exitCode, 1);
        const std::vector<std::string> files = ListFiles(folders[0]);
        EXPECT_EQ(files, ListFiles(folders[1]));
        for (const std::string& file : files) {
            if (file == "game.sqlite") {
                EXPECT_EQ(DumpDatabase(folders[0] + "/" + file), DumpDatabase(folders[1] + "/" + file));
            }
            EXPECT_EQ(ReadBytes(folders[0] + "/" + file), ReadBytes(folders[1] + "/" + file)) << file;
        }

        // The broken table fails alone, between its neighbours' lines.
        const std::string& out = runs[1].out;
        const size_t before = out.find("data\\shared.db\n"), broken = out.find("data\\broken.db-ERROR\n"),
                     after = out.find("blocked\\inner.txt");
        EXPECT_NE(broken, std::string::npos) << out;
        EXPECT_LT(before, broken);
        EXPECT_LT(broken, after);
        EXPECT_NE(runs[1].err.find("cannot extract data\\broken.db: zlib data corrupt\n"), std::string::npos)
            << runs[1].err;
        if (command.front() == "-y") {
            EXPECT_NE(out.find("blocked\\inner.txt-ERROR\n"), std::string::npos);
            for (const char* file : {"db_crc.csv", "fields.csv", "game.sqlite", "out/data/shared.db.csv",
                                     "out/many/m199.bin", "out/files/packed.bin", "out/interface/big.dds.png"})
                EXPECT_TRUE(fs::exists(folders[1] + "/" + file)) << file;
        } else if (command.front() == "-d") {
            EXPECT_NE(out.find("blocked\\inner.txt-ERROR\n"), std::string::npos);
            for (const char* file : {"db_crc.csv", "fields.csv", "game.sqlite", "out/many/m199.bin"})
                EXPECT_TRUE(fs::exists(folders[1] + "/" + file)) << file;
            EXPECT_FALSE(fs::exists(folders[1] + "/out/data/shared.db.csv"));
            EXPECT_EQ(testing_support::QueryRows(folders[1] + "/game.sqlite", "SELECT count(*) > 0 FROM `shared.db`"),
                      std::vector<std::string>{"1"});
        } else {
            EXPECT_NE(out.find(" damaged\n"), std::string::npos) << out;
        }
    }
}

// Comparing versions reads both sides' checksums on the workers: the report,
// the failures of entries whose bytes lie beyond a cut archive's end, and the
// exit code are those of one thread.
TEST(SameResults, ComparingVersionsOnOneThreadAndOnEight) {
    TempDir dir;
    WriteArchives(dir);
    const Bytes whole = ReadBytes(dir / "a.fdb");
    WriteFile(dir / "cut.fdb", std::string(whole.begin(), whole.begin() + long(whole.size() * 9 / 10)));
    const std::vector<std::vector<std::string>> commands = {
        {"--diff", "a.fdb", "*", "b.fdb"},
        {"--diff", "cut.fdb", "*", "a.fdb"},
        {"--json", "-v", "--diff", "a.fdb", "*", "cut.fdb"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[command.size() - 3]);
        testing_support::ProcessResult runs[2];
        for (int side = 0; side < 2; ++side) {
            std::vector<std::string> args = {"-j", side == 0 ? "1" : "8"};
            args.insert(args.end(), command.begin(), command.end());
            runs[side] = testing_support::RunArkvaneIn(dir.Path(), args);
        }
        EXPECT_EQ(runs[0].out, runs[1].out);
        EXPECT_EQ(runs[0].err, runs[1].err);
        EXPECT_EQ(runs[0].exitCode, runs[1].exitCode);
        EXPECT_NE(runs[1].out.find("summary"), std::string::npos) << runs[1].out;
        if (command[command.size() - 3] == "a.fdb" && command.back() == "b.fdb") {
            EXPECT_EQ(runs[1].exitCode, 0) << runs[1].err;
        } else {
            EXPECT_EQ(runs[1].exitCode, 1);
            EXPECT_NE(runs[1].err.find("cannot read files\\large.bin: entry data lies outside the file\n"),
                      std::string::npos)
                << runs[1].err;
        }
    }
}

// A rebuild works its entries out on the workers: the archive written, the
// report, every problem and the exit code are those of one thread. Edited:
// plain files stored, in zlib, LZO and byte runs, a table (a row changed and
// one added, so that the catalogue learns the new size), a string table, an
// image, a new file added; from the files, with refusals (a table's value
// early, an image cut short late, an added image cut short after the
// archive's own entries), and from the database.
TEST(SameResults, RebuildOnOneThreadAndOnEight) {
    TempDir dir;
    WriteArchives(dir);
    auto edit = [](const std::string& path, const std::string& from, const std::string& to) {
        std::string text = testing_support::ReadFile(path);
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << path << ": " << from;
        WriteFile(path, text.replace(at, from.size(), to));
    };
    enum class Case { Files, Refused, Database };
    for (Case c : {Case::Files, Case::Refused, Case::Database}) {
        SCOPED_TRACE(int(c));
        testing_support::ProcessResult runs[2];
        std::string folders[2];
        for (int side = 0; side < 2; ++side) {
            folders[side] = dir / (side == 0 ? "one" : "eight");
            const std::string& folder = folders[side];
            fs::remove_all(folder);
            fs::create_directories(folder);
            fs::copy_file(dir / "a.fdb", folder + "/a.fdb");
            std::vector<std::string> extract = {"-y", "-c", "-o", "out", "*", "a.fdb"};
            if (c == Case::Database) extract.insert(extract.begin(), {"-d", "game.sqlite"});
            // The broken table fails.
            ASSERT_EQ(testing_support::RunArkvaneIn(folder, extract).exitCode, 1);
            const std::string out = folder + "/out/";
            for (const char* file : {"f000.txt", "f001.txt", "f002.txt", "f003.txt"})
                WriteFile(out + "files/" + file, "edited " + std::string(file) + std::string(3000, 'e'));
            WriteFile(out + "many/m101.bin", Text("edited", 30000));
            Bytes icon = ReadBytes(out + "interface/icon.dds");
            icon.back() ^= 0xFF;
            WriteFile(out + "interface/icon.dds", icon);
            fs::create_directories(out + "new");
            WriteFile(out + "new/added.txt", Text("added", 5000));
            if (c == Case::Database) {
                const char* update = "update `t03.db` set price = 99.5 where id = 3005;"
                                     "update strings set `string_eneu.db` = 'changed' where guid = 'KEY_5';";
                ASSERT_EQ(testing_support::RunSqlScript(folder + "/game.sqlite", update).exitCode, 0);
            } else {
                edit(out + "data/t03.db.csv", "\n3005;", "\n3005;99.5;1;edited\n3999;");
                edit(out + "string_eneu.db", "\"KEY_5\"=\"text 155\"\n",
                     "\"KEY_5\"=\"changed\"\n\"NEW_KEY\"=\"added\"\n");
            }
            if (c == Case::Refused) {
                edit(out + "data/t01.db.csv", "\n1005;", "\nx1005;");
                const Bytes big = ReadBytes(out + "interface/big.dds");
                WriteFile(out + "interface/big.dds", Bytes(big.begin(), big.end() - 100));
                WriteFile(out + "new/cut.tga", Bytes(10, 1));
            }
            std::vector<std::string> args = {"-j", side == 0 ? "1" : "8", "--rebuild", "new.fdb", "--add", "-o", "out"};
            if (c == Case::Database) args.insert(args.end(), {"-d", "game.sqlite"});
            args.insert(args.end(), {"*", "a.fdb"});
            runs[side] = testing_support::RunArkvaneIn(folder, args);
        }
        EXPECT_EQ(runs[0].out, runs[1].out);
        EXPECT_EQ(runs[0].err, runs[1].err);
        EXPECT_EQ(runs[0].exitCode, runs[1].exitCode);
        const std::vector<std::string> files = ListFiles(folders[0]);
        EXPECT_EQ(files, ListFiles(folders[1]));
        for (const std::string& file : files) {
            if (file.compare(0, 4, "out/") != 0 && file != "game.sqlite") {
                EXPECT_EQ(ReadBytes(folders[0] + "/" + file), ReadBytes(folders[1] + "/" + file)) << file;
            }
        }
        const std::string& out = runs[1].out;
        const std::string& err = runs[1].err;
        if (c == Case::Refused) {
            EXPECT_EQ(runs[1].exitCode, 1);
            EXPECT_EQ(out, "");
            EXPECT_FALSE(fs::exists(folders[1] + "/new.fdb"));
            // Each problem in its entry's place.
            const size_t table = err.find("t01.db.csv:"), image = err.find("big.dds: "),
                         added = err.find("cut.tga: "), last = err.find("not written: new.fdb\n");
            EXPECT_NE(table, std::string::npos) << err;
            EXPECT_LT(table, image) << err;
            EXPECT_LT(image, added) << err;
            EXPECT_LT(added, last) << err;
            EXPECT_EQ(last + std::strlen("not written: new.fdb\n"), err.size()) << err;
            continue;
        }
        EXPECT_EQ(runs[1].exitCode, 0) << err;
        EXPECT_EQ(err, "");
        EXPECT_EQ(ReadBytes(folders[0] + "/new.fdb"), ReadBytes(folders[1] + "/new.fdb"));
        std::vector<std::string> told;
        for (size_t at = 0; at < out.size();) {
            const size_t end = out.find('\n', at);
            const std::string line = out.substr(at, end - at);
            if (line.compare(0, 8, "rebuilt ") == 0 || line.compare(0, 6, "added ") == 0)
                told.push_back(line.substr(0, line.find('"', line.find('"') + 1) + 1));
            at = end + 1;
        }
        const std::vector<std::string> expected = {
            "rebuilt \"files\\f000.txt\"", "rebuilt \"files\\f001.txt\"", "rebuilt \"files\\f002.txt\"",
            "rebuilt \"data\\t03.db\"",     "rebuilt \"files\\f003.txt\"", "rebuilt \"string_eneu.db\"",
            "rebuilt \"interface\\icon.dds\"", "rebuilt \"many\\m101.bin\"",  "added \"new\\added.txt\""};
        EXPECT_EQ(told, expected) << out;
        EXPECT_NE(out.find("summary: entries 8 rebuilt, 1 added, "), std::string::npos) << out;
        if (c == Case::Files) {
            EXPECT_NE(out.find("rows 1 changed, 1 added, 0 removed"), std::string::npos) << out;
        }
    }
}

}  // namespace arkvane
