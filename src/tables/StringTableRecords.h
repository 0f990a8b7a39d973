#pragma once
// The records of a string table entry: a 64-byte key area, a 32-bit value
// length and the value, one after another from the first byte on.
#include <cstdint>
#include <string_view>
#include <vector>

namespace arkvane {

constexpr uint32_t kStringKeySize = 64;
constexpr uint32_t kStringRecordHead = kStringKeySize + 4;

struct StringTableRecord {
    std::string_view key;     // up to its NUL
    std::string_view value;   // up to its NUL
    uint64_t begin = 0;       // where the record starts in the entry
    uint64_t end = 0;         // where the next one starts
};

// The records from the first byte on. A record whose head or value runs past
// the end of the entry ends the walk after the last complete record; a key
// or value without a NUL ends at its area's end.
std::vector<StringTableRecord> ReadStringTable(const uint8_t* data, uint32_t length);

}  // namespace arkvane
