#pragma once
// Reading back the semicolon-separated files the CSV exporter writes, also
// after a spreadsheet saved them again: a UTF-8 byte-order mark, CR LF line
// ends and quoted fields (with doubled quotes, "\n" and "\r" for line breaks,
// and even real line breaks inside the quotes) are accepted.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace arkvane {

// One value of a row that is read back: a CSV field, or a database cell.
struct EditCell {
    bool null = false;   // a database NULL; never in a CSV file
    // CSV: the field without its quotes, its escapes read; database: the
    // text as stored.
    std::string text;
};

class CsvReader {
public:
    // text must outlive the reader.
    explicit CsvReader(std::string_view text);

    // The next record into cells (their strings reused), the line it starts
    // on in line; false at the end of the text. A quoted field that is not
    // closed, or that is followed by more than a separator or a line end,
    // sets error (the record is still read to its end).
    bool Next(std::vector<EditCell>& cells, uint64_t& line, std::string& error);

private:
    std::string_view text_;
    size_t position_ = 0;
    uint64_t line_ = 1;
};

// A field's value as the reader gives it, from the field as written: the
// quotes taken off and the escapes read; a field without quotes as it is.
std::string CsvFieldValue(std::string_view written);

// "\n" read as a line feed and, with carriageReturns, "\r" as a carriage
// return; other backslashes stay.
void AppendUnescapedLineBreaks(std::string& out, std::string_view text, bool carriageReturns = true);

}  // namespace arkvane
