#pragma once
// CRC-32 and whole-buffer zlib decoding: through libdeflate where the build
// found it (about twice zlib's speed for both), through zlib otherwise. The
// choice is made here only, so that a build without libdeflate (one whose
// toolchain has no package of it) differs in speed and nothing else.
#include <cstddef>
#include <cstdint>

#include "platform/Status.h"

namespace arkvane {

// The CRC-32 of zlib and PNG, continued from crc (0 to start) over count bytes.
uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t count);

// The CRC-32 of two pieces back to back, from the CRC of each and the second's length.
uint32_t Crc32Combine(uint32_t first, uint32_t second, uint64_t secondLength);

// Crc32Combine for many second pieces of one length, whose step is worked out once.
class Crc32Shift {
public:
    explicit Crc32Shift(uint32_t secondLength);
    uint32_t Combine(uint32_t first, uint32_t second) const;

private:
    unsigned long operator_;
};

// A complete zlib stream through zlib; destinationLength is in: capacity,
// out: bytes produced. Returns the zlib status of the one inflate call
// (Z_STREAM_END when the stream ended).
int DecompressZlib(const uint8_t* input, size_t inputLength, uint8_t* destination, size_t& destinationLength);

// The reasons a zlib entry fails.
extern const char kZlibCorrupt[];
extern const char kSizeMismatch[];

// Decodes one complete zlib stream from the first inputLength bytes into
// exactly destinationLength bytes. Fails when the stream is corrupt or ends
// early, or with a size mismatch when it would produce fewer or more bytes;
// bytes after the stream's end are ignored.
Status InflateZlibExact(const uint8_t* input, size_t inputLength, uint8_t* destination, size_t destinationLength);

}  // namespace arkvane
