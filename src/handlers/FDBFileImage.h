#pragma once
// Image entries: bare pixel data whose description (pixel format, size, mip
// levels) sits in the entry's image info. The subclasses put the matching
// file header in front of the unchanged data; PNG entries are complete files.
#include <cstdint>

#include "handlers/FDBFile.h"

namespace arkvane {

// The pixel format codes of an entry's image info that a DDS header names.
enum PixelFormatCode : uint32_t {
    kPixelFormatA8R8G8B8 = 4,
    kPixelFormatDXT1 = 5,
    kPixelFormatDXT1Alpha = 6,   // DXT1 with one-bit alpha
    kPixelFormatDXT5 = 8,
};

class FDBFileImage : public FDBFile {
public:
    FDBFileImage(const FDBEntryInfo& info, EntryBuffer data);

protected:
    // False, with the reason, when the entry holds fewer pixel bytes than the
    // header about to be written promises.
    bool HoldsPixelData(uint64_t promised);

    uint32_t width;
    uint32_t height;
};

// A PNG entry already is a complete file: written as stored.
class FDBFileImagePNG : public FDBFileImage {
public:
    using FDBFileImage::FDBFileImage;
    bool WriteRaw(const std::string& path) override;
};

}  // namespace arkvane
