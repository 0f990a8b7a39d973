#include <signal.h>
#include <unistd.h>

#include <vector>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>

#include "platform/Platform.h"
#include "platform/WineRegistry.h"

namespace arkvane {

namespace platform {

std::string ReadGameDirectory() {
    // Players here run the game under Wine, whose registry is a text file.
    return ReadWineGameDirectory(DefaultWinePrefix());
}

void SetStandardOutputText(bool) {}

void IgnoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

bool StandardOutputPipeClosed() { return errno == EPIPE; }

std::string NativePath(const std::string& text) {
    std::string native = text;
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

bool IsReservedName(const std::string&) { return false; }

// Letter case is told apart here; folding it, and dropping dots and spaces,
// errs on the safe side for a folder shared with Windows or kept on a file
// system that ignores case.
std::string FoldedPath(const std::string& path) {
    std::string folded;
    folded.reserve(path.size());
    for (char c : path) {
        if (c == '.' || c == ' ') continue;
        folded += c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
    }
    return folded;
}

bool SeekFile(std::FILE* file, uint64_t offset) {
    return offset <= uint64_t(INT64_MAX) && fseeko(file, off_t(offset), SEEK_SET) == 0;
}

bool ReadFileAt(std::FILE* file, uint64_t offset, void* buffer, size_t count) {
    // One system call per read, where the stream would split reads that do
    // not start on its block boundaries and seek before each.
    const int fd = fileno(file);
    auto* bytes = static_cast<char*>(buffer);
    while (count > 0) {
        if (offset > uint64_t(INT64_MAX)) return false;
        ssize_t got = ::pread(fd, bytes, count, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        offset += uint64_t(got);
        count -= size_t(got);
    }
    return true;
}

namespace {

bool WriteFileAt(int fd, uint64_t offset, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        ssize_t put = ::pwrite(fd, bytes, count, off_t(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        offset += uint64_t(put);
        count -= size_t(put);
    }
    return true;
}

}  // namespace

bool CopyFileBytes(std::FILE* from, uint64_t fromOffset, std::FILE* to, uint64_t toOffset, uint64_t count) {
    if (std::fflush(to) != 0) return false;
    if (fromOffset > uint64_t(INT64_MAX) - count || toOffset > uint64_t(INT64_MAX) - count) return false;
    const int in = fileno(from), out = fileno(to);
    off_t inAt = off_t(fromOffset), outAt = off_t(toOffset);
    uint64_t left = count;
    // The kernel copies without the bytes passing through this process; file
    // systems and kernels that cannot say so at the first call.
    while (left > 0) {
        ssize_t copied = ::copy_file_range(in, &inAt, out, &outAt, size_t(std::min<uint64_t>(left, 1u << 30)), 0);
        if (copied < 0 && errno == EINTR) continue;
        if (copied <= 0) break;
        left -= uint64_t(copied);
    }
    if (left > 0) {
        std::vector<uint8_t> buffer(size_t(std::min<uint64_t>(left, 1u << 20)));
        while (left > 0) {
            size_t piece = size_t(std::min<uint64_t>(left, buffer.size()));
            if (!ReadFileAt(from, uint64_t(inAt), buffer.data(), piece) ||
                !WriteFileAt(out, uint64_t(outAt), buffer.data(), piece))
                return false;
            inAt += off_t(piece);
            outAt += off_t(piece);
            left -= piece;
        }
    }
    return fseeko(to, outAt, SEEK_SET) == 0;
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

}  // namespace arkvane
