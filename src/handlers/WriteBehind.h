#pragma once
// Writes the files of small plain entries on two threads of their own while
// the caller goes on with the entries after them. Creating, writing, closing
// and renaming a file are mostly the kernel's work, and two files in
// different directories go through it side by side. What became of each
// entry is told back in entry order, on the caller's thread.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "archive/FDBArchive.h"
#include "archive/HelperThread.h"
#include "handlers/FDBFile.h"

namespace arkvane {

struct OutputDestination;

class WriteBehind {
public:
    using Tell = std::function<void(uint32_t entryIndex, const EntryOutcome& outcome)>;

    // Outputs go where destination says; tell hears of each entry written.
    WriteBehind(OutputDestination* destination, Tell tell);
    // Waits for the writes under way; what is not told by then is not told.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Content small enough to be held whole, going to files; the caller
    // knows that the entry's one output is its content.
    static bool Suits(const FDBEntryInfo& info, const OutputDestination* destination);

    // Hands the content of entryIndex to a writing thread, once the oldest
    // entry under way was told when both are busy. False when no thread
    // could be started: data is left to the caller, who writes it itself.
    bool Submit(uint32_t entryIndex, const std::string& path, const FDBEntryInfo& info, EntryBuffer& data);
    // Tells every entry under way, oldest first.
    void TellAll();
    // True when a file at path could be, or lie above or below, a file of an
    // entry under way: in a file system that ignores letter case or final
    // dots and spaces too.
    bool Touches(const std::string& path) const;
    bool Idle() const { return underWay_.empty(); }

private:
    struct Write;
    void TellOldest();

    OutputDestination* destination_;
    Tell tell_;
    std::deque<std::unique_ptr<Write>> underWay_;
    HelperThread threads_[2];
    size_t next_ = 0;   // the thread the next write goes to
};

}  // namespace arkvane
