#include "archive/Compress.h"

#include <lzo/lzo1x.h>
#include <zlib.h>

#include <climits>

namespace arkvane {

namespace {

constexpr size_t kLongestPacket = 128;
// A repeat packet costs two bytes; two equal bytes are cheaper as literals.
constexpr size_t kShortestRun = 3;

size_t RunAt(const uint8_t* content, size_t length, size_t at) {
    size_t run = 1;
    while (at + run < length && run < kLongestPacket && content[at + run] == content[at]) ++run;
    return run;
}

}  // namespace

std::vector<uint8_t> CompressRunLength(const uint8_t* content, size_t length) {
    std::vector<uint8_t> out;
    out.reserve(length + length / kLongestPacket + 1);
    size_t i = 0;
    while (i < length) {
        size_t run = RunAt(content, length, i);
        if (run >= kShortestRun) {
            out.push_back(uint8_t(0x80 | (run - 1)));
            out.push_back(content[i]);
            i += run;
            continue;
        }
        // Literals up to the next run worth a packet.
        const size_t start = i;
        while (i < length && i - start < kLongestPacket && RunAt(content, length, i) < kShortestRun) ++i;
        if (i == start) continue;
        out.push_back(uint8_t(i - start - 1));
        out.insert(out.end(), content + start, content + i);
    }
    return out;
}

Status CompressLZO(const uint8_t* content, size_t length, std::vector<uint8_t>& out) {
    static const bool initialised = lzo_init() == LZO_E_OK;
    if (!initialised) return Status::Failure("LZO library failed to start");
    // liblzo2's bound on what incompressible input grows to.
    out.resize(length + length / 16 + 64 + 3);
    std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
    lzo_uint size = out.size();
    if (lzo1x_1_compress(content, lzo_uint(length), out.data(), &size, work.data()) != LZO_E_OK)
        return Status::Failure("LZO compression failed");
    out.resize(size);
    return Status();
}

Status CompressZlib(const uint8_t* content, size_t length, std::vector<uint8_t>& out) {
    // An entry's content is at most 4 GiB; zlib's one-call form takes uLong.
    if (length > ULONG_MAX) return Status::Failure("entry too large to compress");
    uLongf size = compressBound(uLong(length));
    out.resize(size);
    int status = compress2(out.data(), &size, content, uLong(length), Z_BEST_COMPRESSION);
    if (status != Z_OK) return Status::Failure(status == Z_MEM_ERROR ? "out of memory" : "zlib compression failed");
    out.resize(size);
    return Status();
}

Status Compress(FDBCompression method, const uint8_t* content, size_t length, std::vector<uint8_t>& out) {
    switch (method) {
        case FDBCompression::Stored: out.assign(content, content + length); return Status();
        case FDBCompression::RunLength: out = CompressRunLength(content, length); return Status();
        case FDBCompression::LZO: return CompressLZO(content, length, out);
        case FDBCompression::Zlib: return CompressZlib(content, length, out);
        case FDBCompression::Redux: break;
    }
    return Status::Failure("no encoder for this compression method");
}

}  // namespace arkvane
