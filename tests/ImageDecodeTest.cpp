// Every image file the handlers complete is opened by a real decoder,
// ImageMagick's identify, which must see the expected format, size,
// compression and pixels where the entry's data put them.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "handlers/FDBFile.h"
#include "support/FixtureArchive.h"

namespace arkvane {

using namespace fixture;
using testing_support::FixtureArchive;

namespace {

const char kIdentify[] = "/usr/bin/identify";

// Format (BMP3: a BMP with the 40-byte information header), size,
// compression, the orientation a TGA header declares (the decoder keeps TGA
// rows in file order and only records it) and the colour of four pixels, RGB
// or RGBA as the decoder keeps alpha: the top-left one, one `step` to its
// right, one below it and one below and right.
std::string Identify(const std::string& path, int step) {
    std::string probes;
    for (auto [x, y] : {std::pair{0, 0}, {step, 0}, {0, step}, {step, step}})
        probes += " %[hex:p{" + std::to_string(x) + "," + std::to_string(y) + "}]";
    std::string format = "%m %w %h %C %[orientation]" + probes + "\n";
    auto result = testing_support::RunProgram(kIdentify, {"-format", format, path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return result.out;
}

Bytes Repeat(const Bytes& unit, size_t times) {
    Bytes out;
    for (size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Pixels in memory order B, G, R, A.
const Bytes kRed = {0, 0, 255, 255}, kGreen = {0, 255, 0, 255}, kBlue = {255, 0, 0, 255},
            kWhiteHalf = {255, 255, 255, 128};

// DXT1 colour blocks of one colour: colour 0 (RGB 565) above colour 1 and
// every index 0.
const Bytes kDXTRed = {0x00, 0xF8, 0, 0, 0, 0, 0, 0}, kDXTGreen = {0xE0, 0x07, 0, 0, 0, 0, 0, 0},
            kDXTBlue = {0x1F, 0x00, 0, 0, 0, 0, 0, 0}, kDXTWhite = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
// A DXT5 alpha block: alpha 0 = 255 above alpha 1 = 0, every index 0.
const Bytes kOpaque = {255, 0, 0, 0, 0, 0, 0, 0};

// The four blocks of an 8x8 picture, left to right and top to bottom.
Bytes DXT1Quad() { return Concat({kDXTRed, kDXTGreen, kDXTBlue, kDXTWhite}); }
Bytes DXT5Quad() {
    return Concat({kOpaque, kDXTRed, kOpaque, kDXTGreen, kOpaque, kDXTBlue, kOpaque, kDXTWhite});
}

struct DecodeCase {
    const char* name;
    ImageInfo image;
    Bytes pixels;
    uint32_t compression;
    int step;   // distance between the probed pixels
    std::string expected;
};

std::vector<DecodeCase> Cases() {
    Bytes argb2x2 = Concat({kRed, kGreen, kBlue, kWhiteHalf});
    // Three levels of a 4x4 picture: 16 + 4 + 1 pixels, the first quadrant-wise coloured.
    Bytes argbLevels = Concat({Repeat(kRed, 2), Repeat(kGreen, 2), Repeat(kRed, 2), Repeat(kGreen, 2),
                               Repeat(kBlue, 2), Repeat(kWhiteHalf, 2), Repeat(kBlue, 2), Repeat(kWhiteHalf, 2),
                               Repeat(kBlue, 5)});
    // 256x256 with its nine levels: 64x64 blocks, then 32x32, ... and the
    // last three levels one block each.
    Bytes dxt5Levels;
    for (size_t blocks : {4096, 1024, 256, 64, 16, 4, 1, 1, 1}) {
        Bytes level = Repeat(Concat({kOpaque, kDXTRed}), blocks);
        dxt5Levels.insert(dxt5Levels.end(), level.begin(), level.end());
    }
    // 24 bits, 4 pixels (12 bytes) to a row, so no row padding is needed.
    Bytes bgr4x2 = {0, 0, 255, 0, 255, 0, 9, 9, 9, 9, 9, 9, 255, 0, 0, 255, 255, 255, 9, 9, 9, 9, 9, 9};
    return {
        {"argb.dds", {4, 2, 2, 1}, argb2x2, Stored, 1,
         "DDS 2 2 None Undefined FF0000FF 00FF00FF 0000FFFF FFFFFF80\n"},
        {"levels.dds", {4, 4, 4, 3}, argbLevels, Zlib, 2,
         "DDS 4 4 None Undefined FF0000FF 00FF00FF 0000FFFF FFFFFF80\n"},
        {"dxt1.dds", {5, 8, 8, 1}, DXT1Quad(), LZO, 4, "DDS 8 8 DXT1 Undefined FF0000 00FF00 0000FF FFFFFF\n"},
        {"dxt1alpha.dds", {6, 8, 8, 1}, DXT1Quad(), Stored, 4,
         "DDS 8 8 DXT1 Undefined FF0000 00FF00 0000FF FFFFFF\n"},
        {"dxt5.dds", {8, 8, 8, 1}, DXT5Quad(), RunLength, 4,
         "DDS 8 8 DXT5 Undefined FF0000FF 00FF00FF 0000FFFF FFFFFFFF\n"},
        {"dxt5levels.dds", {8, 256, 256, 9}, dxt5Levels, Zlib, 128,
         "DDS 256 256 DXT5 Undefined FF0000FF FF0000FF FF0000FF FF0000FF\n"},
        {"banner.tga", {4, 2, 2, 1}, argb2x2, Stored, 1,
         "TGA 2 2 None TopLeft FF0000FF 00FF00FF 0000FFFF FFFFFF80\n"},
        {"map.bmp", {3, 4, 2, 1}, bgr4x2, Stored, 1, "BMP3 4 2 None Undefined FF0000 00FF00 0000FF FFFFFF\n"},
        {"map32.bmp", {4, 2, 2, 1}, argb2x2, Zlib, 1,
         "BMP3 2 2 None Undefined FF0000FF 00FF00FF 0000FFFF FFFFFF80\n"},
    };
}

}  // namespace

TEST(ImageDecode, ADecoderReadsEveryWrittenImage) {
    ASSERT_TRUE(testing_support::FileExists(kIdentify)) << "ImageMagick is missing; ./dev installs it";
    for (const DecodeCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        ArchiveBuilder builder;
        builder.AddImage(c.name, c.pixels, c.image, c.compression);
        FixtureArchive archive(builder);
        ASSERT_TRUE(archive.Extract(0, ExportKind::Raw));
        EXPECT_EQ(Identify(archive.OutputPath(c.name), c.step), c.expected);
    }
}

// BMP rows of every width pad to 4 bytes: ImageMagick and Pillow read each
// pixel back where the entry put it, at 24 and 32 bits.
TEST(ImageDecode, BMPsOfEveryWidthReadBackPixelByPixel) {
    const char kPillowProgram[] =
        "import sys\n"
        "from PIL import Image\n"
        "image = Image.open(sys.argv[1]).convert('RGB')\n"
        "print(' '.join('%02X%02X%02X' % image.getpixel((x, y))"
        " for y in range(image.height) for x in range(image.width)))\n";
    const uint32_t height = 2;
    for (uint32_t bytesPerPixel : {3u, 4u}) {
        for (uint32_t width : {1u, 2u, 3u, 5u}) {
            SCOPED_TRACE(std::to_string(width) + " pixels of " + std::to_string(bytesPerPixel) + " bytes");
            Bytes pixels;
            std::string expected, probes;
            for (uint32_t y = 0; y < height; ++y) {
                for (uint32_t x = 0; x < width; ++x) {
                    uint8_t blue = uint8_t(40 * x + 1), green = uint8_t(80 * y + 2), red = uint8_t(20 * (x + y) + 3);
                    pixels.insert(pixels.end(), {blue, green, red});
                    if (bytesPerPixel == 4) pixels.push_back(255);
                    char text[8];
                    std::snprintf(text, sizeof text, "%02X%02X%02X", red, green, blue);
                    expected += std::string(expected.empty() ? "" : " ") + text;
                    probes += std::string(probes.empty() ? "" : " ") + "%[hex:p{" + std::to_string(x) + "," +
                              std::to_string(y) + "}]";
                }
            }
            ArchiveBuilder builder;
            builder.AddImage("map.bmp", pixels, {bytesPerPixel, width, height, 1});
            FixtureArchive archive(builder);
            ASSERT_TRUE(archive.Extract(0, ExportKind::Raw));
            const std::string path = archive.OutputPath("map.bmp");

            auto magick = testing_support::RunProgram(kIdentify, {"-format", probes, path});
            EXPECT_EQ(magick.exitCode, 0) << magick.err;
            // Opaque pixels may carry their alpha as a fourth pair of digits.
            std::string seen;
            std::istringstream words(magick.out);
            for (std::string word; words >> word;) seen += std::string(seen.empty() ? "" : " ") + word.substr(0, 6);
            EXPECT_EQ(seen, expected) << "ImageMagick";

            auto pillow = testing_support::RunProgram("/usr/bin/python3", {"-c", kPillowProgram, path});
            EXPECT_EQ(pillow.exitCode, 0) << pillow.err;
            EXPECT_EQ(pillow.out, expected + "\n") << "Pillow";
        }
    }
}

}  // namespace arkvane
