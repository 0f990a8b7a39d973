#pragma once
// Writes the files of small stored plain entries on two threads of their own while
// the caller goes on with the entries after them. Creating, writing, closing
// and renaming a file are mostly the kernel's work, and two files in
// different directories go through it side by side. What became of each
// entry is told back in entry order, on the caller's thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/FDBArchive.h"
#include "handlers/FDBFile.h"

namespace arkvane {

struct OutputDestination;

class WriteBehind {
public:
    using Tell = std::function<void(uint32_t entryIndex, const EntryOutcome& outcome)>;

    // Outputs go where destination says; tell hears of each entry written.
    WriteBehind(OutputDestination* destination, Tell tell);
    // Lets the writes under way end; what is not told by then is not told.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Stored content small enough to be held whole, going to files; the
    // caller knows that the entry's one output is its content.
    static bool Suits(const FDBEntryInfo& info, const OutputDestination* destination);

    // Hands the content of entryIndex to the writing threads, once the
    // oldest entries under way were told when too many are. False when no
    // thread could be started: data is left to the caller, who writes it.
    bool Submit(uint32_t entryIndex, const std::string& path, const FDBEntryInfo& info, EntryBuffer& data);
    // Tells every entry under way, oldest first.
    void TellAll();
    // True when a file at path could be, or lie above or below, a file of an
    // entry under way: in a file system that ignores letter case or final
    // dots and spaces too.
    bool Touches(const std::string& path) const;

private:
    struct Write;
    void TellOldest();
    void Work();

    OutputDestination* destination_;
    Tell tell_;
    // Oldest first; the caller's alone, but for each write's done flag.
    std::deque<std::unique_ptr<Write>> underWay_;
    std::mutex mutex_;
    std::condition_variable work_;      // a write waits, or the end came
    std::condition_variable written_;   // the oldest write is done
    std::deque<Write*> waiting_;        // handed over, not yet taken
    size_t idle_ = 0;                   // threads waiting for work
    const Write* awaited_ = nullptr;    // the write the caller waits for
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace arkvane
