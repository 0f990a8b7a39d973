#pragma once
// A second thread kept for as long as its owner lives, so that work split
// over both cores does not pay for starting a thread each time.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace arkvane {

class HelperThread {
public:
    // With keepAwake, each side looks for the other's signal that long
    // before it sleeps: for tasks that come in quick succession, where
    // being woken would cost more than the task.
    explicit HelperThread(std::chrono::microseconds keepAwake = std::chrono::microseconds(0))
        : keepAwake_(keepAwake) {}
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
    // Waits up to keepAwake_ without sleeping until busy_ is what is wanted.
    void Spin(bool wanted) const;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;
    std::atomic<bool> busy_{false};   // changed under the mutex
    const std::chrono::microseconds keepAwake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace arkvane
