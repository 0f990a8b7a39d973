#include "archive/ReduxRuntime.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "archive/ByteCursor.h"

namespace arkvane {

namespace {

const char kRuntimeFile[] = "redux_runtime.dll";
const char kDependencyFile[] = "redux_nvtt.dll";
const char kMissingTitle[] = "DLL Missing";
const char kMissingText[] =
    "Arkvane2 required additional DLL's.\n\nPlease copy these files from your RoM directory:\n"
    " -> 'redux_nvtt.dll'\n->'redux_runtime.dll'";
const char kJobName[] = "dummy";

// Where the size of the chunk about to be written sits in the runtime's chunk record.
constexpr size_t kChunkInfoSizeOffset = 12;

// Callers keep dimension within kMaxDimension, so the result fits 16 bits.
uint16_t RoundUpToPowerOfTwo(uint16_t dimension) {
    uint32_t rounded = dimension == 0 ? 0 : 1;
    while (rounded < dimension) rounded <<= 1;
    return uint16_t(rounded);
}

}  // namespace

// The job handed to the runtime comes first, so the address the runtime hands
// back is also the address of the bookkeeping the 48-byte record has no room for.
struct ReduxRuntime::JobContext {
    ReduxJob job;
    ReduxRuntime* runtime;
    uint32_t destinationCapacity;
    size_t scratchCapacity;
    // The first bytes of a chunk that reaches past the image's end belong to
    // the image; the chunk is written to scratch and these are copied over.
    uint32_t straddlingLength;
    bool failed;
};

ReduxRuntime& ReduxRuntime::Instance() {
    static ReduxRuntime runtime;
    return runtime;
}

void ReduxRuntime::SetSearchDirectories(const std::string& ownFolder, const std::string& gameFolder) {
    searchDirectories = SearchDirectories{ownFolder, gameFolder};
}

bool ReduxRuntime::Load() {
    // A folder that is not known is not searched: a bare file name would make
    // the system search its library path, and the working directory with it.
    std::string ownFolder = searchDirectories ? searchDirectories->ownFolder : platform::ExecutableDirectory();
    if (!ownFolder.empty() && module.Load(ownFolder + kRuntimeFile)) return true;
    // The game directory is joined without a separator, as the game stores it.
    std::string gameFolder = searchDirectories ? searchDirectories->gameFolder : platform::ReadGameDirectory();
    if (!gameFolder.empty()) {
        dependency.Load(gameFolder + kDependencyFile);
        if (module.Load(gameFolder + kRuntimeFile)) return true;
        dependency.Unload();
    }
    if (beforeMessage) beforeMessage();
    platform::ShowErrorMessage(kMissingTitle, kMissingText);
    return false;
}

bool ReduxRuntime::Bind() {
    if (!Load()) return false;
    handleDecompress = reinterpret_cast<HandleDecompressFunction>(module.Symbol("reduxHandleDecompress"));
    callbackSet = reinterpret_cast<CallbackSetFunction>(module.Symbol("reduxCallbackSet"));
    handleGetOutputDesc = reinterpret_cast<HandleGetOutputDescFunction>(module.Symbol("reduxHandleGetOutputDesc"));
    if (!handleDecompress || !callbackSet || !handleGetOutputDesc) {
        ReleaseModule();
        return false;
    }
    callbackSet(kOutputChunkCallbackId, reinterpret_cast<void*>(&OnOutputChunk));
    callbackSet(kOutputDoneCallbackId, reinterpret_cast<void*>(&OnOutputDone));
    return true;
}

void ReduxRuntime::ReleaseModule() {
    module.Unload();
    dependency.Unload();
    handleDecompress = nullptr;
    callbackSet = nullptr;
    handleGetOutputDesc = nullptr;
}

void ReduxRuntime::Unload() {
    ReleaseModule();
    bindFailed = false;
}

bool ReduxRuntime::EnsureBound() {
    if (module.IsLoaded()) return true;
    if (bindFailed) return false;
    if (!Bind()) {
        bindFailed = true;
        return false;
    }
    return true;
}

int ReduxRuntime::Decompress(const uint8_t* input, uint32_t inputLength, uint8_t* destination,
                             uint32_t destinationCapacity) {
    if (!EnsureBound()) return -1;
    JobContext context{};
    context.runtime = this;
    context.destinationCapacity = destinationCapacity;
    context.job.jobName = kJobName;
    int status = handleDecompress(input, inputLength, &context.job);

    // A runtime that skipped the done callback leaves these to us.
    FinishStraddlingChunk(context);
    ReleaseScratch(context);
    std::unique_ptr<uint8_t[]> output(context.job.output);
    if (status != 0 || context.failed || !output || context.job.outputSize != destinationCapacity) return -1;
    std::memcpy(destination, output.get(), destinationCapacity);
    return 0;
}

void* REDUX_CALLBACK ReduxRuntime::OnOutputChunk(void* first, void** jobRef, void* second, uint32_t continuing,
                                                 const void* chunkInfo) {
    if (!jobRef || !*jobRef) return nullptr;
    auto& context = *static_cast<JobContext*>(*jobRef);
    ReduxJob& job = context.job;
    job.touched = 1;
    uint32_t chunkSize = chunkInfo ? LoadU32LE(static_cast<const uint8_t*>(chunkInfo) + kChunkInfoSizeOffset) : 0;

    if (continuing) {
        FinishStraddlingChunk(context);
        // Saturating: an offset past the image only has to stay past it.
        uint64_t next = uint64_t(job.chunkOffset) + job.chunkSize;
        job.chunkOffset = uint32_t(std::min<uint64_t>(next, UINT32_MAX));
        return PlaceChunk(context, chunkSize);
    }

    // The first chunk of a decode: size the image from its description.
    uint8_t description[kReduxOutputDescSize] = {};
    context.runtime->handleGetOutputDesc(first, second, description);
    uint16_t width = LoadU16LE(description + 8);
    uint16_t height = LoadU16LE(description + 10);
    uint8_t levelCount = description[12];
    uint8_t reduxFormat = description[13];
    job.descWord0 = LoadU32LE(description);
    job.descWord1 = LoadU32LE(description + 4);
    job.descWord3 = LoadU32LE(description + 12);

    uint64_t size = 0;
    if (width <= kMaxDimension && height <= kMaxDimension) {
        job.alignedWidth = RoundUpToPowerOfTwo(width);
        job.alignedHeight = RoundUpToPowerOfTwo(height);
        size = ImageDataSize(levelCount, MapReduxFormat(reduxFormat), job.alignedWidth, job.alignedHeight);
    }
    job.outputSize = size <= UINT32_MAX ? uint32_t(size) : 0;
    delete[] job.output;
    job.output = nullptr;
    ReleaseScratch(context);
    job.chunkOffset = 0;
    context.straddlingLength = 0;
    // An image that cannot fill the destination exactly fails anyway, so it is
    // not collected; its chunks go to scratch like those of an unsized format.
    // Zeroed, so that bytes no chunk covered never hold stale memory.
    if (job.outputSize > 0 && job.outputSize == context.destinationCapacity) {
        job.output = new (std::nothrow) uint8_t[job.outputSize]();
        if (!job.output) context.failed = true;
    }
    return PlaceChunk(context, chunkSize);
}

void* ReduxRuntime::PlaceChunk(JobContext& context, uint32_t size) {
    ReduxJob& job = context.job;
    job.chunkSize = size;
    if (job.output && uint64_t(job.chunkOffset) + size <= job.outputSize) return job.output + job.chunkOffset;

    if (!job.scratch || context.scratchCapacity < size) {
        ReleaseScratch(context);
        job.scratch = new (std::nothrow) uint8_t[std::max<size_t>(size, 1)];
        if (!job.scratch) {
            context.failed = true;
            return nullptr;
        }
        context.scratchCapacity = size;
    }
    if (job.output && job.chunkOffset < job.outputSize) context.straddlingLength = job.outputSize - job.chunkOffset;
    return job.scratch;
}

void ReduxRuntime::FinishStraddlingChunk(JobContext& context) {
    ReduxJob& job = context.job;
    if (context.straddlingLength == 0) return;
    if (job.output && job.scratch) std::memcpy(job.output + job.chunkOffset, job.scratch, context.straddlingLength);
    context.straddlingLength = 0;
}

void ReduxRuntime::ReleaseScratch(JobContext& context) {
    std::lock_guard<std::mutex> guard(context.runtime->lock);
    delete[] context.job.scratch;
    context.job.scratch = nullptr;
    context.scratchCapacity = 0;
}

void REDUX_CALLBACK ReduxRuntime::OnOutputDone(void*, void** jobRef, void*) {
    if (!jobRef || !*jobRef) return;
    auto& context = *static_cast<JobContext*>(*jobRef);
    context.job.touched = 1;
    FinishStraddlingChunk(context);
    ReleaseScratch(context);
}

uint64_t ReduxRuntime::ImageDataSize(uint8_t levelCount, uint32_t pixelFormat, uint32_t width, uint32_t height) {
    uint64_t total = 0;
    uint64_t w = width;
    uint64_t h = height;
    for (unsigned level = 0; level < std::max<unsigned>(levelCount, 1); ++level, w >>= 1, h >>= 1) {
        // No entry holds that much; the sum below could wrap.
        if (std::max<uint64_t>(w, 4) * std::max<uint64_t>(h, 4) > UINT64_MAX / 8) return UINT64_MAX;
        switch (pixelFormat) {
            case 1:
            case 2: total += 2 * std::max<uint64_t>(w, 1) * std::max<uint64_t>(h, 1); break;
            case 3: total += 3 * std::max<uint64_t>(w, 1) * std::max<uint64_t>(h, 1); break;
            case 4: total += 4 * std::max<uint64_t>(w, 1) * std::max<uint64_t>(h, 1); break;
            // Block formats count a level as at least one 4 x 4 block.
            case 5:
            case 6: total += std::max<uint64_t>(w, 4) * std::max<uint64_t>(h, 4) / 2; break;
            case 7:
            case 8: total += std::max<uint64_t>(w, 4) * std::max<uint64_t>(h, 4); break;
            default: return 0;
        }
    }
    return total;
}

uint32_t ReduxRuntime::MapReduxFormat(uint8_t reduxFormat) {
    switch (reduxFormat) {
        case 0: return 4;
        case 1: return 5;
        case 4: return 4;
        case 8: return 3;
        case 9: return 7;
        case 16: return 2;
        case 17: return 8;
        case 20: return 2;
        case 21: return 6;
        case 24: return 1;
        default: return 0;
    }
}

}  // namespace arkvane
