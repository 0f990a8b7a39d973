#pragma once
// One list of the spell table read back from its sub-table (a list file
// beside the CSV, or a table of the database): when the entries differ from
// what extraction shows for the old rows, each row whose entries changed gets
// its new count and entries, found by the row's key.
#include <cstdint>
#include <string>
#include <vector>

#include "export/TableRowEditor.h"

namespace arkvane {

class SpellListEditor {
public:
    // file names the sub-table in problems.
    SpellListEditor(TableRowEditor& table, std::string list, std::string file);

    // Whether the layout has the list's count and entry columns; without
    // them extraction writes no sub-table and nothing is read back.
    bool Present() const { return count_ && info_; }

    // The sub-table's header: the main table's first column, then "id" and
    // "i1" to "i6", in any order.
    void MapColumns(const std::vector<std::string>& names, uint64_t line);
    void AddRow(const std::vector<EditCell>& cells, uint64_t line);
    // After the main table's rows were given.
    void Apply();

private:
    struct Entry {
        std::string key;   // the key as text, numbers written plainly
        uint32_t numbers[7] = {};   // id, then the six
        uint64_t line = 0;
        bool valid = true;
    };
    std::string KeyText(const uint8_t* row);
    std::vector<Entry> OldEntries();

    TableRowEditor& table_;
    std::string list_;
    std::string file_;
    const TableColumn* count_ = nullptr;
    const TableColumn* info_ = nullptr;
    bool given_ = false;
    std::vector<size_t> positions_;   // of each sub-table column: 0 the key, 1 the id, 2 to 7 the numbers
    std::vector<Entry> entries_;
    std::string scratch_;
};

}  // namespace arkvane
