#pragma once
// The pixels of an image entry's top mip level, decoded from the layout its
// pixel format gives them, for outputs that need plain colours (PNG).
#include <cstdint>
#include <vector>

#include "platform/Status.h"

namespace arkvane {

// How the bytes of one level hold their pixels; rows run from the top.
enum class PixelLayout {
    BGRA8,      // 32 bits: blue, green, red, alpha
    BGR8,       // 24 bits: blue, green, red
    X1R5G5B5,   // 16 bits little-endian: 5 bits of red, green and blue from the top, one unused
    DXT1,       // 4x4 blocks of 8 bytes, opaque
    DXT1Alpha,  // 4x4 blocks of 8 bytes whose fourth colour is transparent
    DXT3,       // 4x4 blocks of 16 bytes: explicit 4-bit alpha, then a DXT1 colour block
    DXT5,       // 4x4 blocks of 16 bytes: interpolated alpha, then a DXT1 colour block
};

// Pixels in rows from the top: red, green, blue and, with alpha, alpha.
struct Pixels {
    uint32_t width = 0;
    uint32_t height = 0;
    bool hasAlpha = false;
    std::vector<uint8_t> bytes;

    uint32_t Channels() const { return hasAlpha ? 4 : 3; }
};

// Larger pictures are refused rather than decoded: no game texture comes
// near, and one would take gigabytes once decoded.
constexpr uint64_t kMaxDecodedPixels = uint64_t(1) << 28;

// Bytes the top level of a width x height image takes in this layout.
uint64_t TopLevelSize(PixelLayout layout, uint32_t width, uint32_t height);

// Decodes the first level of data; fails, with the reason, for an empty or
// oversized picture and for data that ends before the level does.
Status DecodePixels(PixelLayout layout, uint32_t width, uint32_t height, const uint8_t* data, uint64_t length,
                    Pixels& pixels);

}  // namespace arkvane
