#pragma once
// The text of a field's number as every output writes it, and whether a
// number read back from an output is the old value's: a float shows six
// digits, so that its text reads back as a nearby number, and the readers of
// edits ask here whether that number is what its old text reads as, so that
// an unedited float keeps all its bits.
#include <cstdint>
#include <string>

namespace arkvane {

// Identical to printf's "%u", "%i" and "%g"; appended to out.
void AppendUnsignedText(std::string& out, uint32_t value);
void AppendIntegerText(std::string& out, int32_t value);
void AppendRealText(std::string& out, double value);
// A Real value's SQL literal, without quotes: its "%g" text, the infinities
// as numbers too large for a double, as SQL has no literal for them.
void AppendSqlRealLiteral(std::string& out, float value);

// The number the "%g" text of the value reads as when rounded correctly,
// without writing and reading the text.
double ShownRealValue(double value);

// Who read the text back: a reader that rounds correctly (the CSV reader, a
// spreadsheet), or SQLite, which keeps the number it makes of the SQL
// literal, now and then one bit away from the correct one.
enum class RealReader { Exact, Sqlite };
// Whether a number read back is what the reader makes of the old value's
// text (for a NaN, any NaN).
bool ReadsAsRealValue(double read, float old, RealReader reader);

}  // namespace arkvane
