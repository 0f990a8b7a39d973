#include "archive/Decompress.h"

#include <lzo/lzo1x.h>
#include <zlib.h>

#include <cstring>
#include <new>

#include "archive/FDBArchive.h"

int64_t DecompressRunLength(const uint8_t* input, size_t inputLength, uint8_t* destination, size_t capacity) {
    size_t p = 0;
    size_t q = 0;
    while (p < inputLength) {
        uint8_t control = input[p];
        size_t count = size_t(control & 0x7F) + 1;
        if (count > capacity - q) return -1;
        if (control & 0x80) {
            if (inputLength - p < 2) return -1;
            std::memset(destination + q, input[p + 1], count);
            p += 2;
        } else {
            if (inputLength - p - 1 < count) return -1;
            std::memcpy(destination + q, input + p + 1, count);
            p += count + 1;
        }
        q += count;
    }
    return int64_t(q);
}

int DecompressLZO(const uint8_t* input, size_t inputLength, uint8_t* destination, size_t& destinationLength) {
    static const bool initialised = lzo_init() == LZO_E_OK;
    if (!initialised) return LZO_E_ERROR;
    lzo_uint produced = destinationLength;
    int status = lzo1x_decompress_safe(input, lzo_uint(inputLength), destination, &produced, nullptr);
    destinationLength = produced;
    return status;
}

int DecompressZlib(const uint8_t* input, size_t inputLength, uint8_t* destination, size_t& destinationLength) {
    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = uInt(inputLength);
    stream.next_out = destination;
    stream.avail_out = uInt(destinationLength);
    int status = inflateInit(&stream);
    if (status != Z_OK) {
        destinationLength = 0;
        return status;
    }
    status = inflate(&stream, Z_NO_FLUSH);
    destinationLength -= stream.avail_out;
    inflateEnd(&stream);
    return status;
}

uint64_t MaxUnpackedSize(FDBCompression compression, uint32_t packedSize) {
    switch (compression) {
        case FDBCompression::Stored: return packedSize;
        // A two-byte packet yields at most 128 bytes.
        case FDBCompression::RunLength: return uint64_t(packedSize) * 64;
        // Deflate's longest match (258 bytes) costs at least two bits.
        case FDBCompression::Zlib: return uint64_t(packedSize) * 1032;
        // A long LZO1X match adds 255 to its length per extra zero byte.
        case FDBCompression::LZO: return uint64_t(packedSize) * 256 + 1024;
        case FDBCompression::Redux: return UINT32_MAX;
    }
    return 0;
}

int FDBArchive::ReadEntryData(uint32_t entryIndex, EntryBuffer& data, uint32_t& length, FDBEntryInfo* info) {
    FDBEntryInfo local;
    FDBEntryInfo& entry = info ? *info : local;
    if (!ReadEntryInfo(entryIndex, entry)) return -1;
    auto compression = FDBCompression(entry.compression);
    if (entry.compression > uint32_t(FDBCompression::Redux)) return -1;
    if (compression != FDBCompression::Stored && entry.packedSize > entry.storedSize) return -1;
    uint32_t available = compression == FDBCompression::Stored ? entry.storedSize : entry.packedSize;
    if (entry.unpackedSize > MaxUnpackedSize(compression, available)) return -1;

    EntryBuffer input;
    if (!ReadStoredBytes(entry, input)) return -1;
    length = entry.unpackedSize;
    if (compression == FDBCompression::Stored) {
        // The stored bytes are the content; nothing is copied.
        data = std::move(input);
        return 0;
    }

    EntryBuffer destination(new (std::nothrow) uint8_t[size_t(entry.unpackedSize) + 1]);
    if (!destination) return -1;
    // The spare byte lets a stream that holds more than unpackedSize show it.
    size_t produced = size_t(entry.unpackedSize) + 1;
    bool ok = false;
    switch (compression) {
        case FDBCompression::RunLength:
            ok = DecompressRunLength(input.get(), entry.packedSize, destination.get(), entry.unpackedSize) ==
                 int64_t(entry.unpackedSize);
            break;
        case FDBCompression::LZO:
            ok = DecompressLZO(input.get(), entry.packedSize, destination.get(), produced) == LZO_E_OK &&
                 produced == entry.unpackedSize;
            break;
        case FDBCompression::Zlib:
            ok = DecompressZlib(input.get(), entry.packedSize, destination.get(), produced) == Z_STREAM_END &&
                 produced == entry.unpackedSize;
            break;
        default:
            break;
    }
    if (!ok) return -1;
    data = std::move(destination);
    return 0;
}
