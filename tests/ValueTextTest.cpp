#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "export/DBExport.h"

namespace arkvane {

namespace {

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

float FloatFromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

constexpr int kRandomValues = 200000;

TEST(ValueText, UnsignedMatchesPrintf) {
    std::mt19937 random(1);
    std::vector<uint32_t> values = {0, 1, 9, 10, 255, 65535, 2147483647u, 2147483648u, 4294967295u};
    for (int i = 0; i < kRandomValues; ++i) values.push_back(uint32_t(random()) >> (random() % 32));
    for (uint32_t value : values) {
        std::string text;
        AppendUnsignedText(text, value);
        ASSERT_EQ(text, Printf("%u", value));
    }
}

TEST(ValueText, IntegerMatchesPrintf) {
    std::mt19937 random(2);
    std::vector<int32_t> values = {0, 1, -1, 10, -10, std::numeric_limits<int32_t>::min(),
                                   std::numeric_limits<int32_t>::max()};
    for (int i = 0; i < kRandomValues; ++i) values.push_back(int32_t(uint32_t(random())) >> (random() % 32));
    for (int32_t value : values) {
        std::string text;
        AppendIntegerText(text, value);
        ASSERT_EQ(text, Printf("%i", value));
    }
}

// Every kind of float: random bit patterns cover denormals, NaNs of both
// signs, and every exponent; the list covers the rounding edges of "%g".
TEST(ValueText, RealMatchesPrintfG) {
    std::mt19937 random(3);
    std::vector<float> values = {0.0f, -0.0f, 0.1f, 1e6f, 999999.4f, 999999.5f, 9999995.0f, 123456.5f,
                                 1e-4f, 9.99999e-5f, 0.000099999997f, 1.5e-5f, 100000.0f, 1.0f / 3,
                                 std::numeric_limits<float>::max(), std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::denorm_min(), INFINITY, -INFINITY,
                                 FloatFromBits(0x7FC00000), FloatFromBits(0xFFC00000), FloatFromBits(0x7F800001)};
    for (int i = 0; i < kRandomValues; ++i) values.push_back(FloatFromBits(uint32_t(random())));
    // Decimal-looking values, where the sixth digit rounds.
    for (int i = 0; i < kRandomValues / 4; ++i)
        values.push_back(float(int(random() % 20000000) - 10000000) / float(std::pow(10.0, random() % 12)));
    for (float value : values) {
        std::string text;
        AppendRealText(text, value);
        std::string expected = Printf("%g", double(value));
#ifdef _WIN32
        // The sign of a NaN as glibc prints it: the Windows printf drops it.
        if (std::isnan(value)) expected = std::signbit(value) ? "-nan" : "nan";
#endif
        ASSERT_EQ(text, expected) << "bits " << std::hex << [&] {
            uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            return bits;
        }();
    }
}

}  // namespace

}  // namespace arkvane
