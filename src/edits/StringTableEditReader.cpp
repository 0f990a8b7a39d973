/*
 * Turns the file at a string table's output path into an EntryEdit. ReadStringTableEdits settles
 * the cases of no file, a failed read and a byte-for-byte copy; other text goes to
 * ReadStringTableText, which hands the key and value of its lines to a StringTableEditor, whose
 * Finish builds the edit. A line that cannot be split becomes a problem there and reading goes on,
 * so that later ones are told too.
 */
#include "edits/StringTableEditReader.h"

#include <cstring>
#include <string_view>

#include "edits/EditedFile.h"
#include "edits/StringTableEditor.h"

namespace arkvane {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBetween = "\"=\"";

}  // namespace

EntryEdit ReadStringTableText(const uint8_t* content, uint64_t length, const std::string& path,
                              std::string_view text) {
    StringTableEditor editor(content, length, path);
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    uint64_t line = 0;
    while (!text.empty()) {
        ++line;
        size_t end = text.find('\n');
        std::string_view current = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // An editor's CR LF line end; a CR anywhere else is part of the text.
        if (end != std::string_view::npos && !current.empty() && current.back() == '\r') current.remove_suffix(1);
        if (current.empty()) continue;
        // The first separator ends the key, so a value may hold one: "a"="b"="c" is the key a with
        // the value b"="c. The size check asks for a closing quote of the value's own, so "a"=" is
        // refused while "a"="" is an empty text.
        const size_t between = current.find(kBetween);
        if (current.front() != '"' || between == std::string_view::npos || between == 0 ||
            current.size() < between + kBetween.size() + 1 || current.back() != '"') {
            editor.Problem(line, "", "the line is not of the form \"key\"=\"text\"");
            continue;
        }
        std::string_view key = current.substr(1, between - 1);
        std::string_view value = current.substr(between + kBetween.size());
        value.remove_suffix(1);
        editor.Add(key, value, line);
    }
    return editor.Finish();
}

EntryEdit ReadStringTableEdits(const FDBEntryInfo&, const uint8_t* content, uint64_t length,
                               const std::string& outputPath) {
    std::string text;
    bool exists = false;
    Status read = ReadEditedFile(outputPath, text, exists);
    EntryEdit edit;
    edit.strings = true;
    if (!read) {
        edit.state = EntryEdit::State::Refused;
        edit.problems.push_back({outputPath, 0, "", read.Reason()});
        return edit;
    }
    // A raw copy of the entry, or the text of an unchanged one.
    if (!exists || (text.size() == length && (length == 0 || std::memcmp(text.data(), content, length) == 0)))
        return edit;
    return ReadStringTableText(content, length, outputPath, text);
}

}  // namespace arkvane
