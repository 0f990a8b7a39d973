#pragma once
// A lock that runs sharing files take on a file of its own beside them (the
// catalogue's), advisory as git's and SQLite's are: flock on POSIX, LockFileEx
// on Windows. The system releases it when the process ends, however it ends,
// so that a killed run never keeps it. The lock file is removed on release
// unless another run has it open (waits for it), and then that run removes
// it: it is seen only while a run holds the lock, or after a run was killed.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/Status.h"

namespace arkvane {
namespace platform {

class FileLock {
public:
    explicit FileLock(std::string path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock without waiting; taken is false while another process
    // holds it. A failure is one to create or open the file.
    Status TryLock(bool& taken);
    // Takes the lock, waiting while another process holds it. longWait is
    // called once, on a thread of its own, when the wait has lasted patience.
    Status Lock(std::chrono::milliseconds patience, const std::function<void()>& longWait);
    void Unlock();
    const std::string& Path() const { return path_; }

private:
    struct Native;
    // Opens the file and takes the lock; without wait, taken tells whether
    // it was free.
    Status Take(bool wait, bool& taken);

    std::string path_;
    std::unique_ptr<Native> native_;
};

}  // namespace platform
}  // namespace arkvane
