#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "platform/Interrupt.h"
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

// The temporaries under way, for an interrupt to remove: a table of fixed
// size, as a signal handler may neither allocate nor lock. A slot is
// claimed, filled and marked as creating before its file is made, and freed
// only after the file was renamed or removed, its directory still open. The
// handler takes each slot it removes for itself (never one being reused),
// and waits a while for a file another thread is creating. The table has
// room for the most workers a run may have (1024), each with the few files
// one entry writes at once, and for the archives a rebuild writes; a full
// table leaves a file untracked, as every file was before.
constexpr size_t kPendingSlots = 4096;
constexpr size_t kMostTemporaryName = 64;
// A slot's word: the state in the low three bits; a creating thread's id above.
constexpr uint64_t kFree = 0, kClaimed = 1, kCreating = 2, kPending = 3, kRemoving = 4, kStateBits = 7;
// How long the handler waits for files being created, in all (milliseconds).
constexpr unsigned kMostCreatingWait = 2000;

struct PendingSlot {
    std::atomic<uint64_t> word{kFree};
    int directory = -1;
    char name[kMostTemporaryName] = {};
};

PendingSlot pendingSlots[kPendingSlots];
std::atomic<bool> interrupted{false};
std::atomic<size_t> nextSlot{0};

uint64_t ThreadId() { return uint64_t(::syscall(SYS_gettid)); }

// The run is ending at an interrupt: a thread that meets it waits for the
// end, reporting nothing, rather than start or fail a file.
[[noreturn]] void AwaitTheEnd() {
    for (;;) ::pause();
}

// The slot of the temporary name about to be created in directory; -1 when
// none is free.
int ClaimSlot(int directory, const std::string& name) {
    if (name.size() >= kMostTemporaryName) return -1;
    const size_t start = nextSlot.fetch_add(1, std::memory_order_relaxed);
    for (size_t i = 0; i < kPendingSlots; ++i) {
        const size_t at = (start + i) % kPendingSlots;
        PendingSlot& slot = pendingSlots[at];
        uint64_t expected = kFree;
        if (!slot.word.compare_exchange_strong(expected, kClaimed)) continue;
        slot.directory = directory;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        uint64_t creating = kCreating | ThreadId() << 3;
        slot.word.store(creating);
        // After the slot shows, so that a handler either sees it or has
        // already said that the run ends; then it need not wait for this one.
        if (interrupted.load()) {
            slot.word.compare_exchange_strong(creating, kFree);
            AwaitTheEnd();
        }
        return int(at);
    }
    return -1;
}

// The file of the slot exists (created), or was never made.
void SlotCreated(int at, bool created) {
    if (at < 0) return;
    uint64_t expected = kCreating | ThreadId() << 3;
    if (!pendingSlots[at].word.compare_exchange_strong(expected, created ? kPending : kFree)) AwaitTheEnd();
}

// The slot's file was renamed or removed.
void ReleaseSlot(int at) {
    if (at < 0) return;
    uint64_t expected = kPending;
    if (!pendingSlots[at].word.compare_exchange_strong(expected, kFree)) AwaitTheEnd();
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

// A file made with O_TMPFILE is given a name through its /proc link:
// linkat with AT_EMPTY_PATH would need a capability.
bool CanLinkUnnamed() {
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A file that no one may write: nothing replaces it durably.
bool IsReadOnly(const struct stat& status) { return S_ISREG(status.st_mode) && (status.st_mode & 0222) == 0; }

}  // namespace

void RemoveTemporariesUnderWay() {
    interrupted.store(true);
    const uint64_t self = ThreadId();
    unsigned waited = 0;
    for (PendingSlot& slot : pendingSlots) {
        for (;;) {
            uint64_t word = slot.word.load();
            const uint64_t state = word & kStateBits;
            // A file another thread is creating is waited for, lest it be
            // made after the removal; this thread's own never will be.
            if (state == kCreating && word >> 3 != self && waited < kMostCreatingWait) {
                const struct timespec millisecond = {0, 1000000};
                ::nanosleep(&millisecond, nullptr);
                ++waited;
                continue;
            }
            if (state != kCreating && state != kPending) break;
            if (!slot.word.compare_exchange_strong(word, kRemoving)) continue;
            ::unlinkat(slot.directory, slot.name, 0);
            break;
        }
    }
}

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
    // Empty while the temporary is unnamed, and once none is left.
    std::string temporaryName;
    std::string finalName;
    int slot = -1;   // in the table of temporaries under way; -1 for none
    // The unnamed temporary's descriptor once its stream is closed, until
    // it is linked into place.
    Descriptor unnamed;
    bool isUnnamed = false;
    Replace replace = Replace::Quickly;

    bool HasTemporary() const { return isUnnamed || !temporaryName.empty(); }
};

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

PendingFile::~PendingFile() { Discard(); }

