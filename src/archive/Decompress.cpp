#include "archive/Decompress.h"

#include <lzo/lzo1x.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "archive/FDBArchive.h"
#include "archive/ReduxRuntime.h"

namespace arkvane {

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
    // One inflate call sees at most 4 GiB either way; a longer entry cannot exist.
    stream.avail_in = uInt(std::min<size_t>(inputLength, UINT_MAX));
    stream.next_out = destination;
    stream.avail_out = uInt(std::min<size_t>(destinationLength, UINT_MAX));
    destinationLength = stream.avail_out;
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
        // Deflate's longest match (258 bytes) costs at least two bits: a
        // one-bit length code and a one-bit distance code.
        case FDBCompression::Zlib: return uint64_t(packedSize) * 1032;
        // The longest LZO1X match instruction: an opcode, k zero bytes adding
        // 255 each, a final length byte and two distance bytes copy at most
        // 255k + 288 bytes out of k + 4, which stays below 255 per byte; every
        // other instruction yields less per byte.
        case FDBCompression::LZO: return uint64_t(packedSize) * 255;
        // The image size comes from the runtime, known only after decoding.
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

    // The size a redux entry claims is not held anywhere until the runtime
    // decodes it; without a runtime nothing is reserved for it.
    if (compression == FDBCompression::Redux && !ReduxRuntime::Instance().EnsureBound()) return -1;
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
        case FDBCompression::LZO: {
            // Bytes after the end marker are ignored, as zlib ignores bytes
            // after the end of its stream.
            int status = DecompressLZO(input.get(), entry.packedSize, destination.get(), produced);
            ok = (status == LZO_E_OK || status == LZO_E_INPUT_NOT_CONSUMED) && produced == entry.unpackedSize;
            break;
        }
        case FDBCompression::Zlib:
            ok = DecompressZlib(input.get(), entry.packedSize, destination.get(), produced) == Z_STREAM_END &&
                 produced == entry.unpackedSize;
            break;
        case FDBCompression::Redux:
            ok = ReduxRuntime::Instance().Decompress(input.get(), entry.packedSize, destination.get(),
                                                     entry.unpackedSize) == 0;
            break;
        default:
            break;
    }
    if (!ok) return -1;
    data = std::move(destination);
    return 0;
}

}  // namespace arkvane
