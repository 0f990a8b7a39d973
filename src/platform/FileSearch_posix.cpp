#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/Platform.h"

namespace arkvane {

namespace platform {
namespace {

unsigned char Upper(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 'a' && u <= 'z' ? u - ('a' - 'A') : u;
}

// "*" matches any run of characters, "?" exactly one, everything else itself
// regardless of case, as Windows matches file names.
bool WildcardMatch(const char* pattern, const char* name) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern && (*pattern == '?' || Upper(*pattern) == Upper(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

// NTFS keeps a directory in the order of the names' upper-case forms; names
// that differ only in case (possible here) follow in byte order.
bool NtfsOrder(const std::string& a, const std::string& b) {
    auto less = [](char x, char y) { return Upper(x) < Upper(y); };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), less)) return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), less)) return false;
    return a < b;
}

}  // namespace

std::vector<std::string> FindFiles(const std::string& pattern) {
    size_t slash = pattern.rfind('/');
    std::string directory = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
    std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    std::vector<std::string> found;
    if (last.empty() || last == "." || last == "..") return found;

    if (last.find_first_of("*?") == std::string::npos) {
        struct stat status;
        if (lstat(pattern.c_str(), &status) == 0) found.push_back(last);
        return found;
    }

    DIR* listing = opendir(directory.c_str());
    if (!listing) return found;
    while (const dirent* item = readdir(listing)) {
        std::string name = item->d_name;
        if (name != "." && name != ".." && WildcardMatch(last.c_str(), name.c_str())) found.push_back(name);
    }
    closedir(listing);
    std::sort(found.begin(), found.end(), NtfsOrder);
    return found;
}

}  // namespace platform

}  // namespace arkvane
