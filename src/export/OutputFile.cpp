#include "export/OutputFile.h"

#include <cstdio>

namespace arkvane {

namespace {
constexpr size_t kBufferSize = 1 << 20;
}

OutputFile::OutputFile(const std::string& path, bool textMode) : path_(path) {
    file_ = std::fopen(path.c_str(), textMode ? "wt" : "wb");
    if (!file_) {
        failed_ = true;
        return;
    }
    buffer_.reset(new char[kBufferSize]);
    std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferSize);
}

OutputFile::~OutputFile() {
    if (file_) Discard();
}

bool OutputFile::Write(const void* bytes, size_t count) {
    if (!file_ || failed_) return false;
    if (count != 0 && std::fwrite(bytes, 1, count, file_) != count) failed_ = true;
    return !failed_;
}

bool OutputFile::Put(char c) {
    if (!file_ || failed_) return false;
    if (std::fputc(c, file_) == EOF) failed_ = true;
    return !failed_;
}

bool OutputFile::Commit() {
    if (!file_) return false;
    bool ok = !failed_;
    if (std::fclose(file_) != 0) ok = false;
    file_ = nullptr;
    if (!ok) {
        failed_ = true;
        std::remove(path_.c_str());
    }
    return ok;
}

void OutputFile::Discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    failed_ = true;
    std::remove(path_.c_str());
}

}  // namespace arkvane
