#pragma once
// Bounds-checked little-endian reads over a block of bytes. Every number that
// comes from a file goes through here, so a short read is a reported result
// and never a read past the block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace arkvane {

inline uint16_t LoadU16LE(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32LE(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t LoadI32LE(const uint8_t* p) { return int32_t(LoadU32LE(p)); }
inline float LoadF32LE(const uint8_t* p) {
    uint32_t bits = LoadU32LE(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
inline void StoreU16LE(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void StoreU32LE(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}

// Whether a byte count worked out in 64 bits from a file's numbers can be
// allocated: a 32-bit size_t would wrap where a 64-bit one does not. Size
// is the platform's size_t except in tests of the other word size.
template <typename Size = size_t>
constexpr bool FitsInSize(uint64_t bytes) {
    return bytes <= std::numeric_limits<Size>::max();
}

class ByteCursor {
public:
    ByteCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t Position() const { return pos_; }
    size_t Size() const { return size_; }
    size_t Remaining() const { return size_ - pos_; }
    const uint8_t* Here() const { return data_ + pos_; }

    [[nodiscard]] bool Seek(size_t position) {
        if (position > size_) return false;
        pos_ = position;
        return true;
    }
    [[nodiscard]] bool Skip(size_t count) {
        if (count > Remaining()) return false;
        pos_ += count;
        return true;
    }
    [[nodiscard]] bool U8(uint8_t& out) {
        if (Remaining() < 1) return false;
        out = data_[pos_++];
        return true;
    }
    [[nodiscard]] bool U16(uint16_t& out) {
        if (Remaining() < 2) return false;
        out = LoadU16LE(data_ + pos_);
        pos_ += 2;
        return true;
    }
    [[nodiscard]] bool U32(uint32_t& out) {
        if (Remaining() < 4) return false;
        out = LoadU32LE(data_ + pos_);
        pos_ += 4;
        return true;
    }
    [[nodiscard]] bool F32(float& out) {
        if (Remaining() < 4) return false;
        out = LoadF32LE(data_ + pos_);
        pos_ += 4;
        return true;
    }
    // Hands out a view of the next count bytes and moves past them.
    [[nodiscard]] bool Bytes(size_t count, const uint8_t*& out) {
        if (count > Remaining()) return false;
        out = data_ + pos_;
        pos_ += count;
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace arkvane
