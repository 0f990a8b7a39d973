#include <gtest/gtest.h>

#include <chrono>
#include <future>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/FileLock.h"
#include "platform/SafeFile.h"
#include "support/Process.h"

namespace arkvane {

using platform::FileLock;
using testing_support::FileExists;
using testing_support::ListFiles;
using testing_support::TempDir;
using testing_support::WriteFile;

// Two locks of one file in one process stand for two runs: the system keeps
// them apart as it keeps two processes' apart (flock per open file, LockFileEx
// per handle).
TEST(FileLock, AHeldLockIsNotTakenUntilReleasedAndItsFileGoesWithIt) {
    TempDir dir;
    FileLock first(dir / "x.lock"), second(dir / "x.lock");
    bool taken = false;
    ASSERT_TRUE(first.TryLock(taken).Ok());
    EXPECT_TRUE(taken);
    EXPECT_TRUE(FileExists(dir / "x.lock"));
    ASSERT_TRUE(second.TryLock(taken).Ok());
    EXPECT_FALSE(taken);
    first.Unlock();
    EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{});
    ASSERT_TRUE(second.TryLock(taken).Ok());
    EXPECT_TRUE(taken);
    // The lock of another folder is another lock.
    TempDir elsewhere;
    FileLock third(elsewhere / "x.lock");
    ASSERT_TRUE(third.TryLock(taken).Ok());
    EXPECT_TRUE(taken);
}

// A wait that lasts its patience is told once, and ends with the lock when
// the holder lets it go; a free lock is taken at once, untold.
TEST(FileLock, AWaitIsToldOnceAndEndsWithTheLock) {
    TempDir dir;
    FileLock holder(dir / "x.lock"), waiter(dir / "x.lock");
    int told = 0;
    ASSERT_TRUE(holder.Lock(std::chrono::milliseconds(0), [&] { ++told; }).Ok());
    EXPECT_EQ(told, 0);

    std::promise<void> waiting;
    std::future<void> saidSo = waiting.get_future();
    std::future<Status> locked = std::async(std::launch::async, [&] {
        return waiter.Lock(std::chrono::milliseconds(0), [&] {
            ++told;
            waiting.set_value();
        });
    });
    ASSERT_EQ(saidSo.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    holder.Unlock();
    ASSERT_TRUE(locked.get().Ok());
    EXPECT_EQ(told, 1);
    FileLock third(dir / "x.lock");
    bool taken = true;
    ASSERT_TRUE(third.TryLock(taken).Ok());
    EXPECT_FALSE(taken);
}

TEST(FileLock, ALockFileThatCannotBeMadeIsTold) {
    TempDir dir;
    FileLock lock(dir / "missing/x.lock");
    bool taken = true;
    Status tried = lock.TryLock(taken);
    EXPECT_FALSE(tried.Ok());
    EXPECT_FALSE(tried.Reason().empty());
    EXPECT_FALSE(taken);
#ifndef _WIN32
    // Nor is a link followed to a file elsewhere.
    WriteFile(dir / "elsewhere", "ELSEWHERE");
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "linked.lock").c_str()), 0);
    FileLock linked(dir / "linked.lock");
    tried = linked.TryLock(taken);
    EXPECT_EQ(tried.Reason(), platform::kLinkRefused);
    EXPECT_EQ(testing_support::ReadFile(dir / "elsewhere"), "ELSEWHERE");
#endif
}

}  // namespace arkvane
