#include "handlers/FDBFileImage.h"

#include <vector>

#include "export/OutputFile.h"
#include "handlers/PngEncoder.h"

namespace arkvane {

FDBFileImage::FDBFileImage(const FDBEntryInfo& info, EntryBuffer data)
    : FDBFile(info, std::move(data)), width(info.width), height(info.height) {}

bool FDBFileImage::HoldsPixelData(uint64_t promised) {
    return promised <= length ? true : Fail("pixel data shorter than the image header promises");
}

bool FDBFileImagePNG::WriteRaw(const std::string& path) { return FDBFile::WriteRaw(path); }

Status FDBFileImage::PixelLayoutOf(PixelLayout&) const {
    return Status::Failure("image format has no pixel layout");
}

Status FDBFileImage::WritePng(const std::string& path) {
    PixelLayout layout;
    Status status = PixelLayoutOf(layout);
    Pixels pixels;
    if (status) status = DecodePixels(layout, width, height, data.get(), data ? length : 0, pixels);
    std::vector<uint8_t> png;
    if (status) status = EncodePng(pixels, png);
    if (!status) return status;
    OutputFile file(path);
    if (file.Write(png.data(), png.size()) && file.Commit()) return Status();
    return Status::Failure(file.Reason());
}

}  // namespace arkvane
