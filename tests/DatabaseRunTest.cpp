// -d FILE end to end: the database a run fills holds exactly what its SQL
// scripts (-s) leave when the sqlite3 shell runs them in the archive's order,
// and a database that cannot be written fails the run, with its reason, and
// stays as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "fixture/FixtureWriter.h"
#include "support/DatabaseDump.h"
#include "support/Process.h"
#include "support/Sqlite.h"

namespace arkvane {

using namespace testing_support;
using namespace fixture;

namespace {

// The archive's entry names in archive order, as paths below the output folder.
std::vector<std::string> EntryPaths(const std::string& archive) {
    ProcessResult listing = RunArkvane({"-l", "*", archive});
    EXPECT_EQ(listing.exitCode, 0) << listing.err;
    std::vector<std::string> paths;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);) {
        std::string path = line.substr(1, line.size() - 2);
        std::replace(path.begin(), path.end(), '\\', '/');
        paths.push_back(path);
    }
    return paths;
}

// Runs every script the run wrote into the database, in the archive's order.
void LoadScripts(const std::string& database, const std::string& outputDirectory,
                 const std::vector<std::string>& entries) {
    int loaded = 0;
    for (const std::string& entry : entries) {
        std::string script = outputDirectory + "/" + entry + ".sql";
        if (!FileExists(script)) continue;
        // Neither syncing nor a journal file per row changes what the database holds.
        ProcessResult load =
            RunSqlScript(database, "PRAGMA synchronous = OFF;\nPRAGMA journal_mode = MEMORY;\n" + ReadFile(script));
        ASSERT_EQ(load.exitCode, 0) << script << "\n" << load.err;
        ++loaded;
    }
    ASSERT_GT(loaded, 0);
}

Bytes Table(std::initializer_list<std::pair<const char*, uint16_t>> fields, uint32_t rowSize, uint32_t rows,
            uint32_t seed) {
    TableBuilder table(rowSize);
    for (const auto& [name, offset] : fields) table.AddDescriptor(name, offset);
    uint32_t state = seed;
    for (uint32_t r = 0; r < rows; ++r) {
        size_t row = table.AddRow();
        for (uint32_t offset = 0; offset + 4 <= rowSize; offset += 4) {
            state = state * 1664525u + 1013904223u;
            table.SetU32(row, offset, offset == 0 ? r + 1 : state % 1000);
        }
    }
    return table.Build();
}

ArchiveBuilder GeneratedArchive() {
    ArchiveBuilder builder;
    builder.Add("data\\items.db", Table({{"guid", 0}, {"price", 4}, {"weight", 8}}, 16, 50, 1), Zlib);
    // Names that SQL must quote.
    builder.Add("data\\it`ems's.db", Table({{"a`b", 0}, {"it's", 4}}, 8, 5, 2));
    builder.Add("data\\empty.db", Table({{"guid", 0}}, 8, 0, 3));
    builder.Add("data\\string_de.db", StringTableBuilder().Add("Sys1", "Schwert").Add("it's", "K\xC3\xB6nig's\nWache").Build());
    builder.Add("data\\string_en.db", StringTableBuilder().Add("Sys1", "Sword").Add("Sys2", "").Add("Sys3", "Helm").Build(),
                LZO);
    builder.Add("readme.txt", ToBytes("not a table"));
    return builder;
}

// Enough rows of numbers and texts that they go into the database in many
// batches, handed from the reading thread to the inserting one.
Bytes ManyRowsTable(uint32_t rows) {
    TableBuilder table(32);
    table.AddDescriptor("guid", 0);
    table.AddDescriptor("price", 4);
    table.AddDescriptor("level", 8);
    table.AddDescriptor("name", 12);
    for (uint32_t r = 0; r < rows; ++r) {
        size_t row = table.AddRow();
        table.SetU32(row, 0, r + 1);
        table.SetF32(row, 4, float(r) * 0.37f + 0.1f);
        table.SetI32(row, 8, -int32_t(r % 500));
        table.SetText(row, 12, "item" + std::to_string(r * 7919u));
    }
    return table.Build();
}

