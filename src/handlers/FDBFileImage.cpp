#include "handlers/FDBFileImage.h"

namespace arkvane {

FDBFileImage::FDBFileImage(const FDBEntryInfo& info, EntryBuffer data)
    : FDBFile(info, std::move(data)), width(info.width), height(info.height) {}

bool FDBFileImage::HoldsPixelData(uint64_t promised) {
    return promised <= length ? true : Fail("pixel data shorter than the image header promises");
}

bool FDBFileImagePNG::WriteRaw(const std::string& path) { return FDBFile::WriteRaw(path); }

}  // namespace arkvane
