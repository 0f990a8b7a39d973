/*
 * Rebuilds a string table from its old bytes and the records given back. The constructor indexes
 * the old records by key, Add pairs a given record with the next unused old one of its key or
 * lists it as new, and Finish counts the differences and writes the content. givenFor_ ties the
 * two sides: an old record still at -1 in Finish was not given and is dropped. Finish moves the
 * problems out, so it has to be the last call.
 */
#include "edits/StringTableEditor.h"

#include <cstring>

#include "archive/ByteCursor.h"
#include "export/TextEscaping.h"

namespace arkvane {

// The head is zeroed first, so a shorter key ends in NULs. Without keyArea the key must fit the
// area; Add records a problem for a longer one and Finish then stops before writing. The stored
// length counts the NUL: the text abc gets 4.
void AppendStringRecord(std::vector<uint8_t>& out, const uint8_t* keyArea, std::string_view key, std::string_view value) {
    const size_t at = out.size();
    out.resize(at + kStringRecordHead, 0);
    if (keyArea)
        std::memcpy(out.data() + at, keyArea, kStringKeySize);
    else
        std::memcpy(out.data() + at, key.data(), key.size());
    StoreU32LE(out.data() + at + kStringKeySize, uint32_t(value.size() + 1));
    out.insert(out.end(), value.begin(), value.end());
    out.push_back(0);
}

StringTableEditor::StringTableEditor(const uint8_t* content, uint64_t length, std::string file)
    : content_(content), length_(length), file_(std::move(file)) {
    old_ = ReadStringTable(content, uint32_t(std::min<uint64_t>(length, UINT32_MAX)));
    for (size_t i = 0; i < old_.size(); ++i) byKey_[old_[i].key].push_back(i);
    givenFor_.assign(old_.size(), -1);
}

void StringTableEditor::Problem(uint64_t line, std::string column, std::string reason) {
    AddProblem(problems_, {file_, line, std::move(column), std::move(reason)});
}

void StringTableEditor::Add(std::string_view key, std::string_view written, uint64_t line, bool escaped) {
    Given record;
    record.key.assign(key);
    auto found = byKey_.find(key);
    size_t old = SIZE_MAX;
    if (found != byKey_.end()) {
        // Counted under the map's own view, as key may point into text that is gone after the
        // call. With two old records of a key and three given, the third finds none left and is
        // added.
        size_t& taken = taken_[found->first];
        if (taken < found->second.size()) old = found->second[taken++];
    }
    // No value is stored for an unchanged text, because Finish copies the old record's bytes when
    // changed is false.
    if (old != SIZE_MAX && escaped && written == EscapedLineBreaks(old_[old].value, LineBreaks::LineFeeds)) {
        givenFor_[old] = long(given_.size());
        given_.push_back(std::move(record));
        return;
    }
    if (escaped)
        AppendUnescapedLineBreaks(record.value, written, LineBreaks::LineFeeds);
    else
        record.value.assign(written);
    // Written otherwise, the same text once its line feeds are read.
    record.changed = old == SIZE_MAX || record.value != old_[old].value;
    if (key.size() + 1 > kStringKeySize)
        Problem(line, "key", "the key of " + std::to_string(key.size()) + " bytes does not fit its " +
                                 std::to_string(kStringKeySize) + " bytes with its NUL");
    if (key.find('\0') != std::string_view::npos) Problem(line, "key", "a key cannot hold a NUL byte");
    if (record.value.find('\0') != std::string::npos) Problem(line, "value", "a text cannot hold a NUL byte");
    if (old != SIZE_MAX)
        givenFor_[old] = long(given_.size());
    else
        added_.push_back(given_.size());
    given_.push_back(std::move(record));
}

EntryEdit StringTableEditor::Finish() {
    EntryEdit edit;
    edit.strings = true;
    if (!problems_.empty()) {
        edit.state = EntryEdit::State::Refused;
        edit.problems = std::move(problems_);
        return edit;
    }
    uint32_t changed = 0, removed = 0;
    for (size_t i = 0; i < old_.size(); ++i) {
        if (givenFor_[i] < 0)
            ++removed;
        else if (given_[size_t(givenFor_[i])].changed)
            ++changed;
    }
    // The order of the given records is not compared: lines only moved about give no edit, and old
    // records are written in their old order.
    if (changed == 0 && removed == 0 && added_.empty()) return edit;

    std::vector<uint8_t> out;
    out.reserve(length_);
    for (size_t i = 0; i < old_.size(); ++i) {
        if (givenFor_[i] < 0) continue;
        const Given& record = given_[size_t(givenFor_[i])];
        const StringTableRecord& before = old_[i];
        // A changed record's key area is copied whole, with whatever bytes follow the key in it.
        if (!record.changed)
            out.insert(out.end(), content_ + before.begin, content_ + before.end);
        else
            AppendStringRecord(out, content_ + before.begin, {}, record.value);
    }
    for (size_t index : added_) AppendStringRecord(out, nullptr, given_[index].key, given_[index].value);
    // Bytes after the last whole record, which no reader walks, stay behind the records.
    const uint64_t tail = old_.empty() ? 0 : old_.back().end;
    out.insert(out.end(), content_ + tail, content_ + length_);
    if (out.size() > UINT32_MAX) {
        edit.state = EntryEdit::State::Refused;
        edit.problems.push_back({file_, 0, "", "the string table would not fit an entry of at most 4 GiB"});
        return edit;
    }
    edit.state = EntryEdit::State::Edited;
    edit.content = std::move(out);
    edit.changed = changed;
    edit.added = uint32_t(added_.size());
    edit.removed = removed;
    return edit;
}

}  // namespace arkvane
