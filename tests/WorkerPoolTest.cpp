#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive/WorkerPool.h"

namespace arkvane {

namespace {

void Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace

// Every task runs once, on a worker and not on the caller's thread, and the
// pool lets go only after the last one ended.
TEST(WorkerPool, RunsEveryTaskOnItsWorkers) {
    std::atomic<int> done{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
    {
        WorkerPool pool(4);
        EXPECT_EQ(pool.Workers(), 4u);
        for (int i = 0; i < 200; ++i)
            pool.Submit([&, i] {
                // A slow task shows a pool that does not wait for it.
                if (i % 50 == 0) Pause(5);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    threads.insert(std::this_thread::get_id());
                }
                ++done;
            });
    }
    EXPECT_EQ(done, 200);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    EXPECT_LE(threads.size(), 4u);
}

TEST(WorkerPool, EndsWithOrWithoutWork) {
    { WorkerPool unused(3); }
    int done = 0;
    {
        WorkerPool pool(2);
        pool.Submit([&] {
            Pause(20);
            done = 1;
        });
        // Let go while the task still runs: the threads end after it.
    }
    EXPECT_EQ(done, 1);
}

// -j 1: no thread at all; each task is done before Submit returns.
TEST(WorkerPool, OneWorkerMeansTheCallersThread) {
    for (unsigned workers : {0u, 1u}) {
        WorkerPool pool(workers);
        EXPECT_EQ(pool.Workers(), 0u);
        std::thread::id ranOn;
        pool.Submit([&] { ranOn = std::this_thread::get_id(); });
        EXPECT_EQ(ranOn, std::this_thread::get_id());
        int calls = 0;
        pool.Share([&] { ++calls; });
        EXPECT_EQ(calls, 1);
    }
    EXPECT_GE(WorkerPool::DefaultWorkers(), 1u);
}

// A share's pieces are each taken once, by the caller and whichever workers
// join it; it returns once every call that began has ended. Workers that
// share the pieces of their own task while all of them are busy do not wait
// for each other: each caller can always do all of its pieces alone.
TEST(WorkerPool, SharesPiecesAndNeverWaitsForABusyWorker) {
    WorkerPool pool(3);
    auto share = [&pool](uint32_t pieces, std::vector<int>& taken) {
        taken.assign(pieces, 0);
        std::atomic<uint32_t> next{0};
        pool.Share([&] {
            for (uint32_t p; (p = next.fetch_add(1)) < pieces;) {
                ++taken[p];
                if (p % 16 == 0) Pause(1);
            }
        });
    };
    std::vector<int> taken;
    share(200, taken);
    EXPECT_EQ(taken, std::vector<int>(200, 1));

    std::vector<std::vector<int>> inTasks(6);
    std::atomic<int> tasksDone{0};
    for (std::vector<int>& pieces : inTasks)
        pool.Submit([&, p = &pieces] {
            share(64, *p);
            ++tasksDone;
        });
    // The caller shares too while every worker is at its own share.
    share(64, taken);
    EXPECT_EQ(taken, std::vector<int>(64, 1));
    while (tasksDone < 6) Pause(1);
    for (const std::vector<int>& pieces : inTasks) EXPECT_EQ(pieces, std::vector<int>(64, 1));
}

// Outcomes are told on the caller's thread in the order the tasks were
// handed over, however their ends are ordered, and work done here takes its
// turn among them.
TEST(OrderedTasks, TellsInTheOrderHandedOver) {
    WorkerPool pool(4);
    std::vector<int> told;
    std::vector<int> results(100, -1);
    {
        OrderedTasks tasks(pool);
        for (int i = 0; i < 100; ++i) {
            const bool here = i % 10 == 3;
            tasks.Submit(
                [&, i] {
                    // The first tasks of each ten end last.
                    Pause(i % 10 == 0 ? 8 : 0);
                    results[size_t(i)] = i * i;
                },
                [&, i] {
                    EXPECT_EQ(results[size_t(i)], i * i);
                    told.push_back(i);
                },
                0, here);
            if (i % 25 == 0) tasks.Tell([&, i] { told.push_back(-i); });
        }
        tasks.TellAll();
        EXPECT_TRUE(tasks.Empty());
    }
    std::vector<int> expected;
    for (int i = 0; i < 100; ++i) {
        expected.push_back(i);
        if (i % 25 == 0) expected.push_back(-i);
    }
    EXPECT_EQ(told, expected);
}

// What the tasks in flight hold never passes the bound: a task that would
// pass it waits until older ones were told, and one larger than the bound
// runs alone.
TEST(OrderedTasks, HoldsNoMoreBytesThanItsBound) {
    constexpr uint64_t kBound = 1000;
    WorkerPool pool(4);
    uint64_t held = 0;   // by the tasks handed over and not yet told
    std::atomic<int> running{0};
    bool bigAlone = false;
    {
        OrderedTasks tasks(pool, kBound);
        for (int i = 0; i < 120; ++i) {
            const uint64_t bytes = i == 60 ? 5000 : uint64_t(100 + 37 * (i % 9));
            tasks.Submit(
                [&, i] {
                    const int others = running++;
                    if (i == 60) bigAlone = others == 0;
                    Pause(i % 7 == 0 ? 3 : 0);
                    --running;
                },
                [&held, bytes] { held -= bytes; }, bytes);
            held += bytes;
            if (bytes <= kBound) {
                EXPECT_LE(held, kBound) << i;
            }
        }
        tasks.TellAll();
    }
    EXPECT_EQ(held, 0u);
    EXPECT_TRUE(bigAlone);
}

// Tasks that ended count only what they keep: behind a slow oldest task,
// which cannot be told before it ends, later ones still get in.
TEST(OrderedTasks, CountsWhatEndedTasksKeep) {
    constexpr uint64_t kBound = 100;
    WorkerPool pool(4);
    std::mutex mutex;
    std::vector<std::string> events;
    auto note = [&](std::string event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(event));
    };
    std::atomic<bool> release{false};
    std::atomic<int> quickEnded{0};
    // Should the bound count what was handed over, the next Submit waits
    // for the slow task; the watchdog lets it end then, and the order of
    // events shows it.
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !release; ++i) Pause(10);
        release = true;
    });
    {
        OrderedTasks tasks(pool, kBound);
        tasks.Submit(
            [&] {
                while (!release) Pause(1);
                note("slow ended");
            },
            [] {}, 10);
        for (int i = 0; i < 9; ++i)
            tasks.SubmitKeeping(
                [&] {
                    ++quickEnded;
                    return uint64_t(0);
                },
                [] {}, 10);
        while (quickEnded < 9) Pause(1);
        tasks.SubmitKeeping([] { return uint64_t(50); }, [] {}, 50);
        note("next handed over");
        release = true;
        tasks.TellAll();
    }
    watchdog.join();
    EXPECT_EQ(events, (std::vector<std::string>{"next handed over", "slow ended"}));
}

