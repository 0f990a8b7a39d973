/*
 * Checks that a string table exported as text and read back yields the records its edited lines
 * call for, and no edit when nothing changed. Each case builds the record bytes, lets StringEdits
 * export them to a temporary file, alters that text and writes it over the same file, then
 * compares the returned state, content, counts or problems. The expected bytes are built by hand,
 * so the parts of a record that the text does not show are checked too.
 */
#include <gtest/gtest.h>

#include <functional>

#include "edits/StringTableEditReader.h"
#include "export/TextEscaping.h"
#include "support/Entries.h"
#include "support/Process.h"

namespace arkvane {

using namespace testing_support;
using fixture::Bytes;
using fixture::StringTableBuilder;

namespace {

// Pads a key with zeros to the 64-byte area of a record. It takes bytes, not a C string, so that a
// key can carry leftovers behind its NUL; there must be no more than 64 of them, as they are
// copied into a vector of that size.
Bytes Key64(const std::string& bytes) {
    Bytes key(64, 0);
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Records with bytes after their NULs, a repeated key, an empty value, a
// value of no bytes at all, line breaks and a quote.
StringTableBuilder Records() {
    StringTableBuilder table;
    // The explicit lengths keep the embedded NULs: 11 characters, a NUL and 4 more bytes make the
    // key's 16, and 5 + 1 + 4 make the value's 10. A plain literal would end at its first NUL and
    // the hidden bytes would be lost.
    table.AddRaw(Key64(std::string("Sys100_name\0junk", 16)), 10, Text(std::string("Sword\0abcd", 10)));
    table.Add("SC_LINES", "one\ntwo\r\nthree \"3\"");
    table.Add("SC_TWICE", "first");
    table.AddRaw(Key64("SC_EMPTY"), 0, {});
    table.Add("SC_TWICE", "second");
    table.Add("SC_LAST", "end");
    return table;
}

// Holds one entry together with its exported file. info_.name points into name_, so an object must
// stay where it was built. Every Read is handed the same content_ as the old entry, so several
// texts can be tried on one object.
class StringEdits {
public:
    explicit StringEdits(Bytes content) : content_(std::move(content)), name_("data\\string_xx.db") {
        info_.name = name_.c_str();
        info_.unpackedSize = uint32_t(content_.size());
        std::unique_ptr<FDBFile> handler = MakeHandler(name_, content_);
        EXPECT_TRUE(handler->Export(Path(), ExportKind::Text));
        text_ = ReadFile(Path());
    }
    std::string Path() const { return dir_ / "string_xx.db"; }
    const std::string& TextFile() const { return text_; }
    // Overwrites the exported file, since the reader looks for the edited text, or a raw copy, at
    // the path extraction wrote to.
    EntryEdit Read(const std::string& text) {
        WriteFile(Path(), text);
        return ReadStringTableEdits(info_, content_.data(), content_.size(), Path());
    }

private:
    TempDir dir_;
    Bytes content_;
    std::string name_;
    FDBEntryInfo info_;
    std::string text_;
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(StringTableEdits, TheTextOrARawCopyUneditedLeavesTheEntryAlone) {
    StringEdits edits(Records().Build());
    // A line feed inside a value is written as a backslash and n, while a carriage return stays as
    // it is and quotes are not doubled. SC_EMPTY, stored with no bytes at all, shows as an empty
    // pair of quotes.
    EXPECT_EQ(edits.TextFile(),
              "\"Sys100_name\"=\"Sword\"\n\"SC_LINES\"=\"one\\ntwo\r\\nthree \"3\"\"\n\"SC_TWICE\"=\"first\"\n"
              "\"SC_EMPTY\"=\"\"\n\"SC_TWICE\"=\"second\"\n\"SC_LAST\"=\"end\"\n");
    const std::pair<const char*, std::string> cases[] = {
        {"the text", edits.TextFile()},
        {"a raw copy", [] {
             Bytes raw = Records().Build();
             return std::string(raw.begin(), raw.end());
         }()},
        {"CR LF line ends and a byte-order mark", "\xEF\xBB\xBF" + ReplaceAll(edits.TextFile(), "\"\n", "\"\r\n")},
        {"an empty line", edits.TextFile() + "\n"},
    };
    for (const auto& [what, text] : cases) {
        EntryEdit edit = edits.Read(text);
        EXPECT_EQ(edit.state, EntryEdit::State::Unedited) << what;
        for (const EditProblem& p : edit.problems) ADD_FAILURE() << what << ": " << p.line << " " << p.reason;
    }
}

struct EditCase {
    const char* what;
    std::function<std::string(std::string)> edit;
    std::function<Bytes()> expected;
    uint32_t changed, added, removed;
};

TEST(StringTableEdits, ChangedAddedAndRemovedStrings) {
    const EditCase cases[] = {
        {"a changed text keeps its key area and gets its value and NUL",
         [](std::string t) { return Replace(t, "=\"Sword\"", "=\"Great sword\""); },
         [] {
             StringTableBuilder b;
             // Only the value is replaced: the key area keeps its junk, the length becomes 12,
             // which is 11 characters and a NUL, and the bytes behind the old value's NUL are
             // gone.
             b.AddRaw(Key64(std::string("Sys100_name\0junk", 16)), 12, Text(std::string("Great sword\0", 12)));
             b.Add("SC_LINES", "one\ntwo\r\nthree \"3\"").Add("SC_TWICE", "first");
             b.AddRaw(Key64("SC_EMPTY"), 0, {});
             return b.Add("SC_TWICE", "second").Add("SC_LAST", "end").Build();
         },
         1, 0, 0},
        {"a line break, a CR and a quote in the new text",
         [](std::string t) { return Replace(t, "=\"end\"", "=\"a\\nb\rc\"d\""); },
         [] {
             StringTableBuilder b = Records();
             Bytes bytes = b.Build();
             // Cuts off the last record, 68 bytes of key area and length and 4 of "end" with its
             // NUL, so that one with the new value can take its place. This relies on SC_LAST
             // being last and on records simply following one another.
             bytes.resize(bytes.size() - (68 + 4));
             StringTableBuilder last;
             last.Add("SC_LAST", "a\nb\rc\"d");
             Bytes tail = last.Build();
             bytes.insert(bytes.end(), tail.begin(), tail.end());
             return bytes;
         },
         1, 0, 0},
        {"a backslash before a backslash and n starts no line feed",
         [](std::string t) { return Replace(t, "=\"end\"", "=\"C:\\\\new\""); },
         [] {
             Bytes bytes = Records().Build();
             bytes.resize(bytes.size() - (68 + 4));
             // Both backslashes are stored as typed: the second belongs to the first and does not
             // join the n to make a line feed.
             Bytes tail = StringTableBuilder().Add("SC_LAST", "C:\\\\new").Build();
             bytes.insert(bytes.end(), tail.begin(), tail.end());
             return bytes;
         },
         1, 0, 0},
        {"the second of a repeated key, matched in order",
         [](std::string t) { return Replace(t, "=\"second\"", "=\"2nd\""); },
         [] {
             StringTableBuilder b;
             b.AddRaw(Key64(std::string("Sys100_name\0junk", 16)), 10, Text(std::string("Sword\0abcd", 10)));
             b.Add("SC_LINES", "one\ntwo\r\nthree \"3\"").Add("SC_TWICE", "first");
             b.AddRaw(Key64("SC_EMPTY"), 0, {});
             return b.Add("SC_TWICE", "2nd").Add("SC_LAST", "end").Build();
         },
         1, 0, 0},
        {"a new key appended, a removed one dropped",
         [](std::string t) { return Replace(t, "\"SC_LINES\"=\"one\\ntwo\r\\nthree \"3\"\"\n", "") + "\"NEW\"=\"new\"\n"; },
         [] {
             StringTableBuilder b;
             b.AddRaw(Key64(std::string("Sys100_name\0junk", 16)), 10, Text(std::string("Sword\0abcd", 10)));
             b.Add("SC_TWICE", "first");
             b.AddRaw(Key64("SC_EMPTY"), 0, {});
             return b.Add("SC_TWICE", "second").Add("SC_LAST", "end").Add("NEW", "new").Build();
         },
         0, 1, 1},
        {"of a repeated key, the lines left take its records in order",
         [](std::string t) { return Replace(t, "\"SC_TWICE\"=\"first\"\n", ""); },
         [] {
             StringTableBuilder b;
             b.AddRaw(Key64(std::string("Sys100_name\0junk", 16)), 10, Text(std::string("Sword\0abcd", 10)));
             // With the line of "first" gone, the one line left for SC_TWICE takes the first of
             // its two records and gives it the value "second". That record counts as changed and
             // the other as removed, though the bytes look as if one had just been dropped.
             b.Add("SC_LINES", "one\ntwo\r\nthree \"3\"").Add("SC_TWICE", "second");
             b.AddRaw(Key64("SC_EMPTY"), 0, {});
             return b.Add("SC_LAST", "end").Build();
         },
         1, 0, 1},
    };
    for (const EditCase& c : cases) {
        StringEdits edits(Records().Build());
        EntryEdit edit = edits.Read(c.edit(edits.TextFile()));
        ASSERT_EQ(edit.state, EntryEdit::State::Edited) << c.what;
        EXPECT_TRUE(edit.strings);
        EXPECT_EQ(edit.content, c.expected()) << c.what;
        EXPECT_EQ(edit.changed, c.changed) << c.what;
        EXPECT_EQ(edit.added, c.added) << c.what;
        EXPECT_EQ(edit.removed, c.removed) << c.what;
    }
}

TEST(StringTableEdits, ProblemsAreToldWithTheirLine) {
    // 64 characters fill the whole key area and leave no byte for a NUL, so this length is already
    // refused.
    const std::string tooLong(64, 'k');
    const std::tuple<const char*, std::function<std::string(std::string)>, uint64_t, const char*> cases[] = {
        {"a line without its quotes", [](std::string t) { return Replace(t, "\"SC_LAST\"=\"end\"", "SC_LAST=end"); }, 6, ""},
        {"a line without the separator", [](std::string t) { return Replace(t, "\"SC_LAST\"=\"end\"", "\"SC_LAST end\""); }, 6, ""},
        {"a key too long for its area", [&](std::string t) { return t + "\"" + tooLong + "\"=\"x\"\n"; }, 7, "key"},
    };
    for (const auto& [what, edit, line, column] : cases) {
        StringEdits edits(Records().Build());
        EntryEdit result = edits.Read(edit(edits.TextFile()));
        ASSERT_EQ(result.state, EntryEdit::State::Refused) << what;
        ASSERT_EQ(result.problems.size(), 1u) << what;
        EXPECT_EQ(result.problems[0].file, edits.Path()) << what;
        EXPECT_EQ(result.problems[0].line, line) << what;
        EXPECT_EQ(result.problems[0].column, column) << what;
    }
}

}  // namespace

}  // namespace arkvane
