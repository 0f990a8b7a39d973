// Each decoder on arbitrary input and destination sizes. An input is one
// byte choosing the case, a 32-bit destination size (kept below 4 MiB) and
// the bytes:
//   0 byte runs, 1 LZO1X, 2 zlib: decode the bytes as they are; nothing may
//     be written past the destination, and no more may be reported than fits;
//   3 byte runs, 4 LZO1X, 5 zlib: encode the bytes with the real encoder and
//     decode them into a destination of exactly their size: the decoder must
//     give them back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <lzo/lzo1x.h>
#include <zlib.h>

#include "FuzzSupport.h"
#include "archive/Decompress.h"
#include "archive/DeflateCodec.h"
#include "fixture/FixtureWriter.h"

namespace arkvane {

namespace {

constexpr uint32_t kMaxDestination = 4u << 20;

// Decodes input into a buffer of exactly capacity bytes; -1 when the decoder
// reports failure, else the bytes it reports.
int64_t Decode(int codec, const uint8_t* input, size_t length, uint8_t* destination, size_t capacity) {
    switch (codec) {
        case 0: return DecompressRunLength(input, length, destination, capacity);
        case 1: {
            size_t produced = capacity;
            int status = DecompressLZO(input, length, destination, produced);
            return status == LZO_E_OK ? int64_t(produced) : -1;
        }
        default: {
            size_t produced = capacity;
            int status = DecompressZlib(input, length, destination, produced);
            if (produced > capacity) std::abort();
            return status == Z_STREAM_END ? int64_t(produced) : -1;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Parts parts(data, size);
    int choice = parts.Byte() % 6;
    uint32_t capacity = parts.U32() % kMaxDestination;
    std::vector<uint8_t> bytes = parts.Rest();

    if (choice < 3) {
        std::unique_ptr<uint8_t[]> destination(new uint8_t[capacity]);
        int64_t produced = Decode(choice, bytes.data(), bytes.size(), destination.get(), capacity);
        if (produced > int64_t(capacity)) std::abort();
        // The bound the reader checks before allocating must hold for what a
        // decoder really produces.
        if (produced > 0 && uint64_t(produced) > MaxUnpackedSize(FDBCompression(choice + 1), uint32_t(bytes.size())))
            std::abort();
        return 0;
    }

    int codec = choice - 3;
    fixture::Bytes encoded = codec == 0   ? fixture::EncodeRunLength(bytes)
                             : codec == 1 ? fixture::EncodeLZO(bytes)
                                          : fixture::EncodeZlib(bytes);
    std::unique_ptr<uint8_t[]> destination(new uint8_t[bytes.size()]);
    int64_t produced = Decode(codec, encoded.data(), encoded.size(), destination.get(), bytes.size());
    if (produced != int64_t(bytes.size())) std::abort();
    if (!bytes.empty() && std::memcmp(destination.get(), bytes.data(), bytes.size()) != 0) std::abort();
    return 0;
}

}  // namespace arkvane
