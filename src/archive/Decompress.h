#pragma once
// Decoders for the stored bytes of an entry. Each reads at most inputLength
// bytes and writes at most the destination's capacity.
#include <cstddef>
#include <cstdint>

namespace arkvane {

enum class FDBCompression : uint32_t { Stored = 0, RunLength = 1, LZO = 2, Zlib = 3, Redux = 4 };

// "stored", "byte-run", "lzo", "zlib" or "redux"; null for a code of no method.
const char* CompressionName(uint32_t compression);

// What DecompressRunLength returns for a packet cut off by the end of the
// input, and for one that would run past the destination.
constexpr int64_t kRunCutOff = -1;
constexpr int64_t kRunPastDestination = -2;

// Byte runs: a control byte c with bit 7 set repeats the next byte (c & 0x7F) + 1
// times; otherwise (c & 0x7F) + 1 literal bytes follow. Returns the bytes
// produced, or one of the two failures above.
int64_t DecompressRunLength(const uint8_t* input, size_t inputLength, uint8_t* destination, size_t capacity);

// LZO1X through liblzo2; destinationLength is in: capacity, out: bytes produced.
// Returns the LZO status (0 on success).
int DecompressLZO(const uint8_t* input, size_t inputLength, uint8_t* destination, size_t& destinationLength);

// The most content a codec can produce from packedSize bytes; a larger
// unpackedSize cannot be genuine, so the entry fails before allocating.
uint64_t MaxUnpackedSize(FDBCompression compression, uint32_t packedSize);

}  // namespace arkvane