// Tasks that hold their bytes only once started wait unstarted until they
// fit, while the caller goes on handing over the next ones: a slow oldest
// task does not hold the caller back, and what the started tasks hold until
// told never passes the bound.
TEST(OrderedTasks, TasksHoldingFromTheirStartWaitUnstarted) {
    constexpr uint64_t kBound = 1000;
    WorkerPool pool(4);
    std::mutex mutex;
    uint64_t holding = 0, most = 0;
    auto hold = [&](uint64_t bytes) {
        std::lock_guard<std::mutex> lock(mutex);
        holding += bytes;
        most = std::max(most, holding);
    };
    auto letGo = [&](uint64_t bytes) {
        std::lock_guard<std::mutex> lock(mutex);
        holding -= bytes;
    };
    std::atomic<bool> release{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !release; ++i) Pause(10);
        release = true;
    });
    std::vector<int> told;
    bool handedOverFirst = false;
    {
        OrderedTasks tasks(pool, kBound);
        for (int i = 0; i < 60; ++i) {
            const uint64_t bytes = i == 0 ? 10 : uint64_t(100 + 37 * (i % 9));
            tasks.SubmitKeeping(
                [&, i, bytes] {
                    hold(bytes);
                    if (i == 0) {
                        while (!release) Pause(1);
                    } else if (i % 5 == 0) {
                        Pause(1);
                    }
                    return bytes;
                },
                [&, i, bytes] {
                    letGo(bytes);
                    told.push_back(i);
                },
                bytes, false, OrderedTasks::Holding::FromStart);
        }
        handedOverFirst = !release;
        release = true;
        tasks.TellAll();
    }
    watchdog.join();
    EXPECT_TRUE(handedOverFirst);
    EXPECT_LE(most, kBound);
    std::vector<int> expected(60);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(told, expected);
}

// Without workers each task is done and told as it is handed over.
TEST(OrderedTasks, WithoutWorkersEachIsToldAtOnce) {
    WorkerPool pool(1);
    OrderedTasks tasks(pool);
    std::vector<int> told;
    for (int i = 0; i < 5; ++i) {
        tasks.Submit([] {}, [&, i] { told.push_back(i); });
        EXPECT_EQ(told.size(), size_t(i + 1));
    }
    EXPECT_TRUE(tasks.Empty());
}

}  // namespace arkvane
