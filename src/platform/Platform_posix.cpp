#include <algorithm>

#include "platform/Platform.h"

namespace platform {

std::string ReadGameDirectory() {
    // No registry here; the user names the archives on the command line.
    return std::string();
}

std::string NativePath(const std::string& text) {
    std::string native = text;
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

bool IsReservedName(const std::string&) { return false; }

bool SeekFile(std::FILE* file, uint64_t offset) {
    return offset <= uint64_t(INT64_MAX) && fseeko(file, off_t(offset), SEEK_SET) == 0;
}

bool FileSize(std::FILE* file, uint64_t& size) {
    off_t here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return false;
    off_t end = ftello(file);
    if (end < 0 || fseeko(file, here, SEEK_SET) != 0) return false;
    size = uint64_t(end);
    return true;
}

}  // namespace platform
