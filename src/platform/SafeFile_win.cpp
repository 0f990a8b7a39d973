#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "platform/Interrupt.h"
#include "platform/SafeFile.h"

namespace arkvane {
namespace platform {

// The extern declaration in the header gives this const array external linkage; a namespace-scope
// const would otherwise be local to this source.
const char kLinkRefused[] = "path goes through a symbolic link";

namespace {

constexpr unsigned kTemporaryAttempts = 100;

// Converts from the system's ANSI code page in two calls, the first only measuring. The length is
// passed explicitly, so no terminator is counted. Empty text returns early because
// MultiByteToWideChar treats a zero length as an error.
std::wstring Wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    int length = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), &wide[0], length);
    return wide;
}

// Builds "what: reason", or the reason alone when what is empty. System messages end in a full
// stop and a line break, which are cut so that the text can stand inside a longer one: "Access is
// denied.\r\n" becomes "Access is denied". An error without a message text is given by its number.
Status SystemFailure(const std::string& what, DWORD error) {
    char text[512] = "";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.'))
        text[--length] = '\0';
    std::string reason = length > 0 ? text : "system error " + std::to_string(error);
    return Status::Failure(what.empty() ? reason : what + ": " + reason);
}

// The first code means the last component is absent, the second that a directory before it is.
bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Splits at either slash, so "a\.\b/" gives "a" and "b": the "." and the empty piece after the
// last slash are dropped. A ".." is refused wherever it stands, even in "a\..\b", which would stay
// inside the folder.
Status SplitComponents(const std::string& relative, std::vector<std::string>& components) {
    components.clear();
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find_first_of("\\/", start);
        if (end == std::string::npos) end = relative.size();
        std::string component = relative.substr(start, end - start);
        if (component == "..") return Status::Failure("path leaves the output folder");
        if (!component.empty() && component != ".") components.push_back(std::move(component));
        start = end + 1;
    }
    return Status();
}

