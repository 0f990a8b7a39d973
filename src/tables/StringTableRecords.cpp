/*
 * Walks a string table entry record by record and cuts each key and value at its first NUL. No
 * text is copied: the views point into the caller's bytes, which must outlive them.
 */
#include "tables/StringTableRecords.h"

#include <cstring>

#include "archive/ByteCursor.h"

namespace arkvane {

namespace {

std::string_view UpToNul(const uint8_t* bytes, size_t size) {
    const void* nul = std::memchr(bytes, 0, size);
    size_t length = nul ? static_cast<const uint8_t*>(nul) - bytes : size;
    return std::string_view(reinterpret_cast<const char*>(bytes), length);
}

}  // namespace

std::vector<StringTableRecord> ReadStringTable(const uint8_t* data, uint32_t length) {
    std::vector<StringTableRecord> records;
    ByteCursor cursor(data, length);
    while (cursor.Remaining() > 0) {
        // The cursor tells only what is left, so positions are length minus that: a first record
        // with a 5-byte value has begin 0 and end 64 + 4 + 5 = 73.
        const uint64_t begin = length - cursor.Remaining();
        const uint8_t* key = nullptr;
        const uint8_t* value = nullptr;
        uint32_t valueLength = 0;
        if (!cursor.Bytes(kStringKeySize, key) || !cursor.U32(valueLength) || !cursor.Bytes(valueLength, value)) break;
        records.push_back({UpToNul(key, kStringKeySize), UpToNul(value, valueLength), begin, length - cursor.Remaining()});
    }
    return records;
}

}  // namespace arkvane
