#include "platform/FileLock.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/Platform.h"

namespace arkvane {
namespace platform {

Status FileLock::TryLock(bool& taken) { return Take(false, taken); }

Status FileLock::Lock(std::chrono::milliseconds patience, const std::function<void()>& longWait) {
    bool taken = false;
    Status tried = Take(false, taken);
    if (!tried || taken) return tried;
    // The system has no wait with a time limit for these locks: the wait
    // blocks, and a thread of its own tells when it has lasted.
    std::mutex mutex;
    std::condition_variable over;
    bool done = false;
    std::thread teller;
    WithInterruptsHeldBack([&] {
        teller = std::thread([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!over.wait_for(lock, patience, [&] { return done; })) longWait();
        });
    });
    Status waited = Take(true, taken);
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    over.notify_one();
    teller.join();
    return waited;
}

}  // namespace platform
}  // namespace arkvane
