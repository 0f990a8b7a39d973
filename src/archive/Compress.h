#pragma once
// Encoders for an entry's stored bytes, the twins of the decoders in
// Decompress.h: what the writer of an archive uses for a changed entry.
// Each gives the same bytes on every build for the same content.
#include <cstdint>
#include <vector>

#include "archive/Decompress.h"
#include "platform/Status.h"

namespace arkvane {

// Byte runs: three or more equal bytes become a repeat packet, everything
// else literal packets of up to 128 bytes.
std::vector<uint8_t> CompressRunLength(const uint8_t* content, size_t length);
// LZO1X-1 through liblzo2.
Status CompressLZO(const uint8_t* content, size_t length, std::vector<uint8_t>& out);
// A zlib stream through zlib's deflate at its best compression.
Status CompressZlib(const uint8_t* content, size_t length, std::vector<uint8_t>& out);

// The stored bytes of content under the method; Redux has no encoder here
// and is refused. The content is used up (stored content becomes out), so
// that a large entry never holds its content and its encoding twice.
Status Compress(FDBCompression method, std::vector<uint8_t>& content, std::vector<uint8_t>& out);

}  // namespace arkvane
