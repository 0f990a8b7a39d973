#pragma once
// Work over the parts of a range on several threads, the first part on the
// calling thread: how the readers of edits write many rows at once.
#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace arkvane {

// The most threads the readers of edits use.
constexpr unsigned kMostEditThreads = 4;

inline unsigned EditThreads() { return std::max(1u, std::min(kMostEditThreads, std::thread::hardware_concurrency())); }

// Runs work(part, first, end) over [0, count) cut into up to parts parts in
// order, on as many threads as can be started; a part no thread could take
// runs on this one.
template <typename Work>
void InParts(size_t count, size_t parts, Work work) {
    if (count == 0) return;
    parts = std::max<size_t>(1, std::min(parts, count));
    const size_t size = (count + parts - 1) / parts;
    std::vector<std::thread> started;
    size_t part = 1;
    for (; part * size < count; ++part) {
        try {
            started.emplace_back(work, part, part * size, std::min(count, (part + 1) * size));
        } catch (const std::system_error&) {
            break;
        }
    }
    work(size_t(0), size_t(0), std::min(count, size));
    for (size_t left = part; left * size < count; ++left) work(left, left * size, std::min(count, (left + 1) * size));
    for (std::thread& thread : started) thread.join();
}

}  // namespace arkvane
