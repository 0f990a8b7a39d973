/*
 * Runs tasks on threads and reports their results to the submitting thread in the order they were
 * handed over, within a limit on bytes. The pool starts its threads on first use and does the work
 * in the caller when it has none. OrderedTasks lists each task, starts it once its bytes fit, and
 * calls its tell after it and those before it have ended. TaskBatch joins several tasks into one
 * such entry. The list tasks_ is changed outside the mutex, so one thread must do the submitting
 * and telling.
 */
#include "archive/WorkerPool.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/Platform.h"

namespace arkvane {

unsigned WorkerPool::DefaultWorkers() { return std::max(1u, std::thread::hardware_concurrency()); }

// A count of 0 or 1 becomes 0, for which EnsureThreads starts nothing and the work runs in the
// caller.
WorkerPool::WorkerPool(unsigned workers) : workers_(workers <= 1 ? 0 : workers) {}

// Queued work is finished, not dropped. running_ must reach 0 too, since a task under way may push
// more.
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
    // A start that yields no thread is not tried again; one that yields some, say 3 of 8, is kept
    // as it is.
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
        // A notified worker counts in waiting_ until it wakes, so queued tasks are taken off. With
        // 3 waiting, 1 queued and most at 4, helpers is min(3, 2) = 2.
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
                // This helper came after Share closed the calls, and work, captured by reference,
                // may be gone by now.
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
        // The wait ended with nothing queued, so stopping_ is set; a worker leaves only once the
        // queue is drained.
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

// A task's bytes count first as held in waitingBytes_, then in full in startedBytes_, and after
// the work as kept until it is told.
struct OrderedTasks::Task {
    std::function<uint64_t()> work;
    std::function<void()> tell;
    uint64_t bytes = 0;
    // Guarded by the mutex.
    uint64_t held = 0;   // before it starts
    uint64_t kept = 0;
    bool ended = false;
};

OrderedTasks::OrderedTasks(WorkerPool& pool, uint64_t mostBytes, size_t tasksPerWorker)
    : pool_(pool), mostBytes_(mostBytes), mostTasks_(std::max<size_t>(64, size_t(pool.Workers()) * tasksPerWorker)) {}

// Unstarted tasks are marked ended so the loop does not wait for them. Those on the pool use this
// object and must end first. No tell is called here.
OrderedTasks::~OrderedTasks() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (const std::shared_ptr<Task>& task : unstarted_) task->ended = true;
    unstarted_.clear();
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

// Needs the mutex held. Stops at the first task that does not fit, so a smaller one behind cannot
// overtake it. What a task holds is already in waitingBytes_, so only the rest is added: with a
// limit of 100, 60 started and 30 waiting, a task of 20 bytes with 10 held makes 60 + 30 + 10 =
// 100 and starts.
OrderedTasks::Started OrderedTasks::TakeFitting() {
    Started started;
    while (!unstarted_.empty()) {
        Task& next = *unstarted_.front();
        // The oldest unstarted task is alone once nothing started holds bytes.
        if (startedBytes_ != 0 && startedBytes_ + waitingBytes_ + (next.bytes - next.held) > mostBytes_) break;
        waitingBytes_ -= next.held;
        startedBytes_ += next.bytes;
        started.push_back(std::move(unstarted_.front()));
        unstarted_.pop_front();
    }
    return started;
}

// Must be called without the mutex: a pool without threads runs the task inside Submit, and End
// then locks that mutex.
void OrderedTasks::Run(Started started) {
    for (std::shared_ptr<Task>& task : started)
        pool_.Submit([this, task = std::move(task)] {
            const uint64_t kept = task->work();
            task->work = nullptr;
            End(*task, kept);
        });
}

void OrderedTasks::End(Task& task, uint64_t kept) {
    Started started;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The cap keeps the subtraction below from wrapping. Of 100 bytes with 30 kept, 70 are
        // free now and 30 after the tell.
        task.kept = std::min(kept, task.bytes);
        startedBytes_ -= task.bytes - task.kept;
        task.ended = true;
        if (awaiting_) ended_.notify_one();
        started = TakeFitting();
    }
    Run(std::move(started));
}

