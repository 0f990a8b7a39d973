/*
 * Turns the top level of an image, packed or in 4x4 blocks, into tightly packed RGB or RGBA bytes.
 * DecodePixels checks the size and the data length before it touches the result, so a failure
 * leaves the caller's Pixels as they were. Packed layouts are then reordered straight into the
 * result, while block layouts go through squish and a four-channel buffer. The layout helpers must
 * agree with each other: HasAlpha sets the channel count that DecodeUncompressed steps its output
 * by.
 */
#include "handlers/ImagePixels.h"

#include <squish.h>

#include <string>

namespace arkvane {

namespace {

bool IsBlockLayout(PixelLayout layout) {
    return layout == PixelLayout::DXT1 || layout == PixelLayout::DXT1Alpha || layout == PixelLayout::DXT3 ||
           layout == PixelLayout::DXT5;
}

uint32_t BytesPerUnit(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::BGRA8: return 4;
        case PixelLayout::BGR8: return 3;
        case PixelLayout::X1R5G5B5: return 2;
        case PixelLayout::DXT1:
        case PixelLayout::DXT1Alpha: return 8;
        case PixelLayout::DXT3:
        case PixelLayout::DXT5: return 16;
    }
    return 0;
}

bool HasAlpha(PixelLayout layout) {
    return layout == PixelLayout::BGRA8 || layout == PixelLayout::DXT1Alpha || layout == PixelLayout::DXT3 ||
           layout == PixelLayout::DXT5;
}

// Both DXT1 layouts decode alike; DecodePixels alone decides whether the alpha is kept.
int SquishFlags(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::DXT3: return squish::kDxt3;
        case PixelLayout::DXT5: return squish::kDxt5;
        default: return squish::kDxt1;
    }
}

// Five bits widened to eight by repeating the top bits, so 0 stays 0 and 31 becomes 255.
uint8_t Widen5(uint32_t value) { return uint8_t((value << 3) | (value >> 2)); }

void DecodeUncompressed(PixelLayout layout, const uint8_t* in, size_t count, uint8_t* out) {
    switch (layout) {
        case PixelLayout::BGRA8:
            for (size_t i = 0; i < count; ++i, in += 4, out += 4) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = in[3];
            }
            break;
        case PixelLayout::BGR8:
            for (size_t i = 0; i < count; ++i, in += 3, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
            break;
        case PixelLayout::X1R5G5B5:
            for (size_t i = 0; i < count; ++i, in += 2, out += 3) {
                // The top bit is masked away. Bytes 00 7C make the word 0x7C00, whose red is 31
                // and the rest 0, so the pixel becomes 255, 0, 0.
                uint32_t word = uint32_t(in[0]) | uint32_t(in[1]) << 8;
                out[0] = Widen5((word >> 10) & 31);
                out[1] = Widen5((word >> 5) & 31);
                out[2] = Widen5(word & 31);
            }
            break;
        default: break;
    }
}

}  // namespace

uint64_t TopLevelSize(PixelLayout layout, uint32_t width, uint32_t height) {
    // Partial blocks at the edges are stored whole, so both sides round up: a 5x5 DXT1 image takes
    // 2 x 2 blocks of 8 bytes, 32 in all.
    if (IsBlockLayout(layout))
        return ((uint64_t(width) + 3) / 4) * ((uint64_t(height) + 3) / 4) * BytesPerUnit(layout);
    return uint64_t(width) * height * BytesPerUnit(layout);
}

Status DecodePixels(PixelLayout layout, uint32_t width, uint32_t height, const uint8_t* data, uint64_t length,
                    Pixels& pixels) {
    const uint64_t count = uint64_t(width) * height;
    if (count == 0) return Status::Failure("image has no pixels");
    // With neither side zero, this bound also keeps width and height within the int that squish
    // takes.
    if (count > kMaxDecodedPixels)
        return Status::Failure("image of " + std::to_string(width) + "x" + std::to_string(height) +
                               " pixels is too large to decode");
    if (!data || length < TopLevelSize(layout, width, height))
        return Status::Failure("image data ends before its first level");

    pixels.width = width;
    pixels.height = height;
    // Must be set before Channels() is asked for the buffer size below.
    pixels.hasAlpha = HasAlpha(layout);
    if (!IsBlockLayout(layout)) {
        pixels.bytes.resize(count * pixels.Channels());
        DecodeUncompressed(layout, data, count, pixels.bytes.data());
        return Status();
    }
    // squish writes four channels and leaves the parts of edge blocks that
    // lie outside the picture alone.
    std::vector<uint8_t> rgba(count * 4);
    squish::DecompressImage(rgba.data(), int(width), int(height), data, SquishFlags(layout));
    if (pixels.hasAlpha) {
        pixels.bytes = std::move(rgba);
    } else {
        // DXT1 without alpha keeps three of the four channels, so a texel squish marks as
        // transparent ends up opaque.
        pixels.bytes.resize(count * 3);
        for (size_t i = 0; i < count; ++i) {
            pixels.bytes[3 * i] = rgba[4 * i];
            pixels.bytes[3 * i + 1] = rgba[4 * i + 1];
            pixels.bytes[3 * i + 2] = rgba[4 * i + 2];
        }
    }
    return Status();
}

}  // namespace arkvane
