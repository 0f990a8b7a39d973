#pragma once
// DDS files: the magic "DDS ", a 124-byte header with a 32-byte pixel format
// block, then the pixel data of every mip level.
#include <cstdint>
#include <vector>

#include "handlers/FDBFileImage.h"

namespace arkvane {

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

constexpr uint32_t kDDSMagic = MakeFourCC('D', 'D', 'S', ' ');
constexpr uint32_t kDDSHeaderSize = 124;
constexpr uint32_t kDDSPixelFormatSize = 32;
constexpr uint32_t kFourCCDXT1 = MakeFourCC('D', 'X', 'T', '1');
constexpr uint32_t kFourCCDXT3 = MakeFourCC('D', 'X', 'T', '3');
constexpr uint32_t kFourCCDXT5 = MakeFourCC('D', 'X', 'T', '5');
constexpr uint32_t kFourCCDX10 = MakeFourCC('D', 'X', '1', '0');   // an extended header follows

// Header flags: which fields hold something.
constexpr uint32_t DDSD_CAPS = 0x1;
constexpr uint32_t DDSD_HEIGHT = 0x2;
constexpr uint32_t DDSD_WIDTH = 0x4;
constexpr uint32_t DDSD_PIXELFORMAT = 0x1000;
constexpr uint32_t DDSD_MIPMAPCOUNT = 0x20000;
constexpr uint32_t DDSD_LINEARSIZE = 0x80000;

// Pixel format flags.
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_RGB = 0x40;

// Surface capabilities.
constexpr uint32_t DDSCAPS_COMPLEX = 0x8;
constexpr uint32_t DDSCAPS_TEXTURE = 0x1000;
constexpr uint32_t DDSCAPS_MIPMAP = 0x400000;

struct DDSPixelFormat {
    uint32_t size = 0;
    uint32_t flags = 0;
    uint32_t fourCC = 0;
    uint32_t rgbBitCount = 0;
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    uint32_t alphaMask = 0;
};

struct DDSHeader {
    uint32_t size = kDDSHeaderSize;
    uint32_t flags = 0;
    uint32_t height = 0;
    uint32_t width = 0;
    uint32_t pitchOrLinearSize = 0;
    uint32_t depth = 0;
    uint32_t mipMapCount = 0;
    uint32_t reserved1[11] = {};
    DDSPixelFormat pixelFormat;
    uint32_t caps = 0;
    uint32_t caps2 = 0;
    uint32_t caps3 = 0;
    uint32_t caps4 = 0;
    uint32_t reserved2 = 0;
};

// The pixel format block for an entry's pixel format code: all zero for the
// codes a DDS reader has no description for.
DDSPixelFormat MakeDDSPixelFormat(uint32_t pixelFormat);
DDSHeader MakeDDSHeader(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t pixelFormat);
// The magic followed by the header: the file's first 128 bytes.
std::vector<uint8_t> SerialiseDDSHeader(const DDSHeader& header);
// The pixel format code a pixel format block names: 0 for an empty block,
// which names none; fails for one no entry holds.
Status PixelFormatOfDDS(const DDSPixelFormat& format, uint32_t& pixelFormat);

class FDBFileImageDDS : public FDBFileImage {
public:
    FDBFileImageDDS(const FDBEntryInfo& info, EntryBuffer data);
    bool WriteRaw(const std::string& path) override;
    Status PixelLayoutOf(PixelLayout& layout) const override;
    Status ReadBack(const uint8_t* file, size_t length, FDBEntryInfo& info,
                    std::vector<uint8_t>& content) const override;

private:
    uint32_t mipCount;
    uint32_t pixelFormat;
};

}  // namespace arkvane
