// A stand-in for the game's redux runtime with the same three exports and
// callback ids. Instead of decoding images it follows the script in its input
// (MockScript.h): hands out the scripted image description and writes the
// scripted chunks wherever the chunk callback says.
#include <cstring>

#include "MockScript.h"

// The game's runtime is called the C way and calls its callbacks the Windows
// standard way; on 32-bit Windows the two differ, and a mismatch corrupts the stack.
#if defined(_WIN32)
#define MOCK_EXPORT extern "C" __declspec(dllexport)
#define MOCK_CALL __cdecl
#define MOCK_CALLBACK __stdcall
#else
#define MOCK_EXPORT extern "C" __attribute__((visibility("default")))
#define MOCK_CALL
#define MOCK_CALLBACK
#endif

namespace arkvane {

namespace {

using ChunkCallback = void*(MOCK_CALLBACK*)(void* first, void** jobRef, void* second, uint32_t continuing,
                                const void* chunkInfo);
using DoneCallback = void(MOCK_CALLBACK*)(void* first, void** jobRef, void* third);

ChunkCallback chunkCallback = nullptr;
DoneCallback doneCallback = nullptr;

// The runtime's own state for one decode: the first callback argument. The
// job's address lives in it, and the callbacks get a reference to that word.
struct Decoder {
    void* job;
    uint8_t description[mock_redux::kDescriptionSize];
    int stream;   // the second callback argument points here
};

uint32_t Read32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

MOCK_EXPORT void MOCK_CALL reduxCallbackSet(int32_t id, void* function) {
    if (id == 6) chunkCallback = reinterpret_cast<ChunkCallback>(function);
    if (id == 7) doneCallback = reinterpret_cast<DoneCallback>(function);
}

MOCK_EXPORT int MOCK_CALL reduxHandleDecompress(const void* input, uint32_t inputLength, void* job) {
    using namespace mock_redux;
    const auto* script = static_cast<const uint8_t*>(input);
    if (inputLength < kHeaderSize) return kMalformedScript;
    uint32_t chunkCount = Read32(script + 25);
    if ((inputLength - kHeaderSize) / kChunkRecordSize < chunkCount) return kMalformedScript;
    if (!chunkCallback || !doneCallback) return kCallbacksMissing;

    Decoder decoder{};
    decoder.job = job;
    std::memcpy(decoder.description, script + 4, kDescriptionSize);
    uint8_t chunkInfo[16] = {};
    for (uint32_t i = 0; i < chunkCount; ++i) {
        const uint8_t* record = script + kHeaderSize + i * kChunkRecordSize;
        uint32_t size = Read32(record);
        std::memcpy(chunkInfo + 12, record, 4);
        auto* target = static_cast<uint8_t*>(chunkCallback(&decoder, &decoder.job, &decoder.stream, i, chunkInfo));
        if (!target) return kNoChunkBuffer;
        for (uint32_t k = 0; k < size; ++k) target[k] = uint8_t(record[4] + k);
    }
    if (!(script[24] & kSkipDoneCallback)) doneCallback(&decoder, &decoder.job, nullptr);
    return int32_t(Read32(script));
}

#ifndef MOCK_WITHOUT_OUTPUT_DESC
MOCK_EXPORT void MOCK_CALL reduxHandleGetOutputDesc(void* first, void* second, void* description) {
    // Only the two arguments of the chunk callback identify a decode.
    auto* decoder = static_cast<Decoder*>(first);
    if (!decoder || second != &decoder->stream) {
        std::memset(description, 0, mock_redux::kDescriptionSize);
        return;
    }
    std::memcpy(description, decoder->description, mock_redux::kDescriptionSize);
}
#endif

}  // namespace arkvane
