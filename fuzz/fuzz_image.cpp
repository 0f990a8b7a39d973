// The pixel decoding behind --png on arbitrary sizes and data. An input is
// one byte choosing the layout, the width and the height (16 bits each,
// little-endian) and the level's bytes, held in a buffer of exactly their
// size so that a read past the level is caught. Checked besides:
//   the decoding succeeds exactly when the picture has pixels, is not
//     oversized and its level fits in the bytes;
//   the pixels have the picture's size and the layout's channels;
//   the alpha and the colours take only values their layout can give;
//   a block picture of an odd size holds the top left part of the same
//     blocks decoded at the size of whole blocks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "handlers/ImagePixels.h"

namespace arkvane {

namespace {

constexpr PixelLayout kLayouts[] = {PixelLayout::BGRA8, PixelLayout::BGR8, PixelLayout::X1R5G5B5,
                                    PixelLayout::DXT1,  PixelLayout::DXT1Alpha, PixelLayout::DXT3,
                                    PixelLayout::DXT5};

bool IsBlockLayout(PixelLayout layout) {
    return layout == PixelLayout::DXT1 || layout == PixelLayout::DXT1Alpha || layout == PixelLayout::DXT3 ||
           layout == PixelLayout::DXT5;
}

bool HasAlpha(PixelLayout layout) {
    return layout == PixelLayout::BGRA8 || layout == PixelLayout::DXT1Alpha || layout == PixelLayout::DXT3 ||
           layout == PixelLayout::DXT5;
}

// Counted here apart from the decoder, so that a wrong size there shows.
uint64_t LevelSize(PixelLayout layout, uint32_t width, uint32_t height) {
    switch (layout) {
        case PixelLayout::BGRA8: return uint64_t(width) * height * 4;
        case PixelLayout::BGR8: return uint64_t(width) * height * 3;
        case PixelLayout::X1R5G5B5: return uint64_t(width) * height * 2;
        case PixelLayout::DXT1:
        case PixelLayout::DXT1Alpha: return uint64_t((width + 3) / 4) * ((height + 3) / 4) * 8;
        default: return uint64_t((width + 3) / 4) * ((height + 3) / 4) * 16;
    }
}

uint32_t U16(fuzz::Parts& parts) {
    uint32_t low = parts.Byte();
    return low | uint32_t(parts.Byte()) << 8;
}

void CheckValues(PixelLayout layout, const Pixels& pixels, const std::vector<uint8_t>& level) {
    const size_t count = size_t(pixels.width) * pixels.height;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &pixels.bytes[i * pixels.Channels()];
        switch (layout) {
            case PixelLayout::BGRA8:
                if (p[3] != level[i * 4 + 3]) std::abort();
                break;
            case PixelLayout::X1R5G5B5:
                // Five bits widened: the low three bits repeat the top three.
                for (int c = 0; c < 3; ++c)
                    if ((p[c] & 7) != (p[c] >> 5)) std::abort();
                break;
            case PixelLayout::DXT1Alpha:
                // The fourth colour of a block is transparent black, every other one opaque.
                if (p[3] != 0 && p[3] != 255) std::abort();
                if (p[3] == 0 && (p[0] | p[1] | p[2]) != 0) std::abort();
                break;
            case PixelLayout::DXT3:
                // Four bits of alpha widened to eight.
                if (p[3] % 17 != 0) std::abort();
                break;
            default: break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Parts parts(data, size);
    const PixelLayout layout = kLayouts[parts.Byte() % std::size(kLayouts)];
    const uint32_t width = U16(parts);
    const uint32_t height = U16(parts);
    const std::vector<uint8_t> level = parts.Rest();

    Pixels pixels;
    Status decoded = DecodePixels(layout, width, height, level.data(), level.size(), pixels);
    const uint64_t count = uint64_t(width) * height;
    const bool decodable = count != 0 && count <= kMaxDecodedPixels && level.size() >= LevelSize(layout, width, height);
    if (decoded.Ok() != decodable || TopLevelSize(layout, width, height) != LevelSize(layout, width, height))
        std::abort();
    if (!decoded.Ok()) {
        if (decoded.Reason().empty()) std::abort();
        return 0;
    }
    if (pixels.width != width || pixels.height != height || pixels.hasAlpha != HasAlpha(layout)) std::abort();
    if (pixels.bytes.size() != count * pixels.Channels()) std::abort();
    CheckValues(layout, pixels, level);

    if (IsBlockLayout(layout) && (width % 4 != 0 || height % 4 != 0)) {
        const uint32_t wholeWidth = (width + 3) / 4 * 4, wholeHeight = (height + 3) / 4 * 4;
        Pixels whole;
        if (!DecodePixels(layout, wholeWidth, wholeHeight, level.data(), level.size(), whole).Ok()) std::abort();
        const size_t rowBytes = size_t(width) * pixels.Channels();
        for (uint32_t y = 0; y < height; ++y)
            if (std::memcmp(&pixels.bytes[y * rowBytes], &whole.bytes[size_t(y) * wholeWidth * whole.Channels()],
                            rowBytes) != 0)
                std::abort();
    }
    return 0;
}

}  // namespace arkvane
