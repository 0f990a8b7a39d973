#include "edits/CsvReader.h"

#include <cstring>

namespace arkvane {

namespace {

constexpr char kSeparator = ';';
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// How much of a file is read at a time.
constexpr size_t kPiece = 1 << 20;

}  // namespace

CsvReader::CsvReader(std::string_view text) : text_(text) { Rewind(); }

CsvReader::CsvReader(std::istream& stream) : stream_(&stream) { Rewind(); }

bool CsvReader::Rewind() {
    line_ = 1;
    position_ = 0;
    if (stream_) {
        stream_->clear();
        stream_->seekg(0);
        buffer_.clear();
        text_ = buffer_;
        if (!*stream_) {
            failed_ = true;
            return false;
        }
        while (buffer_.size() < kByteOrderMark.size() && Fill()) {
        }
    }
    if (text_.substr(0, kByteOrderMark.size()) == kByteOrderMark) position_ = kByteOrderMark.size();
    return true;
}

bool CsvReader::Fill() {
    if (!stream_ || !*stream_) return false;
    const size_t had = buffer_.size();
    buffer_.resize(had + kPiece);
    stream_->read(&buffer_[had], std::streamsize(kPiece));
    const size_t got = size_t(stream_->gcount());
    buffer_.resize(had + got);
    if (stream_->bad()) failed_ = true;
    text_ = buffer_;
    return got > 0;
}

size_t CsvReader::RecordEnd() {
    // The parser's own rule for where fields and records end: a quote opens
    // a quoted field only at a field's start, and inside one a quote ends it
    // unless another follows.
    size_t i = position_;
    // A line without quotes ends at its line feed: found at memchr's speed.
    for (size_t from = position_;;) {
        const char* start = text_.data() + from;
        const void* feed = std::memchr(start, '\n', text_.size() - from);
        const size_t end = feed ? size_t(static_cast<const char*>(feed) - text_.data()) : text_.size();
        if (std::memchr(text_.data() + position_, '"', end - position_)) break;
        if (feed) return end + 1;
        from = text_.size();
        if (!Fill()) return text_.size();
    }
    bool fieldStart = true;
    auto more = [&]() { return i < text_.size() || Fill(); };
    while (more()) {
        char c = text_[i++];
        if (fieldStart && c == '"') {
            for (;;) {
                if (!more()) return text_.size();
                if (text_[i++] != '"') continue;
                if (!more() || text_[i] != '"') break;
                ++i;
            }
            fieldStart = false;
        } else if (c == ';') {
            fieldStart = true;
        } else if (c == '\n') {
            return i;
        } else {
            fieldStart = false;
        }
    }
    return text_.size();
}

void CsvReader::Release() {
    if (stream_ && position_ >= kPiece) {
        // The records read are dropped now and then; the rest moves to the front.
        buffer_.erase(0, position_);
        position_ = 0;
        text_ = buffer_;
    }
}

bool CsvReader::NextRecord(size_t& begin, size_t& end, uint64_t& line) {
    end = RecordEnd();
    begin = position_;
    if (begin >= end) return false;
    line = line_;
    for (const char* at = text_.data() + begin; (at = static_cast<const char*>(std::memchr(at, '\n', text_.data() + end - at)));
         ++at)
        ++line_;
    position_ = end;
    return true;
}

bool CsvReader::Next(std::vector<EditCell>& cells, uint64_t& line, std::string& error) {
    Release();
    size_t begin = 0, end = 0;
    if (!NextRecord(begin, end, line)) return false;
    ParseRecord(text_.substr(begin, end - begin), cells, error);
    return true;
}

void CsvReader::ParseRecord(std::string_view text, std::vector<EditCell>& cells, std::string& error,
                            size_t most) {
    const size_t size = text.size();
    size_t position = 0;
    size_t used = 0;
    auto nextCell = [&]() -> EditCell& {
        if (used == cells.size()) cells.emplace_back();
        EditCell& cell = cells[used++];
        cell.null = false;
        cell.kind = EditCell::Kind::Text;
        cell.text = {};
        return cell;
    };
    // Quoted fields are kept in their cells' storage, which moves while cells grow.
    std::vector<size_t> quotedCells;
    while (used < most) {
        EditCell& cell = nextCell();
        if (position < size && text[position] == '"') {
            quotedCells.push_back(used - 1);
            std::string& quoted = cell.storage;
            quoted.clear();
            // A quoted field: doubled quotes are one, a CR before a line
            // break inside it is dropped. Its escapes are read as an
            // unquoted field's are: only where the value is edited.
            ++position;
            bool closed = false;
            while (position < size) {
                char c = text[position++];
                if (c == '"') {
                    if (position < size && text[position] == '"') {
                        quoted.push_back('"');
                        ++position;
                        continue;
                    }
                    closed = true;
                    break;
                }
                if (c == '\r' && position < size && text[position] == '\n') continue;
                quoted.push_back(c);
            }
            if (!closed) {
                if (error.empty()) error = "a quoted value is not closed";
                break;
            }
            // What follows the closing quote up to the field's end is not
            // part of any value the exporter writes.
            size_t end = position;
            while (end < size && text[end] != kSeparator && text[end] != '\n') ++end;
            std::string_view rest = text.substr(position, end - position);
            if (!rest.empty() && rest != "\r" && error.empty()) error = "text follows a quoted value";
            position = end;
        } else {
            // Outside quotes the record's only line feed is its last byte.
            const size_t last = size > position && text[size - 1] == '\n' ? size - 1 : size;
            const void* separator = std::memchr(text.data() + position, kSeparator, last - position);
            const size_t end = separator ? size_t(static_cast<const char*>(separator) - text.data()) : last;
            size_t valueEnd = end;
            if (valueEnd > position && end < size && text[end] == '\n' && text[valueEnd - 1] == '\r') --valueEnd;
            cell.text = text.substr(position, valueEnd - position);
            position = end;
        }
        if (position >= size) break;
        if (text[position++] == '\n') break;
    }
    cells.resize(used);
    for (size_t index : quotedCells) cells[index].text = cells[index].storage;
}

std::string CsvFieldValue(std::string_view written) {
    if (written.empty() || written.front() != '"') return std::string(written);
    CsvReader reader(written);
    std::vector<EditCell> cells;
    uint64_t line = 0;
    std::string error;
    reader.Next(cells, line, error);
    return cells.empty() ? std::string() : std::string(cells.front().text);
}

}  // namespace arkvane
