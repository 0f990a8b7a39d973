/*
 * Gives image handlers their shared steps: checking pixel data against a header's promise, reading
 * a file back, and converting to PNG. WritePng asks the subclass for its layout through
 * PixelLayoutOf, then decodes, encodes and writes, so a subclass gains PNG output by describing
 * its bytes. Failures end up as a reason, either in a returned Status or through Fail.
 */
#include "handlers/FDBFileImage.h"

#include <string>
#include <vector>

#include "export/OutputFile.h"
#include "handlers/PngEncoder.h"

namespace arkvane {

const char* PixelFormatName(uint32_t pixelFormat) {
    switch (pixelFormat) {
        case kPixelFormatX1R5G5B5: return "x1r5g5b5";
        case kPixelFormatR8G8B8: return "r8g8b8";
        case kPixelFormatA8R8G8B8: return "a8r8g8b8";
        case kPixelFormatDXT1: return "dxt1";
        case kPixelFormatDXT1Alpha: return "dxt1a";
        case kPixelFormatDXT3: return "dxt3";
        case kPixelFormatDXT5: return "dxt5";
        default: return nullptr;
    }
}

FDBFileImage::FDBFileImage(const FDBEntryInfo& info, EntryBuffer data)
    : FDBFile(info, std::move(data)), width(info.width), height(info.height) {}

// Bytes beyond the promise are accepted; only a shortfall fails. Subclasses call this before they
// write their header.
bool FDBFileImage::HoldsPixelData(uint64_t promised) {
    return promised <= length ? true : Fail("pixel data shorter than the image header promises");
}

Status FDBFileImage::PixelDataHeld(uint64_t promised, uint64_t held) {
    if (held >= promised) return Status();
    return Status::Failure("image file cut short: its header promises " + std::to_string(promised) +
                           " bytes of pixel data, it holds " + std::to_string(held));
}

Status FDBFileImage::ReadBack(const uint8_t* file, size_t length, FDBEntryInfo&, std::vector<uint8_t>& content) const {
    content.assign(file, file + length);
    return Status();
}

bool FDBFileImage::Supports(ExportKind kind) const { return kind == ExportKind::Raw || kind == ExportKind::Png; }

bool FDBFileImagePNG::Supports(ExportKind kind) const { return kind == ExportKind::Raw; }

bool FDBFileImagePNG::WriteRaw(const std::string& path) { return FDBFile::WriteRaw(path); }

// A subclass that does not override this makes WritePng fail with this reason.
Status FDBFileImage::PixelLayoutOf(PixelLayout&) const {
    return Status::Failure("image format has no pixel layout");
}

bool FDBFileImage::WritePng(const std::string& path) {
    PixelLayout layout;
    Status status = PixelLayoutOf(layout);
    Pixels pixels;
    // Each step runs only while the status is good, so the first failure's reason is the one
    // reported. An entry without a buffer is passed with length 0, whatever its recorded length.
    if (status) status = DecodePixels(layout, width, height, data.get(), data ? length : 0, pixels);
    std::vector<uint8_t> png;
    if (status) status = EncodePng(pixels, png);
    // The output file is created only after encoding has succeeded.
    if (!status) return Fail(status.Reason());
    OutputFile file(destination, path);
    if (file.Write(png.data(), png.size()) && file.Commit()) return true;
    return Fail(file.Reason());
}

}  // namespace arkvane
