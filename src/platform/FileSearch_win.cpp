#include <windows.h>

#include "platform/Platform.h"

namespace arkvane {
namespace platform {

// The system's own search: its order, its case rules, and its matching of
// short 8.3 names too (so "*.fdb" also finds "x.fdbx").
std::vector<std::string> FindFiles(const std::string& pattern) {
    std::vector<std::string> found;
    WIN32_FIND_DATAA item;
    HANDLE search = FindFirstFileA(pattern.c_str(), &item);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        std::string name = item.cFileName;
        if (name != "." && name != "..") found.push_back(name);
    } while (FindNextFileA(search, &item));
    FindClose(search);
    return found;
}

}  // namespace platform
}  // namespace arkvane
