#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "export/ValueText.h"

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
                                 FloatFromBits(0x7FC00000), FloatFromBits(0xFFC00000), FloatFromBits(0x7F800001),
                                 // Exact ties of the sixth digit: the even digit wins.
                                 1234565.0f, 1234575.0f, -1234565.0f, 9999995.0f, 0.5f, 16777215.0f, 16777216.0f,
                                 -999999.5f, -1e-5f, 1e-45f, 1e38f, -3.4e38f};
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

// The text of a float is worked out in double arithmetic, with a way back to
// the exact digits near ties; a sweep over the whole range plus dense runs
// where the sixth digit or the form changes finds a slip of either way.
TEST(ValueText, RealSweepMatchesPrintfG) {
    std::vector<uint32_t> bits;
    // A large odd stride reaches every exponent and every low-bit pattern.
    for (uint64_t b = 0; b < (uint64_t(1) << 32); b += 2147) bits.push_back(uint32_t(b));
    // Around every power of ten a float can hold, and around the six-digit
    // boundaries 999999.5 x 10^n where a carry adds a digit.
    for (int power = -45; power <= 38; ++power) {
        for (double centre : {std::pow(10.0, power), 9.999995 * std::pow(10.0, power)}) {
            float near = float(centre);
            uint32_t middle;
            std::memcpy(&middle, &near, sizeof middle);
            for (uint32_t offset = 0; offset < 2048; ++offset) {
                bits.push_back(middle - 1024 + offset);
                bits.push_back((middle - 1024 + offset) | 0x80000000u);
            }
        }
    }
    ASSERT_GT(bits.size(), 1000000u);
    std::string text;
    for (uint32_t pattern : bits) {
        float value = FloatFromBits(pattern);
        if (std::isnan(value)) continue;
        text.clear();
        AppendRealText(text, value);
        ASSERT_EQ(text, Printf("%g", double(value))) << "bits " << std::hex << pattern;
    }
}

// The number SQLite keeps for a literal, asked of SQLite itself.
double SqliteReading(const char* literal) {
    sqlite3* db = nullptr;
    sqlite3_stmt* cast = nullptr;
    double value = NAN;
    if (sqlite3_open(":memory:", &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT CAST(?1 AS REAL)", -1, &cast, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(cast, 1, literal, -1, SQLITE_STATIC);
        if (sqlite3_step(cast) == SQLITE_ROW) value = sqlite3_column_double(cast, 0);
    }
    sqlite3_finalize(cast);
    sqlite3_close(db);
    return value;
}

// -0.90838706 is written "-0.908387", which SQLite 3.40 reads as
// -0.9083870000000001 where a correct reading gives -0.908387: read back from
// the database, that number is the old value, from a file it is an edit.
TEST(ValueText, ANumberReadsAsTheOldValueWhenItIsWhatItsReaderMakesOfTheOldText) {
    struct ReadCase {
        double read;
        float old;
        RealReader reader;
        bool same;
    };
    const double correct = -0.908387, sqlite = SqliteReading("-0.908387");
    const double other = std::nextafter(correct, sqlite < correct ? 0.0 : -1.0);
    const ReadCase cases[] = {
        {correct, -0.90838706f, RealReader::Exact, true},
        {correct, -0.90838706f, RealReader::Sqlite, true},
        {sqlite, -0.90838706f, RealReader::Sqlite, true},
        {sqlite, -0.90838706f, RealReader::Exact, sqlite == correct},
        {other, -0.90838706f, RealReader::Sqlite, false},
        {double(-0.90838706f), -0.90838706f, RealReader::Exact, false},   // the float's own value is not its text's
        {1.5, 1.5f, RealReader::Sqlite, true},
        {0.0, -0.0f, RealReader::Sqlite, true},
        {INFINITY, INFINITY, RealReader::Sqlite, true},
        {-INFINITY, INFINITY, RealReader::Sqlite, false},
        {NAN, NAN, RealReader::Exact, true},
        {1.0, NAN, RealReader::Sqlite, false},
    };
    for (const ReadCase& c : cases)
        EXPECT_EQ(ReadsAsRealValue(c.read, c.old, c.reader), c.same) << c.read << " " << c.old << " " << int(c.reader);
}

}  // namespace

}  // namespace arkvane
