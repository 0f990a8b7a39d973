#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/SafeFile.h"

namespace arkvane {
namespace platform {

const char kLinkRefused[] = "path goes through a symbolic link";

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kTemporaryAttempts = 100;

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

Status SystemFailure(const std::string& what, int error) {
    return Status::Failure(what.empty() ? std::strerror(error) : what + ": " + std::strerror(error));
}

// The components of a relative path; "." and empty ones are dropped, ".."
// would leave the folder and is refused.
Status SplitComponents(const std::string& relative, std::vector<std::string>& components) {
    components.clear();
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        std::string component = relative.substr(start, end - start);
        if (component == "..") return Status::Failure("path leaves the output folder");
        if (!component.empty() && component != ".") components.push_back(std::move(component));
        start = end + 1;
    }
    return Status();
}

// The output folder itself is the user's choice and is followed wherever it
// leads; it is created, with its parents, when missing.
Status OpenRoot(const std::string& root, bool create, Descriptor& fd, bool* missing) {
    const std::string path = root.empty() ? "." : root;
    fd.Reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0) return Status();
    if (errno == ENOENT && !create && missing) {
        *missing = true;
        return Status();
    }
    if (errno != ENOENT || !create) return SystemFailure(path, errno);
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            return SystemFailure("cannot create directory " + prefix, errno);
        if (slash == std::string::npos) break;
    }
    fd.Reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.Get() >= 0 ? Status() : SystemFailure(path, errno);
}

bool IsLink(int directory, const std::string& name) {
    struct stat status;
    return ::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

// Descends from the root through the given directories, never following a
// link; missing ones are created when asked, else reported through missing.
// The root itself is created only when createRoot says so.
Status WalkDirectories(const std::string& root, const std::vector<std::string>& directories, size_t count,
                       bool create, Descriptor& fd, bool* missing = nullptr, bool createRoot = false) {
    Status opened = OpenRoot(root, createRoot, fd, missing);
    if (!opened || fd.Get() < 0) return opened;
    for (size_t i = 0; i < count; ++i) {
        const std::string& name = directories[i];
        int next = ::openat(fd.Get(), name.c_str(), kDirectoryFlags);
        if (next < 0 && errno == ENOENT) {
            if (!create) {
                *missing = true;
                return Status();
            }
            if (::mkdirat(fd.Get(), name.c_str(), 0777) != 0 && errno != EEXIST)
                return SystemFailure("cannot create directory " + name, errno);
            next = ::openat(fd.Get(), name.c_str(), kDirectoryFlags);
        }
        if (next < 0) {
            int error = errno;
            if (IsLink(fd.Get(), name)) return Status::Failure(kLinkRefused);
            return SystemFailure(name, error);
        }
        fd.Reset(next);
    }
    return Status();
}

std::string TemporaryName(unsigned attempt) {
    static unsigned counter = 0;
    return ".arkvane-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(attempt) + ".tmp";
}

}  // namespace

struct PendingFile::Native {
    Descriptor directory;
    std::string temporaryName;
    std::string finalName;
};

Status CreateOutputDirectories(const std::string& root, const std::string& relativeDirectory) {
    std::vector<std::string> components;
    Status split = SplitComponents(relativeDirectory, components);
    if (!split) return split;
    Descriptor fd;
    return WalkDirectories(root, components, components.size(), true, fd, nullptr, true);
}

Status OutputExists(const std::string& root, const std::string& relativePath, bool& exists) {
    exists = false;
    std::vector<std::string> components;
    Status split = SplitComponents(relativePath, components);
    if (!split) return split;
    if (components.empty()) return Status::Failure("empty file name");
    Descriptor fd;
    bool missing = false;
    Status walked = WalkDirectories(root, components, components.size() - 1, false, fd, &missing);
    if (!walked || missing) return walked;
    struct stat status;
    if (::fstatat(fd.Get(), components.back().c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        exists = true;
        return Status();
    }
    return errno == ENOENT ? Status() : SystemFailure(components.back(), errno);
}

PendingFile::PendingFile() : native_(new Native) {}

PendingFile::~PendingFile() { Discard(); }

Status PendingFile::Create(const std::string& root, const std::string& relativePath, bool /*textMode*/) {
    Discard();
    std::vector<std::string> components;
    Status split = SplitComponents(relativePath, components);
    if (!split) return split;
    if (components.empty()) return Status::Failure("empty file name");
    Status walked = WalkDirectories(root, components, components.size() - 1, true, native_->directory);
    if (!walked) return walked;

    const int directory = native_->directory.Get();
    const std::string& finalName = components.back();
    struct stat status;
    if (::fstatat(directory, finalName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(status.st_mode)) return Status::Failure(kLinkRefused);
        if (S_ISDIR(status.st_mode)) return SystemFailure("", EISDIR);
    }

    int fd = -1;
    for (unsigned attempt = 0; fd < 0 && attempt < kTemporaryAttempts; ++attempt) {
        native_->temporaryName = TemporaryName(attempt);
        fd = ::openat(directory, native_->temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        int error = errno;
        native_->temporaryName.clear();
        return SystemFailure("", error);
    }
    stream_ = ::fdopen(fd, "wb");
    if (!stream_) {
        int error = errno;
        ::close(fd);
        Discard();
        return SystemFailure("", error);
    }
    native_->finalName = finalName;
    return Status();
}

Status PendingFile::Close() {
    if (!stream_) return native_->temporaryName.empty() ? Status::Failure("no file is open") : Status();
    errno = 0;
    bool failed = std::ferror(stream_) != 0;
    int error = errno;
    if (std::fclose(stream_) != 0) {
        failed = true;
        error = errno;
    }
    stream_ = nullptr;
    if (!failed) return Status();
    return SystemFailure("", error != 0 ? error : EIO);
}

Status PendingFile::Commit() {
    Status closed = Close();
    if (!closed) {
        Discard();
        return closed;
    }
    const int directory = native_->directory.Get();
    // A link placed at the final name while the file was written is not
    // replaced either.
    if (IsLink(directory, native_->finalName)) {
        Discard();
        return Status::Failure(kLinkRefused);
    }
    if (::renameat(directory, native_->temporaryName.c_str(), directory, native_->finalName.c_str()) != 0) {
        int error = errno;
        Discard();
        return SystemFailure("", error);
    }
    native_->temporaryName.clear();
    native_->directory.Reset();
    return Status();
}

void PendingFile::Discard() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (!native_->temporaryName.empty() && native_->directory.Get() >= 0)
        ::unlinkat(native_->directory.Get(), native_->temporaryName.c_str(), 0);
    native_->temporaryName.clear();
    native_->directory.Reset();
}

}  // namespace platform
}  // namespace arkvane
