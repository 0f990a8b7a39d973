/*
 * Builds a DDS file by putting a 128-byte header in front of the entry's unchanged pixel bytes.
 * WriteRaw checks that the bytes cover the mip levels, fills a DDSHeader and serialises it field
 * by field, so the struct's layout in memory has no effect on the file. PixelLayoutOf serves the
 * base class's PNG output instead and uses no header.
 */
#include "handlers/FDBFileImageDDS.h"

#include <string>

#include "archive/ReduxRuntime.h"
#include "handlers/HeaderWriter.h"

namespace arkvane {

DDSPixelFormat MakeDDSPixelFormat(uint32_t pixelFormat) {
    DDSPixelFormat format;
    switch (pixelFormat) {
        case kPixelFormatA8R8G8B8:
            format.flags = DDPF_ALPHAPIXELS | DDPF_RGB;
            format.rgbBitCount = 32;
            // The masks apply to a pixel read as a little-endian 32-bit word, so its bytes in the
            // file run blue, green, red, alpha, which agrees with the BGRA8 layout that
            // PixelLayoutOf gives for this code.
            format.redMask = 0x00FF0000;
            format.greenMask = 0x0000FF00;
            format.blueMask = 0x000000FF;
            format.alphaMask = 0xFF000000;
            break;
        case kPixelFormatDXT1:
            format.flags = DDPF_FOURCC;
            format.fourCC = kFourCCDXT1;
            break;
        case kPixelFormatDXT1Alpha:
            // Both DXT1 codes share one FourCC, so the alpha flag is all that tells them apart in
            // the file.
            format.flags = DDPF_FOURCC | DDPF_ALPHAPIXELS;
            format.fourCC = kFourCCDXT1;
            break;
        case kPixelFormatDXT5:
            format.flags = DDPF_FOURCC;
            format.fourCC = kFourCCDXT5;
            break;
        default:
            return format;
    }
    format.size = kDDSPixelFormatSize;
    return format;
}

// For a width of 256 the linear size comes out as 256 * 512 = 131072 for DXT5 and 256 * 32 = 8192
// for the other codes.
DDSHeader MakeDDSHeader(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t pixelFormat) {
    DDSHeader header;
    header.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_LINEARSIZE;
    header.caps = DDSCAPS_TEXTURE;
    // A count of 0 or 1 means a single level, so the mipmap flag and caps stay off, though the
    // count itself is still stored as given.
    if (mipCount > 1) {
        header.flags |= DDSD_MIPMAPCOUNT;
        header.caps |= DDSCAPS_COMPLEX | DDSCAPS_MIPMAP;
    }
    header.height = height;
    header.width = width;
    // A fixed multiple of the width, not the top level's size: readers size
    // the levels from the pixel format and dimensions.
    header.pitchOrLinearSize = width * (pixelFormat == kPixelFormatDXT5 ? 512u : 32u);
    header.mipMapCount = mipCount;
    header.pixelFormat = MakeDDSPixelFormat(pixelFormat);
    return header;
}

// The order of these calls is the file format. After the 4 magic bytes come 28 bytes of leading
// fields, 44 reserved, 32 of pixel format and 20 of caps and reserve, which add up to the 124 that
// the size field declares.
std::vector<uint8_t> SerialiseDDSHeader(const DDSHeader& header) {
    HeaderWriter out;
    out.U32(kDDSMagic);
    out.U32(header.size);
    out.U32(header.flags);
    out.U32(header.height);
    out.U32(header.width);
    out.U32(header.pitchOrLinearSize);
    out.U32(header.depth);
    out.U32(header.mipMapCount);
    for (uint32_t word : header.reserved1) out.U32(word);
    const DDSPixelFormat& format = header.pixelFormat;
    out.U32(format.size);
    out.U32(format.flags);
    out.U32(format.fourCC);
    out.U32(format.rgbBitCount);
    out.U32(format.redMask);
    out.U32(format.greenMask);
    out.U32(format.blueMask);
    out.U32(format.alphaMask);
    out.U32(header.caps);
    out.U32(header.caps2);
    out.U32(header.caps3);
    out.U32(header.caps4);
    out.U32(header.reserved2);
    return out.Bytes();
}

FDBFileImageDDS::FDBFileImageDDS(const FDBEntryInfo& info, EntryBuffer data)
    : FDBFileImage(info, std::move(data)), mipCount(info.mipCount), pixelFormat(info.pixelFormat) {}

bool FDBFileImageDDS::WriteRaw(const std::string& path) {
    // Formats without a known size promise nothing to check.
    uint8_t levels = uint8_t(mipCount > 1 ? mipCount : 1);
    // A mip count of 0 is measured as one level. The check stands before WriteWithHeader so that a
    // short entry fails before its output is begun.
    if (!HoldsPixelData(ReduxRuntime::ImageDataSize(levels, pixelFormat, width, height))) return false;
    std::vector<uint8_t> header = SerialiseDDSHeader(MakeDDSHeader(width, height, mipCount, pixelFormat));
    return WriteWithHeader(path, header.data(), header.size());
}

Status FDBFileImageDDS::PixelLayoutOf(PixelLayout& layout) const {
    switch (pixelFormat) {
        case kPixelFormatR8G8B8: layout = PixelLayout::BGR8; return Status();
        case kPixelFormatA8R8G8B8: layout = PixelLayout::BGRA8; return Status();
        case kPixelFormatDXT1: layout = PixelLayout::DXT1; return Status();
        case kPixelFormatDXT1Alpha: layout = PixelLayout::DXT1Alpha; return Status();
        case kPixelFormatDXT3: layout = PixelLayout::DXT3; return Status();
        case kPixelFormatDXT5: layout = PixelLayout::DXT5; return Status();
        // The 16-bit codes do not say how their bits divide between the colours.
        default: return Status::Failure("DDS of pixel format " + std::to_string(pixelFormat) + " has no pixel layout");
    }
}

}  // namespace arkvane
