#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/FileLock.h"
#include "platform/SafeFile.h"

namespace arkvane {
namespace platform {

struct FileLock::Native {
    int fd = -1;
};

FileLock::FileLock(std::string path) : path_(std::move(path)), native_(new Native) {}

FileLock::~FileLock() { Unlock(); }

Status FileLock::Take(bool wait, bool& taken) {
    taken = false;
    Unlock();
    for (;;) {
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) return Status::Failure(errno == ELOOP ? kLinkRefused : std::strerror(errno));
        int locked;
        do locked = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) return Status();
            return Status::Failure(std::strerror(error));
        }
        // The run that held it may have removed the file before releasing
        // it: a lock on a file that no longer has the name is no lock.
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            native_->fd = fd;
            taken = true;
            return Status();
        }
        ::close(fd);
    }
}

void FileLock::Unlock() {
    if (native_->fd < 0) return;
    // Removed while held, so that no run can take the lock on the old file
    // once the name leads to a new one.
    ::unlink(path_.c_str());
    ::close(native_->fd);
    native_->fd = -1;
}

}  // namespace platform
}  // namespace arkvane
