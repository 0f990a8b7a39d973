#pragma once
// Shared pieces of the fuzz targets: one scratch folder per process with an
// output folder that is emptied between inputs, and a reader that splits an input into length-prefixed parts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/FDBArchive.h"

namespace arkvane {

namespace fuzz {

namespace fs = std::filesystem;

// The folder is removed when the process ends, after the catalogue has been
// saved into it (the catalogue is created after the removal is registered).
// The text is never destroyed, so that the removal can still read it.
inline const std::string& ScratchFolder() {
    static const std::string& folder = *[] {
        std::string pattern = (fs::temp_directory_path() / "arkvane-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        std::atexit([] { std::error_code ignored; fs::remove_all(ScratchFolder(), ignored); });
        return new std::string(pattern);
    }();
    return folder;
}

// Where the outputs of one input go; emptied by EmptyOutputFolder.
inline const std::string& OutputFolder() {
    static const std::string folder = [] {
        std::string path = ScratchFolder() + "/out";
        fs::create_directory(path);
        return path;
    }();
    return folder;
}

inline void EmptyOutputFolder() {
    std::error_code ignored;
    for (const auto& item : fs::directory_iterator(OutputFolder(), ignored)) fs::remove_all(item.path(), ignored);
}

inline bool WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

inline size_t CountLines(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return 0;
    size_t lines = 0;
    for (int c; (c = std::fgetc(file)) != EOF;) lines += c == '\n';
    std::fclose(file);
    return lines;
}

// Splits an input into parts: a part is a 16-bit little-endian length and
// that many bytes (fewer when the input ends first); Rest() is what is left.
class Parts {
public:
    Parts(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    std::vector<uint8_t> Next() {
        size_t length = 0;
        for (int i = 0; i < 2 && at_ < size_; ++i) length |= size_t(data_[at_++]) << (8 * i);
        length = std::min(length, size_ - at_);
        std::vector<uint8_t> part(data_ + at_, data_ + at_ + length);
        at_ += length;
        return part;
    }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t U32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= uint32_t(Byte()) << (8 * i);
        return value;
    }
    std::vector<uint8_t> Rest() {
        std::vector<uint8_t> rest(data_ + at_, data_ + size_);
        at_ = size_;
        return rest;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// An entry's bytes as ReadEntryData hands them to a handler.
inline EntryBuffer ToEntryBuffer(const std::vector<uint8_t>& bytes) {
    // Exactly the entry's size, so that a read one past its end is caught.
    EntryBuffer buffer(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), buffer.get());
    return buffer;
}

}  // namespace fuzz

}  // namespace arkvane