// Open handles of the directories walked so far. Held without delete
// sharing, so that none of them can be renamed or replaced by a link while
// the file below is written.
class HeldDirectories {
public:
    ~HeldDirectories() { Release(); }
    void Release() {
        // Clearing the list after closing lets Release run again, from Discard and then the
        // destructor, without closing a handle twice.
        for (HANDLE handle : handles_) CloseHandle(handle);
        handles_.clear();
    }
    // Opens the directory itself, never what a reparse point names.
    Status Hold(const std::wstring& path, bool& isLink) {
        isLink = false;
        // Backup semantics are what lets CreateFileW open a directory at all.
        HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return SystemFailure("", GetLastError());
        BY_HANDLE_FILE_INFORMATION information;
        if (!GetFileInformationByHandle(handle, &information)) {
            DWORD error = GetLastError();
            CloseHandle(handle);
            return SystemFailure("", error);
        }
        // Stored before the checks below, so Release also closes the handle of a link or a plain
        // file. A link is reported through isLink with a successful Status; callers have to test
        // both.
        handles_.push_back(handle);
        isLink = (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (!isLink && !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return SystemFailure("", ERROR_DIRECTORY);
        return Status();
    }

private:
    // Owned raw handles: a copy of this object would close them a second time, so it is passed by
    // reference.
    std::vector<HANDLE> handles_;
};

// The output folder is the user's choice and is taken as it is; created,
// with its parents, when asked.
Status OpenRoot(const std::string& root, bool create, bool* missing, std::wstring& path) {
    path = root.empty() ? L"." : Wide(root);
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return Status();
    DWORD error = GetLastError();
    if (!IsMissing(error)) return SystemFailure(root, error);
    if (!create) {
        if (missing) *missing = true;
        return Status();
    }
    // Creates each prefix in turn: "out\a\b" makes "out", "out\a" and, when no separator is left,
    // the whole path. The search starts at 1 to pass over a leading separator. A prefix that
    // exists or denies access, as a drive may, does not stop the loop; the lookup after it decides
    // whether the root is there.
    for (size_t at = path.find_first_of(L"\\/", 1);; at = path.find_first_of(L"\\/", at + 1)) {
        std::wstring prefix = path.substr(0, at);
        if (!CreateDirectoryW(prefix.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS &&
            GetLastError() != ERROR_ACCESS_DENIED)
            return SystemFailure("cannot create directory " + root, GetLastError());
        if (at == std::wstring::npos) break;
    }
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES ? Status()
                                                                        : SystemFailure(root, GetLastError());
}

// Leaves in path the root joined with the first count components: "out" with a, b, c.bin and count
// 2 gives "out\a\b". The handles gather in held, which the caller keeps for as long as it needs
// them. missing has to be false on entry and may be null only when create is true. With a null
// missing and no createRoot, an absent root passes OpenRoot and shows up as a failure of the first
// creation below it.
Status WalkDirectories(const std::string& root, const std::vector<std::string>& components, size_t count, bool create,
                       HeldDirectories& held, std::wstring& path, bool* missing = nullptr, bool createRoot = false) {
    Status opened = OpenRoot(root, createRoot, missing, path);
    if (!opened || (missing && *missing)) return opened;
    for (size_t i = 0; i < count; ++i) {
        std::wstring next = path + L"\\" + Wide(components[i]);
        if (GetFileAttributesW(next.c_str()) == INVALID_FILE_ATTRIBUTES) {
            DWORD error = GetLastError();
            if (!IsMissing(error)) return SystemFailure(components[i], error);
            if (!create) {
                *missing = true;
                return Status();
            }
            // Another thread may have created the directory since the lookup, so an existing one
            // is accepted; Hold then checks what it really is.
            if (!CreateDirectoryW(next.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                return SystemFailure("cannot create directory " + components[i], GetLastError());
        }
        bool isLink = false;
        Status heldOne = held.Hold(next, isLink);
        if (isLink) return Status::Failure(kLinkRefused);
        if (!heldOne) return heldOne;
        path = std::move(next);
    }
    return Status();
}

// Whether a name is a reparse point (a symbolic link, a junction...).
bool IsLink(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The process id separates concurrent runs and the counter separates calls within one, as in
// ".arkvane-1234-7-0.tmp". The counter moves on with each call, so a retry differs in two places.
std::wstring TemporaryName(unsigned attempt) {
    // Files are created on more than one thread.
    static std::atomic<unsigned> counter{0};
    return L".arkvane-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++) + L"-" +
           std::to_wstring(attempt) + L".tmp";
}

// The temporaries under way, for an interrupt to remove. Its handler runs
// on a thread of its own while the others go on: it waits for the files
// being created, and from then on none is.
struct UnderWay {
    std::shared_mutex creating;   // shared while a temporary is created
    bool interrupted = false;     // written with creating held alone
    std::mutex mutex;             // for the rest
    std::list<std::wstring> paths;
    bool removed = false;
};

UnderWay& Temporaries() {
    static UnderWay* underWay = new UnderWay;   // never destroyed: a handler may run at the very end
    return *underWay;
}

// The run is ending at an interrupt: a thread that meets it waits for the
// end, reporting nothing, rather than start or fail a file.
[[noreturn]] void AwaitTheEnd() {
    for (;;) Sleep(INFINITE);
}

}  // namespace

void RemoveTemporariesUnderWay() {
    UnderWay& underWay = Temporaries();
    std::unique_lock<std::shared_mutex> creating(underWay.creating);
    underWay.interrupted = true;
    std::lock_guard<std::mutex> lock(underWay.mutex);
    // A file still open is deleted when its handle closes, at the end.
    for (const std::wstring& path : underWay.paths) DeleteFileW(path.c_str());
    underWay.removed = true;
}

struct PendingFile::Native {
    HeldDirectories directories;
    std::wstring temporaryPath;
    std::wstring finalPath;
    // A handle of the temporary's own, which keeps it past the stream's
    // close until it is renamed; while deleteOnClose, the system removes the
    // file when its last handle closes, also when the process is killed.
    HANDLE held = INVALID_HANDLE_VALUE;
    bool deleteOnClose = false;
    Replace replace = Replace::Quickly;

    // Whether the system removes the file when its last handle closes.
    bool SetDeleteOnClose(bool remove) {
        FILE_DISPOSITION_INFO disposition = {};
        disposition.DeleteFile = remove;
        if (!SetFileInformationByHandle(held, FileDispositionInfo, &disposition, sizeof disposition)) return false;
        deleteOnClose = remove;
        return true;
    }
    void CloseHeld() {
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        held = INVALID_HANDLE_VALUE;
        deleteOnClose = false;
    }
    // In the list of temporaries under way while registered.
    std::list<std::wstring>::iterator registered;
    bool isRegistered = false;

    // Before the temporary's directories are let go.
    void Unregister() {
        if (!isRegistered) return;
        UnderWay& underWay = Temporaries();
        std::unique_lock<std::mutex> lock(underWay.mutex);
        if (underWay.removed) {
            lock.unlock();
            AwaitTheEnd();
        }
        underWay.paths.erase(registered);
        isRegistered = false;
    }
};

// Each file holds its own directories without delete sharing: nothing to keep.
KeepDirectoriesOpen::KeepDirectoriesOpen() = default;
KeepDirectoriesOpen::~KeepDirectoriesOpen() = default;

// Unlike PendingFile::Create, this also creates the root. The handles are closed on return.
Status CreateOutputDirectories(const std::string& root, const std::string& relativeDirectory) {
    std::vector<std::string> components;
    Status split = SplitComponents(relativeDirectory, components);
    if (!split) return split;
    HeldDirectories held;
    std::wstring path;
    return WalkDirectories(root, components, components.size(), true, held, path, nullptr, true);
}

Status OutputExists(const std::string& root, const std::string& relativePath, bool& exists) {
    exists = false;
    std::vector<std::string> components;
    Status split = SplitComponents(relativePath, components);
    if (!split) return split;
    if (components.empty()) return Status::Failure("empty file name");
    HeldDirectories held;
    std::wstring path;
    bool missing = false;
    Status walked = WalkDirectories(root, components, components.size() - 1, false, held, path, &missing);
    // A missing root or directory is a success with exists still false.
    if (!walked || missing) return walked;
    std::wstring final = path + L"\\" + Wide(components.back());
    // The attributes are those of the name itself, so a link whose target is gone still counts as
    // existing.
    if (GetFileAttributesW(final.c_str()) != INVALID_FILE_ATTRIBUTES) {
        exists = true;
        return Status();
    }
    DWORD error = GetLastError();
    return IsMissing(error) ? Status() : SystemFailure(components.back(), error);
}

PendingFile::PendingFile() : native_(new Native) {}

PendingFile::~PendingFile() { Discard(); }

// The final name is looked at first in any case: the rename below would not
// refuse a reparse point by itself.
Status PendingFile::Create(const std::string& root, const std::string& relativePath, bool textMode,
                           bool /*lookFirst*/, Replace replace) {
    Discard();
    std::vector<std::string> components;
    Status split = SplitComponents(relativePath, components);
    if (!split) return split;
    if (components.empty()) return Status::Failure("empty file name");
    std::wstring directory;
    Status walked = WalkDirectories(root, components, components.size() - 1, true, native_->directories, directory);
    if (!walked) return walked;

    std::wstring finalPath = directory + L"\\" + Wide(components.back());
    DWORD attributes = GetFileAttributesW(finalPath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Status::Failure(kLinkRefused);
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Status::Failure(std::strerror(EISDIR));
        if (replace == Replace::Durably && (attributes & FILE_ATTRIBUTE_READONLY))
            return Status::Failure(kReadOnlyRefused);
    }
    native_->replace = replace;

    HandleInterrupts();
    UnderWay& underWay = Temporaries();
    std::shared_lock<std::shared_mutex> creating(underWay.creating);
    if (underWay.interrupted) {
        creating.unlock();
        AwaitTheEnd();
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; handle == INVALID_HANDLE_VALUE && attempt < kTemporaryAttempts; ++attempt) {
        native_->temporaryPath = directory + L"\\" + TemporaryName(attempt);
        // Delete sharing lets an interrupt remove the file while it is open.
        handle = CreateFileW(native_->temporaryPath.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        native_->temporaryPath.clear();
        return SystemFailure("", error);
    }
    {
        std::lock_guard<std::mutex> lock(underWay.mutex);
        native_->registered = underWay.paths.insert(underWay.paths.end(), native_->temporaryPath);
        native_->isRegistered = true;
    }
    creating.unlock();
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &native_->held, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        DWORD error = GetLastError();
        native_->held = INVALID_HANDLE_VALUE;
        CloseHandle(handle);
        Discard();
        return SystemFailure("", error);
    }
    // A file system that cannot remove it so leaves it to the interrupt.
    if (detail::UnnamedTemporariesAllowed()) native_->SetDeleteOnClose(true);
    // Text mode turns each line feed into CR LF as it is written.
    int fd = _open_osfhandle(intptr_t(handle), textMode ? _O_TEXT : _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        Discard();
        return Status::Failure(std::strerror(errno));
    }
    stream_ = _fdopen(fd, textMode ? "wt" : "wb");
    if (!stream_) {
        int error = errno;
        _close(fd);
        Discard();
        return Status::Failure(std::strerror(error));
    }
    native_->finalPath = std::move(finalPath);
    return Status();
}

Status PendingFile::Close() {
    if (!stream_) return native_->temporaryPath.empty() ? Status::Failure("no file is open") : Status();
    errno = 0;
    bool failed = std::ferror(stream_) != 0;
    int error = errno;
    if (std::fclose(stream_) != 0) {
        failed = true;
        error = errno;
    }
    stream_ = nullptr;
    if (failed) return Status::Failure(std::strerror(error != 0 ? error : EIO));
    if (native_->replace == Replace::Durably) {
        if (!FlushFileBuffers(native_->held)) return SystemFailure("", GetLastError());
        detail::TookCommitStep(CommitStep::FlushFile);
    }
    return Status();
}

Status PendingFile::Publish() {
    Native& native = *native_;
    const bool durable = native.replace == Replace::Durably;
    if (durable) {
        const DWORD attributes = GetFileAttributesW(native.finalPath.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (attributes & FILE_ATTRIBUTE_READONLY) return Status::Failure(kReadOnlyRefused);
            FILE_BASIC_INFO basic = {};
            basic.FileAttributes = attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
            if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
            if (!SetFileInformationByHandle(native.held, FileBasicInfo, &basic, sizeof basic))
                return SystemFailure("", GetLastError());
        }
    }
    // Kept by the system from here on: a kill before the rename leaves the
    // temporary, for the moment until the rename.
    if (native.deleteOnClose && !native.SetDeleteOnClose(false)) return SystemFailure("", GetLastError());
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0);
    if (!MoveFileExW(native.temporaryPath.c_str(), native.finalPath.c_str(), flags))
        return SystemFailure("", GetLastError());
    return Status();
}

Status PendingFile::Commit() {
    Status closed = Close();
    if (!closed) {
        Discard();
        return closed;
    }
    if (IsLink(native_->finalPath)) {
        Discard();
        return Status::Failure(kLinkRefused);
    }
    Status published = Publish();
    if (!published) {
        Discard();
        return published;
    }
    detail::TookCommitStep(CommitStep::Publish);
    // The write-through rename has reached the disk with its folder.
    if (native_->replace == Replace::Durably) detail::TookCommitStep(CommitStep::FlushFolder);
    Renamed();
    return Status();
}

void PendingFile::Renamed() {
    native_->CloseHeld();
    native_->Unregister();
    native_->temporaryPath.clear();
    native_->directories.Release();
}

void PendingFile::Discard() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (!native_->temporaryPath.empty()) DeleteFileW(native_->temporaryPath.c_str());
    native_->CloseHeld();
    native_->Unregister();
    native_->temporaryPath.clear();
    native_->directories.Release();
}

}  // namespace platform
}  // namespace arkvane
