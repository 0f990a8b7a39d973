#include <windows.h>

#include <boost/system/error_code.hpp>

#include "platform/FileLock.h"
#include "platform/SafeFile.h"

namespace arkvane {
namespace platform {

namespace {

Status SystemFailure(DWORD error) {
    return Status::Failure(boost::system::error_code(int(error), boost::system::system_category()).message());
}

}  // namespace

struct FileLock::Native {
    HANDLE file = INVALID_HANDLE_VALUE;
};

FileLock::FileLock(std::string path) : path_(std::move(path)), native_(new Native) {}

FileLock::~FileLock() { Unlock(); }

Status FileLock::Take(bool wait, bool& taken) {
    taken = false;
    Unlock();
    // Opened without delete sharing: the file cannot be removed while any
    // run holds it or waits for it, so the one locked is the one named.
    // The path is in the ANSI code page, as the other files' are.
    HANDLE file = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return SystemFailure(GetLastError());
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(file, &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(file);
        return Status::Failure(kLinkRefused);
    }
    OVERLAPPED whole = {};
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (!LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return Status();
        return SystemFailure(error);
    }
    native_->file = file;
    taken = true;
    return Status();
}

void FileLock::Unlock() {
    if (native_->file == INVALID_HANDLE_VALUE) return;
    OVERLAPPED whole = {};
    UnlockFileEx(native_->file, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(native_->file);
    native_->file = INVALID_HANDLE_VALUE;
    // Fails while another run has the file open: that one removes it.
    DeleteFileA(path_.c_str());
}

}  // namespace platform
}  // namespace arkvane
