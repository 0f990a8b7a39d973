#include "archive/WorkerPool.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/Platform.h"

namespace arkvane {

unsigned WorkerPool::DefaultWorkers() { return std::max(1u, std::thread::hardware_concurrency()); }

WorkerPool::WorkerPool(unsigned workers) : workers_(workers <= 1 ? 0 : workers) {}

WorkerPool::~WorkerPool() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
    stopping_ = true;
    lock.unlock();
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

bool WorkerPool::EnsureThreads() {
    if (workers_ == 0) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (threads_.empty() && !startFailed_) {
        // An interrupt is the business of the thread that started the run.
        platform::WithInterruptsHeldBack([this] {
            try {
                while (threads_.size() < workers_) threads_.emplace_back(&WorkerPool::Work, this);
            } catch (const std::system_error&) {
                // The threads that did start are enough; none leaves the caller the work.
                startFailed_ = threads_.empty();
            }
        });
    }
    return !threads_.empty();
}

void WorkerPool::Push(std::function<void()> task, bool first) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (first) queue_.push_front(std::move(task));
        else queue_.push_back(std::move(task));
    }
    work_.notify_one();
}

void WorkerPool::Submit(std::function<void()> task) {
    if (!EnsureThreads()) {
        task();
        return;
    }
    Push(std::move(task), false);
}

void WorkerPool::Share(const std::function<void()>& work, unsigned most) {
    if (most <= 1 || !EnsureThreads()) {
        work();
        return;
    }
    // Only workers that wait for work now: one busy with an entry of its own
    // would join late, when the pieces are all taken.
    unsigned helpers = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        helpers = std::min(most - 1, waiting_ > queue_.size() ? unsigned(waiting_ - queue_.size()) : 0u);
    }
    if (helpers == 0) {
        work();
        return;
    }
    // The calls that began; once the caller's own call ended, no other
    // begins, and the ones queued still find the state they check.
    struct Calls {
        std::mutex mutex;
        std::condition_variable ended;
        unsigned running = 0;
        bool closed = false;
    };
    auto calls = std::make_shared<Calls>();
    // Ahead of whole entries: a share is the work of an entry under way.
    for (unsigned i = 0; i < helpers; ++i)
        Push([calls, &work] {
            {
                std::lock_guard<std::mutex> lock(calls->mutex);
                if (calls->closed) return;
                ++calls->running;
            }
            work();
            std::lock_guard<std::mutex> lock(calls->mutex);
            if (--calls->running == 0 && calls->closed) calls->ended.notify_all();
        }, true);
    work();
    std::unique_lock<std::mutex> lock(calls->mutex);
    calls->closed = true;
    calls->ended.wait(lock, [&] { return calls->running == 0; });
}

void WorkerPool::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++waiting_;
        work_.wait(lock, [this] { return !queue_.empty() || stopping_; });
        --waiting_;
        if (queue_.empty()) return;
        std::function<void()> task = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        task();
        // Whatever the task holds goes before it counts as ended.
        task = nullptr;
        lock.lock();
        --running_;
        if (queue_.empty() && running_ == 0) idle_.notify_all();
    }
}

struct OrderedTasks::Task {
    std::function<uint64_t()> work;
    std::function<void()> tell;
    uint64_t bytes = 0;
    // Guarded by the mutex.
    uint64_t kept = 0;
    bool ended = false;
};

OrderedTasks::OrderedTasks(WorkerPool& pool, uint64_t mostBytes)
    : pool_(pool), mostBytes_(mostBytes), mostTasks_(std::max<size_t>(64, size_t(pool.Workers()) * 32)) {}

OrderedTasks::~OrderedTasks() {
    std::unique_lock<std::mutex> lock(mutex_);
    awaiting_ = true;
    for (const std::shared_ptr<Task>& task : tasks_) ended_.wait(lock, [&] { return task->ended; });
    awaiting_ = false;
}

void OrderedTasks::Submit(std::function<void()> work, std::function<void()> tell, uint64_t bytes, bool here) {
    std::function<uint64_t()> keeping;
    if (work) keeping = [work = std::move(work), bytes] {
        work();
        return bytes;
    };
    SubmitKeeping(std::move(keeping), std::move(tell), bytes, here);
}

void OrderedTasks::SubmitKeeping(std::function<uint64_t()> work, std::function<void()> tell, uint64_t bytes, bool here) {
    TellEnded();
    // Telling half of them at once lets the caller sleep once for many.
    if (tasks_.size() >= mostTasks_) TellUntil(mostTasks_ / 2, 0);
    TellUntil(mostTasks_, bytes);
    auto task = std::make_shared<Task>();
    task->tell = std::move(tell);
    task->bytes = bytes;
    tasks_.push_back(task);
    bytes_ += bytes;
    auto end = [this](Task& ended, uint64_t kept) {
        std::lock_guard<std::mutex> lock(mutex_);
        ended.kept = std::min(kept, ended.bytes);
        released_ += ended.bytes - ended.kept;
        ended.ended = true;
        if (awaiting_) ended_.notify_one();
    };
    if (work && !here && pool_.Workers() > 0) {
        task->work = std::move(work);
        pool_.Submit([task, end] {
            const uint64_t kept = task->work();
            task->work = nullptr;
            end(*task, kept);
        });
    } else {
        end(*task, work ? work() : bytes);
    }
    TellEnded();
}

void OrderedTasks::TellEnded() {
    while (!tasks_.empty()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!tasks_.front()->ended) return;
        }
        std::shared_ptr<Task> oldest = std::move(tasks_.front());
        tasks_.pop_front();
        bytes_ -= oldest->bytes;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ -= oldest->bytes - oldest->kept;
        }
        if (oldest->tell) oldest->tell();
    }
}

void OrderedTasks::TellUntil(size_t left, uint64_t coming) {
    // Guarded by the mutex, through released_.
    auto fits = [&] { return tasks_.size() <= left && bytes_ - released_ + coming <= mostBytes_; };
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (tasks_.empty() || fits()) return;
            const Task* oldest = tasks_.front().get();
            awaiting_ = true;
            ended_.wait(lock, [&] { return oldest->ended || fits(); });
            awaiting_ = false;
        }
        TellEnded();
    }
}

void OrderedTasks::TellAll() { TellUntil(0, 0); }

}  // namespace arkvane
