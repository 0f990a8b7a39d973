#include "handlers/PngEncoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

namespace arkvane {

namespace {

// Speed before the last percent of size: icons are small either way, and
// level 6 takes twice as long for a few bytes less.
constexpr int kCompressionLevel = 3;

// What libpng's callbacks reach; plain data, because libpng leaves its
// errors by longjmp, which must not skip a destructor.
struct WriteTarget {
    std::vector<uint8_t>* png;
    char message[256];
};

void OnError(png_structp png, png_const_charp message) {
    auto* target = static_cast<WriteTarget*>(png_get_error_ptr(png));
    std::strncpy(target->message, message ? message : "", sizeof target->message - 1);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep bytes, png_size_t count) {
    auto* target = static_cast<WriteTarget*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        target->png->insert(target->png->end(), bytes, bytes + count);
    } catch (...) {
        stored = false;
    }
    // Outside the handler: leaving it by longjmp would skip the exception's end.
    if (!stored) png_error(png, "out of memory");
}

void OnFlush(png_structp) {}

// Everything between setjmp and a longjmp back to it is libpng's own or
// trivially destructible.
bool Encode(const Pixels& pixels, png_bytep* rows, WriteTarget& target) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &target, OnError, OnWarning);
    if (!png) {
        std::strcpy(target.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &target, OnWrite, OnFlush);
    png_set_compression_level(png, kCompressionLevel);
    png_set_IHDR(png, info, pixels.width, pixels.height, 8,
                 pixels.hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

Status EncodePng(const Pixels& pixels, std::vector<uint8_t>& png) {
    const size_t rowBytes = size_t(pixels.width) * pixels.Channels();
    if (pixels.width == 0 || pixels.height == 0 || pixels.bytes.size() < rowBytes * pixels.height)
        return Status::Failure("image has no pixels");
    std::vector<png_bytep> rows(pixels.height);
    // libpng only reads the rows, though its interface does not say so.
    png_bytep first = const_cast<png_bytep>(pixels.bytes.data());
    for (uint32_t y = 0; y < pixels.height; ++y) rows[y] = first + y * rowBytes;

    png.clear();
    WriteTarget target{&png, {}};
    if (!Encode(pixels, rows.data(), target)) return Status::Failure(std::string("PNG: ") + target.message);
    return Status();
}

}  // namespace arkvane
