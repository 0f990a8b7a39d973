#pragma once
// Pixels to a PNG file's bytes, through libpng.
#include <cstdint>
#include <vector>

#include "handlers/ImagePixels.h"
#include "platform/Status.h"

namespace arkvane {

// An 8-bit RGBA or RGB PNG of the pixels, without interlacing.
Status EncodePng(const Pixels& pixels, std::vector<uint8_t>& png);

}  // namespace arkvane
