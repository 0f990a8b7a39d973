#pragma once
// TGA files: an 18-byte header in front of 32-bit true-colour pixels.
#include <cstdint>
#include <vector>

#include "handlers/FDBFileImage.h"

namespace arkvane {

constexpr uint8_t kTGATypeTrueColour = 2;        // uncompressed
constexpr uint8_t kTGADescriptorTopLeft = 0x20;  // first row at the top
constexpr uint8_t kTGADescriptorRightToLeft = 0x10;
constexpr uint8_t kTGAPixelDepth = 32;
constexpr size_t kTGAHeaderSize = 18;

struct TGAHeader {
    uint8_t idLength = 0;
    uint8_t colourMapType = 0;
    uint8_t imageType = kTGATypeTrueColour;
    uint8_t colourMapInfo[5] = {0, 0, 0, 0, 0};   // first entry, length, entry size
    uint16_t xOrigin = 0;
    uint16_t yOrigin = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t pixelDepth = kTGAPixelDepth;
    uint8_t imageDescriptor = kTGADescriptorTopLeft;
};

// The header for an image of this size; the depth is 32 whatever the entry's
// pixel format, and sizes keep only their low 16 bits (WriteRaw refuses an
// image whose sizes do not fit).
TGAHeader MakeTGAHeader(uint32_t width, uint32_t height);
std::vector<uint8_t> SerialiseTGAHeader(const TGAHeader& header);

class FDBFileImageTGA : public FDBFileImage {
public:
    using FDBFileImage::FDBFileImage;
    bool WriteRaw(const std::string& path) override;
    Status PixelLayoutOf(PixelLayout& layout) const override;
    Status ReadBack(const uint8_t* file, size_t length, FDBEntryInfo& info,
                    std::vector<uint8_t>& content) const override;
};

}  // namespace arkvane
