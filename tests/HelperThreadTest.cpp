#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "archive/HelperThread.h"

namespace arkvane {

// Each task runs on the one helper thread, after the task before it ended,
// and Wait returns only once the last one did.
TEST(HelperThread, RunsTasksInTurnOnOneOtherThread) {
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    {
        HelperThread helper;
        for (int i = 0; i < 200; ++i) {
            ASSERT_TRUE(helper.Start([&, i] {
                // A slow task shows a Start or Wait that does not wait for it.
                if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            }));
        }
        helper.Wait();
        ASSERT_EQ(order.size(), 200u);
    }
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[size_t(i)], i);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    for (std::thread::id id : threads) EXPECT_EQ(id, threads.front());
}

TEST(HelperThread, EndsWithOrWithoutWork) {
    { HelperThread unused; }
    int done = 0;
    {
        HelperThread helper;
        ASSERT_TRUE(helper.Start([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            done = 1;
        }));
        // Let go while the task still runs: the thread ends after it.
    }
    EXPECT_EQ(done, 1);
}

}  // namespace arkvane
