/*
 * Splits a stored name at either slash, whatever the platform, and returns the first reason to
 * refuse it as a constant string the caller must not free.
 */
#include "archive/EntryName.h"

#include "platform/Platform.h"

namespace arkvane {

namespace {

const char kNamesNoFile[] = "entry name names no file";

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

const char* UnsafeNameReason(const std::string& name) {
    if (name.empty()) return kNamesNoFile;
    // The empty check above makes front() valid; "C:x" is refused even without a slash.
    if (IsSeparator(name.front()) || (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':'))
        return "absolute path refused";
    size_t start = 0;
    for (;;) {
        size_t end = name.find_first_of("/\\", start);
        std::string component = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (component == "..") return "path with a .. component refused";
        if (platform::IsReservedName(component)) return "reserved file name refused";
        // Only the last component is tested here: for "a/", start becomes 2, the name's length,
        // where substr still gives an empty string instead of throwing.
        if (end == std::string::npos) return component.empty() || component == "." ? kNamesNoFile : nullptr;
        start = end + 1;
    }
}

bool IsSafeEntryName(const std::string& name) { return UnsafeNameReason(name) == nullptr; }

}  // namespace arkvane
