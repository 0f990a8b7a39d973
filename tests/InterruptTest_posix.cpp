// An extraction ended by a signal that can be caught (Ctrl-C, SIGTERM) leaves
// no temporary file behind: the files under way are removed before the
// process ends, as the signal ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "fixture/FixtureWriter.h"
#include "support/Process.h"

namespace arkvane {

using namespace testing_support;
namespace fs = boost::filesystem;

namespace {

constexpr unsigned kEntries = 20000;

std::string EntryName(unsigned i) {
    char name[32];
    std::snprintf(name, sizeof name, "d%02u\\f%05u.txt", i / 1000, i);
    return name;
}

// The temporaries left below the folder, and how many files were finished.
std::vector<std::string> Temporaries(const std::string& folder, unsigned& finished) {
    std::vector<std::string> left;
    finished = 0;
    if (!fs::exists(folder)) return left;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, 9, ".arkvane-") == 0) left.push_back(it->path().string());
        else if (fs::is_regular_file(it->status())) ++finished;
    }
    return left;
}

}  // namespace

// Many small files, written by the pool's workers, interrupted a tenth
// of the way in; a few times, as a temporary is under way only for moments.
TEST(Interrupt, AnExtractionInterruptedLeavesNoTemporaryFile) {
    TempDir dir;
    fixture::ArchiveBuilder builder;
    for (unsigned i = 0; i < kEntries; ++i)
        builder.Add(EntryName(i), fixture::ToBytes("content of entry " + std::to_string(i) + std::string(200, 'x')));
    WriteFile(dir / "many.fdb", builder.Build());
    const std::string signPath = dir / "out/d02/f02000.txt";

    for (int signal : {SIGINT, SIGINT, SIGINT, SIGINT, SIGTERM, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        fs::remove_all(dir / "out");
        const int pid = StartArkvaneIn(dir.Path(), {"-y", "-o", "out", "*", "many.fdb"});
        ASSERT_GT(pid, 0);
        bool sent = false;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < deadline) {
            if (FileExists(signPath)) {
                sent = kill(pid, signal) == 0;
                break;
            }
            if (waitpid(pid, &status, WNOHANG) == pid) break;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (!sent) kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ASSERT_TRUE(sent) << "the run ended before it could be interrupted";
        // Ended by the signal, as before: the shell tells it the same way.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        unsigned finished = 0;
        EXPECT_EQ(Temporaries(dir / "out", finished), std::vector<std::string>());
        EXPECT_GT(finished, 0u);
        EXPECT_LT(finished, kEntries);
    }
}

}  // namespace arkvane
