#pragma once
// Image entries: bare pixel data whose description (pixel format, size, mip
// levels) sits in the entry's image info. The subclasses put the matching
// file header in front of the unchanged data; PNG entries are complete files.
#include <cstdint>
#include <vector>

#include "handlers/FDBFile.h"
#include "handlers/ImagePixels.h"
#include "platform/Status.h"

namespace arkvane {

// The pixel format codes of an entry's image info that a DDS header names.
enum PixelFormatCode : uint32_t {
    kPixelFormatX1R5G5B5 = 2,   // as a 16-bit BMP holds it
    kPixelFormatR8G8B8 = 3,
    kPixelFormatA8R8G8B8 = 4,
    kPixelFormatDXT1 = 5,
    kPixelFormatDXT1Alpha = 6,   // DXT1 with one-bit alpha
    kPixelFormatDXT3 = 7,
    kPixelFormatDXT5 = 8,
};

// "x1r5g5b5", "r8g8b8", "a8r8g8b8", "dxt1", "dxt1a", "dxt3" or "dxt5"; null
// for a code of no known format.
const char* PixelFormatName(uint32_t pixelFormat);

class FDBFileImage : public FDBFile {
public:
    FDBFileImage(const FDBEntryInfo& info, EntryBuffer data);

    bool Supports(ExportKind kind) const override;
    // The picture as a PNG file: the top mip level, RGBA or RGB as the
    // source has alpha or not. Fails, with the reason, for pixels that
    // cannot be decoded.
    bool WritePng(const std::string& path) override;
    // How the entry's bytes hold their pixels, by the format of the file the
    // handler writes; fails for a format without a known layout.
    virtual Status PixelLayoutOf(PixelLayout& layout) const;
    // An edited image file read back as the entry stores it: the image
    // fields its header holds go into info, which comes holding the old
    // entry's (the others stay), and what follows the header is the pixel
    // data, as extraction put it there. Fails, with the reason, for a file of
    // a shape this tool does not write and for one cut short of what its
    // header promises. The base takes the file as it is (a PNG entry).
    virtual Status ReadBack(const uint8_t* file, size_t length, FDBEntryInfo& info,
                            std::vector<uint8_t>& content) const;

protected:
    // False, with the reason, when the entry holds fewer pixel bytes than the
    // header about to be written promises.
    bool HoldsPixelData(uint64_t promised);
    // The same for a file read back.
    static Status PixelDataHeld(uint64_t promised, uint64_t held);

    uint32_t width;
    uint32_t height;
};

// A PNG entry already is a complete file: written as stored, which is also
// its PNG output.
class FDBFileImagePNG : public FDBFileImage {
public:
    using FDBFileImage::FDBFileImage;
    bool Supports(ExportKind kind) const override;
    bool WriteRaw(const std::string& path) override;
};

}  // namespace arkvane
