#include "platform/WineRegistry.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace arkvane {
namespace {

namespace fs = std::filesystem;

constexpr char kHiveHeader[] = "WINE REGISTRY Version 2";
constexpr char kGameKey[] = "SOFTWARE\\Frogster Interactive Pictures\\Runes of Magic";
// Where a 64-bit prefix keeps the keys of 32-bit programs such as the game.
constexpr char kGameKey32[] = "Software\\Wow6432Node\\Frogster Interactive Pictures\\Runes of Magic";
constexpr char kGameValue[] = "RootDir";
// The buffer the game directory is read into on Windows; a longer value is
// not read there, so it is not read here either.
constexpr size_t kGameValueBufferSize = 512;
// No line we look for comes near this; longer lines are only skipped, so
// that a huge file costs time in proportion to its size, not memory.
constexpr size_t kMaxLineLength = size_t(1) << 20;

// One line without its end (LF or CR LF); `cut` when it was longer than we keep.
bool ReadLine(std::streambuf& in, std::string& line, bool& cut) {
    line.clear();
    cut = false;
    int c = in.sbumpc();
    if (c == EOF) return false;
    for (; c != EOF && c != '\n'; c = in.sbumpc()) {
        if (line.size() < kMaxLineLength)
            line += char(c);
        else
            cut = true;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes UTF-16 code units as UTF-8: a surrogate pair becomes one character,
// a lone surrogate the replacement character.
class Utf8Text {
public:
    void Unit(unsigned unit) {
        if (high_ != 0 && unit >= 0xDC00 && unit <= 0xDFFF) {
            CodePoint(0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
            high_ = 0;
            return;
        }
        Flush();
        if (unit >= 0xD800 && unit <= 0xDBFF)
            high_ = unit;
        else
            CodePoint(unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : unit);
    }
    // A byte of the file that is no escape is kept as it is.
    void Byte(char c) {
        Flush();
        text_ += c;
    }
    std::string Take() {
        Flush();
        return std::move(text_);
    }

private:
    void Flush() {
        if (high_ != 0) CodePoint(0xFFFD);
        high_ = 0;
    }
    void CodePoint(unsigned code) {
        if (code < 0x80) {
            text_ += char(code);
        } else if (code < 0x800) {
            text_ += char(0xC0 | code >> 6);
            text_ += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            text_ += char(0xE0 | code >> 12);
            text_ += char(0x80 | (code >> 6 & 0x3F));
            text_ += char(0x80 | (code & 0x3F));
        } else {
            text_ += char(0xF0 | code >> 18);
            text_ += char(0x80 | (code >> 12 & 0x3F));
            text_ += char(0x80 | (code >> 6 & 0x3F));
            text_ += char(0x80 | (code & 0x3F));
        }
    }

    std::string text_;
    unsigned high_ = 0;
};

// Decodes Wine's escaped text from `at` up to the unescaped `close`
// character and moves `at` past it; nothing when the line ends first.
std::optional<std::string> ReadEscaped(const std::string& line, size_t& at, char close) {
    Utf8Text text;
    while (at < line.size()) {
        char c = line[at++];
        if (c == close) return text.Take();
        if (c != '\\') {
            text.Byte(c);
            continue;
        }
        if (at == line.size()) return std::nullopt;
        c = line[at++];
        switch (c) {
            case 'a': text.Unit('\a'); break;
            case 'b': text.Unit('\b'); break;
            case 'e': text.Unit(0x1B); break;
            case 'f': text.Unit('\f'); break;
            case 'n': text.Unit('\n'); break;
            case 'r': text.Unit('\r'); break;
            case 't': text.Unit('\t'); break;
            case 'v': text.Unit('\v'); break;
            case 'x': {
                unsigned unit = 0;
                int digits = 0;
                for (int digit; digits < 4 && at < line.size() && (digit = HexDigit(line[at])) >= 0; ++digits, ++at)
                    unit = unit * 16 + unsigned(digit);
                if (digits == 0)
                    text.Byte('x');
                else
                    text.Unit(unit);
                break;
            }
            default:
                if (c >= '0' && c <= '7') {
                    unsigned unit = unsigned(c - '0');
                    for (int digits = 1; digits < 3 && at < line.size() && line[at] >= '0' && line[at] <= '7'; ++digits)
                        unit = unit * 8 + unsigned(line[at++] - '0');
                    text.Unit(unit);
                } else {
                    text.Byte(c);   // \\, \" and any other escaped character stand for themselves
                }
        }
    }
    return std::nullopt;
}

// The value of a line "Name"="text" or @="text" when its name is `name`.
std::optional<std::string> StringValue(const std::string& line, const std::string& name) {
    size_t at = 1;
    std::optional<std::string> lineName;
    if (line[0] == '@')
        lineName = std::string();
    else if (line[0] == '"')
        lineName = ReadEscaped(line, at, '"');
    if (!lineName || !EqualsIgnoringCase(*lineName, name)) return std::nullopt;
    if (line.compare(at, 2, "=\"") != 0) return std::nullopt;   // another type: dword:, hex(2):, str(2):...
    at += 2;
    return ReadEscaped(line, at, '"');
}

}  // namespace

std::optional<std::string> FindWineRegistryString(std::istream& hive, const std::string& keyPath,
                                                  const std::string& valueName) {
    std::streambuf* in = hive.rdbuf();
    std::string line;
    bool cut = false;
    if (!in || !ReadLine(*in, line, cut) || cut || line != kHiveHeader) return std::nullopt;

    bool inKey = false;
    while (ReadLine(*in, line, cut)) {
        if (line.empty()) {
            inKey = false;   // a key's values end at an empty line
        } else if (line[0] == '[') {
            size_t at = 1;
            std::optional<std::string> key = cut ? std::nullopt : ReadEscaped(line, at, ']');
            inKey = key && EqualsIgnoringCase(*key, keyPath);
        } else if (inKey && !cut) {
            if (std::optional<std::string> value = StringValue(line, valueName)) return value;
        }
    }
    return std::nullopt;
}

std::string MapWinePath(const std::string& prefix, const std::string& windowsPath) {
    // Only drive paths: a UNC path (\\server\share) or a relative one has no drive link.
    if (windowsPath.size() < 2 || !IsAsciiLetter(windowsPath[0]) || windowsPath[1] != ':') return std::string();
    std::string link = prefix + "/dosdevices/" + AsciiLower(windowsPath[0]) + ":";
    std::error_code error;
    fs::path drive = fs::canonical(link, error);
    if (error || !fs::is_directory(drive, error)) return std::string();

    std::string mapped = drive.string();
    if (!mapped.empty() && mapped.back() == '/') mapped.pop_back();   // drive Z: is the root
    std::string rest = windowsPath.substr(2);
    for (char& c : rest)
        if (c == '\\') c = '/';
    if (!rest.empty() && rest.front() != '/') mapped += '/';
    mapped += rest;
    return mapped.empty() ? "/" : mapped;
}

std::string ReadWineGameDirectory(const std::string& prefix) {
    if (prefix.empty()) return std::string();
    std::string hivePath = prefix + "/system.reg";
    std::error_code error;
    if (!fs::is_regular_file(hivePath, error)) return std::string();   // a FIFO there would block the read
    std::ifstream hive(hivePath, std::ios::binary);
    for (const char* key : {kGameKey, kGameKey32}) {
        hive.clear();
        hive.seekg(0);
        std::optional<std::string> value = FindWineRegistryString(hive, key, kGameValue);
        if (!value) continue;
        if (value->size() + 1 > kGameValueBufferSize) return std::string();
        // The value is read as C text, up to its first zero.
        if (size_t end = value->find('\0'); end != std::string::npos) value->resize(end);
        return MapWinePath(prefix, *value);
    }
    return std::string();
}

std::string DefaultWinePrefix() {
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix && *prefix) return prefix;
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.wine";
    return std::string();
}

}  // namespace arkvane
