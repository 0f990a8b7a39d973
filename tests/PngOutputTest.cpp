// PNG output of image entries: a real decoder (Pillow, or ImageMagick where
// Pillow reads a format differently from the rest) must see the same pixels
// in our PNG as in the TGA, DDS or BMP file the handler writes.
#include <gtest/gtest.h>

#include <random>

#include "handlers/FDBFileImage.h"
#include "handlers/FDBFileImageDDS.h"
#include "handlers/HandlerFactory.h"
#include "support/FixtureArchive.h"

namespace arkvane {

using namespace fixture;
using testing_support::FixtureArchive;
using testing_support::RunProgram;

namespace {

const char kPython[] = "/usr/bin/python3";
const char kConvert[] = "/usr/bin/convert";

// Mode, size, then the red, green and blue bytes and the alpha bytes (or
// "none") in hex, each on its own line.
const char kPillowPixels[] = R"(
import sys
from PIL import Image
image = Image.open(sys.argv[1])
image.load()
print(image.mode, image.size)
print(image.convert('RGB').tobytes().hex())
print(image.getchannel('A').tobytes().hex() if 'A' in image.getbands() else 'none')
)";

struct Decoded {
    std::string mode;
    std::string rgb;
    std::string alpha;
};

Decoded Pillow(const std::string& path) {
    auto result = RunProgram(kPython, {"-c", kPillowPixels, path});
    EXPECT_EQ(result.exitCode, 0) << path << "\n" << result.err;
    Decoded decoded;
    std::istringstream lines(result.out);
    std::getline(lines, decoded.mode);
    std::getline(lines, decoded.rgb);
    std::getline(lines, decoded.alpha);
    return decoded;
}

// ImageMagick's RGBA bytes for the picture, alpha 255 where it has none.
std::string Magick(const std::string& path) {
    auto result = RunProgram(kConvert, {path, "-depth", "8", "rgba:-"});
    EXPECT_EQ(result.exitCode, 0) << path << "\n" << result.err;
    return result.out;
}

std::unique_ptr<FDBFileImage> MakeImage(const std::string& name, const ImageInfo& image, const Bytes& pixels) {
    FDBEntryInfo info;
    info.name = name.c_str();
    info.type = kTypeImage;
    info.unpackedSize = uint32_t(pixels.size());
    info.pixelFormat = image.pixelFormat;
    info.width = image.width;
    info.height = image.height;
    info.mipCount = image.mipCount;
    EntryBuffer data(new uint8_t[pixels.size()]);
    std::copy(pixels.begin(), pixels.end(), data.get());
    std::unique_ptr<FDBFile> handler = CreateHandler(info, std::move(data));
    return std::unique_ptr<FDBFileImage>(dynamic_cast<FDBFileImage*>(handler.release()));
}

Bytes RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (uint8_t& byte : bytes) byte = uint8_t(random());
    return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Blocks whose alpha runs through every value its encoding has, then random
// blocks for the rest of the picture.
// DXT1: colour 0 below colour 1 selects the three-colour mode, whose index 3
// is the transparent one; the indices run 0, 1, 2, 3 along each row.
const Bytes kDXT1Transparent = {0x00, 0x80, 0xFF, 0xFF, 0xE4, 0xE4, 0xE4, 0xE4};
// DXT3: explicit alpha 0 to 15 over the 16 pixels, on an opaque red colour block.
const Bytes kDXT3Ramp = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x00, 0xF8, 0, 0, 0, 0, 0, 0};
// DXT5: alpha 0 above alpha 1 gives eight interpolated steps, the other
// order six steps plus 0 and 255; the indices run 0 to 7 twice.
const Bytes kDXT5EightSteps = {200, 10, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA, 0xE0, 0x07, 0, 0, 0, 0, 0, 0};
const Bytes kDXT5SixSteps = {10, 200, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA, 0x1F, 0x00, 0, 0, 0, 0, 0, 0};

Bytes BlockImage(const Bytes& first, size_t blockSize, uint32_t width, uint32_t height, uint32_t seed) {
    size_t blocks = size_t((width + 3) / 4) * ((height + 3) / 4);
    Bytes bytes = Concat({first, RandomBytes(blocks * blockSize, seed)});
    bytes.resize(blocks * blockSize);
    return bytes;
}

