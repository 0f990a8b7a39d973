#pragma once
// Work over the parts of a range, shared out over the run's workers with the
// calling thread: how the readers of edits write many rows at once.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "archive/WorkerPool.h"

namespace arkvane {

// The most parts the readers of edits cut a batch of rows into.
constexpr unsigned kMostEditParts = 16;

// As many parts as pool can work on at once; one without a pool.
inline unsigned EditParts(const WorkerPool* pool) {
    return pool ? std::min(kMostEditParts, pool->Workers() + 1) : 1u;
}

// Runs work(part, first, end) over [0, count) cut into up to parts parts in
// order, each once, on the calling thread and on the workers of pool that
// are free (none: all on the calling thread).
template <typename Work>
void InParts(WorkerPool* pool, size_t count, size_t parts, Work work) {
    if (count == 0) return;
    parts = std::max<size_t>(1, std::min(parts, count));
    const size_t size = (count + parts - 1) / parts;
    const size_t used = (count + size - 1) / size;
    std::atomic<size_t> next{0};
    auto take = [&] {
        for (size_t part = next++; part < used; part = next++)
            work(part, part * size, std::min(count, (part + 1) * size));
    };
    if (pool && used > 1)
        pool->Share(take, unsigned(used));
    else
        take();
}

// Work begun on a worker of the pool while the caller goes on, and waited
// for later. What no worker has taken up by then the waiter does itself: a
// caller that is a task of the pool may not wait on a queue that its own
// task holds up.
class WorkAhead {
public:
    WorkAhead() = default;
    WorkAhead(const WorkAhead&) = delete;
    WorkAhead& operator=(const WorkAhead&) = delete;
    ~WorkAhead() { Wait(); }

    void Start(WorkerPool* pool, std::function<void()> work) {
        Wait();
        state_ = std::make_shared<State>();
        state_->work = std::move(work);
        if (!pool || pool->Workers() == 0) {
            Wait();
            return;
        }
        pool->Submit([state = state_] { state->Run(); });
    }
    // Returns once the work has ended.
    void Wait() {
        if (!state_) return;
        state_->Run();
        {
            std::unique_lock<std::mutex> lock(state_->mutex);
            state_->ended.wait(lock, [&] { return state_->done; });
        }
        state_.reset();
    }

private:
    struct State {
        std::function<void()> work;
        std::atomic<bool> taken{false};
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        void Run() {
            if (taken.exchange(true)) return;
            work();
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            ended.notify_all();
        }
    };
    std::shared_ptr<State> state_;
};

}  // namespace arkvane
