#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Platform.h"

namespace arkvane {
namespace platform {

void SetStandardOutputText(bool text) {
    static int current = -1;
    if (current == int(text)) return;
    std::fflush(stdout);
    _setmode(_fileno(stdout), text ? _O_TEXT : _O_BINARY);
    current = int(text);
}

// Windows raises no signal for a closed pipe: the write fails by itself.
void IgnoreBrokenPipe() {}

// The C runtime turns a write to a pipe without a reader into EINVAL; the
// system's own error of the failed WriteFile, which the runtime keeps in
// _doserrno, tells the closed pipe from any other failure. Windows says
// ERROR_NO_DATA (or ERROR_BROKEN_PIPE); Wine says ERROR_PIPE_NOT_CONNECTED.
bool StandardOutputPipeClosed() {
    auto isClosedPipe = [](unsigned long error) {
        return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
    };
    return isClosedPipe(_doserrno) || isClosedPipe(GetLastError());
}

std::string ReadGameDirectory() {
    REGSAM access = KEY_READ;
#ifdef _WIN64
    // The game is a 32-bit program: its key lives in the registry's 32-bit view.
    access |= KEY_WOW64_32KEY;
#endif
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Frogster Interactive Pictures\\Runes of Magic", 0, access,
                      &key) != ERROR_SUCCESS)
        return std::string();
    char buffer[512] = {};
    DWORD size = sizeof buffer;
    LONG status = RegQueryValueExA(key, "RootDir", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::string();
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

// Both slashes and backslashes separate directories here.
std::string NativePath(const std::string& text) { return text; }

// NTFS compares names by its table of upper case letters, one UTF-16 unit
// for one: the invariant locale's simple upper case, never a linguistic one
// (no "SS" for a sharp s, no Turkish dotless i). The name is converted
// first: in a double-byte code page a backslash, dot or space byte may be
// half of a character.
std::string FoldedPath(const std::string& path) {
    if (path.empty()) return std::string();
    const int length = MultiByteToWideChar(CP_ACP, 0, path.data(), int(path.size()), nullptr, 0);
    if (length <= 0) return path;
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.data(), int(path.size()), &wide[0], length);
    std::wstring kept;
    kept.reserve(wide.size());
    for (wchar_t c : wide) {
        if (c == L'.' || c == L' ') continue;
        kept += c == L'\\' ? L'/' : c;
    }
    if (kept.empty()) return std::string();
    std::wstring upper(kept.size(), L'\0');
    if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, kept.data(), int(kept.size()), &upper[0],
                     int(upper.size())) != int(kept.size()))
        upper = kept;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, upper.data(), int(upper.size()), nullptr, 0, nullptr, nullptr);
    std::string folded(size_t(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, upper.data(), int(upper.size()), &folded[0], bytes, nullptr, nullptr);
    return folded;
}

bool IsReservedName(const std::string& component) {
    if (component.empty() || component == "." || component == "..") return false;
    if (component.back() == '.' || component.back() == ' ') return true;
    // A device name stays one with any extension and with spaces before it.
    std::string base = component.substr(0, component.find('.'));
    base.erase(base.find_last_not_of(' ') + 1);
    for (char& c : base) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

bool SeekFile(std::FILE* file, uint64_t offset) {
    return offset <= uint64_t(INT64_MAX) && _fseeki64(file, int64_t(offset), SEEK_SET) == 0;
}

bool ReadFileAt(std::FILE* file, uint64_t offset, void* buffer, size_t count) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE) return false;
    auto* bytes = static_cast<char*>(buffer);
    while (count > 0) {
        OVERLAPPED at{};
        at.Offset = DWORD(offset);
        at.OffsetHigh = DWORD(offset >> 32);
        DWORD got = 0;
        DWORD want = DWORD(count < (1u << 30) ? count : (1u << 30));
        if (!ReadFile(handle, bytes, want, &got, &at) || got == 0) return false;
        bytes += got;
        offset += got;
        count -= got;
    }
    return true;
}

bool CopyFileBytes(std::FILE* from, uint64_t fromOffset, std::FILE* to, uint64_t toOffset, uint64_t count) {
    // No copy inside the system for two open streams: through a buffer.
    if (toOffset > uint64_t(INT64_MAX) || _fseeki64(to, int64_t(toOffset), SEEK_SET) != 0) return false;
    static thread_local char buffer[1 << 16];
    while (count > 0) {
        size_t piece = size_t(count < sizeof buffer ? count : sizeof buffer);
        if (!ReadFileAt(from, fromOffset, buffer, piece) || std::fwrite(buffer, 1, piece, to) != piece) return false;
        fromOffset += piece;
        count -= piece;
    }
    return true;
}

bool FileSize(std::FILE* file, uint64_t& size) {
    int64_t here = _ftelli64(file);
    if (here < 0 || _fseeki64(file, 0, SEEK_END) != 0) return false;
    int64_t end = _ftelli64(file);
    if (end < 0 || _fseeki64(file, here, SEEK_SET) != 0) return false;
    size = uint64_t(end);
    return true;
}

}  // namespace platform
}  // namespace arkvane
