#pragma once
// The one set of worker threads of a run. Whole entries are its tasks, and a
// large entry's pieces (checksum pieces, a table's row counts) are shared out
// over it too, so that no part of the tool keeps a thread of its own. A pool
// of no workers does every task on the caller's thread, at once.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace arkvane {

class WorkerPool {
public:
    // One worker per core, at least one.
    static unsigned DefaultWorkers();

    // Up to workers threads, started when the first task comes; 1 or 0
    // starts none.
    explicit WorkerPool(unsigned workers = DefaultWorkers());
    // Waits for the tasks handed over, then ends the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The number of threads tasks may run on besides the caller's; 0 when
    // every task runs on the caller's thread.
    unsigned Workers() const { return workers_; }

    // Runs task on a worker, or at once on the caller's thread when the pool
    // has none (or none could be started). A task must not throw.
    void Submit(std::function<void()> task);

    // Calls work on the caller's thread and, at the same time, on up to
    // most - 1 of the workers that wait for work; returns once every call
    // that began has ended. Each call takes pieces of one job until none is
    // left, so a call that begins late finds little or nothing to do, and the
    // caller never waits for a worker busy with something else. May be
    // called from a task of the pool.
    void Share(const std::function<void()>& work, unsigned most = ~0u);

private:
    void Work();
    // False when no thread runs or could be started.
    bool EnsureThreads();
    void Push(std::function<void()> task, bool first);

    const unsigned workers_;
    std::mutex mutex_;
    std::condition_variable work_;   // a task waits, or the end came
    std::condition_variable idle_;   // the queue is empty and no task runs
    std::deque<std::function<void()>> queue_;
    unsigned running_ = 0;   // tasks under way
    unsigned waiting_ = 0;   // workers waiting for a task
    bool stopping_ = false;
    bool startFailed_ = false;
    std::vector<std::thread> threads_;
};

// Tasks of a pool whose outcomes are told on the caller's thread in the
// order they were handed over, whatever order they end in. What is held in
// flight is bounded by bytes and by count: handing over one more first tells
// the oldest until it fits.
class OrderedTasks {
public:
    // At most this many bytes are held by the tasks in flight at once.
    static constexpr uint64_t kMostBytes = uint64_t(256) << 20;

    // When a task begins to hold its bytes: as it is handed over (it holds
    // its input already), or once a worker starts it (it reads its input
    // itself). A task of the second kind waits unstarted until its bytes
    // fit, and the caller goes on handing over the next ones meanwhile.
    enum class Holding { FromHandOver, FromStart };

    // A pool of no workers runs each task as it is handed over. At most
    // tasksPerWorker tasks a worker are in flight (64 at least): what
    // tasks that hold nothing until they start need is room to run ahead.
    explicit OrderedTasks(WorkerPool& pool, uint64_t mostBytes = kMostBytes, size_t tasksPerWorker = 32);
    // Waits for the tasks under way; what is not told by then is not told,
    // and what has not started by then is not done.
    ~OrderedTasks();
    OrderedTasks(const OrderedTasks&) = delete;
    OrderedTasks& operator=(const OrderedTasks&) = delete;

    // Hands work to the pool (here: run on the caller's thread, still told
    // in turn); tell runs on the caller's thread once work and every task
    // before it ended and were told. bytes: what work holds until it is
    // told. A task larger than the bound waits until it is alone.
    void Submit(std::function<void()> work, std::function<void()> tell, uint64_t bytes = 0, bool here = false);
    // The same for work that, once it ends, holds less than it may while it
    // runs: it returns what it still holds until told (at most bytes), and
    // from then on the bound counts that, so that tasks waiting to be told
    // behind a slow one do not keep out the next ones.
    void SubmitKeeping(std::function<uint64_t()> work, std::function<void()> tell, uint64_t bytes, bool here = false,
                       Holding holding = Holding::FromHandOver);
    // Something to tell in turn with no work to do.
    void Tell(std::function<void()> tell) { Submit(nullptr, std::move(tell), 0, true); }
    // Tells the oldest tasks that ended, up to the first still under way.
    void TellEnded();
    // Waits for and tells every task.
    void TellAll();
    bool Empty() const { return tasks_.empty(); }

private:
    struct Task;
    using Started = std::vector<std::shared_ptr<Task>>;
    // Tells the oldest while more than left are in flight or the bytes held
    // and the coming ones exceed the bound.
    void TellUntil(size_t left, uint64_t coming);
    // Under the mutex: takes the unstarted tasks whose bytes now fit, oldest
    // first, for Run once the mutex is let go.
    Started TakeFitting();
    void Run(Started started);
    void End(Task& task, uint64_t kept);

    WorkerPool& pool_;
    const uint64_t mostBytes_;
    const size_t mostTasks_;
    // Oldest first; the caller's alone, but for each task's ended flag.
    std::deque<std::shared_ptr<Task>> tasks_;
    std::mutex mutex_;
    std::condition_variable ended_;   // a task ended while the caller waits
    // Guarded by the mutex: the bytes of the tasks started and not told
    // (all their bytes while under way, what they keep once ended), the
    // bytes that tasks not started yet hold already, those tasks, oldest
    // first, and whether the caller waits.
    uint64_t startedBytes_ = 0;
    uint64_t waitingBytes_ = 0;
    std::deque<std::shared_ptr<Task>> unstarted_;
    bool awaiting_ = false;
};

// Small tasks of an OrderedTasks handed over together: one task each would
// cost more in handing over and waking a worker than their work. Each is
// still told on its own, in the order added.
class TaskBatch {
public:
    // What a task holds at most to be small; a batch is handed over once
    // it has kMostTasks tasks or holds kMostBytes.
    static constexpr uint64_t kSmallTask = 64 << 10;
    static constexpr size_t kMostTasks = 64;
    static constexpr uint64_t kMostBytes = 1 << 20;

    TaskBatch(OrderedTasks& tasks, OrderedTasks::Holding holding) : tasks_(tasks), holding_(holding) {}
    // work may be null: only told. It returns what it still holds until told.
    void Add(std::function<uint64_t()> work, std::function<void()> tell, uint64_t bytes);
    // Hands over the tasks added since the last time.
    void Flush();

private:
    OrderedTasks& tasks_;
    const OrderedTasks::Holding holding_;
    std::vector<std::function<uint64_t()>> works_;
    std::vector<std::function<void()>> tells_;
    uint64_t bytes_ = 0;
};

}  // namespace arkvane
