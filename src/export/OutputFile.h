#pragma once
// One output file, complete or absent: writes are buffered and checked, and a
// file whose writing or closing failed, or that was never committed, is
// removed, so that a file left on disk always holds everything written to it.
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace arkvane {

class OutputFile {
public:
    // Creates or truncates the file. Text mode only matters on Windows, where
    // it turns line feeds into CR LF pairs.
    explicit OutputFile(const std::string& path, bool textMode = false);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    bool Failed() const { return failed_; }
    const std::string& Path() const { return path_; }

    bool Write(const void* bytes, size_t count);
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    bool Put(char c);

    // Flushes and closes; true when every byte reached the file. A failed
    // commit removes the file.
    bool Commit();
    // Closes and removes the file (nothing of it is kept).
    void Discard();

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    bool failed_ = false;
};

}  // namespace arkvane
