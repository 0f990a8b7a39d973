/*
 * Loads libraries, finds the program's own directory and shows errors through the Windows ANSI
 * calls. A DynamicLibrary holds at most one module, in handle_, which is null whenever nothing is
 * loaded.
 */
#include <windows.h>

#include "platform/Platform.h"

namespace arkvane {
namespace platform {

// Keeps the system from showing its own box for a library file it cannot find.
constexpr UINT kFailCriticalErrors = 0x8000;

bool DynamicLibrary::Load(const std::string& path) {
    Unload();
    // The error mode belongs to the whole process, so the previous one is put back right after the
    // load.
    UINT previousMode = SetErrorMode(kFailCriticalErrors);
    handle_ = LoadLibraryA(path.c_str());
    SetErrorMode(previousMode);
    return handle_ != nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const {
    return handle_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)) : nullptr;
}

void DynamicLibrary::Unload() {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
}

std::string ExecutableDirectory() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        DWORD length = GetModuleFileNameA(nullptr, &path[0], DWORD(path.size()));
        if (length == 0) return std::string();
        // A length equal to the buffer size means the path was cut off, so the buffer doubles,
        // from 260 to 520 and on, until the path fits or the limit is reached.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768) return std::string();
        path.resize(path.size() * 2);
    }
    size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

void ShowErrorMessage(const std::string& title, const std::string& text) {
    MessageBoxA(nullptr, text.c_str(), title.c_str(), MB_OK);
}

}  // namespace platform
}  // namespace arkvane
