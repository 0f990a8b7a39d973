// The encoders of changed entries, each checked through its decoder.
#include <gtest/gtest.h>

#include "archive/Compress.h"
#include "archive/Decompress.h"
#include "archive/DeflateCodec.h"
#include "fixture/FixtureWriter.h"

namespace arkvane {

namespace {

// Small inputs sit around the shortest run that is packed (three) and runs of 127 to 129 around
// the longest packet (128). The generator has a fixed seed and wraps at 32 bits, so a failure
// comes back the same on each run.
std::vector<std::vector<uint8_t>> Contents() {
    std::vector<std::vector<uint8_t>> contents = {{}, {7}, {1, 1}, {2, 2, 2}};
    for (size_t run : {127, 128, 129, 300}) contents.push_back(std::vector<uint8_t>(run, 0x41));
    std::vector<uint8_t> mixed;
    uint32_t state = 5;
    for (int i = 0; i < 5000; ++i) {
        state = state * 1664525u + 1013904223u;
        // Stretches of literals between runs of every length up to 200.
        if (state >> 28 == 0) mixed.insert(mixed.end(), (state >> 8) % 200, uint8_t(state));
        else mixed.push_back(uint8_t(state >> 16));
    }
    contents.push_back(mixed);
    return contents;
}

std::vector<uint8_t> Decode(FDBCompression method, const std::vector<uint8_t>& stored, size_t length) {
    // One byte more than the content needs: it keeps the buffer non-empty for empty content and
    // leaves room for a decoder that writes too much to be noticed.
    std::vector<uint8_t> out(length + 1);
    switch (method) {
        case FDBCompression::RunLength:
            EXPECT_EQ(DecompressRunLength(stored.data(), stored.size(), out.data(), length), int64_t(length));
            break;
        case FDBCompression::LZO: {
            // Goes in as the room there is and comes back as the count written; with the spare
            // byte included, an overlong result shows as a wrong count.
            size_t produced = length + 1;
            EXPECT_EQ(DecompressLZO(stored.data(), stored.size(), out.data(), produced), 0);
            EXPECT_EQ(produced, length);
            break;
        }
        case FDBCompression::Zlib:
            EXPECT_TRUE(InflateZlibExact(stored.data(), stored.size(), out.data(), length).Ok());
            break;
        default:
            // Stored bytes are returned whole, not cut to the length, so that a surplus byte fails
            // the comparison.
            out.assign(stored.begin(), stored.end());
            return out;
    }
    out.resize(length);
    return out;
}

}  // namespace

TEST(Compress, EveryEncoderRoundTripsThroughItsDecoder) {
    for (FDBCompression method :
         {FDBCompression::Stored, FDBCompression::RunLength, FDBCompression::LZO, FDBCompression::Zlib}) {
        for (const std::vector<uint8_t>& content : Contents()) {
            SCOPED_TRACE(std::string(CompressionName(uint32_t(method))) + " of " + std::to_string(content.size()));
            // Compress empties its input on success, so it works on a copy and the original stays
            // for comparison.
            std::vector<uint8_t> given = content, stored;
            ASSERT_TRUE(Compress(method, given, stored).Ok());
            EXPECT_TRUE(given.empty());
            EXPECT_EQ(Decode(method, stored, content.size()), content);
        }
    }
}

TEST(Compress, RunsOfThreeOrMoreBecomeRepeatPacketsOfAt128) {
    const std::vector<uint8_t> content = {9, 8, 8, 5, 5, 5};
    // The head byte of a literal packet is its length less one: 2 for 9, 8, 8, as a pair of 8s
    // stays literal. Three 5s give 0x80 + 2.
    EXPECT_EQ(CompressRunLength(content.data(), content.size()), (std::vector<uint8_t>{2, 9, 8, 8, 0x82, 5}));
    const std::vector<uint8_t> long_(130, 3);
    // 130 is split as 128 + 2: 0xFF is 0x80 + 127, and the two left over are too few for a repeat
    // packet.
    EXPECT_EQ(CompressRunLength(long_.data(), long_.size()), (std::vector<uint8_t>{0xFF, 3, 0x01, 3, 3}));
    // The fixture's independent encoder agrees byte for byte.
    for (const std::vector<uint8_t>& c : Contents())
        EXPECT_EQ(CompressRunLength(c.data(), c.size()), fixture::EncodeRunLength(c));
}

// The zlib stream comes out in pieces of 1 MiB: its bytes are those of
// zlib's one-call compress2 (the fixture's encoder), one piece or several.
TEST(Compress, ZlibGivesTheOneCallStreamInOnePieceOrSeveral) {
    // Noise hardly shrinks, so 3 MiB of it needs several pieces. The mixed content is at most 5000
    // * 199 bytes, below 1 MiB, and fits in one.
    std::vector<uint8_t> noise(3 << 20);
    uint32_t state = 9;
    for (uint8_t& byte : noise) {
        state = state * 1664525u + 1013904223u;
        byte = uint8_t(state >> 24);
    }
    for (const std::vector<uint8_t>& content : {Contents().back(), noise}) {
        SCOPED_TRACE(content.size());
        const std::vector<uint8_t> expected = fixture::EncodeZlib(content);
        std::vector<uint8_t> stored;
        ASSERT_TRUE(CompressZlib(content.data(), content.size(), stored).Ok());
        EXPECT_EQ(stored, expected);
        std::vector<uint8_t> given = content;
        // The earlier stream is still in the output here, so Compress has to replace it and not
        // append to it.
        ASSERT_TRUE(Compress(FDBCompression::Zlib, given, stored).Ok());
        EXPECT_EQ(stored, expected);
    }
}

TEST(Compress, ReduxHasNoEncoder) {
    std::vector<uint8_t> content = {1}, stored;
    Status status = Compress(FDBCompression::Redux, content, stored);
    EXPECT_FALSE(status.Ok());
    EXPECT_EQ(status.Reason(), "no encoder for this compression method");
}

}  // namespace arkvane