TEST(DatabaseRun, TheDatabaseHoldsWhatTheScriptsLeave) {
    struct Case {
        const char* name;
        std::string archive;
    };
    TempDir inputs;
    WriteFile(inputs / "generated.fdb", GeneratedArchive().Build());
    ArchiveBuilder manyRows;
    manyRows.Add("data\\first.db", ManyRowsTable(30000), Zlib);
    manyRows.Add("data\\second.db", ManyRowsTable(7), Zlib);
    manyRows.Add("data\\third.db", ManyRowsTable(20000));
    manyRows.Add("data\\string_en.db", StringTableBuilder().Add("Sys1", "Sword").Build());
    WriteFile(inputs / "many-rows.fdb", manyRows.Build());
    const Case cases[] = {{"sample", ARKVANE_SAMPLE},
                          {"generated", inputs / "generated.fdb"},
                          {"many rows", inputs / "many-rows.fdb"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ProcessResult run = RunArkvaneIn(dir.Path(), {"-y", "-s", "-d", "game.sqlite", "-o", "out", "*", c.archive});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        LoadScripts(dir / "scripted.sqlite", dir / "out", EntryPaths(c.archive));

        std::vector<std::string> expected = DumpDatabase(dir / "scripted.sqlite");
        EXPECT_EQ(DumpDatabase(dir / "game.sqlite"), expected);

        // A second run replaces every table it writes and keeps the others.
        ASSERT_EQ(RunSqlScript(dir / "game.sqlite", "INSERT INTO strings (guid) VALUES ('extra');"
                                                     "CREATE TABLE mine (x); INSERT INTO mine VALUES (1);")
                      .exitCode,
                  0);
        ProcessResult again = RunArkvaneIn(dir.Path(), {"-y", "-d", "game.sqlite", "-o", "again", "*", c.archive});
        ASSERT_EQ(again.exitCode, 0) << again.err;
        ASSERT_EQ(RunSqlScript(dir / "scripted.sqlite", "INSERT INTO strings (guid) VALUES ('extra');"
                                                         "CREATE TABLE mine (x); INSERT INTO mine VALUES (1);")
                      .exitCode,
                  0);
        EXPECT_EQ(DumpDatabase(dir / "game.sqlite"), DumpDatabase(dir / "scripted.sqlite"));
    }
}

// Alone, -d writes no file for tables and string tables; every other entry
// is extracted as without it.
TEST(DatabaseRun, AloneItWritesNoFilesForTables) {
    TempDir dir;
    ProcessResult run = RunArkvaneIn(dir.Path(), {"-y", "-d", "game.sqlite", "-o", "out", "*", ARKVANE_SAMPLE});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ListFiles(dir / "out"),
              (std::vector<std::string>{"data/ZoneChannel.db", "interface/badge.png", "interface/banner.tga",
                                        "interface/frame.dds", "interface/icons.dds", "interface/logo.dds",
                                        "interface/map.bmp", "readme.txt", "scripts/start.lua"}));
    EXPECT_EQ(QueryRows(dir / "game.sqlite", "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name"),
              (std::vector<std::string>{"'items.db'", "'learnmagic.db'", "'normalmagic'", "'spmagic'", "'strings'"}));
}

// Runs into one database at once, of other archives and of the same one:
// each waits for the others, saying so once at most, and the database holds
// what all of them wrote, as runs one after another leave it. The test
// holds the database at first, so that every run meets the others.
TEST(DatabaseRun, RunsIntoOneDatabaseAtOnceAllSucceed) {
    TempDir inputs;
    ArchiveBuilder alpha, beta, gamma;
    alpha.Add("data\\alpha.db", Table({{"guid", 0}, {"price", 4}}, 16, 40, 1), Zlib);
    alpha.Add("data\\string_en.db", StringTableBuilder().Add("Sys1", "Sword").Add("Sys2", "Helm").Build());
    beta.Add("data\\beta.db", Table({{"guid", 0}, {"weight", 8}}, 12, 30, 2));
    beta.Add("data\\string_de.db", StringTableBuilder().Add("Sys1", "Schwert").Add("Sys3", "Krone").Build(), LZO);
    gamma.Add("data\\gamma.db", ManyRowsTable(20000), Zlib);
    WriteFile(inputs / "alpha.fdb", alpha.Build());
    WriteFile(inputs / "beta.fdb", beta.Build());
    WriteFile(inputs / "gamma.fdb", gamma.Build());
    const std::vector<std::string> archives = {inputs / "alpha.fdb", inputs / "beta.fdb", inputs / "gamma.fdb",
                                               inputs / "alpha.fdb"};
    const std::string mine = "CREATE TABLE mine (x); INSERT INTO mine VALUES (1);";
    auto args = [&](size_t i) {
        return std::vector<std::string>{"-y", "-d", "game.sqlite", "-o", "out" + std::to_string(i), "*", archives[i]};
    };

    TempDir one;
    ASSERT_EQ(RunSqlScript(one / "game.sqlite", mine).exitCode, 0);
    for (size_t i = 0; i < archives.size(); ++i) ASSERT_EQ(RunArkvaneIn(one.Path(), args(i)).exitCode, 0);

    TempDir shared;
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open((shared / "game.sqlite").c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, ("BEGIN IMMEDIATE; " + mine).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    std::vector<ProcessResult> runs(archives.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < archives.size(); ++i)
        threads.emplace_back([&, i] { runs[i] = RunArkvaneIn(shared.Path(), args(i)); });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    for (std::thread& thread : threads) thread.join();

    for (const ProcessResult& run : runs) {
        EXPECT_EQ(run.exitCode, 0) << run.err;
        if (!run.err.empty()) {
            EXPECT_EQ(run.err, "waiting for game.sqlite: another run is using it\n");
        }
    }
    for (const char* query : {"SELECT name FROM sqlite_schema ORDER BY name", "SELECT * FROM `alpha.db` ORDER BY 1",
                              "SELECT * FROM `beta.db` ORDER BY 1", "SELECT * FROM `gamma.db` ORDER BY 1",
                              "SELECT guid, `string_en.db`, `string_de.db` FROM strings ORDER BY guid",
                              "SELECT * FROM mine"}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(QueryRows(shared / "game.sqlite", query), QueryRows(one / "game.sqlite", query));
    }
}

// The database as it is before a failing run, to compare with afterwards.
void PrepareDatabase(const std::string& path) {
    ASSERT_EQ(RunSqlScript(path, "CREATE TABLE `items.db` (old); INSERT INTO `items.db` VALUES ('kept');").exitCode, 0);
}

TEST(DatabaseRun, ALinkedDatabaseIsRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "making links needs a privilege on Windows, and Wine makes no reparse points";
#else
    TempDir dir;
    PrepareDatabase(dir / "real.sqlite");
    std::vector<std::string> before = DumpDatabase(dir / "real.sqlite");
    ASSERT_EQ(symlink("real.sqlite", (dir / "game.sqlite").c_str()), 0);
    ProcessResult run = RunArkvaneIn(dir.Path(), {"-y", "-d", "game.sqlite", "-o", "out", "*", ARKVANE_SAMPLE});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "game.sqlite: path goes through a symbolic link\n");
    EXPECT_EQ(DumpDatabase(dir / "real.sqlite"), before);
    // The other entries are still extracted.
    EXPECT_TRUE(FileExists(dir / "out/readme.txt"));
#endif
}

