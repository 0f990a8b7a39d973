#pragma once
// BMP files: a 14-byte file header and a 40-byte information header in front
// of uncompressed rows that run from the top.
#include <cstdint>
#include <vector>

#include "handlers/FDBFileImage.h"

namespace arkvane {

constexpr uint16_t kBMPType = 0x4D42;   // "BM"
constexpr uint32_t kBMPFileHeaderSize = 14;
constexpr uint32_t kBMPInfoHeaderSize = 40;
constexpr uint32_t kBMPDataOffset = kBMPFileHeaderSize + kBMPInfoHeaderSize;
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t kBMPRowAlignment = 4;   // every row starts on a 4-byte boundary

struct BMPFileHeader {
    uint16_t type = kBMPType;
    uint32_t fileSize = 0;
    uint32_t reserved = 0;
    uint32_t dataOffset = kBMPDataOffset;
};

struct BMPInfoHeader {
    uint32_t headerSize = kBMPInfoHeaderSize;
    uint32_t width = 0;
    uint32_t height = 0;   // two's complement; negative for rows from the top
    uint16_t planes = 1;
    uint16_t bitsPerPixel = 0;
    uint32_t compression = BI_RGB;
    uint32_t imageSize = 0;
    uint32_t horizontalResolution = 0;
    uint32_t verticalResolution = 0;
    uint32_t coloursUsed = 0;
    uint32_t importantColours = 0;
};

struct BMPHeaders {
    BMPFileHeader file;
    BMPInfoHeader info;
};

// Bytes of one row in the file: the pixels, padded to the row alignment.
uint32_t BMPRowStride(uint32_t width, uint32_t pixelFormat);
// The headers for an image whose pixel format code is its number of bytes
// per pixel. Everything is 32-bit unsigned arithmetic, wrapping as it goes.
BMPHeaders MakeBMPHeaders(uint32_t width, uint32_t height, uint32_t pixelFormat);
std::vector<uint8_t> SerialiseBMPHeaders(const BMPHeaders& headers);

class FDBFileImageBMP : public FDBFileImage {
public:
    FDBFileImageBMP(const FDBEntryInfo& info, EntryBuffer data);
    bool WriteRaw(const std::string& path) override;
    Status PixelLayoutOf(PixelLayout& layout) const override;
    Status ReadBack(const uint8_t* file, size_t length, FDBEntryInfo& info,
                    std::vector<uint8_t>& content) const override;

private:
    uint32_t pixelFormat;
};

}  // namespace arkvane
