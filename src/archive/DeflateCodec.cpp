#include "archive/DeflateCodec.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <limits>

#ifdef ARKVANE_HAVE_LIBDEFLATE
#include <libdeflate.h>

#include <memory>
#endif
#ifdef ARKVANE_HAVE_ISAL
#include <isa-l/crc.h>
#endif

namespace arkvane {

const char kZlibCorrupt[] = "zlib data corrupt";
const char kSizeMismatch[] = "size mismatch";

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

uint32_t Crc32Combine(uint32_t first, uint32_t second, uint64_t secondLength) {
    // z_off_t is 32 bits on Windows, and MinGW's zlib hides crc32_combine64.
    // Shifting the first CRC is linear, so a long length is taken in steps.
    const uint64_t step = uint64_t(std::numeric_limits<z_off_t>::max());
    while (secondLength > step) {
        first = uint32_t(crc32_combine(first, 0, z_off_t(step)));
        secondLength -= step;
    }
    return uint32_t(crc32_combine(first, second, z_off_t(secondLength)));
}

Crc32Shift::Crc32Shift(uint32_t secondLength) : operator_(crc32_combine_gen(z_off_t(secondLength))) {}

uint32_t Crc32Shift::Combine(uint32_t first, uint32_t second) const {
    return uint32_t(crc32_combine_op(first, second, operator_));
}

#if defined(ARKVANE_HAVE_ISAL)
uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t count) { return crc32_gzip_refl(crc, bytes, count); }
#elif defined(ARKVANE_HAVE_LIBDEFLATE)
uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t count) { return libdeflate_crc32(crc, bytes, count); }
#else
uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t count) {
    // zlib takes 32-bit lengths.
    while (count > 0) {
        size_t piece = std::min<size_t>(count, UINT_MAX);
        crc = uint32_t(crc32(crc, bytes, uInt(piece)));
        bytes += piece;
        count -= piece;
    }
    return crc;
}
#endif

#ifdef ARKVANE_HAVE_LIBDEFLATE

namespace {
struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
}  // namespace

Status InflateZlibExact(const uint8_t* input, size_t inputLength, uint8_t* destination, size_t destinationLength) {
    // One decompressor per call: not shared between threads, and not kept in
    // thread-local storage, which MinGW's builds free before its destructors
    // run when a thread ends.
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor) return Status::Failure("out of memory");
    // Without a place for the produced length, libdeflate fails any stream
    // that does not fill the destination exactly.
    switch (libdeflate_zlib_decompress(decompressor.get(), input, inputLength, destination, destinationLength,
                                       nullptr)) {
        case LIBDEFLATE_SUCCESS: return Status();
        case LIBDEFLATE_SHORT_OUTPUT:
        case LIBDEFLATE_INSUFFICIENT_SPACE: return Status::Failure(kSizeMismatch);
        default: return Status::Failure(kZlibCorrupt);
    }
}

#else

Status InflateZlibExact(const uint8_t* input, size_t inputLength, uint8_t* destination, size_t destinationLength) {
    // A spare byte of output space would be needed to see a stream that runs
    // on; Z_STREAM_END with all the space used says it ended exactly there.
    size_t produced = destinationLength;
    int status = DecompressZlib(input, inputLength, destination, produced);
    if (status == Z_STREAM_END) return produced == destinationLength ? Status() : Status::Failure(kSizeMismatch);
    // Stopped with the space used up: the stream holds more than that.
    if ((status == Z_OK || status == Z_BUF_ERROR) && produced == destinationLength && destinationLength != 0)
        return Status::Failure(kSizeMismatch);
    return Status::Failure(status == Z_MEM_ERROR ? "out of memory" : kZlibCorrupt);
}

#endif

}  // namespace arkvane
