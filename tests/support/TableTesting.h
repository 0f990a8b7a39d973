#pragma once
// Helpers for tests of game tables: entries in buffers of their exact size,
// and layouts as text for expectations.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tables/TableModel.h"

namespace arkvane {

namespace testing_support {

// Bytes in a buffer of exactly their size, so that a read past the end
// leaves the allocation (where AddressSanitizer sees it).
class ExactBytes {
public:
    explicit ExactBytes(const std::vector<uint8_t>& bytes) : bytes_(new uint8_t[bytes.size()]), size_(bytes.size()) {
        std::copy(bytes.begin(), bytes.end(), bytes_.get());
    }
    const uint8_t* Data() const { return bytes_.get(); }
    size_t Size() const { return size_; }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_;
};

// One line per column: "name|Type|offset|size|comment", numbers in decimal.

inline const char* ColumnTypeName(ColumnType type) {
    static const char* const names[] = {"Boolean", "Integer", "Unsigned", "Real", "TinyInt", "Char", "Array", "Unknown"};
    int32_t code = int32_t(type);
    return code >= 0 && code <= 7 ? names[code] : "?";
}

inline std::string LayoutText(const std::vector<TableColumn>& columns) {
    std::string text;
    for (const TableColumn& c : columns) {
        text += c.name + "|" + ColumnTypeName(c.type) + "|" + std::to_string(c.offset) + "|" +
                std::to_string(c.size) + "|" + c.comment + "\n";
    }
    return text;
}

}  // namespace testing_support

}  // namespace arkvane
