#pragma once
// Lays out an image file header field by field, little-endian whatever the
// machine, so the bytes never depend on how a compiler packs a struct.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace arkvane {

class HeaderWriter {
public:
    void U8(uint8_t value) { bytes_.push_back(value); }
    void U16(uint16_t value) {
        U8(uint8_t(value));
        U8(uint8_t(value >> 8));
    }
    void U32(uint32_t value) {
        U16(uint16_t(value));
        U16(uint16_t(value >> 16));
    }
    void Zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }

    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace arkvane