// May block the submitter to wait for and tell older tasks first. Work not given to the pool is
// done before the return, but its tell still waits its turn.
void OrderedTasks::SubmitKeeping(std::function<uint64_t()> work, std::function<void()> tell, uint64_t bytes, bool here,
                                 Holding holding) {
    TellEnded();
    // Telling half of them at once lets the caller sleep once for many.
    if (tasks_.size() >= mostTasks_) TellUntil(mostTasks_ / 2, 0);
    const bool onPool = work && !here && pool_.Workers() > 0;
    // What the task holds as it is handed over must fit now; done here, all
    // it holds.
    const uint64_t held = onPool && holding == Holding::FromStart ? 0 : bytes;
    TellUntil(mostTasks_, held);
    auto task = std::make_shared<Task>();
    task->tell = std::move(tell);
    task->bytes = bytes;
    tasks_.push_back(task);
    if (onPool) {
        task->work = std::move(work);
        Started started;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            task->held = held;
            waitingBytes_ += held;
            unstarted_.push_back(task);
            started = TakeFitting();
        }
        Run(std::move(started));
    } else {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Counted in full first, because End takes off whatever is not kept.
            startedBytes_ += bytes;
        }
        End(*task, work ? work() : bytes);
    }
    TellEnded();
}

// Stops at the first task still under way, so a later one that ended early waits for its turn.
void OrderedTasks::TellEnded() {
    while (!tasks_.empty()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!tasks_.front()->ended) return;
        }
        std::shared_ptr<Task> oldest = std::move(tasks_.front());
        tasks_.pop_front();
        if (oldest->tell) oldest->tell();
        // What the task held is gone before its bytes count as free.
        oldest->tell = nullptr;
        Started started;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            startedBytes_ -= oldest->kept;
            started = TakeFitting();
        }
        Run(std::move(started));
    }
}

// With nothing held any amount fits, so a task larger than mostBytes_ is let in alone instead of
// waiting forever.
void OrderedTasks::TellUntil(size_t left, uint64_t coming) {
    // Guarded by the mutex.
    auto fits = [&] {
        const uint64_t held = startedBytes_ + waitingBytes_;
        return tasks_.size() <= left && (held == 0 || held + coming <= mostBytes_);
    };
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (tasks_.empty() || fits()) return;
            const Task* oldest = tasks_.front().get();
            awaiting_ = true;
            // Bytes can also come to fit while the oldest still works, when a later task ends and
            // keeps less than it took.
            ended_.wait(lock, [&] { return oldest->ended || fits(); });
            awaiting_ = false;
        }
        TellEnded();
    }
}

void OrderedTasks::TellAll() { TellUntil(0, 0); }

// tell must be callable, as the batch calls it unchecked. An entry without work still keeps its
// place among the tells.
void TaskBatch::Add(std::function<uint64_t()> work, std::function<void()> tell, uint64_t bytes) {
    if (work) works_.push_back(std::move(work));
    tells_.push_back(std::move(tell));
    bytes_ += bytes;
    if (tells_.size() >= kMostTasks || bytes_ >= kMostBytes) Flush();
}

// The batch becomes one task: its works run one after another on one thread, and its tells follow
// in the order added, after the last work.
void TaskBatch::Flush() {
    if (tells_.empty()) return;
    auto tells = std::make_shared<std::vector<std::function<void()>>>(std::move(tells_));
    auto tell = [tells] {
        for (std::function<void()>& one : *tells) {
            one();
            // What the task held goes as it is told.
            one = nullptr;
        }
    };
    // A moved-from vector has no promised content, so it is emptied before the next Add.
    tells_.clear();
    if (works_.empty()) {
        tasks_.Tell(std::move(tell));
    } else {
        auto works = std::make_shared<std::vector<std::function<uint64_t()>>>(std::move(works_));
        works_.clear();
        tasks_.SubmitKeeping(
            [works] {
                uint64_t kept = 0;
                for (std::function<uint64_t()>& work : *works) kept += work();
                return kept;
            },
            std::move(tell), bytes_, false, holding_);
    }
    bytes_ = 0;
}

}  // namespace arkvane
