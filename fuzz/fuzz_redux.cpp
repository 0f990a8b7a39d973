// The redux binding on arbitrary runtime behaviour and destination sizes. The
// stand-in runtime (tests/mock_redux) follows a script: the image description
// it reports, the chunks it asks the binding for and writes in full, and
// whether it ends the decode with the done callback. An input is a 32-bit
// destination size (kept below 4 MiB) and the script. Nothing may be written
// outside the binding's buffers; an image reported as decoded is the
// script's chunks laid one after another.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "MockScript.h"
#include "archive/ReduxRuntime.h"

namespace arkvane {

namespace {

constexpr uint32_t kMaxDestination = 4u << 20;
// The real runtime sizes its chunks from the image it decodes; a script that
// asks for more than this only measures the allocator.
constexpr uint32_t kMaxChunk = 16u << 20;

uint32_t Load32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ReduxRuntime& runtime = [] () -> ReduxRuntime& {
        ReduxRuntime::Instance().SetSearchDirectories(MOCK_REDUX_DIR, "");
        return ReduxRuntime::Instance();
    }();
    fuzz::Parts parts(data, size);
    uint32_t capacity = parts.U32() % kMaxDestination;
    std::vector<uint8_t> script = parts.Rest();

    mock_redux::Script expected;
    if (script.size() >= mock_redux::kHeaderSize) {
        uint32_t count = Load32(script.data() + 25);
        size_t records = (script.size() - mock_redux::kHeaderSize) / mock_redux::kChunkRecordSize;
        for (size_t i = 0; i < std::min<size_t>(count, records); ++i) {
            const uint8_t* record = script.data() + mock_redux::kHeaderSize + i * mock_redux::kChunkRecordSize;
            if (Load32(record) > kMaxChunk) return -1;
            expected.chunks.push_back({Load32(record), record[4]});
        }
    }

    std::unique_ptr<uint8_t[]> destination(new uint8_t[capacity]);
    if (runtime.Decompress(script.data(), uint32_t(script.size()), destination.get(), capacity) == 0) {
        if (!runtime.IsBound()) std::abort();
        std::vector<uint8_t> image = expected.Image(capacity);
        image.resize(capacity, 0);
        if (capacity != 0 && std::memcmp(destination.get(), image.data(), capacity) != 0) std::abort();
    }
    return 0;
}

}  // namespace arkvane