// A file the user may not write: the run is made by an unprivileged user,
// since the superuser writes any file.
TEST(DatabaseRun, AReadOnlyDatabaseFailsTheRunAndStaysAsItWas) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
    PrepareDatabase(dir / "game.sqlite");
    ASSERT_EQ(chmod((dir / "game.sqlite").c_str(), 0444), 0);
    std::vector<std::string> before = DumpDatabase(dir / "game.sqlite");
    std::string archive = dir / "sample.fdb";
    WriteFile(archive, ReadBytes(ARKVANE_SAMPLE));

    std::vector<std::string> args = {"-y", "-d", "game.sqlite", "-o", "out", "*", "sample.fdb"};
    ProcessResult run;
#ifdef _WIN32
    // The read-only attribute holds for every user on Windows; Wine run by
    // the superuser lets the superuser write anyway.
    if (std::FILE* writable = std::fopen((dir / "game.sqlite").c_str(), "r+b")) {
        std::fclose(writable);
        GTEST_SKIP() << "read-only files are writable here (Wine run by the superuser)";
    }
    run = RunArkvaneIn(dir.Path(), args);
#else
    if (geteuid() == 0) {
        std::vector<std::string> asNobody = {"--reuid=65534", "--regid=65534", "--clear-groups", ARKVANE_BINARY};
        asNobody.insert(asNobody.end(), args.begin(), args.end());
        RunOptions options;
        options.workingDirectory = dir.Path();
        run = RunProgram("/usr/bin/setpriv", asNobody, options);
    } else {
        run = RunArkvaneIn(dir.Path(), args);
    }
#endif
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "game.sqlite: attempt to write a readonly database\n");
    EXPECT_EQ(DumpDatabase(dir / "game.sqlite"), before);
    EXPECT_TRUE(FileExists(dir / "out/readme.txt"));
}

// A disk that fills up while a table goes in: the file-size limit makes every
// write past it fail, as a full disk does.
TEST(DatabaseRun, AFullDiskRollsTheArchiveBack) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a file-size limit (ulimit) of a POSIX shell";
#endif
    TempDir dir;
    PrepareDatabase(dir / "game.sqlite");
    std::vector<std::string> before = DumpDatabase(dir / "game.sqlite");
    ArchiveBuilder builder;
    builder.Add("data\\big.db", Table({{"guid", 0}, {"a", 4}, {"b", 8}, {"c", 12}}, 64, 20000, 4));
    WriteFile(dir / "big.fdb", builder.Build());

    ProcessResult run = RunProgram(
        "/bin/bash", {"-c", "trap '' XFSZ; ulimit -f 200; exec \"$0\" -y -d game.sqlite -o out '*' big.fdb", ARKVANE_BINARY},
        RunOptions{dir.Path(), "", {}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "game.sqlite: disk I/O error\n");
    EXPECT_EQ(DumpDatabase(dir / "game.sqlite"), before);
}

}  // namespace

}  // namespace arkvane
