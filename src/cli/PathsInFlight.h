#pragma once
// The output paths of the entries in flight, oldest first, as the file
// system tells files apart (platform::FoldedPath): an entry whose path is
// one of them, or lies above or below one, waits until they were told, so
// that no two tasks ever write one file, or a file where another needs a
// directory.
#include <deque>
#include <string>

namespace arkvane {

class PathsInFlight {
public:
    void Add(const std::string& path);
    // The oldest entry was told.
    void RemoveOldest() { folded_.pop_front(); }
    // True when a file at path could be, or lie above or below, a file of an
    // entry in flight.
    bool Touches(const std::string& path) const;
    bool Empty() const { return folded_.empty(); }

private:
    std::deque<std::string> folded_;
};

}  // namespace arkvane
