/*
 * Runs one task at a time on a second thread, created on the first Start and then reused. Start
 * sets busy_ along with task_, Run clears it once the task has returned, and Wait blocks until
 * then. Both sides sleep on the same condition variable.
 */
#include "archive/HelperThread.h"

#include <system_error>

namespace arkvane {

HelperThread::~HelperThread() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex; otherwise Run could test it, miss the notify and sleep on, and the
        // join would hang.
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool HelperThread::Start(std::function<void()> task) {
    Wait();
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread(&HelperThread::Run, this);
        } catch (const std::system_error&) {
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = std::move(task);
        busy_ = true;
    }
    changed_.notify_all();
    return true;
}

void HelperThread::Spin(bool wanted) const {
    if (keepAwake_.count() == 0) return;
    const auto end = std::chrono::steady_clock::now() + keepAwake_;
    while (busy_.load(std::memory_order_acquire) != wanted && std::chrono::steady_clock::now() < end) {
    }
}

void HelperThread::Wait() {
    // Spinning holds no lock and may time out, so the wait below decides.
    if (thread_.joinable()) Spin(false);
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
}

void HelperThread::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!busy_ && !stopping_) {
            lock.unlock();
            Spin(true);
            lock.lock();
        }
        changed_.wait(lock, [this] { return busy_ || stopping_; });
        // A task handed over before stopping_ was set still runs first.
        if (!busy_) return;
        std::function<void()> task = std::move(task_);
        lock.unlock();
        task();
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

}  // namespace arkvane
