#pragma once
// Work over the parts of a range, shared out over the run's workers with the
// calling thread: how the readers of edits write many rows at once.
#include <algorithm>
#include <atomic>
#include <cstddef>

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

}  // namespace arkvane