struct PngCase {
    const char* name;
    ImageInfo image;
    Bytes pixels;
    const char* pngMode;          // what Pillow sees in our PNG
    bool magick;                  // compare through ImageMagick instead of Pillow
    bool compareAlpha;            // the reference file's alpha is the picture's
    bool dxt3Reference = false;   // read the data through a DDS that names DXT3
};

std::vector<PngCase> Cases() {
    return {
        {"argb.dds", {4, 5, 3, 1}, RandomBytes(60, 1), "RGBA", false, true},
        {"argb-levels.dds", {4, 4, 4, 3}, RandomBytes(4 * (16 + 4 + 1), 2), "RGBA", false, true},
        {"one.dds", {4, 1, 1, 1}, {10, 20, 30, 40}, "RGBA", false, true},
        // Pillow reads the three-colour mode's fourth colour as transparent
        // black; the opaque format keeps its black.
        {"dxt1.dds", {5, 8, 8, 1}, BlockImage(kDXT1Transparent, 8, 8, 8, 3), "RGB", false, false},
        {"dxt1-odd.dds", {5, 5, 3, 1}, BlockImage(kDXT1Transparent, 8, 5, 3, 4), "RGB", false, false},
        {"dxt1alpha.dds", {6, 13, 6, 1}, BlockImage(kDXT1Transparent, 8, 13, 6, 5), "RGBA", false, true},
        {"dxt1alpha-one.dds", {6, 1, 1, 1}, kDXT1Transparent, "RGBA", false, true},
        {"dxt5.dds", {8, 8, 8, 1}, BlockImage(Concat({kDXT5EightSteps, kDXT5SixSteps}), 16, 8, 8, 6), "RGBA",
         false, true},
        {"dxt5-odd.dds", {8, 5, 3, 1}, BlockImage(kDXT5SixSteps, 16, 5, 3, 7), "RGBA", false, true},
        {"dxt5-levels.dds", {8, 16, 16, 5}, RandomBytes(16 * (16 + 4 + 1 + 1 + 1), 8), "RGBA", false, true},
        // Written with a pixel format no reader knows; read here through a DDS that names it.
        {"dxt3.dds", {7, 8, 4, 1}, BlockImage(kDXT3Ramp, 16, 8, 4, 9), "RGBA", false, true, true},
        {"dxt3-odd.dds", {7, 6, 7, 1}, BlockImage(kDXT3Ramp, 16, 6, 7, 10), "RGBA", false, true, true},
        {"banner.tga", {4, 5, 3, 1}, RandomBytes(60, 11), "RGBA", false, true},
        {"dxt-named.tga", {8, 2, 2, 1}, RandomBytes(16, 12), "RGBA", false, true},
        {"map24.bmp", {3, 4, 3, 1}, RandomBytes(36, 13), "RGB", true, false},
        {"map16.bmp", {2, 6, 2, 1}, RandomBytes(24, 14), "RGB", true, false},
        {"map32.bmp", {4, 3, 2, 1}, RandomBytes(24, 15), "RGBA", true, true},
    };
}

// A DDS of the entry's data whose header names the DXT3 format.
void WriteDXT3Reference(const std::string& path, const ImageInfo& image, const Bytes& pixels) {
    DDSHeader header = MakeDDSHeader(image.width, image.height, image.mipCount, kPixelFormatDXT5);
    header.pixelFormat.fourCC = MakeFourCC('D', 'X', 'T', '3');
    testing_support::WriteFile(path, Concat({SerialiseDDSHeader(header), pixels}));
}

}  // namespace

