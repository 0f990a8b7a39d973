// The C++ allocations of the Windows build come from one heap per thread
// (up to kHeaps, then shared). Wine's heaps take one lock for every
// allocation, and its waiters spin for it: with a worker per core each
// allocating small strings, a run spent ten times the CPU of one worker,
// most of it waiting for the lock. A block remembers its heap, so that any
// thread may free it. Windows' own heaps are not slowed by this.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <new>

namespace {

constexpr unsigned kHeaps = 64;
// Before each block: its heap, in room that keeps the heap's alignment.
constexpr size_t kHeader = 16;

std::atomic<HANDLE> heaps[kHeaps];
std::atomic<unsigned> nextHeap{0};

HANDLE ThreadHeap() {
    thread_local HANDLE heap = nullptr;
    if (heap) return heap;
    std::atomic<HANDLE>& slot = heaps[nextHeap++ % kHeaps];
    HANDLE shared = slot.load();
    if (!shared) {
        HANDLE made = HeapCreate(0, 0, 0);
        if (!made) return heap = GetProcessHeap();
        // Another thread may have given the slot its heap meanwhile.
        if (slot.compare_exchange_strong(shared, made)) shared = made;
        else HeapDestroy(made);
    }
    return heap = shared;
}

}  // namespace

void* operator new(size_t size) {
    const HANDLE heap = ThreadHeap();
    for (;;) {
        void* block = size <= SIZE_MAX - kHeader ? HeapAlloc(heap, 0, size + kHeader) : nullptr;
        if (block) {
            *static_cast<HANDLE*>(block) = heap;
            return static_cast<char*>(block) + kHeader;
        }
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void operator delete(void* pointer) noexcept {
    if (!pointer) return;
    void* block = static_cast<char*>(pointer) - kHeader;
    HeapFree(*static_cast<HANDLE*>(block), 0, block);
}

void operator delete(void* pointer, size_t) noexcept { operator delete(pointer); }
