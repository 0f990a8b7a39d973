#pragma once
// The binding to the game client's redux runtime library, which decodes the
// entries stored in the game's own image codec. The library is loaded on the
// first redux entry, a failed binding is remembered for the rest of the run,
// and the library is released once when the run ends.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Platform.h"

namespace arkvane {

// The runtime is a 32-bit Windows library: its exports take their arguments
// the C way, and it calls our callbacks the Windows standard way.
#if defined(_WIN32)
#define REDUX_EXPORT __cdecl
#define REDUX_CALLBACK __stdcall
#else
#define REDUX_EXPORT
#define REDUX_CALLBACK
#endif

// One decode's record. The runtime only keeps its address and hands it back to
// the callbacks, so on Linux the fields take native widths. Against the
// 32-bit Windows library the layout is fixed at 48 bytes:
//
//   offset  0 descWord0      4 descWord1      8 alignedWidth (u16)
//   offset 10 alignedHeight (u16)            12 descWord3     16 output
//   offset 20 (zero)        24 scratch       28 outputSize    32 chunkSize
//   offset 36 chunkOffset   40 jobName       44 touched
struct ReduxJob {
    uint32_t descWord0;
    uint32_t descWord1;
    uint16_t alignedWidth;
    uint16_t alignedHeight;
    uint32_t descWord3;     // level count, format number and two more bytes
    uint8_t* output;        // outputSize bytes, taken over by Decompress
    void* reserved;
    uint8_t* scratch;       // takes whatever lies past the image; freed by OnOutputDone
    uint32_t outputSize;    // the decoded image, all levels
    uint32_t chunkSize;     // the chunk last handed out
    uint32_t chunkOffset;   // where in output that chunk starts
    const char* jobName;
    uint32_t touched;
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(ReduxJob, descWord0) == 0 && offsetof(ReduxJob, descWord1) == 4);
static_assert(offsetof(ReduxJob, alignedWidth) == 8 && offsetof(ReduxJob, alignedHeight) == 10);
static_assert(offsetof(ReduxJob, descWord3) == 12);
static_assert(offsetof(ReduxJob, output) == 16 && offsetof(ReduxJob, reserved) == 20);
static_assert(offsetof(ReduxJob, scratch) == 24 && offsetof(ReduxJob, outputSize) == 28);
static_assert(offsetof(ReduxJob, chunkSize) == 32 && offsetof(ReduxJob, chunkOffset) == 36);
static_assert(offsetof(ReduxJob, jobName) == 40 && offsetof(ReduxJob, touched) == 44);
static_assert(sizeof(ReduxJob) == 48);
#endif

// The image description reduxHandleGetOutputDesc fills (20 bytes): words 0
// and 1 at 0 and 4, width and height (u16) at 8 and 10, the level count at
// 12, the runtime's format number at 13, two more bytes, four unread ones.
constexpr size_t kReduxOutputDescSize = 20;

class ReduxRuntime {
public:
    // The runtime's exports.
    using HandleDecompressFunction = int(REDUX_EXPORT*)(const void* input, uint32_t inputLength, void* job);
    using CallbackSetFunction = void(REDUX_EXPORT*)(int32_t id, void* function);
    using HandleGetOutputDescFunction = void(REDUX_EXPORT*)(void* first, void* second, void* description);

    static constexpr int32_t kOutputChunkCallbackId = 6;
    static constexpr int32_t kOutputDoneCallbackId = 7;
    // Description dimensions above this cannot be rounded to a power of two in 16 bits.
    static constexpr uint16_t kMaxDimension = 32768;

    // The one binding of the process; main releases it with Unload at the end of a run.
    static ReduxRuntime& Instance();

    ReduxRuntime() = default;
    ~ReduxRuntime() { Unload(); }
    ReduxRuntime(const ReduxRuntime&) = delete;
    ReduxRuntime& operator=(const ReduxRuntime&) = delete;

    // Decodes inputLength bytes; 0 when the runtime produced an image of
    // exactly destinationCapacity bytes, now in destination; -1 otherwise.
    int Decompress(const uint8_t* input, uint32_t inputLength, uint8_t* destination, uint32_t destinationCapacity);
    // Binds on first use; false when the runtime is not there (the user is
    // told once a run).
    bool EnsureBound();
    // Loads the runtime and resolves its exports; false leaves nothing loaded.
    bool Bind();
    // Loads the runtime from the executable's folder, else from the game
    // directory; tells the user when neither has it (Decompress asks once a run).
    bool Load();
    // Releases the runtime; the binding starts afresh afterwards.
    void Unload();

    bool IsBound() const { return module.IsLoaded(); }
    bool BindFailed() const { return bindFailed; }

    // For tests: search these folders (each ending in a separator) instead of
    // the executable's own folder and the game directory, until told otherwise.
    void SetSearchDirectories(const std::string& ownFolder, const std::string& gameFolder);
    void UseDefaultSearchDirectories() { searchDirectories.reset(); }
    // Called before the user is told that the runtime is missing, so that a
    // status line of the caller's is taken off the screen first.
    void SetBeforeMessage(void (*hook)()) { beforeMessage = hook; }

    // Bytes of an image of levelCount levels (at least one), halving the
    // dimensions after each level; 0 for a format without a size.
    static uint64_t ImageDataSize(uint8_t levelCount, uint32_t pixelFormat, uint32_t width, uint32_t height);
    // The pixel format code of one of the runtime's format numbers; 0 for none.
    static uint32_t MapReduxFormat(uint8_t reduxFormat);

    // Registered with the runtime: where the next chunk of decoded bytes goes,
    // and the end of a decode.
    static void* REDUX_CALLBACK OnOutputChunk(void* first, void** jobRef, void* second, uint32_t continuing,
                                              const void* chunkInfo);
    static void REDUX_CALLBACK OnOutputDone(void* first, void** jobRef, void* third);

private:
    struct JobContext;
    struct SearchDirectories {
        std::string ownFolder;
        std::string gameFolder;
    };

    static void* PlaceChunk(JobContext& context, uint32_t size);
    static void FinishStraddlingChunk(JobContext& context);
    static void ReleaseScratch(JobContext& context);
    void ReleaseModule();

    platform::DynamicLibrary module;
    platform::DynamicLibrary dependency;   // the runtime's own dependency, kept while it is loaded
    bool bindFailed = false;
    HandleDecompressFunction handleDecompress = nullptr;
    CallbackSetFunction callbackSet = nullptr;
    HandleGetOutputDescFunction handleGetOutputDesc = nullptr;
    std::mutex lock;   // guards the release of a decode's scratch buffer
    std::optional<SearchDirectories> searchDirectories;
    void (*beforeMessage)() = nullptr;
};

}  // namespace arkvane