Status PendingFile::Create(const std::string& root, const std::string& relativePath, bool /*textMode*/,
                           bool lookFirst, Replace replace) {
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
        if (replace == Replace::Durably && IsReadOnly(status)) return Status::Failure(kReadOnlyRefused);
    }
    native_->replace = replace;

    HandleInterrupts();
    // Unnamed, nothing is left of the file when the process ends before
    // its commit. A file system that refuses it gets a named one.
    auto createUnnamed = [&] {
        return ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    };
    // A kept directory removed since is walked, and made, again, and the
    // file tried once more there.
    auto inDirectoryMadeAgain = [&](int& fd, const std::function<int()>& make) {
        if (fd >= 0 || errno != ENOENT || !reused) return Status();
        ForgetKeptDirectories();
        reused = false;
        Status again = OpenDirectory(root, components, depth, true, native_->directory);
        if (!again) return again;
        directory = native_->directory->Get();
        fd = make();
        return Status();
    };
    int fd = -1;
    if (detail::UnnamedTemporariesAllowed() && CanLinkUnnamed()) {
        fd = createUnnamed();
        Status again = inDirectoryMadeAgain(fd, createUnnamed);
        if (!again) return again;
        native_->isUnnamed = fd >= 0;
    }
    // Each name is in the table of temporaries under way before it is made.
    auto create = [&] {
        native_->slot = ClaimSlot(directory, native_->temporaryName);
        const int created = ::openat(directory, native_->temporaryName.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        const int error = errno;
        SlotCreated(native_->slot, created >= 0);
        if (created < 0) native_->slot = -1;
        errno = error;
        return created;
    };
    for (unsigned attempt = 0; fd < 0 && attempt < kTemporaryAttempts; ++attempt) {
        native_->temporaryName = TemporaryName(attempt);
        fd = create();
        Status again = inDirectoryMadeAgain(fd, create);
        if (!again) return again;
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
    if (!stream_) return native_->HasTemporary() ? Status() : Status::Failure("no file is open");
    errno = 0;
    bool failed = std::ferror(stream_) != 0 || std::fflush(stream_) != 0;
    int error = errno;
    if (!failed && native_->replace == Replace::Durably) {
        failed = ::fdatasync(::fileno(stream_)) != 0;
        error = errno;
        if (!failed) detail::TookCommitStep(CommitStep::FlushFile);
    }
    // An unnamed file lives on in a descriptor of its own until it is linked.
    if (!failed && native_->isUnnamed) {
        native_->unnamed.Reset(::fcntl(::fileno(stream_), F_DUPFD_CLOEXEC, 0));
        failed = native_->unnamed.Get() < 0;
        error = errno;
    }
    if (std::fclose(stream_) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    stream_ = nullptr;
    if (!failed) return Status();
    return SystemFailure("", error != 0 ? error : EIO);
}

Status PendingFile::Publish() {
    Native& native = *native_;
    const int directory = native.directory->Get();
    const char* finalName = native.finalName.c_str();
    if (!native.isUnnamed) {
        // A name nothing stands at is taken without a look first: the rename
        // then replaces nothing, a link least of all.
        if (::renameat2(directory, native.temporaryName.c_str(), directory, finalName, RENAME_NOREPLACE) == 0)
            return Status();
        // A link placed at the final name while the file was written is not
        // replaced either.
        if (IsLink(directory, native.finalName)) return Status::Failure(kLinkRefused);
        if (::renameat(directory, native.temporaryName.c_str(), directory, finalName) != 0)
            return SystemFailure("", errno);
        return Status();
    }
    const std::string source = DescriptorPath(native.unnamed.Get());
    if (::linkat(AT_FDCWD, source.c_str(), directory, finalName, AT_SYMLINK_FOLLOW) == 0) return Status();
    if (errno != EEXIST) return SystemFailure("", errno);
    if (IsLink(directory, native.finalName)) return Status::Failure(kLinkRefused);
    // A link never replaces a name: the file takes a name of its own and is
    // renamed over the old file at once, the only moment a kill could leave
    // it behind.
    for (unsigned attempt = 0; native.temporaryName.empty(); ++attempt) {
        if (attempt == kTemporaryAttempts) return SystemFailure("", EEXIST);
        const std::string name = TemporaryName(attempt);
        native.slot = ClaimSlot(directory, name);
        const bool linked = ::linkat(AT_FDCWD, source.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
        const int error = errno;
        SlotCreated(native.slot, linked);
        if (linked) {
            native.temporaryName = name;
        } else {
            native.slot = -1;
            if (error != EEXIST) return SystemFailure("", error);
        }
    }
    if (::renameat(directory, native.temporaryName.c_str(), directory, finalName) != 0)
        return SystemFailure("", errno);
    return Status();
}

Status PendingFile::Commit() {
    Status closed = Close();
    if (!closed) {
        Discard();
        return closed;
    }
    auto fail = [this](Status failure) {
        Discard();
        return failure;
    };
    Native& native = *native_;
    const int directory = native.directory->Get();
    const bool durable = native.replace == Replace::Durably;
    struct stat old;
    if (durable && ::fstatat(directory, native.finalName.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(old.st_mode)) return fail(Status::Failure(kLinkRefused));
        if (IsReadOnly(old)) return fail(Status::Failure(kReadOnlyRefused));
        const mode_t mode = old.st_mode & 07777;
        const int changed = native.isUnnamed ? ::fchmod(native.unnamed.Get(), mode)
                                             : ::fchmodat(directory, native.temporaryName.c_str(), mode, 0);
        if (changed != 0) return fail(SystemFailure("", errno));
    }
    Status published = Publish();
    if (!published) return fail(published);
    detail::TookCommitStep(CommitStep::Publish);
    // The new name reaches the disk with the folder.
    const bool folderFlushed = !durable || ::fsync(directory) == 0;
    const int error = errno;
    Renamed();
    if (!folderFlushed) return SystemFailure("", error);
    if (durable) detail::TookCommitStep(CommitStep::FlushFolder);
    return Status();
}

void PendingFile::Renamed() {
    ReleaseSlot(native_->slot);
    native_->slot = -1;
    native_->temporaryName.clear();
    native_->unnamed.Reset();
    native_->isUnnamed = false;
    native_->directory.reset();
}

void PendingFile::Discard() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (!native_->temporaryName.empty() && native_->directory && native_->directory->Get() >= 0)
        ::unlinkat(native_->directory->Get(), native_->temporaryName.c_str(), 0);
    // Released while the directory is still open: a handler may use it until then.
    Renamed();
}

}  // namespace platform
}  // namespace arkvane
