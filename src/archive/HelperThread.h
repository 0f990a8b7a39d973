#pragma once
// A second thread kept for as long as its owner lives, so that work split
// over both cores does not pay for starting a thread each time.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace arkvane {

class HelperThread {
public:
    HelperThread() = default;
    ~HelperThread();
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    // Hands task to the thread, after the task before it ended. False when
    // no thread could be started: the caller then does the work itself.
    bool Start(std::function<void()> task);
    // Waits until the task last started has ended.
    void Wait();

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace arkvane
