/*
 * Puts an 18-byte header in front of the entry's unchanged bytes, which are taken as four bytes
 * per pixel for both the raw file and the PNG output.
 */
#include "handlers/FDBFileImageTGA.h"

#include <string>

#include "handlers/HeaderWriter.h"

namespace arkvane {

TGAHeader MakeTGAHeader(uint32_t width, uint32_t height) {
    TGAHeader header;
    header.width = uint16_t(width);
    header.height = uint16_t(height);
    return header;
}

std::vector<uint8_t> SerialiseTGAHeader(const TGAHeader& header) {
    HeaderWriter out;
    // The fields add up to 18 bytes: 3 single bytes, 5 of colour map info, 8 for origin and size,
    // and 2 at the end.
    out.U8(header.idLength);
    out.U8(header.colourMapType);
    out.U8(header.imageType);
    for (uint8_t byte : header.colourMapInfo) out.U8(byte);
    out.U16(header.xOrigin);
    out.U16(header.yOrigin);
    out.U16(header.width);
    out.U16(header.height);
    out.U8(header.pixelDepth);
    out.U8(header.imageDescriptor);
    return out.Bytes();
}

bool FDBFileImageTGA::WriteRaw(const std::string& path) {
    // This must come before MakeTGAHeader, which would cut a width of 65536 to 0.
    if (width > UINT16_MAX || height > UINT16_MAX) return Fail("image too large for a TGA file");
    // Widened first, because 65535 * 65535 * 4 does not fit 32 bits.
    if (!HoldsPixelData(uint64_t(width) * height * (kTGAPixelDepth / 8))) return false;
    std::vector<uint8_t> header = SerialiseTGAHeader(MakeTGAHeader(width, height));
    return WriteWithHeader(path, header.data(), header.size());
}

// The header declares 32 bits of blue, green, red and alpha whatever the
// entry's pixel format says.
Status FDBFileImageTGA::PixelLayoutOf(PixelLayout& layout) const {
    layout = PixelLayout::BGRA8;
    return Status();
}

}  // namespace arkvane
