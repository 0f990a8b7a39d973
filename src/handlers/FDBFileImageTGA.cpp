/*
 * Writes an entry's pixels behind a TGA header and reads edited TGA files back as 32-bit pixels
 * with the top row first. WriteRaw checks dimensions and data length before it builds the header;
 * ReadBack refuses the variants it cannot turn into that shape and flips files stored from the
 * bottom. SerialiseTGAHeader and ReadBack must keep the same field order.
 */
#include "handlers/FDBFileImageTGA.h"

#include <algorithm>
#include <string>

#include "archive/ByteCursor.h"
#include "handlers/HeaderWriter.h"

namespace arkvane {

// The header has 16 bits for each dimension, so the casts would cut 70000 down to 4464. WriteRaw
// rules out such sizes before calling.
TGAHeader MakeTGAHeader(uint32_t width, uint32_t height) {
    TGAHeader header;
    header.width = uint16_t(width);
    header.height = uint16_t(height);
    return header;
}

std::vector<uint8_t> SerialiseTGAHeader(const TGAHeader& header) {
    HeaderWriter out;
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
    if (width > UINT16_MAX || height > UINT16_MAX) return Fail("image too large for a TGA file");
    // With both sides limited to 65535, the 64-bit product cannot overflow.
    if (!HoldsPixelData(uint64_t(width) * height * (kTGAPixelDepth / 8))) return false;
    std::vector<uint8_t> header = SerialiseTGAHeader(MakeTGAHeader(width, height));
    return WriteWithHeader(path, header.data(), header.size());
}

Status FDBFileImageTGA::ReadBack(const uint8_t* file, size_t length, FDBEntryInfo& info,
                                 std::vector<uint8_t>& content) const {
    ByteCursor in(file, length);
    TGAHeader header;
    bool read = in.U8(header.idLength) && in.U8(header.colourMapType) && in.U8(header.imageType);
    for (uint8_t& byte : header.colourMapInfo) read = read && in.U8(byte);
    // The image ID lies between the header and the pixels and its length is known only from the
    // header, so it is skipped last. The cursor then stands on the first pixel.
    read = read && in.U16(header.xOrigin) && in.U16(header.yOrigin) && in.U16(header.width) &&
           in.U16(header.height) && in.U8(header.pixelDepth) && in.U8(header.imageDescriptor) &&
           in.Skip(header.idLength);
    if (!read) return Status::Failure("TGA header cut short");
    // A colour map would sit between the ID and the pixels; without one the data starts where the
    // cursor stands.
    if (header.imageType != kTGATypeTrueColour || header.colourMapType != 0)
        return Status::Failure("TGA image type " + std::to_string(header.imageType) +
                               " is not written back: only uncompressed true colour without a colour map");
    if (header.pixelDepth != kTGAPixelDepth)
        return Status::Failure("TGA of " + std::to_string(header.pixelDepth) +
                               " bits per pixel is not written back: only 32");
    // Only the order of rows is put right below, not the order of pixels within a row, so such a
    // picture would come out mirrored.
    if (header.imageDescriptor & kTGADescriptorRightToLeft)
        return Status::Failure("TGA with rows from right to left is not written back");
    const uint64_t rowBytes = uint64_t(header.width) * (kTGAPixelDepth / 8);
    const uint64_t promised = rowBytes * header.height;
    Status held = PixelDataHeld(promised, in.Remaining());
    if (!held) return held;
    // Bytes after the last row are kept and stay at the end, since the turning touches only the
    // rows. With 5 rows it swaps 0 with 4 and 1 with 3 and leaves 2 in place; with 0 or 1 rows it
    // does nothing.
    content.assign(in.Here(), in.Here() + in.Remaining());
    // Rows from the bottom, as many editors save them, are turned over.
    if (!(header.imageDescriptor & kTGADescriptorTopLeft))
        for (uint64_t top = 0, bottom = header.height; top + 1 < bottom; ++top, --bottom)
            std::swap_ranges(content.begin() + long(top * rowBytes), content.begin() + long((top + 1) * rowBytes),
                             content.begin() + long((bottom - 1) * rowBytes));
    // Reached only after all checks have passed, so a refused file leaves info unchanged. An entry
    // that already has a pixel format code keeps it.
    info.width = header.width;
    info.height = header.height;
    // A new entry: the 32 bits a TGA file holds.
    if (info.pixelFormat == 0) info.pixelFormat = kPixelFormatA8R8G8B8;
    return Status();
}

// The header declares 32 bits of blue, green, red and alpha whatever the
// entry's pixel format says.
Status FDBFileImageTGA::PixelLayoutOf(PixelLayout& layout) const {
    // WritePng therefore decodes four bytes per pixel, the same size WriteRaw checks the data
    // against.
    layout = PixelLayout::BGRA8;
    return Status();
}

}  // namespace arkvane
