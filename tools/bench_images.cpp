// Writes images.fdb, the input of the PNG benchmark, into a folder: 1,000
// DXT5 images of 256x256 with their nine mip levels, icon-like pictures
// (colour gradients under a soft-edged disc of alpha, different for every
// image) compressed with libsquish's fast colour fit. The same on every run.
#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include "fixture/FixtureWriter.h"

namespace arkvane {

using namespace fixture;

namespace {

constexpr uint32_t kImages = 1000;
constexpr uint32_t kSize = 256;
constexpr uint8_t kLevels = 9;
constexpr uint32_t kPixelFormatDXT5 = 8;

Bytes DXT5Picture(uint32_t size, uint32_t index) {
    std::vector<uint8_t> rgba(size_t(size) * size * 4);
    const double phase = index * 0.37, centre = 0.5 + 0.1 * std::sin(index);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            double u = (x + 0.5) / size, v = (y + 0.5) / size;
            double distance = std::hypot(u - centre, v - 0.5);
            uint8_t* p = &rgba[(size_t(y) * size + x) * 4];
            p[0] = uint8_t(255 * u);
            p[1] = uint8_t(127.5 + 127.5 * std::sin(6 * v + phase));
            p[2] = uint8_t(127.5 + 127.5 * std::cos(9 * (u + v) - phase));
            p[3] = uint8_t(255 * std::clamp((0.45 - distance) * 20, 0.0, 1.0));
        }
    Bytes blocks(size_t(squish::GetStorageRequirements(int(size), int(size), squish::kDxt5)));
    squish::CompressImage(rgba.data(), int(size), int(size), blocks.data(), squish::kDxt5 | squish::kColourRangeFit);
    return blocks;
}

}  // namespace

int Run(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: bench_images FOLDER\n";
        return 2;
    }
    ArchiveBuilder builder;
    for (uint32_t i = 0; i < kImages; ++i) {
        Bytes levels;
        for (uint32_t size = kSize; size >= 1; size /= 2) {
            Bytes level = DXT5Picture(size, i);
            levels.insert(levels.end(), level.begin(), level.end());
        }
        char name[64];
        std::snprintf(name, sizeof name, "interface\\icons\\icon%04u.dds", i);
        builder.AddImage(name, levels, ImageInfo{kPixelFormatDXT5, kSize, kSize, kLevels});
    }
    std::string path = std::string(argv[1]) + "/images.fdb";
    if (builder.WriteTo(path)) return 0;
    std::cerr << "cannot write " << path << "\n";
    return 1;
}

}  // namespace arkvane

int main(int argc, char** argv) { return arkvane::Run(argc, argv); }
