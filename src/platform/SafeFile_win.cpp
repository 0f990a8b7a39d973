#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <vector>

#include "platform/Platform.h"
#include "platform/SafeFile.h"

namespace arkvane {
namespace platform {

const char kLinkRefused[] = "path goes through a symbolic link";

namespace {

constexpr int kTemporaryAttempts = 100;

// The system's text for an error code, without its closing full stop and line end.
Status SystemFailure(const std::string& what, DWORD error) {
    char* text = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = length ? std::string(text, length) : "system error " + std::to_string(error);
    if (text) LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    return Status::Failure(what.empty() ? reason : what + ": " + reason);
}

// Narrow text is in the ANSI code page, as the command line and entry names are.
std::wstring Wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    int length = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), &wide[0], length);
    return wide;
}

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The components of a relative path, split at either separator; "." and empty
// ones are dropped, ".." would leave the folder and is refused, and so is a
// name the file system would store differently.
Status SplitComponents(const std::string& relative, std::vector<std::string>& components) {
    components.clear();
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find_first_of("/\\", start);
        if (end == std::string::npos) end = relative.size();
        std::string component = relative.substr(start, end - start);
        if (component == "..") return Status::Failure("path leaves the output folder");
        if (IsReservedName(component)) return Status::Failure("reserved file name: " + component);
        if (!component.empty() && component != ".") components.push_back(std::move(component));
        start = end + 1;
    }
    return Status();
}

// Open handles on the directories of a path, from the output folder down.
// Each is opened without sharing deletion, so none of them can be renamed,
// removed or replaced by a link while the handles are held.
class DirectoryChain {
public:
    DirectoryChain() = default;
    ~DirectoryChain() { Release(); }
    DirectoryChain(const DirectoryChain&) = delete;
    DirectoryChain& operator=(const DirectoryChain&) = delete;

    const std::wstring& Path() const { return path_; }
    bool Empty() const { return handles_.empty(); }

    void Release() {
        for (HANDLE handle : handles_) CloseHandle(handle);
        handles_.clear();
        path_.clear();
    }

    // The output folder is the user's choice and is followed wherever it
    // leads; it is created, with its parents, when missing and asked to.
    Status OpenRoot(const std::string& root, bool create, bool* missing) {
        Release();
        std::wstring path = root.empty() ? L"." : Wide(root);
        while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/') && path[path.size() - 2] != L':')
            path.pop_back();
        HANDLE handle = OpenDirectory(path, false);
        if (handle == INVALID_HANDLE_VALUE && IsMissing(GetLastError())) {
            if (!create) {
                if (missing) *missing = true;
                return Status();
            }
            for (size_t at = path.find_first_of(L"\\/", 1);; at = path.find_first_of(L"\\/", at + 1)) {
                std::wstring prefix = path.substr(0, at);
                bool isDrive = prefix.size() == 2 && prefix[1] == L':';
                if (!isDrive && !CreateDirectoryW(prefix.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                    return SystemFailure("cannot create directory " + root, GetLastError());
                if (at == std::wstring::npos) break;
            }
            handle = OpenDirectory(path, false);
        }
        if (handle == INVALID_HANDLE_VALUE) return SystemFailure(root.empty() ? "." : root, GetLastError());
        handles_.push_back(handle);
        path_ = path;
        return Status();
    }

    // Steps into one directory below, never through a reparse point (a
    // symbolic link or a junction).
    Status Descend(const std::string& name, bool create, bool* missing) {
        std::wstring path = path_ + L"\\" + Wide(name);
        HANDLE handle = OpenDirectory(path, true);
        if (handle == INVALID_HANDLE_VALUE && IsMissing(GetLastError())) {
            if (!create) {
                *missing = true;
                return Status();
            }
            if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                return SystemFailure("cannot create directory " + name, GetLastError());
            handle = OpenDirectory(path, true);
        }
        if (handle == INVALID_HANDLE_VALUE) return SystemFailure(name, GetLastError());
        BY_HANDLE_FILE_INFORMATION information;
        if (!GetFileInformationByHandle(handle, &information)) {
            DWORD error = GetLastError();
            CloseHandle(handle);
            return SystemFailure(name, error);
        }
        if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            CloseHandle(handle);
            return Status::Failure(kLinkRefused);
        }
        if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            CloseHandle(handle);
            return SystemFailure(name, ERROR_DIRECTORY);
        }
        handles_.push_back(handle);
        path_ = path;
        return Status();
    }

    Status Walk(const std::string& root, const std::vector<std::string>& directories, size_t count, bool create,
                bool* missing, bool createRoot) {
        Status opened = OpenRoot(root, createRoot, missing);
        if (!opened || Empty()) return opened;
        for (size_t i = 0; i < count; ++i) {
            Status stepped = Descend(directories[i], create, missing);
            if (!stepped || (missing && *missing)) return stepped;
        }
        return Status();
    }

private:
    static HANDLE OpenDirectory(const std::wstring& path, bool itself) {
        DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
        return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, flags, nullptr);
    }

    std::vector<HANDLE> handles_;
    std::wstring path_;
};

