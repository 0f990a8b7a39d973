/*
 * Puts a DDS header in front of an entry's pixel data and takes it off again when an edited file
 * is read back. Going out, the entry's pixel format code becomes a pixel format block; coming in,
 * PixelFormatOfDDS turns the block into a code again. SerialiseDDSHeader and ReadBack go through
 * the fields in the same order, so a change to one needs the same change in the other. Both
 * directions compare the pixel data with the size ImageDataSize computes for the levels, format
 * and dimensions.
 */
#include "handlers/FDBFileImageDDS.h"

#include <string>

#include "archive/ReduxRuntime.h"
#include "archive/ByteCursor.h"
#include "handlers/HeaderWriter.h"

namespace arkvane {

DDSPixelFormat MakeDDSPixelFormat(uint32_t pixelFormat) {
    DDSPixelFormat format;
    switch (pixelFormat) {
        case kPixelFormatA8R8G8B8:
            format.flags = DDPF_ALPHAPIXELS | DDPF_RGB;
            format.rgbBitCount = 32;
            format.redMask = 0x00FF0000;
            format.greenMask = 0x0000FF00;
            format.blueMask = 0x000000FF;
            format.alphaMask = 0xFF000000;
            break;
        case kPixelFormatDXT1:
            format.flags = DDPF_FOURCC;
            format.fourCC = kFourCCDXT1;
            break;
        // The alpha flag is all that tells this code from plain DXT1, as both use the same fourCC;
        // PixelFormatOfDDS relies on it to get the right code back.
        case kPixelFormatDXT1Alpha:
            format.flags = DDPF_FOURCC | DDPF_ALPHAPIXELS;
            format.fourCC = kFourCCDXT1;
            break;
        case kPixelFormatDXT5:
            format.flags = DDPF_FOURCC;
            format.fourCC = kFourCCDXT5;
            break;
        // The size is set only after the switch, so a code without a case leaves the whole block
        // zero. PixelFormatOfDDS accepts such a block as naming no format, and ReadBack then keeps
        // the entry's own code.
        default:
            return format;
    }
    format.size = kDDSPixelFormatSize;
    return format;
}

DDSHeader MakeDDSHeader(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t pixelFormat) {
    DDSHeader header;
    header.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_LINEARSIZE;
    header.caps = DDSCAPS_TEXTURE;
    if (mipCount > 1) {
        header.flags |= DDSD_MIPMAPCOUNT;
        header.caps |= DDSCAPS_COMPLEX | DDSCAPS_MIPMAP;
    }
    header.height = height;
    header.width = width;
    // A fixed multiple of the width, not the top level's size: readers size
    // the levels from the pixel format and dimensions.
    header.pitchOrLinearSize = width * (pixelFormat == kPixelFormatDXT5 ? 512u : 32u);
    // The count is written as the entry has it, so 0 stays 0; the flag and capabilities above are
    // set only from two levels up.
    header.mipMapCount = mipCount;
    header.pixelFormat = MakeDDSPixelFormat(pixelFormat);
    return header;
}

// The fields go out one by one and not as a copy of the struct, so neither padding nor the
// machine's byte order decides the layout. After the 4-byte magic come 28 bytes up to the mip
// count, 44 reserved, 32 of pixel format and 20 of capabilities and the last reserved word: 124
// together.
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

Status PixelFormatOfDDS(const DDSPixelFormat& format, uint32_t& pixelFormat) {
    pixelFormat = 0;
    // The block's size field is not looked at. Success with code 0 leaves the choice of format to
    // the caller.
    if (format.flags == 0 && format.fourCC == 0 && format.rgbBitCount == 0) return Status();
    if (format.flags & DDPF_FOURCC) {
        switch (format.fourCC) {
            case kFourCCDXT1:
                pixelFormat = (format.flags & DDPF_ALPHAPIXELS) ? kPixelFormatDXT1Alpha : kPixelFormatDXT1;
                return Status();
            case kFourCCDXT3: pixelFormat = kPixelFormatDXT3; return Status();
            case kFourCCDXT5: pixelFormat = kPixelFormatDXT5; return Status();
            // The extended header would otherwise be taken for the start of the pixel data.
            case kFourCCDX10: return Status::Failure("DDS file with a DX10 header is not written back");
            default: break;
        }
        std::string name;
        for (int shift = 0; shift < 32; shift += 8) {
            char c = char(format.fourCC >> shift);
            name += (c >= 0x20 && c < 0x7F) ? c : '?';
        }
        return Status::Failure("DDS pixel format \"" + name + "\" is not written back");
    }
    // The masks come from the function that writes them, so reading and writing cannot drift
    // apart. The alpha mask has to match as well: 32-bit pixels without alpha are refused.
    const DDSPixelFormat argb = MakeDDSPixelFormat(kPixelFormatA8R8G8B8);
    if ((format.flags & DDPF_RGB) && format.rgbBitCount == argb.rgbBitCount && format.redMask == argb.redMask &&
        format.greenMask == argb.greenMask && format.blueMask == argb.blueMask && format.alphaMask == argb.alphaMask) {
        pixelFormat = kPixelFormatA8R8G8B8;
        return Status();
    }
    return Status::Failure("DDS pixel format of " + std::to_string(format.rgbBitCount) +
                           " bits is not written back: only A8R8G8B8, DXT1, DXT3 and DXT5");
}

FDBFileImageDDS::FDBFileImageDDS(const FDBEntryInfo& info, EntryBuffer data)
    : FDBFileImage(info, std::move(data)), mipCount(info.mipCount), pixelFormat(info.pixelFormat) {}

bool FDBFileImageDDS::WriteRaw(const std::string& path) {
    // Formats without a known size promise nothing to check.
    uint8_t levels = uint8_t(mipCount > 1 ? mipCount : 1);
    // The check comes before any output, so an entry that is too short leaves no file behind.
    if (!HoldsPixelData(ReduxRuntime::ImageDataSize(levels, pixelFormat, width, height))) return false;
    std::vector<uint8_t> header = SerialiseDDSHeader(MakeDDSHeader(width, height, mipCount, pixelFormat));
    return WriteWithHeader(path, header.data(), header.size());
}

// Parses the header, settles level count and pixel format, checks the size and only then changes
// anything: on each failure both info and content are left as they came.
Status FDBFileImageDDS::ReadBack(const uint8_t* file, size_t length, FDBEntryInfo& info,
                                 std::vector<uint8_t>& content) const {
    ByteCursor in(file, length);
    uint32_t magic = 0;
    DDSHeader header;
    DDSPixelFormat& format = header.pixelFormat;
    bool read = in.U32(magic) && in.U32(header.size) && in.U32(header.flags) && in.U32(header.height) &&
                in.U32(header.width) && in.U32(header.pitchOrLinearSize) && in.U32(header.depth) &&
                in.U32(header.mipMapCount) && in.Skip(sizeof header.reserved1) && in.U32(format.size) &&
                in.U32(format.flags) && in.U32(format.fourCC) && in.U32(format.rgbBitCount) &&
                in.U32(format.redMask) && in.U32(format.greenMask) && in.U32(format.blueMask) &&
                in.U32(format.alphaMask) && in.U32(header.caps) && in.U32(header.caps2) && in.U32(header.caps3) &&
                in.U32(header.caps4) && in.U32(header.reserved2);
    if (!read) return Status::Failure("DDS header cut short");
    if (magic != kDDSMagic || header.size != kDDSHeaderSize) return Status::Failure("not a DDS file");
    // The count counts only under its flag, and 0 is one level: editors that
    // save one level clear the flag and often leave the count 0.
    const uint32_t counted = (header.flags & DDSD_MIPMAPCOUNT) && header.mipMapCount > 1 ? header.mipMapCount : 1;
    // The count has to fit the 8 bits it is narrowed to below; 300 would turn into 44 and the size
    // check would pass for too little data.
    if (counted > UINT8_MAX)
        return Status::Failure("DDS file of " + std::to_string(counted) + " mip levels: an entry holds 255 at most");
    uint32_t named = 0;
    Status known = PixelFormatOfDDS(format, named);
    if (!known) return known;
    // A format named by the file wins over the entry's, so a DXT1 entry replaced by a DXT5 file
    // becomes DXT5. An empty block falls back on the entry's code, and a new entry with code 0 has
    // nothing to fall back on.
    const uint32_t pixels = named ? named : info.pixelFormat;
    if (pixels == 0) return Status::Failure("DDS file names no pixel format");
    const uint8_t levels = uint8_t(counted);
    Status held = PixelDataHeld(ReduxRuntime::ImageDataSize(levels, pixels, header.width, header.height), in.Remaining());
    if (!held) return held;
    // Everything after the header is kept, including bytes beyond what the levels need, as
    // WriteRaw lets them through too.
    content.assign(in.Here(), in.Here() + in.Remaining());
    info.width = header.width;
    info.height = header.height;
    // An entry's 0 and 1 are both one level: the entry's own stays.
    if (levels > 1 || info.mipCount > 1) info.mipCount = levels;
    info.pixelFormat = pixels;
    return Status();
}

// The layouts name bytes in memory order, the format codes name colours from the highest bits
// down. In A8R8G8B8 the blue mask covers the lowest byte, which a little-endian pixel stores
// first, hence BGRA8.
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
