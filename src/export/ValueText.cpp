#include "export/ValueText.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string_view>

namespace arkvane {

namespace {
template <typename Number, typename... Format>
void AppendNumber(std::string& out, Number value, Format... format) {
    char text[64];
    std::to_chars_result result = std::to_chars(text, text + sizeof text, value, format...);
    out.append(text, size_t(result.ptr - text));
}

// Exact powers of ten up to 1e22, correctly rounded beyond.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31, 1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38, 1e39, 1e40, 1e41, 1e42, 1e43, 1e44, 1e45, 1e46, 1e47, 1e48, 1e49, 1e50, 1e51, 1e52, 1e53, 1e54, 1e55, 1e56, 1e57, 1e58, 1e59, 1e60};
// value * 10^power with at most two roundings, so within 2^-52 of the exact
// product.
double ScaleByPowerOfTen(double value, int power) {
    return power >= 0 ? value * kPowersOfTen[power] : value / kPowersOfTen[-power];
}

// The six significant digits of a finite nonzero value's magnitude, as
// digits (100000 to 999999) and the decimal exponent of the first; false as
// for AppendRealTextFast.
bool SixDigits(double value, uint32_t& digits, int& exponent) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int binaryExponent = int((bits >> 52) & 0x7FF) - 1023;
    // Every float, and powers of ten within the table.
    if (binaryExponent < -160 || binaryExponent > 130) return false;
    const double magnitude = std::fabs(value);
    // floor(log10(2^binaryExponent)) or one less; corrected below.
    exponent = (binaryExponent * 1233) >> 12;
    double scaled = ScaleByPowerOfTen(magnitude, 5 - exponent);
    if (scaled >= 1e6) {
        scaled = ScaleByPowerOfTen(magnitude, 5 - ++exponent);
    } else if (scaled < 1e5) {
        scaled = ScaleByPowerOfTen(magnitude, 5 - --exponent);
    }
    if (scaled < 1e5 || scaled >= 1e6) return false;
    // The error of scaled is below 2^-32; ties and near-ties go to to_chars.
    const uint32_t whole = uint32_t(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) < 1e-7) return false;
    digits = whole + (fraction > 0.5 ? 1 : 0);
    if (digits == 1000000) {
        digits = 100000;
        ++exponent;
    }
    return true;
}

// "%g" of a finite nonzero value within float range, or false when the six
// digits cannot be told for sure in double arithmetic (the exact value lies
// too close to half a unit of the sixth digit); to_chars decides those.
// to_chars spends most of its time proving the rounding of every value,
// while six digits of a float are almost always clear from a double.
bool AppendRealTextFast(std::string& out, double value) {
    uint32_t digits = 0;
    int exponent = 0;
    if (!SixDigits(value, digits, exponent)) return false;
    int count = 6;
    while (digits % 10 == 0) {
        digits /= 10;
        --count;
    }
    char significant[6];
    for (int i = count - 1; i >= 0; --i) {
        significant[i] = char('0' + digits % 10);
        digits /= 10;
    }

    char text[32];
    char* p = text;
    if (std::signbit(value)) *p++ = '-';
    if (exponent < -4 || exponent >= 6) {
        *p++ = significant[0];
        if (count > 1) {
            *p++ = '.';
            for (int i = 1; i < count; ++i) *p++ = significant[i];
        }
        *p++ = 'e';
        *p++ = exponent < 0 ? '-' : '+';
        int shown = exponent < 0 ? -exponent : exponent;
        if (shown >= 100) *p++ = char('0' + shown / 100);
        *p++ = char('0' + shown / 10 % 10);
        *p++ = char('0' + shown % 10);
    } else if (exponent >= 0) {
        for (int i = 0; i <= exponent; ++i) *p++ = i < count ? significant[i] : '0';
        if (count > exponent + 1) {
            *p++ = '.';
            for (int i = exponent + 1; i < count; ++i) *p++ = significant[i];
        }
    } else {
        *p++ = '0';
        *p++ = '.';
        for (int i = -1; i > exponent; --i) *p++ = '0';
        for (int i = 0; i < count; ++i) *p++ = significant[i];
    }
    out.append(text, size_t(p - text));
    return true;
}

}  // namespace

void AppendUnsignedText(std::string& out, uint32_t value) { AppendNumber(out, value); }
void AppendIntegerText(std::string& out, int32_t value) { AppendNumber(out, value); }

void AppendRealText(std::string& out, double value) {
    if (value == 0) {
        out += std::signbit(value) ? "-0" : "0";
        return;
    }
    if (AppendRealTextFast(out, value)) return;
    // Six significant digits in the general form is exactly what "%g" prints.
    AppendNumber(out, value, std::chars_format::general, 6);
}

double ShownRealValue(double value) {
    uint32_t digits = 0;
    int exponent = 0;
    // digits and the power of ten are both exact: one rounding, as reading
    // the text back rounds once.
    if (value != 0 && std::isfinite(value) && SixDigits(value, digits, exponent) && exponent - 5 >= -22 &&
        exponent - 5 <= 22) {
        const double shown = exponent - 5 >= 0 ? double(digits) * kPowersOfTen[exponent - 5]
                                                : double(digits) / kPowersOfTen[5 - exponent];
        return std::signbit(value) ? -shown : shown;
    }
    std::string text;
    AppendRealText(text, value);
    double shown = 0;
    std::from_chars(text.data(), text.data() + text.size(), shown);
    return shown;
}

void AppendSqlRealLiteral(std::string& out, float value) {
    if (std::isinf(value))
        out += value > 0 ? "9e999" : "-9e999";
    else
        AppendRealText(out, value);
}

namespace {

// SQLite's reading of a literal, asked of a private connection in memory:
// SQLite offers it through a query only. The readers of several threads take
// the one statement in turn.
class SqliteReading {
public:
    SqliteReading() {
        if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK)
            sqlite3_prepare_v2(db_, "SELECT CAST(?1 AS REAL)", -1, &cast_, nullptr);
    }
    ~SqliteReading() {
        sqlite3_finalize(cast_);
        sqlite3_close_v2(db_);
    }
    SqliteReading(const SqliteReading&) = delete;
    SqliteReading& operator=(const SqliteReading&) = delete;

    // NaN when SQLite could not be asked.
    double Of(std::string_view literal) {
        std::lock_guard<std::mutex> hold(lock_);
        double value = NAN;
        if (!cast_) return value;
        sqlite3_bind_text(cast_, 1, literal.data(), int(literal.size()), SQLITE_STATIC);
        if (sqlite3_step(cast_) == SQLITE_ROW) value = sqlite3_column_double(cast_, 0);
        sqlite3_reset(cast_);
        return value;
    }

private:
    std::mutex lock_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* cast_ = nullptr;
};

}  // namespace

bool ReadsAsRealValue(double read, float old, RealReader reader) {
    const double shown = ShownRealValue(old);
    if (read == shown || (std::isnan(read) && std::isnan(shown))) return true;
    // SQLite reads a few texts in 100,000 otherwise; only then is it asked.
    if (reader != RealReader::Sqlite || std::isnan(read) || std::isnan(old)) return false;
    static SqliteReading sqlite;
    std::string literal;
    AppendSqlRealLiteral(literal, old);
    return read == sqlite.Of(literal);
}

}  // namespace arkvane
