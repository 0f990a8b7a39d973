#pragma once
// Reads, decodes and writes small plain entries on two threads of their own
// while the caller goes on with the entries after them: the caller only
// walks the names and the directories, and both cores do the bytes. A test
// run hands them over too: decoding is all of its work.
// Reading, creating, writing and renaming files are mostly the kernel's
// work, and two files in different directories go through it side by side.
// What became of each entry is told back in entry order, on the caller's
// thread.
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

    // Entries of archive go where destination says; tell hears of each one.
    WriteBehind(const FDBArchive& archive, OutputDestination* destination, Tell tell);
    // Lets the writes under way end; what is not told by then is not told.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // An entry small enough to be held whole, going to files or tested, in
    // a format that decodes on any thread; the caller knows that the entry's
    // one output is its content.
    bool Takes(const FDBEntryInfo& info) const;

    // Hands entryIndex to the writing threads, once the oldest entries
    // under way were told when too many are. False when no thread could be
    // started: the entry is left to the caller.
    bool Submit(uint32_t entryIndex, const std::string& path, const FDBEntryInfo& info, uint64_t storedOffset);
    // Tells every entry under way, oldest first.
    void TellAll();
    // True when a file at path could be, or lie above or below, a file of an
    // entry under way, the paths compared as the file system compares names
    // (platform::FoldedPath).
    bool Touches(const std::string& path) const;

private:
    struct Write;
    // Tells the oldest entries under way until only left are.
    void TellDownTo(size_t left);
    void Work();

    const FDBArchive& archive_;
    OutputDestination* destination_;
    Tell tell_;
    // Oldest first; the caller's alone, but for each write's done flag.
    std::deque<std::unique_ptr<Write>> underWay_;
    std::mutex mutex_;
    std::condition_variable work_;      // a write waits, or the end came
    std::condition_variable written_;   // the writes awaited are done
    std::deque<Write*> waiting_;        // handed over, not yet taken
    size_t idle_ = 0;                   // threads waiting for work
    uint64_t submitted_ = 0;            // writes handed over so far
    // The caller waits for the writes up to this one; so many are not done.
    uint64_t lastAwaited_ = 0;
    size_t awaited_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace arkvane
