#include "archive/Decompress.h"

#include <lzo/lzo1x.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "archive/ByteCursor.h"
#include "archive/DeflateCodec.h"
#include "archive/FDBArchive.h"
#include "archive/ReduxRuntime.h"

namespace arkvane {

const char* CompressionName(uint32_t compression) {
    static const char* const kNames[] = {"stored", "byte-run", "lzo", "zlib", "redux"};
    return compression < sizeof kNames / sizeof kNames[0] ? kNames[compression] : nullptr;
}

int64_t DecompressRunLength(const uint8_t* input, size_t inputLength, uint8_t* destination, size_t capacity) {
    size_t p = 0;
    size_t q = 0;
    while (p < inputLength) {
        uint8_t control = input[p];
        size_t count = size_t(control & 0x7F) + 1;
        if (count > capacity - q) return kRunPastDestination;
        if (control & 0x80) {
            if (inputLength - p < 2) return kRunCutOff;
            std::memset(destination + q, input[p + 1], count);
            p += 2;
        } else {
            if (inputLength - p - 1 < count) return kRunCutOff;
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

namespace {

// A zlib entry from this size on is decoded in pieces: libdeflate is faster,
// but needs the whole content in memory at once.
constexpr uint32_t kStreamZlibFrom = 16u << 20;
constexpr size_t kStreamInputPiece = 256u << 10;
constexpr size_t kStreamOutputPiece = 1u << 20;

// Sizes that no codec can honour make the entry fail before anything is
// read: the reason, or null when the sizes can be genuine.
const char* UndecodableReason(const FDBEntryInfo& entry) {
    auto compression = FDBCompression(entry.compression);
    if (entry.compression > uint32_t(FDBCompression::Redux)) return "unknown compression method";
    if (compression != FDBCompression::Stored && entry.packedSize > entry.storedSize)
        return "entry data lies outside the file";
    uint32_t available = compression == FDBCompression::Stored ? entry.storedSize : entry.packedSize;
    return entry.unpackedSize <= MaxUnpackedSize(compression, available) ? nullptr : kSizeMismatch;
}

}  // namespace

bool FDBArchive::IsStreamable(const FDBEntryInfo& info) {
    return info.compression == uint32_t(FDBCompression::Stored) ||
           (info.compression == uint32_t(FDBCompression::Zlib) && info.unpackedSize >= kStreamZlibFrom);
}

bool FDBArchive::StreamEntryData(const FDBEntryInfo& entry, uint64_t storedOffset, const PieceSink& sink) {
    Status streamed = Stream(entry, storedOffset, sink);
    return streamed ? true : Fail(streamed.Reason());
}

Status FDBArchive::Stream(const FDBEntryInfo& entry, uint64_t storedOffset, const PieceSink& sink) const {
    if (const char* reason = UndecodableReason(entry)) return Status::Failure(reason);
    if (!IsStreamable(entry)) return Status::Failure("entry cannot be decoded in pieces");
    // Only entries too large to hold whole come here: the pieces cost little beside them.
    std::vector<uint8_t> input(kStreamInputPiece), output;
    if (entry.compression == uint32_t(FDBCompression::Stored)) {
        for (uint32_t left = entry.unpackedSize; left > 0;) {
            size_t piece = std::min<size_t>(left, input.size());
            if (!ReadAt(storedOffset, input.data(), piece)) return Status::Failure("read error");
            if (!sink(input.data(), piece)) return Status::Failure("output refused");
            storedOffset += piece;
            left -= uint32_t(piece);
        }
        return Status();
    }

    output.resize(kStreamOutputPiece);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return Status::Failure("out of memory");
    uint32_t inputLeft = entry.packedSize;
    uint64_t produced = 0;
    int status = Z_OK;
    const char* failure = nullptr;
    while (status == Z_OK && !failure) {
        if (stream.avail_in == 0 && inputLeft > 0) {
            size_t piece = std::min<size_t>(inputLeft, input.size());
            if (!ReadAt(storedOffset, input.data(), piece)) {
                failure = "read error";
                break;
            }
            storedOffset += piece;
            inputLeft -= uint32_t(piece);
            stream.next_in = input.data();
            stream.avail_in = uInt(piece);
        }
        stream.next_out = output.data();
        stream.avail_out = uInt(output.size());
        status = inflate(&stream, Z_NO_FLUSH);
        size_t count = output.size() - stream.avail_out;
        // More content than the header claims fails as soon as it shows.
        if (count > entry.unpackedSize - produced) failure = kSizeMismatch;
        else if (count > 0 && !sink(output.data(), count)) failure = "output refused";
        produced += count;
    }
    inflateEnd(&stream);
    if (!failure && status != Z_STREAM_END) failure = status == Z_MEM_ERROR ? "out of memory" : kZlibCorrupt;
    if (!failure && produced != entry.unpackedSize) failure = kSizeMismatch;
    return failure ? Status::Failure(failure) : Status();
}

int FDBArchive::ReadEntryData(uint32_t entryIndex, EntryBuffer& data, uint32_t& length, FDBEntryInfo* info) {
    FDBEntryInfo local;
    FDBEntryInfo& entry = info ? *info : local;
    uint64_t storedOffset = 0;
    if (!ReadEntryInfo(entryIndex, entry, storedOffset)) return -1;
    return DecodeEntryData(entry, storedOffset, data, length);
}

int FDBArchive::DecodeEntryData(const FDBEntryInfo& entry, uint64_t storedOffset, EntryBuffer& data, uint32_t& length) {
    Status decoded = Decode(entry, storedOffset, data);
    if (!decoded) {
        static_cast<void>(Fail(decoded.Reason()));
        return -1;
    }
    length = entry.unpackedSize;
    return 0;
}

Status FDBArchive::Decode(const FDBEntryInfo& entry, uint64_t storedOffset, EntryBuffer& data) const {
    if (const char* reason = UndecodableReason(entry)) return Status::Failure(reason);
    auto compression = FDBCompression(entry.compression);
    EntryBuffer input;
    Status read = ReadStoredBytes(storedOffset, entry.storedSize, input);
    if (!read) return read;
    if (compression == FDBCompression::Stored) {
        // The stored bytes are the content; nothing is copied.
        data = std::move(input);
        return Status();
    }

    // The size a redux entry claims is not held anywhere until the runtime
    // decodes it; without a runtime nothing is reserved for it.
    if (compression == FDBCompression::Redux && !ReduxRuntime::Instance().EnsureBound())
        return Status::Failure("redux runtime missing");
    if (!FitsInSize(uint64_t(entry.unpackedSize) + 1)) return Status::Failure(kEntryTooLarge);
    EntryBuffer destination(new (std::nothrow) uint8_t[size_t(entry.unpackedSize) + 1]);
    if (!destination) return Status::Failure("out of memory");
    // The spare byte lets a stream that holds more than unpackedSize show it.
    size_t produced = size_t(entry.unpackedSize) + 1;
    switch (compression) {
        case FDBCompression::RunLength: {
            int64_t decoded = DecompressRunLength(input.get(), entry.packedSize, destination.get(), entry.unpackedSize);
            if (decoded == kRunCutOff) return Status::Failure("byte-run data corrupt");
            if (decoded != int64_t(entry.unpackedSize)) return Status::Failure(kSizeMismatch);
            break;
        }
        case FDBCompression::LZO: {
            // Bytes after the end marker are ignored, as zlib ignores bytes
            // after the end of its stream.
            int status = DecompressLZO(input.get(), entry.packedSize, destination.get(), produced);
            if (status == LZO_E_OUTPUT_OVERRUN) return Status::Failure(kSizeMismatch);
            if (status != LZO_E_OK && status != LZO_E_INPUT_NOT_CONSUMED) return Status::Failure("LZO data corrupt");
            if (produced != entry.unpackedSize) return Status::Failure(kSizeMismatch);
            break;
        }
        case FDBCompression::Zlib: {
            Status inflated =
                arkvane::InflateZlibExact(input.get(), entry.packedSize, destination.get(), entry.unpackedSize);
            if (!inflated) return inflated;
            break;
        }
        case FDBCompression::Redux:
            if (ReduxRuntime::Instance().Decompress(input.get(), entry.packedSize, destination.get(),
                                                    entry.unpackedSize) != 0)
                return Status::Failure("redux data corrupt");
            break;
        default:
            break;
    }
    data = std::move(destination);
    return Status();
}

}  // namespace arkvane
