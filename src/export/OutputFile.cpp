#include "export/OutputFile.h"

#include <cerrno>
#include <cstring>

namespace arkvane {

namespace {
constexpr size_t kBufferSize = 1 << 20;
}

OutputFile::OutputFile(const std::string& root, const std::string& relativePath, bool textMode)
    : path_(root.empty() || root.back() == '/' || root.back() == '\\' ? root + relativePath : root + "/" + relativePath) {
    Open(root, relativePath, textMode);
}

OutputFile::OutputFile(const std::string& path, bool textMode) : path_(path) {
    size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) Open(std::string(), path, textMode);
    else Open(path.substr(0, slash + 1), path.substr(slash + 1), textMode);
}

void OutputFile::Open(const std::string& root, const std::string& relativePath, bool textMode) {
    Status created = file_.Create(root, relativePath, textMode);
    if (!created) {
        Fail(created.Reason());
        return;
    }
    buffer_.reset(new char[kBufferSize]);
    std::setvbuf(file_.Stream(), buffer_.get(), _IOFBF, kBufferSize);
}

bool OutputFile::Fail(const std::string& reason) {
    if (reason_.empty()) reason_ = reason.empty() ? "write failed" : reason;
    return false;
}

bool OutputFile::Write(const void* bytes, size_t count) {
    if (!IsOpen() || Failed()) return false;
    if (count != 0 && std::fwrite(bytes, 1, count, file_.Stream()) != count) return Fail(std::strerror(errno));
    return true;
}

bool OutputFile::Put(char c) {
    if (!IsOpen() || Failed()) return false;
    if (std::fputc(c, file_.Stream()) == EOF) return Fail(std::strerror(errno));
    return true;
}

bool OutputFile::Close() {
    if (Failed()) {
        file_.Discard();
        return false;
    }
    Status closed = file_.Close();
    if (!closed) {
        file_.Discard();
        return Fail(closed.Reason());
    }
    return true;
}

bool OutputFile::Commit() {
    if (!Close()) return false;
    Status committed = file_.Commit();
    return committed ? true : Fail(committed.Reason());
}

void OutputFile::Discard() {
    file_.Discard();
    Fail("discarded");
}

}  // namespace arkvane
