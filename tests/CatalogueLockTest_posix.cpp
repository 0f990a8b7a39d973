#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fixture/FixtureWriter.h"
#include "platform/FileLock.h"
#include "support/Process.h"

namespace arkvane {

using namespace fixture;
using platform::FileLock;
using testing_support::FileExists;
using testing_support::ListFiles;
using testing_support::ReadFile;
using testing_support::StartArkvaneIn;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

const char kLockName[] = ".arkvane-catalogue.lock";
const char kWaiting[] = "waiting for the lock on .arkvane-catalogue.lock: another run is writing the catalogue\n";

// A table of 12-byte rows whose values follow seed.
Bytes Table(uint32_t seed, uint32_t rows) {
    TableBuilder table(12);
    for (uint32_t i = 0; i < rows; ++i) {
        size_t row = table.AddRow();
        table.SetU32(row, 0, i % 2);
        table.SetU32(row, 4, seed + i * 20);
        table.SetF32(row, 8, 1.5f);
    }
    return table.Build();
}

std::string Hex8(size_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08zx", value);
    return text;
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Eight runs at once in one folder, each inferring the layouts of its own
// archive: the catalogue ends with every one of them, and with the user's
// edit made while the runs were going (of a layout one run only read, and of
// one another run inferred anew). The test holds the lock until each run
// says it waits for it, so that every run read the files before the edit.
TEST(CatalogueLock, EightRunsInOneFolderKeepEveryLayoutAndTheUsersEdit) {
    constexpr int kRuns = 8, kTables = 5;
    std::string catalogues[2];
    const std::vector<std::string> workers[2] = {{"-j", "1"}, {}};
    for (int w = 0; w < 2; ++w) {
        SCOPED_TRACE(w == 0 ? "-j 1" : "default workers");
        TempDir dir;
        const Bytes read = Table(1, 50), edited = Table(2, 50);
        WriteFile(dir / "db_crc.csv", "edited.db;" + Hex8(edited.size()) + "\nread.db;" + Hex8(read.size()) + "\n");
        WriteFile(dir / "fields.csv", "edited.db;flag;0000;04;0;\nread.db;flag;0000;04;0;\n");
        for (int r = 0; r < kRuns; ++r) {
            ArchiveBuilder archive;
            for (int t = 0; t < kTables; ++t)
                archive.Add("run" + std::to_string(r) + "_" + std::to_string(t) + ".db", Table(100 * r + t, 10 + t));
            if (r == 3) archive.Add("edited.db", Table(2, 60));   // more rows: inferred again
            if (r == 5) archive.Add("read.db", read);             // its layout's size: only read
            WriteFile(dir / ("run" + std::to_string(r) + ".fdb"), archive.Build());
        }

        FileLock user(dir / kLockName);
        ASSERT_TRUE(user.Lock(std::chrono::milliseconds(0), [] {}).Ok());
        std::vector<pid_t> runs;
        for (int r = 0; r < kRuns; ++r) {
            std::vector<std::string> args = workers[w];
            args.insert(args.end(), {"-y", "-o", "out" + std::to_string(r), "*", "run" + std::to_string(r) + ".fdb"});
            runs.push_back(StartArkvaneIn(dir.Path(), args, dir / ("err" + std::to_string(r))));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        for (int r = 0; r < kRuns; ++r)
            while (ReadFile(dir / ("err" + std::to_string(r))) != kWaiting && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        WriteFile(dir / "fields.csv", "edited.db;on;0000;04;0;the user's\nread.db;renamed;0000;04;0;\n");
        user.Unlock();
        for (int r = 0; r < kRuns; ++r) {
            EXPECT_EQ(WaitFor(runs[r]), 0) << r;
            EXPECT_EQ(ReadFile(dir / ("err" + std::to_string(r))), kWaiting) << r;
        }

        const std::string tables = ReadFile(dir / "db_crc.csv"), fields = ReadFile(dir / "fields.csv");
        for (int r = 0; r < kRuns; ++r)
            for (int t = 0; t < kTables; ++t) {
                const std::string name = "run" + std::to_string(r) + "_" + std::to_string(t) + ".db";
                EXPECT_NE(tables.find(name + ";" + Hex8(Table(0, 10 + t).size()) + "\n"), std::string::npos) << name;
                EXPECT_NE(fields.find(name + ";;0004;04;2;\n"), std::string::npos) << name;
            }
        EXPECT_NE(tables.find("edited.db;" + Hex8(edited.size()) + "\n"), std::string::npos) << tables;
        EXPECT_NE(fields.find("edited.db;on;0000;04;0;the user's\n"), std::string::npos) << fields;
        EXPECT_NE(fields.find("read.db;renamed;0000;04;0;\n"), std::string::npos) << fields;
        EXPECT_EQ(std::count(tables.begin(), tables.end(), '\n'), kRuns * kTables + 2);
        EXPECT_FALSE(FileExists(dir / kLockName));
        catalogues[w] = tables + fields;
    }
    EXPECT_EQ(catalogues[0], catalogues[1]);
}

// A run killed while it holds the lock leaves the lock file behind, but the
// system has let the lock go: the next run neither waits nor fails, and
// removes the file.
TEST(CatalogueLock, ARunKilledHoldingTheLockDoesNotBlockTheNext) {
    TempDir dir;
    ArchiveBuilder archive;
    archive.Add("t.db", Table(7, 20));
    WriteFile(dir / "t.fdb", archive.Build());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        FileLock lock(dir / kLockName);
        bool taken = false;
        if (!lock.TryLock(taken).Ok() || !taken) _exit(1);
        const char byte = 'x';
        if (write(ready[1], &byte, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    ASSERT_EQ(kill(holder, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(FileExists(dir / kLockName));

    // Free at once, so that the run below cannot hang on it; the probe's
    // release removes the file, which is put back as the killed run left it.
    {
        FileLock probe(dir / kLockName);
        bool taken = false;
        ASSERT_TRUE(probe.TryLock(taken).Ok());
        ASSERT_TRUE(taken);
    }
    WriteFile(dir / kLockName, "");
    testing_support::ProcessResult run = testing_support::RunArkvaneIn(dir.Path(), {"-y", "-o", "out", "*", "t.fdb"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(dir / "db_crc.csv"), "t.db;" + Hex8(Table(7, 20).size()) + "\n");
    EXPECT_EQ(ListFiles(dir.Path()), (std::vector<std::string>{"db_crc.csv", "fields.csv", "out/t.db.csv", "t.fdb"}));
}

}  // namespace arkvane
