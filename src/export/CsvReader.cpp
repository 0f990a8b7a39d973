#include "export/CsvReader.h"

#include <cstring>

namespace arkvane {

namespace {

constexpr char kSeparator = ';';
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

void AppendUnescapedLineBreaks(std::string& out, std::string_view text, bool carriageReturns) {
    size_t start = 0;
    for (size_t i = text.find('\\'); i != std::string_view::npos && i + 1 < text.size(); i = text.find('\\', i + 1)) {
        char next = text[i + 1];
        if (next != 'n' && (next != 'r' || !carriageReturns)) continue;
        out.append(text.data() + start, i - start);
        out.push_back(next == 'n' ? '\n' : '\r');
        start = ++i + 1;
    }
    out.append(text.data() + start, text.size() - start);
}

CsvReader::CsvReader(std::string_view text) : text_(text) {
    if (text_.substr(0, kByteOrderMark.size()) == kByteOrderMark) position_ = kByteOrderMark.size();
}

bool CsvReader::Next(std::vector<EditCell>& cells, uint64_t& line, std::string& error) {
    if (position_ >= text_.size()) return false;
    line = line_;
    size_t used = 0;
    auto nextCell = [&]() -> std::string& {
        if (used == cells.size()) cells.emplace_back();
        EditCell& cell = cells[used++];
        cell.null = false;
        cell.text.clear();
        return cell.text;
    };
    std::string quoted;
    const size_t size = text_.size();
    for (;;) {
        std::string& value = nextCell();
        if (position_ < size && text_[position_] == '"') {
            // A quoted field: doubled quotes are one, a CR before a line
            // break inside it is dropped, the escapes are read at the end.
            ++position_;
            quoted.clear();
            bool closed = false;
            while (position_ < size) {
                char c = text_[position_++];
                if (c == '"') {
                    if (position_ < size && text_[position_] == '"') {
                        quoted.push_back('"');
                        ++position_;
                        continue;
                    }
                    closed = true;
                    break;
                }
                if (c == '\n') ++line_;
                if (c == '\r' && position_ < size && text_[position_] == '\n') continue;
                quoted.push_back(c);
            }
            AppendUnescapedLineBreaks(value, quoted);
            if (!closed) {
                if (error.empty()) error = "a quoted value is not closed";
                break;
            }
            // What follows the closing quote up to the field's end is not
            // part of any value the exporter writes.
            size_t end = position_;
            while (end < size && text_[end] != kSeparator && text_[end] != '\n') ++end;
            std::string_view rest = text_.substr(position_, end - position_);
            if (!rest.empty() && rest != "\r" && error.empty()) error = "text follows a quoted value";
            position_ = end;
        } else {
            size_t end = position_;
            while (end < size && text_[end] != kSeparator && text_[end] != '\n') ++end;
            size_t valueEnd = end;
            if (valueEnd > position_ && end < size && text_[end] == '\n' && text_[valueEnd - 1] == '\r') --valueEnd;
            value.assign(text_.data() + position_, valueEnd - position_);
            position_ = end;
        }
        if (position_ >= size) break;
        char c = text_[position_++];
        if (c == '\n') {
            ++line_;
            break;
        }
    }
    cells.resize(used);
    return true;
}

std::string CsvFieldValue(std::string_view written) {
    if (written.empty() || written.front() != '"') return std::string(written);
    CsvReader reader(written);
    std::vector<EditCell> cells;
    uint64_t line = 0;
    std::string error;
    reader.Next(cells, line, error);
    return cells.empty() ? std::string() : cells.front().text;
}

}  // namespace arkvane
