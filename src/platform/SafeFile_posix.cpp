#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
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

std::string TemporaryName(unsigned attempt) {
    // Files are created on more than one thread.
    static std::atomic<unsigned> counter{0};
    // A child forked later may repeat a name; O_EXCL then tries the next one.
    static const std::string prefix = ".arkvane-" + std::to_string(::getpid()) + "-";
    return prefix + std::to_string(counter++) + "-" + std::to_string(attempt) + ".tmp";
}

using SharedDescriptor = std::shared_ptr<Descriptor>;

// Directories opened while a KeepDirectoriesOpen exists, by their root and
// their path below it ("root\0a/b/").
struct KeptDirectories {
    // Files are created on more than one thread, and mostly look up
    // directories opened long before.
    std::shared_mutex mutex;
    std::atomic<bool> enabled{false};
    size_t most = 0;
    std::unordered_map<std::string, SharedDescriptor> byPath;
};

// A quarter of the descriptors the process may have open, 256 at most.
size_t MostKept() {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 256;
    return std::min<size_t>(256, size_t(limit.rlim_cur / 4));
}

KeptDirectories& Kept() {
    static KeptDirectories kept;
    return kept;
}

bool Keeping() { return Kept().enabled; }

void ForgetKeptDirectories() {
    KeptDirectories& kept = Kept();
    std::lock_guard<std::shared_mutex> lock(kept.mutex);
    kept.byPath.clear();
}

void Keep(std::string path, const SharedDescriptor& fd) {
    KeptDirectories& kept = Kept();
    std::lock_guard<std::shared_mutex> lock(kept.mutex);
    if (!kept.enabled) return;
    if (kept.byPath.size() >= kept.most) kept.byPath.clear();
    kept.byPath[std::move(path)] = fd;
}

// Opens the directory name below parent, never a link; a missing one is made
// when asked, else reported through missing.
Status StepInto(int parent, const std::string& name, bool create, Descriptor& next, bool* missing) {
    int fd = ::openat(parent, name.c_str(), kDirectoryFlags);
    if (fd < 0 && errno == ENOENT) {
        if (!create) {
            *missing = true;
            return Status();
        }
        if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
            return SystemFailure("cannot create directory " + name, errno);
        fd = ::openat(parent, name.c_str(), kDirectoryFlags);
    }
    if (fd < 0) {
        int error = errno;
        if (IsLink(parent, name)) return Status::Failure(kLinkRefused);
        return SystemFailure(name, error);
    }
    next.Reset(fd);
    return Status();
}

// Descends from the root through the given directories, never following a
// link; missing ones are created when asked, else reported through missing.
// The root itself is created only when createRoot says so. With keep, the
// walk starts from the deepest kept directory on the way (fromKept tells)
// and keeps those it opens.
Status WalkDirectories(const std::string& root, const std::vector<std::string>& directories, size_t count,
                       bool create, SharedDescriptor& fd, bool* missing, bool createRoot, bool keep, bool& fromKept) {
    fromKept = false;
    fd.reset();
    std::string key;
    std::vector<size_t> ends;
    size_t level = 0;
    if (keep) {
        key = root + '\0';
        ends.push_back(key.size());
        for (size_t i = 0; i < count; ++i) {
            key += directories[i];
            key += '/';
            ends.push_back(key.size());
        }
        KeptDirectories& kept = Kept();
        std::shared_lock<std::shared_mutex> lock(kept.mutex);
        for (level = count + 1; level-- > 0;) {
            auto found = kept.byPath.find(key.substr(0, ends[level]));
            if (found != kept.byPath.end()) {
                fd = found->second;
                fromKept = true;
                break;
            }
        }
    }
    if (!fd) {
        fd = std::make_shared<Descriptor>();
        Status opened = OpenRoot(root, createRoot, *fd, missing);
        if (!opened || fd->Get() < 0) return opened;
        level = 0;
        if (keep) Keep(key.substr(0, ends[0]), fd);
    }
    for (size_t i = level; i < count; ++i) {
        auto next = std::make_shared<Descriptor>();
        Status stepped = StepInto(fd->Get(), directories[i], create, *next, missing);
        if (!stepped || next->Get() < 0) return stepped;
        fd = std::move(next);
        if (keep) Keep(key.substr(0, ends[i + 1]), fd);
    }
    return Status();
}

// WalkDirectories from kept directories while they are kept. One removed
// since is walked, and made, again from the root.
Status OpenDirectory(const std::string& root, const std::vector<std::string>& directories, size_t count, bool create,
                     SharedDescriptor& fd, bool* missing = nullptr, bool createRoot = false, bool* reused = nullptr) {
    const bool keep = Keeping();
    bool fromKept = false;
    Status walked = WalkDirectories(root, directories, count, create, fd, missing, createRoot, keep, fromKept);
    if (fromKept && (!walked || (missing && *missing))) {
        ForgetKeptDirectories();
        if (missing) *missing = false;
        walked = WalkDirectories(root, directories, count, create, fd, missing, createRoot, keep, fromKept);
    }
    if (reused) *reused = fromKept;
    return walked;
}

}  // namespace

KeepDirectoriesOpen::KeepDirectoriesOpen() {
    KeptDirectories& kept = Kept();
    std::lock_guard<std::shared_mutex> lock(kept.mutex);
    kept.enabled = true;
    kept.most = MostKept();
}

KeepDirectoriesOpen::~KeepDirectoriesOpen() {
    KeptDirectories& kept = Kept();
    std::lock_guard<std::shared_mutex> lock(kept.mutex);
    kept.enabled = false;
    kept.byPath.clear();
}

