#pragma once
// Layouts as text for test expectations: one line per column,
// "name|Type|offset|size|comment", offsets and sizes in decimal.
#include <string>
#include <vector>

#include "tables/TableModel.h"

namespace testing_support {

inline const char* ColumnTypeName(int32_t type) {
    static const char* const names[] = {"Boolean", "Integer", "Unsigned", "Real", "TinyInt", "Char", "Array", "Unknown"};
    return type >= 0 && type <= 7 ? names[type] : "?";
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
