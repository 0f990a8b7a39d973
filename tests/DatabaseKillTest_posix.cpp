// A -d run killed while its transaction is open leaves the database as it was
// before the run: the pages already written into the file are undone from
// the journal the next time the database is opened.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "fixture/FixtureWriter.h"
#include "support/DatabaseDump.h"
#include "support/Process.h"
#include "support/Sqlite.h"

namespace arkvane {

using namespace testing_support;
using namespace fixture;

namespace {

// Size and time of the last change: SQLite writes into the file only when its
// cache spills or the transaction commits.
std::pair<off_t, int64_t> FileStamp(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return {-1, 0};
    return {info.st_size, int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// Tables large enough that SQLite writes pages into the file long before the
// run could commit.
Bytes LargeTable(uint32_t seed) {
    TableBuilder table(64);
    table.AddDescriptor("guid", 0);
    table.AddDescriptor("value", 4);
    uint32_t state = seed;
    for (uint32_t r = 0; r < 100000; ++r) {
        size_t row = table.AddRow();
        for (uint32_t offset = 0; offset < 64; offset += 4) {
            state = state * 1664525u + 1013904223u;
            table.SetU32(row, offset, offset == 0 ? r + 1 : state % 100000);
        }
    }
    return table.Build();
}

TEST(DatabaseKill, ARunKilledInTheMiddleLeavesTheDatabaseAsItWas) {
    TempDir dir;
    const std::string database = dir / "game.sqlite";
    const std::string journal = database + "-journal";
    // The run drops the old t0.db first and fills its freed pages: without
    // the journal, a kill would leave them overwritten.
    ASSERT_EQ(RunSqlScript(database, "CREATE TABLE `t0.db` (old);"
                                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000)"
                                     " INSERT INTO `t0.db` SELECT printf('kept %d %.80c', i, 'x') FROM n;"
                                     "CREATE TABLE mine (x); INSERT INTO mine VALUES (1);")
                  .exitCode,
              0);
    const std::vector<std::string> before = DumpDatabase(database);
    const auto stampBefore = FileStamp(database);
    ArchiveBuilder builder;
    for (uint32_t t = 0; t < 8; ++t) builder.Add("data\\t" + std::to_string(t) + ".db", LargeTable(t + 1));
    WriteFile(dir / "big.fdb", builder.Build());

    pid_t pid = StartArkvaneIn(dir.Path(), {"-y", "-d", "game.sqlite", "*", "big.fdb"});
    ASSERT_GT(pid, 0);
    // Killed once the transaction has written into the file: the run is then
    // past its first rows and far from its commit.
    bool killed = false;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (FileStamp(database) != stampBefore) {
            killed = kill(pid, SIGKILL) == 0;
            break;
        }
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!killed) kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(killed) << "the run ended before it could be killed in the middle";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // Whoever opens the database next for writing rolls the journal back; a
    // reader alone may not.
    EXPECT_EQ(QueryRows(database, "PRAGMA integrity_check"), std::vector<std::string>{"'ok'"});
    EXPECT_FALSE(FileExists(journal));
    EXPECT_EQ(DumpDatabase(database), before);

    // The database is whole: a later run completes and replaces the table.
    ProcessResult again = RunArkvane({"-y", "-d", database, "*t0.db", dir / "big.fdb"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(QueryRows(database, "SELECT count(*) FROM `t0.db`"), std::vector<std::string>{"100000"});
    EXPECT_EQ(QueryRows(database, "SELECT x FROM mine"), std::vector<std::string>{"1"});
}

}  // namespace

}  // namespace arkvane
