// A rebuild interrupted while it writes leaves no temporary file and the old
// NEW as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <chrono>
#include <thread>

#include "fixture/FixtureWriter.h"
#include "support/Process.h"

namespace arkvane {

using namespace testing_support;
using namespace fixture;

TEST(RebuildInterrupt, AnInterruptedRunLeavesNoTemporaryAndTheOldNew) {
    // Each signal gets a folder, an archive and a child of its own, so nothing the first round
    // leaves can pass for a result of the second.
    for (int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signalNumber);
        TempDir dir;
        // Edited entries that zlib takes a while to compress at its best.
        ArchiveBuilder builder;
        boost::filesystem::create_directories(dir / "out/data");
        uint32_t state = 1;
        for (int e = 0; e < 32; ++e) {
            const std::string name = "data\\e" + std::to_string(e) + ".txt";
            builder.Add(name, ToBytes("old"), Zlib);
            Bytes edited(256 << 10);
            for (uint8_t& byte : edited) {
                // Letters from a to h in a fixed sequence, picked by the top byte of the state:
                // from state 1 the next is 1015568748, its top byte is 60, and 60 % 8 = 4 gives
                // 'e'. The state runs on from entry to entry, so the files differ.
                state = state * 1664525u + 1013904223u;
                byte = uint8_t('a' + (state >> 24) % 8);
            }
            WriteFile(dir / ("out/data/e" + std::to_string(e) + ".txt"), edited);
        }
        WriteFile(dir / "old.fdb", builder.Build());
        WriteFile(dir / "new.fdb", ToBytes("the rebuild before"));

        pid_t pid = StartArkvaneIn(dir.Path(), {"--rebuild", "new.fdb", "-o", "out", "*", "old.fdb"});
        ASSERT_GT(pid, 0);
        bool interrupted = false;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < deadline) {
            if (WritesTemporaryBelow(pid, dir.Path())) {
                interrupted = kill(pid, signalNumber) == 0;
                break;
            }
            // A run that ends by itself is reaped here, leaving interrupted false.
            if (waitpid(pid, &status, WNOHANG) == pid) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!interrupted) kill(pid, SIGKILL);
        // Waits until the child is gone, retrying when a signal cuts the wait short; the folder is
        // examined after that, when the child can no longer change it.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ASSERT_TRUE(interrupted) << "the run ended before it could be interrupted";
        // The child must die of the signal itself; catching it and then exiting with a code would
        // not count.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber);
        EXPECT_EQ(TemporariesBelow(dir.Path()), std::vector<std::string>());
        EXPECT_EQ(ReadFile(dir / "new.fdb"), "the rebuild before");
    }
}

}  // namespace arkvane
