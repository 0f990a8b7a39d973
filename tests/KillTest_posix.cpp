// Runs killed with SIGKILL at random moments leave every output old or new
// and whole, and none of their temporaries where the system gives them no
// name: a rebuild in place, an extraction over an existing tree, and -d.
// The moments come from a seeded generator, spread over the time one whole
// run takes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "fixture/FixtureWriter.h"
#include "support/DatabaseDump.h"
#include "support/Process.h"
#include "support/Sqlite.h"

namespace arkvane {

using namespace testing_support;
using namespace fixture;
namespace fs = boost::filesystem;

namespace {

constexpr unsigned kKillsEach = 10;
using Clock = std::chrono::steady_clock;

// Starts the run, waits for it to end by itself, and gives how long it took.
Clock::duration WholeRun(const std::string& directory, const std::vector<std::string>& args) {
    const auto start = Clock::now();
    ProcessResult run = RunArkvaneIn(directory, args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return Clock::now() - start;
}

// Kills the run once the delay has passed (when it has not ended by then).
// A sanitized child killed while it looks for leaks at its end reports that
// it could not stop its threads: what a killed run leaked says nothing, so
// it does not look.
void KillAfter(const std::string& directory, const std::vector<std::string>& args, Clock::duration delay) {
    const char* given = std::getenv("ASAN_OPTIONS");
    const std::string before = given ? given : "";
    setenv("ASAN_OPTIONS", (before.empty() ? "detect_leaks=0" : before + ":detect_leaks=0").c_str(), 1);
    const pid_t pid = StartArkvaneIn(directory, args);
    if (given) setenv("ASAN_OPTIONS", before.c_str(), 1);
    else unsetenv("ASAN_OPTIONS");
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Each of kKillsEach runs killed at a moment drawn from random, up to a
// little past the end of a whole run; check looks at what it left.
void KillAtRandom(std::mt19937& random, Clock::duration whole, const std::function<void()>& prepare,
                  const std::string& directory, const std::vector<std::string>& args,
                  const std::function<void()>& check) {
    std::uniform_int_distribution<long long> moment(0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count() * 11 / 10);
    for (unsigned kill = 0; kill < kKillsEach; ++kill) {
        const auto delay = std::chrono::microseconds(moment(random));
        SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us");
        prepare();
        KillAfter(directory, args, delay);
        check();
    }
}

Bytes Text(const std::string& version, unsigned i, size_t size) {
    Bytes text(size);
    uint32_t state = i * 2654435761u + uint32_t(version.size());
    for (uint8_t& byte : text) {
        state = state * 1664525u + 1013904223u;
        byte = uint8_t('a' + (state >> 24) % 16);
    }
    const std::string head = version + " " + std::to_string(i) + "\n";
    std::copy(head.begin(), head.end(), text.begin());
    return text;
}

Bytes Table(uint32_t seed, uint32_t rows) {
    TableBuilder table(32);
    table.AddDescriptor("guid", 0);
    uint32_t state = seed;
    for (uint32_t r = 0; r < rows; ++r) {
        size_t row = table.AddRow();
        for (uint32_t offset = 0; offset < 32; offset += 4) {
            state = state * 1664525u + 1013904223u;
            table.SetU32(row, offset, offset == 0 ? r + 1 : state % 100000);
        }
    }
    return table.Build();
}

}  // namespace

TEST(Kill, ARebuildInPlaceLeavesTheOldArchiveOrTheNewWhole) {
    std::mt19937 random(1);
    TempDir dir;
    ArchiveBuilder builder;
    fs::create_directories(dir / "out/data");
    for (unsigned e = 0; e < 16; ++e) {
        const std::string name = "e" + std::to_string(e) + ".txt";
        builder.Add("data\\" + name, ToBytes("old"), Zlib);
        WriteFile(dir / ("out/data/" + name), Text("edited", e, 128 << 10));
    }
    const Bytes old = builder.Build();
    WriteFile(dir / "game.fdb", old);
    const auto whole = WholeRun(dir.Path(), {"--rebuild", "new.fdb", "-o", "out", "*", "game.fdb"});
    const Bytes rebuilt = ReadBytes(dir / "new.fdb");
    ASSERT_NE(rebuilt, old);
    fs::remove(dir / "new.fdb");

    KillAtRandom(
        random, whole, [&] { WriteFile(dir / "game.fdb", old); }, dir.Path(),
        {"--rebuild", "game.fdb", "-o", "out", "*", "game.fdb"},
        [&] {
            const Bytes now = ReadBytes(dir / "game.fdb");
            EXPECT_TRUE(now == old || now == rebuilt) << now.size() << " bytes";
            EXPECT_EQ(TemporariesBelow(dir.Path()), std::vector<std::string>());
        });
}

// Half the files replace those of the first version, half are new; a
// replaced file has a name of its own only between its link and its rename,
// so with one worker at most one such temporary can be left.
TEST(Kill, AnExtractionOverATreeLeavesEveryFileOldOrNewWhole) {
    std::mt19937 random(2);
    TempDir dir;
    constexpr unsigned kFiles = 400;
    ArchiveBuilder first, second;
    for (unsigned i = 0; i < kFiles; ++i) {
        if (i % 2 == 0) first.Add("old\\f" + std::to_string(i) + ".txt", Text("first", i, 4096));
        second.Add((i % 2 == 0 ? "old\\f" : "new\\f") + std::to_string(i) + ".txt", Text("second", i, 4096), Zlib);
    }
    WriteFile(dir / "first.fdb", first.Build());
    WriteFile(dir / "second.fdb", second.Build());
    const std::vector<std::string> args = {"-y", "-j", "1", "-o", "out", "*", "second.fdb"};
    const auto whole = WholeRun(dir.Path(), args);

    KillAtRandom(
        random, whole,
        [&] {
            fs::remove_all(dir / "out");
            ASSERT_EQ(RunArkvaneIn(dir.Path(), {"-y", "-o", "out", "*", "first.fdb"}).exitCode, 0);
        },
        dir.Path(), args,
        [&] {
            for (unsigned i = 0; i < kFiles; ++i) {
                const bool replaced = i % 2 == 0;
                const std::string path = dir / ((replaced ? "out/old/f" : "out/new/f") + std::to_string(i) + ".txt");
                if (!replaced && !FileExists(path)) continue;
                const Bytes now = ReadBytes(path);
                EXPECT_TRUE(now == Text("second", i, 4096) || (replaced && now == Text("first", i, 4096))) << path;
            }
            EXPECT_EQ(TemporariesBelow(dir / "out/new"), std::vector<std::string>());
            EXPECT_LE(TemporariesBelow(dir / "out/old").size(), 1u);
        });
}

TEST(Kill, ADatabaseRunLeavesTheOldDatabaseOrTheNewAndTheCatalogueWhole) {
    std::mt19937 random(3);
    TempDir dir;
    ArchiveBuilder first, second;
    for (uint32_t t = 0; t < 4; ++t) {
        first.Add("data\\t" + std::to_string(t) + ".db", Table(t + 1, 2000));
        second.Add("data\\t" + std::to_string(t) + ".db", Table(t + 11, 20000));
    }
    WriteFile(dir / "first.fdb", first.Build());
    WriteFile(dir / "second.fdb", second.Build());
    const std::vector<std::string> args = {"-y", "-d", "game.sqlite", "*", "second.fdb"};
    auto prepare = [&] {
        for (const char* name : {"game.sqlite", "game.sqlite-journal", "db_crc.csv", "fields.csv"})
            fs::remove(dir / name);
        ASSERT_EQ(RunArkvaneIn(dir.Path(), {"-y", "-d", "game.sqlite", "*", "first.fdb"}).exitCode, 0);
    };
    prepare();
    const std::vector<std::string> before = DumpDatabase(dir / "game.sqlite");
    const std::string tablesBefore = ReadFile(dir / "db_crc.csv"), fieldsBefore = ReadFile(dir / "fields.csv");
    const auto whole = WholeRun(dir.Path(), args);
    const std::vector<std::string> after = DumpDatabase(dir / "game.sqlite");
    const std::string tablesAfter = ReadFile(dir / "db_crc.csv"), fieldsAfter = ReadFile(dir / "fields.csv");
    ASSERT_NE(after, before);

    KillAtRandom(random, whole, prepare, dir.Path(), args, [&] {
        // Whoever opens it next for writing rolls a journal back.
        EXPECT_EQ(QueryRows(dir / "game.sqlite", "PRAGMA integrity_check"), std::vector<std::string>{"'ok'"});
        const std::vector<std::string> now = DumpDatabase(dir / "game.sqlite");
        EXPECT_TRUE(now == before || now == after);
        const std::string tables = ReadFile(dir / "db_crc.csv"), fields = ReadFile(dir / "fields.csv");
        EXPECT_TRUE(tables == tablesBefore || tables == tablesAfter) << tables;
        EXPECT_TRUE(fields == fieldsBefore || fields == fieldsAfter) << fields;
        EXPECT_EQ(TemporariesBelow(dir.Path()), std::vector<std::string>());
    });
}

}  // namespace arkvane
