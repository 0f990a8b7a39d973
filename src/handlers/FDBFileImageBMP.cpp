#include "handlers/FDBFileImageBMP.h"

#include <string>

#include "export/OutputFile.h"
#include "handlers/HeaderWriter.h"

namespace arkvane {

uint32_t BMPRowStride(uint32_t width, uint32_t pixelFormat) {
    return (width * pixelFormat + kBMPRowAlignment - 1) & ~(kBMPRowAlignment - 1);
}

BMPHeaders MakeBMPHeaders(uint32_t width, uint32_t height, uint32_t pixelFormat) {
    BMPHeaders headers;
    headers.file.fileSize = BMPRowStride(width, pixelFormat) * height + kBMPDataOffset;
    headers.info.width = width;
    headers.info.height = 0u - height;
    headers.info.bitsPerPixel = uint16_t(pixelFormat * 8);
    // Readers take the resolution as a hint only; it holds the size in pixels.
    headers.info.horizontalResolution = width;
    headers.info.verticalResolution = height;
    return headers;
}

std::vector<uint8_t> SerialiseBMPHeaders(const BMPHeaders& headers) {
    HeaderWriter out;
    out.U16(headers.file.type);
    out.U32(headers.file.fileSize);
    out.U32(headers.file.reserved);
    out.U32(headers.file.dataOffset);
    const BMPInfoHeader& info = headers.info;
    out.U32(info.headerSize);
    out.U32(info.width);
    out.U32(info.height);
    out.U16(info.planes);
    out.U16(info.bitsPerPixel);
    out.U32(info.compression);
    out.U32(info.imageSize);
    out.U32(info.horizontalResolution);
    out.U32(info.verticalResolution);
    out.U32(info.coloursUsed);
    out.U32(info.importantColours);
    return out.Bytes();
}

FDBFileImageBMP::FDBFileImageBMP(const FDBEntryInfo& info, EntryBuffer data)
    : FDBFileImage(info, std::move(data)), pixelFormat(info.pixelFormat) {}

bool FDBFileImageBMP::WriteRaw(const std::string& path) {
    const uint64_t rowBytes = uint64_t(width) * pixelFormat;
    if (!HoldsPixelData(rowBytes * height)) return false;
    std::vector<uint8_t> header = SerialiseBMPHeaders(MakeBMPHeaders(width, height, pixelFormat));
    const uint32_t stride = BMPRowStride(width, pixelFormat);
    if (stride == rowBytes) return WriteWithHeader(path, header.data(), header.size());

    // Rows as stored are packed; a BMP row ends on a 4-byte boundary.
    static const uint8_t padding[kBMPRowAlignment] = {};
    OutputFile file(destination, path);
    bool written = file.Write(header.data(), header.size());
    const uint8_t* row = data.get();
    for (uint32_t y = 0; written && y < height; ++y, row += rowBytes)
        written = file.Write(row, size_t(rowBytes)) && file.Write(padding, size_t(stride - rowBytes));
    // Bytes beyond the last row follow it, as they do in a file without padding.
    written = written && file.Write(row, size_t(length - rowBytes * height)) && file.Commit();
    return written ? true : Fail(file.Reason());
}

// The pixel format code is the bytes per pixel, and BMP readers give those
// depths these layouts; a 32-bit pixel's fourth byte is its alpha, as in the
// A8R8G8B8 that code 4 names.
Status FDBFileImageBMP::PixelLayoutOf(PixelLayout& layout) const {
    switch (pixelFormat) {
        case 2: layout = PixelLayout::X1R5G5B5; return Status();
        case 3: layout = PixelLayout::BGR8; return Status();
        case 4: layout = PixelLayout::BGRA8; return Status();
        default: return Status::Failure("BMP of pixel format " + std::to_string(pixelFormat) + " has no pixel layout");
    }
}

}  // namespace arkvane
