#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include "platform/Platform.h"

namespace arkvane {

namespace platform {

bool DynamicLibrary::Load(const std::string& path) {
    Unload();
    // Only a path names one file; a bare name would be searched for.
    if (path.find('/') == std::string::npos) return false;
    // Local binding keeps the library's names out of the process's global
    // scope, so two libraries exporting the same names never mix.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle_ != nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

void DynamicLibrary::Unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

std::string ExecutableDirectory() {
    std::string path(4096, '\0');
    ssize_t length = readlink("/proc/self/exe", &path[0], path.size());
    if (length <= 0 || size_t(length) >= path.size()) return std::string();
    path.resize(size_t(length));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void ShowErrorMessage(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
}

}  // namespace platform

}  // namespace arkvane
