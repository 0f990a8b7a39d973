#pragma once
// What the mock redux runtime decodes: a little script of what the runtime
// reports and which chunks it writes, so that a test, or an archive entry,
// drives the binding's callbacks exactly. Little-endian:
//
//    0  i32  the result reduxHandleDecompress returns after the chunks
//    4  20   the image description reduxHandleGetOutputDesc hands out
//   24  u8   flags (kSkipDoneCallback)
//   25  u32  chunk count; then per chunk a u32 size and a u8 seed, and the
//            runtime writes seed, seed + 1, ... (modulo 256) into the chunk
#include <cstddef>
#include <cstdint>
#include <vector>

namespace arkvane {

namespace mock_redux {

constexpr size_t kDescriptionSize = 20;
constexpr size_t kHeaderSize = 29;
constexpr size_t kChunkRecordSize = 5;
constexpr uint8_t kSkipDoneCallback = 1;

// Results of the mock itself, apart from the scripted one.
constexpr int kMalformedScript = 101;
constexpr int kCallbacksMissing = 102;
constexpr int kNoChunkBuffer = 103;

struct Chunk {
    uint32_t size;
    uint8_t seed;
};

struct Script {
    int32_t result = 0;
    uint32_t word0 = 0;
    uint32_t word1 = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t levelCount = 1;
    uint8_t reduxFormat = 0;
    bool callDone = true;
    std::vector<Chunk> chunks;

    std::vector<uint8_t> Encode() const {
        std::vector<uint8_t> out;
        auto put = [&out](uint64_t value, int bytes) {
            for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
        };
        put(uint32_t(result), 4);
        put(word0, 4);
        put(word1, 4);
        put(width, 2);
        put(height, 2);
        put(levelCount, 1);
        put(reduxFormat, 1);
        put(0, 2 + 4);
        put(callDone ? 0 : kSkipDoneCallback, 1);
        put(chunks.size(), 4);
        for (const Chunk& chunk : chunks) {
            put(chunk.size, 4);
            put(chunk.seed, 1);
        }
        return out;
    }

    // The chunks laid one after another, cut to size bytes.
    std::vector<uint8_t> Image(size_t size) const {
        std::vector<uint8_t> image;
        for (const Chunk& chunk : chunks)
            for (uint32_t i = 0; i < chunk.size && image.size() < size; ++i) image.push_back(uint8_t(chunk.seed + i));
        return image;
    }
};

}  // namespace mock_redux

}  // namespace arkvane