TEST(PngOutput, DecodersSeeThePixelsOfTheWrittenImage) {
    for (const PngCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        ArchiveBuilder builder;
        builder.AddImage(c.name, c.pixels, c.image);
        FixtureArchive archive(builder);
        std::string reference = archive.OutputPath(c.name);
        if (c.dxt3Reference) {
            reference += ".reference.dds";
            WriteDXT3Reference(reference, c.image, c.pixels);
        } else {
            ASSERT_TRUE(archive.Extract(0, ExportKind::Raw));
        }
        std::string png = archive.OutputPath(c.name) + ".png";
        Status written = MakeImage(c.name, c.image, c.pixels)->WritePng(png);
        ASSERT_TRUE(written.Ok()) << written.Reason();

        Decoded ours = Pillow(png);
        EXPECT_EQ(ours.mode, std::string(c.pngMode) + " (" + std::to_string(c.image.width) + ", " +
                                 std::to_string(c.image.height) + ")");
        if (c.magick) {
            std::string expected = Magick(reference);
            ASSERT_EQ(expected.size(), size_t(4) * c.image.width * c.image.height);
            EXPECT_EQ(Magick(png), expected);
            continue;
        }
        Decoded theirs = Pillow(reference);
        ASSERT_EQ(theirs.rgb.size(), size_t(6) * c.image.width * c.image.height);
        EXPECT_EQ(ours.rgb, theirs.rgb);
        if (c.compareAlpha) {
            EXPECT_EQ(ours.alpha, theirs.alpha);
        }
    }
}

// The blocks whose alpha runs through every step: the values as the DXT
// formats define them, whatever a reader makes of them.
TEST(PngOutput, AlphaRampsComeOutAsTheFormatsDefineThem) {
    struct RampCase {
        const char* name;
        uint32_t pixelFormat;
        Bytes block;
        std::string alpha;   // sixteen pixels, rows from the top
    };
    const RampCase cases[] = {
        {"dxt1alpha", 6, kDXT1Transparent, "ffffff00ffffff00ffffff00ffffff00"},
        {"dxt3", 7, kDXT3Ramp, "00112233445566778899aabbccddeeff"},
        // 200 and 10 in eight steps, the divisions by 7 rounding down:
        // 200, 10, then 172, 145, 118, 91, 64, 37.
        {"dxt5-eight", 8, kDXT5EightSteps, "c80aac91765b4025c80aac91765b4025"},
        // 10 and 200 in six steps: 10, 200, then 48, 86, 124, 162, 0, 255.
        {"dxt5-six", 8, kDXT5SixSteps, "0ac83056" "7ca200ff" "0ac83056" "7ca200ff"},
    };
    testing_support::TempDir dir;
    for (const RampCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string png = dir / (std::string(c.name) + ".png");
        ASSERT_TRUE(MakeImage("ramp.dds", {c.pixelFormat, 4, 4, 1}, c.block)->WritePng(png).Ok());
        EXPECT_EQ(Pillow(png).alpha, c.alpha);
    }
}

TEST(PngOutput, PixelsThatCannotBeDecodedFailWithTheirReason) {
    const struct {
        const char* name;
        ImageInfo image;
        size_t length;
        std::string reason;
    } cases[] = {
        {"r5g6b5.dds", {1, 4, 4, 1}, 32, "DDS of pixel format 1 has no pixel layout"},
        {"sixteen.dds", {2, 4, 4, 1}, 32, "DDS of pixel format 2 has no pixel layout"},
        {"unknown.dds", {9, 4, 4, 1}, 64, "DDS of pixel format 9 has no pixel layout"},
        {"palette.bmp", {1, 4, 4, 1}, 16, "BMP of pixel format 1 has no pixel layout"},
        {"short.dds", {8, 8, 8, 1}, 63, "image data ends before its first level"},
        {"short.tga", {4, 3, 3, 1}, 35, "image data ends before its first level"},
        {"empty.tga", {4, 0, 3, 1}, 16, "image has no pixels"},
        {"huge.dds", {5, 65536, 65536, 1}, 16, "image of 65536x65536 pixels is too large to decode"},
    };
    testing_support::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string png = dir / (std::string(c.name) + ".png");
        Status written = MakeImage(c.name, c.image, Bytes(c.length, 0x55))->WritePng(png);
        EXPECT_FALSE(written.Ok());
        EXPECT_EQ(written.Reason(), c.reason);
        EXPECT_FALSE(testing_support::FileExists(png));
    }
}

}  // namespace arkvane
