#include "archive/Compress.h"

#include <lzo/lzo1x.h>
#include <zlib.h>

#include <climits>
#include <utility>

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

namespace {

using Pieces = std::vector<std::vector<uint8_t>>;
constexpr size_t kZlibPiece = size_t(1) << 20;

// The stream comes out in pieces, joined once its size is known: room for
// the bound of incompressible content, filled, would double a large entry's
// memory while its stream is mostly far smaller. All input at once and
// Z_FINISH from the start give compress2's bytes.
Status DeflatePieces(const uint8_t* content, size_t length, Pieces& pieces) {
    // An entry's content is at most 4 GiB, which zlib takes in one call.
    if (length > UINT_MAX) return Status::Failure("entry too large to compress");
    z_stream stream = {};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK) return Status::Failure("out of memory");
    stream.next_in = const_cast<Bytef*>(content);
    stream.avail_in = uInt(length);
    const size_t pieceSize = length < kZlibPiece ? compressBound(uLong(length)) : kZlibPiece;
    int status = Z_OK;
    while (status == Z_OK) {
        pieces.emplace_back(pieceSize);
        stream.next_out = pieces.back().data();
        stream.avail_out = uInt(pieceSize);
        status = deflate(&stream, Z_FINISH);
        pieces.back().resize(pieceSize - stream.avail_out);
    }
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        return Status::Failure(status == Z_MEM_ERROR ? "out of memory" : "zlib compression failed");
    return Status();
}

// Each piece is freed once copied.
void Join(Pieces& pieces, std::vector<uint8_t>& out) {
    if (pieces.size() == 1) {
        out = std::move(pieces.front());
        return;
    }
    size_t total = 0;
    for (const std::vector<uint8_t>& piece : pieces) total += piece.size();
    std::vector<uint8_t>().swap(out);
    out.reserve(total);
    for (std::vector<uint8_t>& piece : pieces) {
        out.insert(out.end(), piece.begin(), piece.end());
        std::vector<uint8_t>().swap(piece);
    }
}

}  // namespace

Status CompressZlib(const uint8_t* content, size_t length, std::vector<uint8_t>& out) {
    Pieces pieces;
    Status deflated = DeflatePieces(content, length, pieces);
    if (deflated) Join(pieces, out);
    return deflated;
}

Status Compress(FDBCompression method, std::vector<uint8_t>& content, std::vector<uint8_t>& out) {
    Status packed = Status::Failure("no encoder for this compression method");
    Pieces pieces;
    switch (method) {
        case FDBCompression::Stored:
            std::vector<uint8_t>().swap(out);
            out.swap(content);
            packed = Status();
            break;
        case FDBCompression::RunLength:
            out = CompressRunLength(content.data(), content.size());
            packed = Status();
            break;
        case FDBCompression::LZO: packed = CompressLZO(content.data(), content.size(), out); break;
        case FDBCompression::Zlib: packed = DeflatePieces(content.data(), content.size(), pieces); break;
        case FDBCompression::Redux: break;
    }
    // Given up before the stream's pieces are joined, so that the content
    // and its encoding are held once.
    std::vector<uint8_t>().swap(content);
    if (packed && method == FDBCompression::Zlib) Join(pieces, out);
    return packed;
}

}  // namespace arkvane