struct PendingFile::Native {
    SharedDescriptor directory;
    std::string temporaryName;
    std::string finalName;
};

namespace {

// The one temporary an interrupt removes, in what a signal handler may read.
const int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kInterruptCount = sizeof kInterrupts / sizeof kInterrupts[0];
volatile sig_atomic_t interruptDirectory = -1;
char interruptName[256];
struct sigaction previousActions[kInterruptCount];
const PendingFile* interruptOwner = nullptr;

void RemoveAndEnd(int signalNumber) {
    if (interruptDirectory >= 0) ::unlinkat(interruptDirectory, interruptName, 0);
    for (size_t i = 0; i < kInterruptCount; ++i)
        if (kInterrupts[i] == signalNumber) ::sigaction(signalNumber, &previousActions[i], nullptr);
    ::raise(signalNumber);
}

void StopRemovingOnInterrupt(const PendingFile* owner) {
    if (interruptOwner != owner || !owner) return;
    for (size_t i = 0; i < kInterruptCount; ++i) ::sigaction(kInterrupts[i], &previousActions[i], nullptr);
    interruptDirectory = -1;
    interruptOwner = nullptr;
}

}  // namespace

void PendingFile::RemoveOnInterrupt() {
    if (interruptOwner || native_->temporaryName.empty() || !native_->directory ||
        native_->temporaryName.size() >= sizeof interruptName)
        return;
    std::memcpy(interruptName, native_->temporaryName.c_str(), native_->temporaryName.size() + 1);
    interruptDirectory = native_->directory->Get();
    interruptOwner = this;
    struct sigaction remove {};
    remove.sa_handler = RemoveAndEnd;
    sigemptyset(&remove.sa_mask);
    for (size_t i = 0; i < kInterruptCount; ++i) {
        ::sigaction(kInterrupts[i], nullptr, &previousActions[i]);
        // A signal the process was started to ignore stays ignored.
        if (previousActions[i].sa_handler != SIG_IGN) ::sigaction(kInterrupts[i], &remove, nullptr);
    }
}

Status CreateOutputDirectories(const std::string& root, const std::string& relativeDirectory) {
    std::vector<std::string> components;
    Status split = SplitComponents(relativeDirectory, components);
    if (!split) return split;
    SharedDescriptor fd;
    return OpenDirectory(root, components, components.size(), true, fd, nullptr, true);
}

Status OutputExists(const std::string& root, const std::string& relativePath, bool& exists) {
    exists = false;
    std::vector<std::string> components;
    Status split = SplitComponents(relativePath, components);
    if (!split) return split;
    if (components.empty()) return Status::Failure("empty file name");
    SharedDescriptor fd;
    bool missing = false;
    Status walked = OpenDirectory(root, components, components.size() - 1, false, fd, &missing);
    if (!walked || missing) return walked;
    struct stat status;
    if (::fstatat(fd->Get(), components.back().c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        exists = true;
        return Status();
    }
    return errno == ENOENT ? Status() : SystemFailure(components.back(), errno);
}

PendingFile::PendingFile() : native_(new Native) {}

PendingFile::~PendingFile() {
    Discard();
    StopRemovingOnInterrupt(this);
}

Status PendingFile::Create(const std::string& root, const std::string& relativePath, bool /*textMode*/,
                           bool lookFirst) {
    Discard();
    std::vector<std::string> components;
    Status split = SplitComponents(relativePath, components);
    if (!split) return split;
    if (components.empty()) return Status::Failure("empty file name");
    const size_t depth = components.size() - 1;
    bool reused = false;
    Status walked = OpenDirectory(root, components, depth, true, native_->directory, nullptr, false, &reused);
    if (!walked) return walked;

    int directory = native_->directory->Get();
    const std::string& finalName = components.back();
    struct stat status;
    if (lookFirst && ::fstatat(directory, finalName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(status.st_mode)) return Status::Failure(kLinkRefused);
        if (S_ISDIR(status.st_mode)) return SystemFailure("", EISDIR);
    }

    int fd = -1;
    for (unsigned attempt = 0; fd < 0 && attempt < kTemporaryAttempts; ++attempt) {
        native_->temporaryName = TemporaryName(attempt);
        fd = ::openat(directory, native_->temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0666);
        // A kept directory removed since is walked, and made, again.
        if (fd < 0 && errno == ENOENT && reused) {
            ForgetKeptDirectories();
            reused = false;
            walked = OpenDirectory(root, components, depth, true, native_->directory);
            if (!walked) return walked;
            directory = native_->directory->Get();
            fd = ::openat(directory, native_->temporaryName.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        }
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
    const int directory = native_->directory->Get();
    // A name nothing stands at is taken without a look first: the rename
    // then replaces nothing, a link least of all.
    if (::renameat2(directory, native_->temporaryName.c_str(), directory, native_->finalName.c_str(),
                    RENAME_NOREPLACE) == 0) {
        StopRemovingOnInterrupt(this);
        native_->temporaryName.clear();
        native_->directory.reset();
        return Status();
    }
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
    StopRemovingOnInterrupt(this);
    native_->temporaryName.clear();
    native_->directory.reset();
    return Status();
}

void PendingFile::Discard() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (!native_->temporaryName.empty() && native_->directory && native_->directory->Get() >= 0)
        ::unlinkat(native_->directory->Get(), native_->temporaryName.c_str(), 0);
    StopRemovingOnInterrupt(this);
    native_->temporaryName.clear();
    native_->directory.reset();
}

}  // namespace platform
}  // namespace arkvane
