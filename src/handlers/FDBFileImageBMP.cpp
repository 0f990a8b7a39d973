#include "handlers/FDBFileImageBMP.h"

#include "handlers/HeaderWriter.h"

namespace arkvane {

BMPHeaders MakeBMPHeaders(uint32_t width, uint32_t height, uint32_t pixelFormat) {
    BMPHeaders headers;
    headers.file.fileSize = width * height * pixelFormat + kBMPDataOffset;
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
    std::vector<uint8_t> header = SerialiseBMPHeaders(MakeBMPHeaders(width, height, pixelFormat));
    return WriteWithHeader(path, header.data(), header.size());
}

}  // namespace arkvane
