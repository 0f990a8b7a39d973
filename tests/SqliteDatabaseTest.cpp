// The database that -d fills must hold exactly what the SQL scripts leave
// when the sqlite3 shell runs them: the same tables, column types and values,
// compared cell by cell.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include "export/DBExport_Sqlite3.h"
#include "export/DBExport_SqliteDb.h"
#include "edits/DatabaseEditReader.h"
#include "export/SqliteDatabase.h"
#include "handlers/FDBFileStringDB.h"
#include "support/DatabaseDump.h"
#include "support/Entries.h"
#include "support/ExportDriver.h"
#include "support/Sqlite.h"

namespace arkvane {

using namespace testing_support;
using fixture::Bytes;

namespace {

struct Table {
    std::string name;
    std::vector<TableColumn> columns;
    std::vector<Bytes> rows;
};

// Floats of every kind, from their bits: denormals, NaNs, the infinities,
// and values whose six-digit text SQLite must read back the way it reads a
// script.
Table ManyReals() {
    Table table{"reals.db", {Column("value", ColumnType::Real, 0, 4), Column("", ColumnType::Integer, 4, 4)}, {}};
    std::mt19937 random(14);
    for (int i = 0; i < 5000; ++i) {
        uint32_t bits = random();
        if (i % 3 == 0) bits = (bits & 0x807FFFFF) | (uint32_t(100 + i % 60) << 23);   // near 1
        Bytes row(8);
        std::memcpy(row.data(), &bits, 4);
        std::memcpy(row.data() + 4, &i, 4);
        table.rows.push_back(row);
    }
    return table;
}

std::vector<Table> SampleTables() {
    TableFixture all = AllTypesTable();
    return {
        {"t.db", all.columns, all.rows},
        {"empty", {}, {Bytes{1}, Bytes{2}}},
        {"no rows", {Column("a", ColumnType::Char, 0, 4)}, {}},
        {"we`ird.db", {Column("a`b", ColumnType::TinyInt, 0, 1), Column("", ColumnType::Char, 1, 3)}, {Bytes{1, 'x', 'y', 'z'}, Bytes{2}}},
        ManyReals(),
    };
}

// What both databases hold before the run: a table the run replaces and one it leaves alone.
void Prepare(const std::string& database) {
    ProcessResult result =
        RunSqlScript(database, "CREATE TABLE `t.db` (old TEXT); INSERT INTO `t.db` VALUES ('gone');"
                               "CREATE TABLE keep (k INTEGER); INSERT INTO keep VALUES (7);");
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

void LoadWithScript(const TempDir& dir, const std::string& database, const std::vector<Table>& tables) {
    std::string path = dir / "tables.sql";
    {
        DBExport_Sqlite3 exporter(path);
        for (const Table& table : tables) DriveTable(exporter, table.name.c_str(), table.columns, table.rows);
        ASSERT_TRUE(exporter.Finish());
    }
    // One transaction, or the shell syncs the disk once per row.
    ProcessResult load = RunSqlScript(database, "BEGIN;\n" + ReadFile(path) + "COMMIT;\n");
    ASSERT_EQ(load.exitCode, 0) << load.err;
}

void LoadDirectly(const std::string& database, const std::vector<Table>& tables) {
    SqliteDatabase db;
    ASSERT_TRUE(db.Open(database).Ok());
    ASSERT_TRUE(db.Begin().Ok());
    DBExport_SqliteDb exporter(db);
    for (const Table& table : tables) DriveTable(exporter, table.name.c_str(), table.columns, table.rows);
    EXPECT_TRUE(exporter.Result().Ok()) << exporter.Result().Reason();
    Status committed = db.Commit();
    EXPECT_TRUE(committed.Ok()) << committed.Reason();
}

// Converted first without the database, as a worker does, and replayed into it.
void LoadRecorded(const std::string& database, const std::vector<Table>& tables) {
    DBExport_SqliteDb recording(size_t(64) << 20);
    for (const Table& table : tables) DriveTable(recording, table.name.c_str(), table.columns, table.rows);
    ASSERT_TRUE(recording.EndRecording());
    SqliteDatabase db;
    ASSERT_TRUE(db.Open(database).Ok());
    ASSERT_TRUE(db.Begin().Ok());
    Status replayed = recording.Replay(db);
    EXPECT_TRUE(replayed.Ok()) << replayed.Reason();
    Status committed = db.Commit();
    EXPECT_TRUE(committed.Ok()) << committed.Reason();
}

TEST(SqliteDatabase, TablesEqualTheirScriptsRunByTheShell) {
    TempDir dir;
    std::vector<Table> tables = SampleTables();
    std::string scripted = dir / "scripted.sqlite", direct = dir / "direct.sqlite", recorded = dir / "recorded.sqlite";
    Prepare(scripted);
    Prepare(direct);
    Prepare(recorded);
    LoadWithScript(dir, scripted, tables);
    LoadDirectly(direct, tables);
    LoadRecorded(recorded, tables);

    std::vector<std::string> expected = DumpDatabase(scripted);
    // The comparison means something only if the script put everything in.
    ASSERT_GT(expected.size(), 5000u);
    EXPECT_NE(std::find(expected.begin(), expected.end(), "keep row int 7"), expected.end());
    EXPECT_EQ(std::count(expected.begin(), expected.end(), "t.db row text 'gone'"), 0);
    EXPECT_EQ(DumpDatabase(direct), expected);
    EXPECT_EQ(DumpDatabase(recorded), expected);
}

// A recording holds at most its bound, and past it nothing at all.
TEST(SqliteDatabase, ARecordingGivesUpPastItsBound) {
    Table reals = ManyReals();
    for (auto [mostBytes, complete] : {std::pair{size_t(16) << 10, false}, std::pair{size_t(4) << 20, true}}) {
        DBExport_SqliteDb recording(mostBytes);
        DriveTable(recording, "first", reals.columns, reals.rows);
        DriveTable(recording, "second", reals.columns, {reals.rows.front()});
        EXPECT_EQ(recording.EndRecording(), complete) << mostBytes;

        TempDir dir;
        SqliteDatabase db;
        ASSERT_TRUE(db.Open(dir / "db.sqlite").Ok());
        ASSERT_TRUE(db.Begin().Ok());
        EXPECT_TRUE(recording.Replay(db).Ok());
        ASSERT_TRUE(db.Commit().Ok());
        const std::vector<std::string> tables =
            complete ? std::vector<std::string>{"'first'", "'second'"} : std::vector<std::string>{};
        EXPECT_EQ(QueryRows(dir / "db.sqlite", "SELECT name FROM sqlite_schema ORDER BY name"), tables) << mostBytes;
    }
}

// The string tables' scripts merge their texts into one `strings` table.
// The database takes the same texts gathered on other threads, and writes a
// key's row once, when the transaction commits or when much is held: in one
// transaction, in one per string table, and past the most columns held at
// once, it must hold what the scripts leave, its schema's text and order too.
TEST(SqliteDatabase, StringTablesEqualTheirScriptsRunByTheShell) {
    TempDir dir;
    std::vector<std::pair<std::string, Bytes>> files = {
        {"string_de.db", fixture::StringTableBuilder()
                             .Add("Sys1", "Schwert")
                             .Add("it's", "Wache des K\xC3\xB6nigs")
                             .Add("lines\nkey", "eins\nzwei\r\ndrei")
                             .Add("empty", "")
                             .Add("Sys1", "Zweites Schwert")
                             .Add("lines\\nkey", "stored as the key above")
                             .Build()},
        {"string_en.db", fixture::StringTableBuilder().Add("Sys2", "Shield").Add("Sys1", "Sword").Add("empty", "").Build()},
        {"string`s.db", fixture::StringTableBuilder().Add("q", "it's `quoted`").Add("lines\nkey", "x").Build()},
    };
    std::vector<std::pair<std::string, Bytes>> many;
    for (int i = 0; i < 520; ++i)
        many.push_back({"string_" + std::to_string(i) + ".db", fixture::StringTableBuilder()
                                                                .Add("k" + std::to_string(i % 7), "seven " + std::to_string(i))
                                                                .Add("k" + std::to_string(i), "own " + std::to_string(i))
                                                                .Build()});
    const char* schema = "SELECT type, name, sql FROM sqlite_schema ORDER BY rowid";
    for (const auto* set : {&files, &many}) {
        SCOPED_TRACE(set->size());
        TempDir run;
        // Their scripts in one, and a table before them and, for the few,
        // one between them.
        const bool between = set == &files;
        std::string script = "CREATE TABLE `first.db` (a);";
        std::vector<StringsColumnTexts> gathered(set->size());
        for (size_t i = 0; i < set->size(); ++i) {
            const auto& [name, content] = (*set)[i];
            std::unique_ptr<FDBFile> handler = MakeHandler(name, content);
            ASSERT_TRUE(handler->Export(run / name, ExportKind::SQL));
            script += ReadFile(run / (name + ".sql"));
            if (i == 0 && between) script += "CREATE TABLE `between.db` (a);";
            std::thread([&, i] {
                gathered[i] = StringsColumnTexts(ReadStringTable((*set)[i].second.data(), uint32_t((*set)[i].second.size())));
            }).join();
        }
        ProcessResult load = RunSqlScript(run / "scripted.sqlite", script);
        ASSERT_EQ(load.exitCode, 0) << load.err;
        const std::vector<std::string> expected = DumpDatabase(run / "scripted.sqlite");
        if (set == &files) {
            ASSERT_EQ(std::count(expected.begin(), expected.end(),
                                 "strings row text 'Sys1' | text 'Zweites Schwert' | text 'Sword' | NULL"),
                      1);
        }
        for (bool oneTransaction : {true, false}) {
            SCOPED_TRACE(oneTransaction);
            const std::string path = run / (oneTransaction ? "one.sqlite" : "each.sqlite");
            SqliteDatabase db;
            ASSERT_TRUE(db.Open(path).Ok());
            ASSERT_TRUE(db.Begin().Ok());
            ASSERT_TRUE(db.Execute("CREATE TABLE `first.db` (a);"));
            for (size_t i = 0; i < set->size(); ++i) {
                if (!oneTransaction && i > 0) {
                    ASSERT_TRUE(db.Begin().Ok());
                }
                db.MergeStrings((*set)[i].first, gathered[i]);
                if (i == 0 && between) {
                    ASSERT_TRUE(db.Execute("CREATE TABLE `between.db` (a);"));
                }
                if (!oneTransaction) {
                    ASSERT_TRUE(db.Commit().Ok()) << db.Failure().Reason();
                }
            }
            if (oneTransaction) {
                ASSERT_TRUE(db.Commit().Ok()) << db.Failure().Reason();
            }
            EXPECT_EQ(DumpDatabase(path), expected);
            EXPECT_EQ(QueryRows(path, schema), QueryRows(run / "scripted.sqlite", schema));
        }
    }
}

// Written again, a string table's texts replace the earlier ones of its
// column, also within one transaction; the keys keep their rows.
TEST(SqliteDatabase, WritingAStringTableAgainReplacesItsColumn) {
    TempDir dir;
    std::string path = dir / "db.sqlite";
    SqliteDatabase db;
    ASSERT_TRUE(db.Open(path).Ok());
    auto texts = [](const char* key, const char* value) {
        const Bytes content = fixture::StringTableBuilder().Add(key, value).Build();
        return StringsColumnTexts(ReadStringTable(content.data(), uint32_t(content.size())));
    };
    ASSERT_TRUE(db.Begin().Ok());
    db.MergeStrings("string_de.db", texts("a", "first"));
    db.MergeStrings("String_DE.db", texts("c", "third"));   // the same column to SQLite
    ASSERT_TRUE(db.Commit().Ok()) << db.Failure().Reason();
    ASSERT_TRUE(db.Begin().Ok());
    db.MergeStrings("string_de.db", texts("b", "second"));
    ASSERT_TRUE(db.Commit().Ok()) << db.Failure().Reason();
    EXPECT_EQ(QueryRows(path, "SELECT guid, `string_de.db` FROM strings ORDER BY rowid"),
              (std::vector<std::string>{"'a',NULL", "'c',NULL", "'b','second'"}));
}

// A transaction rolled back takes its string tables' texts with it.
TEST(SqliteDatabase, StringTextsOfATransactionRolledBackAreNotWritten) {
    TempDir dir;
    std::string path = dir / "db.sqlite";
    SqliteDatabase db;
    ASSERT_TRUE(db.Open(path).Ok());
    const Bytes content = fixture::StringTableBuilder().Add("a", "lost").Build();
    ASSERT_TRUE(db.Begin().Ok());
    db.MergeStrings("string_de.db", StringsColumnTexts(ReadStringTable(content.data(), uint32_t(content.size()))));
    db.Fail("a later entry failed");
    EXPECT_EQ(db.Commit().Reason(), "a later entry failed");
    ASSERT_TRUE(db.Begin().Ok());
    ASSERT_TRUE(db.Commit().Ok());
    EXPECT_EQ(QueryRows(path, "SELECT count(*) FROM sqlite_schema WHERE name = 'strings'"),
              (std::vector<std::string>{"0"}));
}

TEST(SqliteDatabase, OpeningRefusesWhatCannotBeWritten) {
    TempDir dir;
    WriteFile(dir / "text.sqlite", std::string(4096, 'x'));
    ASSERT_EQ(RunSqlScript(dir / "real.sqlite", "CREATE TABLE a (b);").exitCode, 0);
    std::vector<std::pair<std::string, std::string>> cases = {
        {dir / "text.sqlite", "file is not a database"},
        {dir / "missing/db.sqlite", "unable to open database file"},
    };
#ifndef _WIN32
    // Making links needs a privilege on Windows, and Wine makes no reparse points.
    ASSERT_EQ(symlink((dir / "real.sqlite").c_str(), (dir / "link.sqlite").c_str()), 0);
    ASSERT_EQ(symlink(dir.Path().c_str(), (dir / "linked-dir").c_str()), 0);
    cases.push_back({dir / "link.sqlite", "path goes through a symbolic link"});
    cases.push_back({dir / "linked-dir/real.sqlite", "path goes through a symbolic link"});
#endif
    for (const auto& [path, reason] : cases) {
        SqliteDatabase db;
        Status opened = db.Open(path);
        EXPECT_FALSE(opened.Ok()) << path;
        EXPECT_EQ(opened.Reason(), reason) << path;
        EXPECT_FALSE(db.Begin().Ok());
    }
    EXPECT_EQ(ReadFile(dir / "text.sqlite"), std::string(4096, 'x'));
}

// Runs meet on a thread while another connection holds the database, as
// hold leaves it, and lets go once meet printed something, ended, or most
// went by; returns what meet printed on standard error.
std::string WhileHeld(const std::string& path, const std::string& hold, const std::function<void()>& meet,
                      std::chrono::milliseconds most) {
    sqlite3* holder = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(holder, hold.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    testing::internal::CaptureStderr();
    std::atomic<bool> ended{false};
    std::thread meeting([&] {
        meet();
        ended = true;
    });
    const auto until = std::chrono::steady_clock::now() + most;
    struct stat printed {};
    while (!ended && std::chrono::steady_clock::now() < until &&
           (fstat(fileno(stderr), &printed) != 0 || printed.st_size == 0))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    meeting.join();
    return testing::internal::GetCapturedStderr();
}

// A connection that meets another holding its file waits until it lets go,
// and says so once: the run's database beginning a transaction while another
// writes, and opening the file, and the reader of a rebuild opening it,
// while another commits (which shuts out readers too). Then its work is done.
TEST(SqliteDatabase, AConnectionWaitsForAnotherHoldingItsFileAndSaysSoOnce) {
    const std::string writing = "BEGIN IMMEDIATE; INSERT INTO keep VALUES (8);";
    const std::string committing = "BEGIN EXCLUSIVE; INSERT INTO keep VALUES (8);";
    const auto meets = std::chrono::seconds(60);
    for (bool again : {false, true}) {
        SCOPED_TRACE(again ? "waiting again" : "waiting once");
        TempDir dir;
        const std::string path = dir / "db.sqlite";
        Prepare(path);
        const std::string told = "waiting for " + path + ": another run is using it\n";
        SqliteDatabase db;
        ASSERT_TRUE(db.Open(path).Ok());
        EXPECT_EQ(WhileHeld(path, writing, [&] { EXPECT_TRUE(db.Begin().Ok()); }, meets), told);
        EXPECT_TRUE(db.Execute("CREATE TABLE mine (x)"));
        EXPECT_TRUE(db.Commit().Ok());
        if (again) {
            // Told once: whether or not this one waits, it says nothing.
            EXPECT_EQ(WhileHeld(path, writing, [&] { EXPECT_TRUE(db.Begin().Ok()); }, std::chrono::milliseconds(300)), "");
            EXPECT_TRUE(db.Commit().Ok());
        }
        std::vector<std::string> kept = {"7", "8"};
        if (again) kept.push_back("8");
        EXPECT_EQ(QueryRows(path, "SELECT * FROM keep"), kept);
        EXPECT_EQ(QueryRows(path, "SELECT count(*) FROM mine"), (std::vector<std::string>{"0"}));

        SqliteDatabase opening;
        EXPECT_EQ(WhileHeld(path, committing, [&] { EXPECT_TRUE(opening.Open(path).Ok()); }, meets), told);
        DatabaseEditReader reader;
        EXPECT_EQ(WhileHeld(path, committing, [&] { EXPECT_TRUE(reader.Open(path).Ok()); }, meets), told);
    }
}

// A disk that fills up halfway through a table: the transaction is rolled
// back, with the reason, and the database is as it was.
TEST(SqliteDatabase, AFullDiskLeavesTheDatabaseAsItWas) {
    for (bool recorded : {false, true}) {
        SCOPED_TRACE(recorded ? "recorded" : "direct");
        TempDir dir;
        std::string path = dir / "db.sqlite";
        Prepare(path);
        std::vector<std::string> before = DumpDatabase(path);

        SqliteDatabase db;
        ASSERT_TRUE(db.Open(path).Ok());
        ASSERT_EQ(sqlite3_exec(db.Handle(), "PRAGMA max_page_count = 8", nullptr, nullptr, nullptr), SQLITE_OK);
        ASSERT_TRUE(db.Begin().Ok());
        Table reals = ManyReals();
        if (recorded) {
            DBExport_SqliteDb recording(size_t(64) << 20);
            DriveTable(recording, "t.db", reals.columns, reals.rows);
            EXPECT_EQ(recording.Replay(db).Reason(), "database or disk is full");
        } else {
            DBExport_SqliteDb exporter(db);
            DriveTable(exporter, "t.db", reals.columns, reals.rows);
            EXPECT_EQ(exporter.Result().Reason(), "database or disk is full");
        }
        // Later work of the transaction is skipped.
        EXPECT_FALSE(db.Execute("CREATE TABLE later (x)"));
        Status committed = db.Commit();
        EXPECT_EQ(committed.Reason(), "database or disk is full");
        EXPECT_EQ(DumpDatabase(path), before);

        // The next transaction starts afresh.
        ASSERT_TRUE(db.Begin().Ok());
        EXPECT_TRUE(db.Execute("CREATE TABLE later (x)"));
        EXPECT_TRUE(db.Commit().Ok());
    }
}

}  // namespace

}  // namespace arkvane
