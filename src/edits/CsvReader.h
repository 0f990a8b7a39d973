#pragma once
// Reading back the semicolon-separated files the CSV exporter writes, also
// after a spreadsheet saved them again: a UTF-8 byte-order mark, CR LF line
// ends and quoted fields (with doubled quotes, and even real line breaks
// inside the quotes) are accepted. A field is given as its characters, the
// line breaks that extraction writes as "\n" and "\r" still escaped: they
// are read only where a value is edited, quoted or not.
#include <cstdint>
#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace arkvane {

// One value of a row that is read back: a CSV field, or a database cell.
struct EditCell {
    bool null = false;   // a database NULL; never in a CSV file
    // A database BLOB: its bytes are the text as it stands, no escape read.
    bool bytes = false;
    // A database's numbers come as they are stored; everything else as text.
    enum class Kind : uint8_t { Text, Whole, Real };
    Kind kind = Kind::Text;
    int64_t whole = 0;
    double real = 0;
    // CSV: the field without its quotes, its escapes not read; database:
    // the text as stored. Valid until the next record is read: it lies in the
    // reader's text, or in storage.
    std::string_view text;
    std::string storage;

    void Keep(std::string value) {
        storage = std::move(value);
        text = storage;
    }
};

class CsvReader {
public:
    // The whole text, which must outlive the reader.
    explicit CsvReader(std::string_view text);
    // A file read a piece at a time, so that no more than a record and a
    // piece of it is held; the stream must outlive the reader.
    explicit CsvReader(std::istream& stream);

    // The next record into cells (their strings reused), the line it starts
    // on in line; false at the end of the text. A quoted field that is not
    // closed, or that is followed by more than a separator or a line end,
    // sets error (the record is still read to its end).
    bool Next(std::vector<EditCell>& cells, uint64_t& line, std::string& error);
    // The next record's bytes as they stand, text from begin to end (its
    // line feed included), and the line it starts on; false at the end of
    // the text. The texts of the records read stay where they are until
    // Release, but Text must be asked again after each NextRecord.
    bool NextRecord(size_t& begin, size_t& end, uint64_t& line);
    std::string_view Text(size_t begin, size_t end) const { return text_.substr(begin, end - begin); }
    // Lets the reader drop the records read so far.
    void Release();
    // One record's fields into cells, as Next reads them; at most the first
    // most of them.
    static void ParseRecord(std::string_view record, std::vector<EditCell>& cells, std::string& error,
                            size_t most = SIZE_MAX);

    // Back to the first record; false when a stream cannot be read again.
    bool Rewind();
    // Whether a streamed file failed to be read.
    bool Failed() const { return failed_; }

private:
    // Where the record from position_ ends (behind its line feed), reading
    // more of a stream as far as it needs.
    size_t RecordEnd();
    // Appends the next piece of the stream; false at its end.
    bool Fill();

    std::istream* stream_ = nullptr;
    std::string buffer_;   // a stream's pieces
    std::string_view text_;
    size_t position_ = 0;
    uint64_t line_ = 1;
    bool failed_ = false;
};

// A field's value as the reader gives it, from the field as written: the
// quotes taken off; a field without quotes as it is.
std::string CsvFieldValue(std::string_view written);

}  // namespace arkvane