// What stands at a name: nothing, a reparse point, a directory or a file.
enum class Standing { Nothing, Link, Directory, File, Unknown };

Standing Lookup(const std::wstring& path, DWORD& error) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        error = GetLastError();
        return IsMissing(error) ? Standing::Nothing : Standing::Unknown;
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return Standing::Link;
    return data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? Standing::Directory : Standing::File;
}

std::wstring TemporaryName(unsigned attempt) {
    static unsigned counter = 0;
    return L".arkvane-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++) + L"-" +
           std::to_wstring(attempt) + L".tmp";
}

}  // namespace

struct PendingFile::Native {
    DirectoryChain directories;
    std::wstring temporaryPath;
    std::wstring finalPath;
};

Status CreateOutputDirectories(const std::string& root, const std::string& relativeDirectory) {
    std::vector<std::string> components;
    Status split = SplitComponents(relativeDirectory, components);
    if (!split) return split;
    DirectoryChain chain;
    return chain.Walk(root, components, components.size(), true, nullptr, true);
}

Status OutputExists(const std::string& root, const std::string& relativePath, bool& exists) {
    exists = false;
    std::vector<std::string> components;
    Status split = SplitComponents(relativePath, components);
    if (!split) return split;
    if (components.empty()) return Status::Failure("empty file name");
    DirectoryChain chain;
    bool missing = false;
    Status walked = chain.Walk(root, components, components.size() - 1, false, &missing, false);
    if (!walked || missing) return walked;
    DWORD error = 0;
    Standing standing = Lookup(chain.Path() + L"\\" + Wide(components.back()), error);
    if (standing == Standing::Unknown) return SystemFailure(components.back(), error);
    exists = standing != Standing::Nothing;
    return Status();
}

PendingFile::PendingFile() : native_(new Native) {}

PendingFile::~PendingFile() { Discard(); }

Status PendingFile::Create(const std::string& root, const std::string& relativePath, bool textMode) {
    Discard();
    std::vector<std::string> components;
    Status split = SplitComponents(relativePath, components);
    if (!split) return split;
    if (components.empty()) return Status::Failure("empty file name");
    DirectoryChain& chain = native_->directories;
    Status walked = chain.Walk(root, components, components.size() - 1, true, nullptr, true);
    if (!walked) return walked;

    std::wstring finalPath = chain.Path() + L"\\" + Wide(components.back());
    DWORD error = 0;
    switch (Lookup(finalPath, error)) {
        case Standing::Link: return Status::Failure(kLinkRefused);
        case Standing::Directory: return SystemFailure("", ERROR_DIRECTORY);
        default: break;
    }

    // A new file only: an existing name, a link included, makes the attempt fail.
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; handle == INVALID_HANDLE_VALUE && attempt < kTemporaryAttempts; ++attempt) {
        native_->temporaryPath = chain.Path() + L"\\" + TemporaryName(attempt);
        handle = CreateFileW(native_->temporaryPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        native_->temporaryPath.clear();
        return SystemFailure("", error);
    }
    // Text mode: the C library writes each line feed as CR LF.
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), textMode ? _O_TEXT : _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        Discard();
        return Status::Failure("cannot open the temporary file as a stream");
    }
    stream_ = _fdopen(fd, textMode ? "wt" : "wb");
    if (!stream_) {
        _close(fd);
        Discard();
        return Status::Failure("cannot open the temporary file as a stream");
    }
    native_->finalPath = finalPath;
    return Status();
}

Status PendingFile::Close() {
    if (!stream_) return native_->temporaryPath.empty() ? Status::Failure("no file is open") : Status();
    bool failed = std::ferror(stream_) != 0;
    if (std::fclose(stream_) != 0) failed = true;
    stream_ = nullptr;
    return failed ? Status::Failure("write failed") : Status();
}

Status PendingFile::Commit() {
    Status closed = Close();
    if (!closed) {
        Discard();
        return closed;
    }
    // A link placed at the final name while the file was written is not
    // replaced either.
    DWORD error = 0;
    if (Lookup(native_->finalPath, error) == Standing::Link) {
        Discard();
        return Status::Failure(kLinkRefused);
    }
    if (!MoveFileExW(native_->temporaryPath.c_str(), native_->finalPath.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error = GetLastError();
        Discard();
        return SystemFailure("", error);
    }
    native_->temporaryPath.clear();
    native_->directories.Release();
    return Status();
}

void PendingFile::Discard() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (!native_->temporaryPath.empty()) DeleteFileW(native_->temporaryPath.c_str());
    native_->temporaryPath.clear();
    native_->directories.Release();
}

}  // namespace platform
}  // namespace arkvane
