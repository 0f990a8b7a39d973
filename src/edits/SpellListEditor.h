#pragma once
// One list of the spell table read back from its sub-table (a list file
// beside the CSV, or a table of the database). The row's count and entry
// bytes show in both the main table and the list, so each key's entries are
// decided from both views: when they agree nothing is done; when only the
// list differs from the old row, the row gets the list's count and entries;
// when the row was edited and the list does not agree, the key is refused:
// taking either would drop an edit, as a stale list would after a rebuild in
// place.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "edits/TableRowEditor.h"
#include "tables/SpellLists.h"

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
    using Numbers = std::array<uint32_t, kSpellEntryNumbers>;
    struct Entry {
        std::string key;   // the key as text, numbers written plainly
        Numbers numbers = {};   // the six; the id is the entry's place and not stored
        uint64_t line = 0;
        bool valid = true;
    };
    // What each view shows for one key, entries of rows sharing it in row order.
    struct Key {
        std::vector<Numbers> listed, old, now;
        std::vector<uint8_t*> rows;
        uint64_t line = 0;   // of the key's first list entry
    };
    std::string KeyText(const uint8_t* row);
    // The entries extraction writes for a row.
    void AppendShown(const uint8_t* row, std::vector<Numbers>& entries) const;
    // Gives one row the list's entries; false when the table cannot take them.
    bool Give(uint8_t* row, const Key& key);

    TableRowEditor& table_;
    std::string list_;
    std::string file_;
    const TableColumn* count_ = nullptr;
    const TableColumn* info_ = nullptr;
    uint32_t areaEnd_ = 0;   // the row offset where the list's entries end
    bool given_ = false;
    std::vector<size_t> positions_;   // of each sub-table column: 0 the key, 1 the id, 2 to 7 the numbers
    std::vector<Entry> entries_;
    std::string scratch_;
};

}  // namespace arkvane
