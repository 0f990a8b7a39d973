#include "handlers/FDBFileImageBMP.h"

#include <algorithm>
#include <string>

#include "archive/ByteCursor.h"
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
    // Three 32-bit fields multiplied can pass 64 bits: the rows are checked
    // against the pixel data by division.
    if (height != 0 && rowBytes > length / height) return HoldsPixelData(UINT64_MAX);
    std::vector<uint8_t> header = SerialiseBMPHeaders(MakeBMPHeaders(width, height, pixelFormat));
    // From the row's own size, not the header's 32-bit stride, which wraps.
    const uint64_t padding = (kBMPRowAlignment - rowBytes % kBMPRowAlignment) % kBMPRowAlignment;
    if (padding == 0) return WriteWithHeader(path, header.data(), header.size());

    // Rows as stored are packed; a BMP row ends on a 4-byte boundary.
    static const uint8_t zeros[kBMPRowAlignment] = {};
    OutputFile file(destination, path);
    bool written = file.Write(header.data(), header.size());
    const uint8_t* row = data.get();
    for (uint32_t y = 0; written && y < height; ++y, row += rowBytes)
        written = file.Write(row, size_t(rowBytes)) && file.Write(zeros, size_t(padding));
    // Bytes beyond the last row follow it, as they do in a file without padding.
    written = written && file.Write(row, size_t(length - rowBytes * height)) && file.Commit();
    return written ? true : Fail(file.Reason());
}

Status FDBFileImageBMP::ReadBack(const uint8_t* file, size_t length, FDBEntryInfo& info,
                                 std::vector<uint8_t>& content) const {
    ByteCursor in(file, length);
    BMPHeaders headers;
    BMPFileHeader& head = headers.file;
    BMPInfoHeader& body = headers.info;
    bool read = in.U16(head.type) && in.U32(head.fileSize) && in.U32(head.reserved) && in.U32(head.dataOffset) &&
                in.U32(body.headerSize) && in.U32(body.width) && in.U32(body.height) && in.U16(body.planes) &&
                in.U16(body.bitsPerPixel) && in.U32(body.compression);
    if (!read || head.type != kBMPType) return Status::Failure("not a BMP file");
    if (body.headerSize < kBMPInfoHeaderSize || head.dataOffset < kBMPFileHeaderSize + body.headerSize ||
        head.dataOffset > length)
        return Status::Failure("BMP header cut short");
    if (body.compression != BI_RGB) return Status::Failure("compressed BMP file is not written back");
    // A new entry takes the file's depth, where an entry can hold it.
    uint32_t format = pixelFormat;
    if (format == 0 && (body.bitsPerPixel == 16 || body.bitsPerPixel == 24 || body.bitsPerPixel == 32))
        format = body.bitsPerPixel / 8u;
    if (format == 0 || body.bitsPerPixel != format * 8)
        return Status::Failure("BMP of " + std::to_string(body.bitsPerPixel) +
                               " bits per pixel is not written back into an entry of " + std::to_string(format * 8));
    const int32_t signedWidth = int32_t(body.width), signedHeight = int32_t(body.height);
    if (signedWidth < 0 || signedHeight == INT32_MIN) return Status::Failure("BMP of a negative width");
    // A negative height puts the first row at the top, as extraction writes;
    // editors mostly save rows from the bottom, which are turned over.
    const bool fromTop = signedHeight < 0;
    const uint32_t height = uint32_t(fromTop ? -int64_t(signedHeight) : signedHeight);
    const uint64_t rowBytes = uint64_t(body.width) * format;
    const uint64_t stride = (rowBytes + kBMPRowAlignment - 1) & ~uint64_t(kBMPRowAlignment - 1);
    const uint8_t* data = file + head.dataOffset;
    const uint64_t available = length - head.dataOffset;
    const uint64_t needed = height == 0 ? 0 : stride * (height - 1) + rowBytes;
    Status held = PixelDataHeld(needed, available);
    if (!held) return held;
    content.clear();
    content.reserve(size_t(rowBytes * height + (available - std::min(available, stride * height))));
    // Rows of no bytes (a width of 0) hold nothing, however many the height says.
    for (uint32_t y = 0; rowBytes > 0 && y < height; ++y) {
        const uint8_t* row = data + stride * (fromTop ? y : height - 1 - y);
        content.insert(content.end(), row, row + rowBytes);
    }
    // Bytes after the last row, as extraction writes them there.
    if (available > stride * height) content.insert(content.end(), data + stride * height, data + available);
    info.width = body.width;
    info.height = height;
    info.pixelFormat = format;
    return Status();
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
