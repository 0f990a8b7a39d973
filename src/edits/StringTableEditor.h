#pragma once
// A string table's new content from its records as a source gives them (the
// lines of the key/value text, or the database's column): matched to the old
// records by key, in order for repeated keys. A record whose value reads as
// what extraction writes for the old one keeps its bytes; a changed one
// keeps its key area and gets the new value and its NUL; new keys are
// appended, keys no longer given are dropped.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "edits/EntryEdit.h"
#include "tables/StringTableRecords.h"

namespace arkvane {

class StringTableEditor {
public:
    // content must outlive the editor; file names the source in problems.
    StringTableEditor(const uint8_t* content, uint64_t length, std::string file);

    const std::vector<StringTableRecord>& Records() const { return old_; }

    // One record: its key, and its value as written, line feeds as "\n";
    // not escaped, the value's bytes as they stand (a database BLOB).
    void Add(std::string_view key, std::string_view written, uint64_t line, bool escaped = true);
    void Problem(uint64_t line, std::string column, std::string reason);

    EntryEdit Finish();

private:
    struct Given {
        std::string key;
        std::string value;   // read: line feeds as line feeds
        bool changed = false;
    };

    const uint8_t* content_;
    uint64_t length_;
    std::string file_;
    std::vector<StringTableRecord> old_;
    // The old records of each key in order, and how many were taken.
    std::unordered_map<std::string_view, std::vector<size_t>> byKey_;
    std::unordered_map<std::string_view, size_t> taken_;
    std::vector<long> givenFor_;   // of each old record: its given record, or -1
    std::vector<Given> given_;
    std::vector<size_t> added_;
    std::vector<EditProblem> problems_;
};

// One record: its key area copied from keyArea where given, else the key
// padded with NULs; the value and its NUL.
void AppendStringRecord(std::vector<uint8_t>& out, const uint8_t* keyArea, std::string_view key, std::string_view value);

}  // namespace arkvane
