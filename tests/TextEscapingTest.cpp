#include <gtest/gtest.h>

#include "export/TextEscaping.h"

namespace arkvane {

namespace {

struct ReplaceCase {
    std::string text, search, replacement, expected;
};

TEST(TextEscaping, ReplaceAllWorksLeftToRightWithoutRescanning) {
    const ReplaceCase cases[] = {
        {"", "a", "b", ""},
        {"abc", "x", "y", "abc"},
        {"aaa", "a", "aa", "aaaaaa"},          // inserted text is not searched again
        {"aaaa", "aa", "b", "bb"},
        {"aaa", "aa", "b", "ba"},              // left to right: the first pair wins
        {"a\nb\n", "\n", "\\n", "a\\nb\\n"},
        {"xyx", "x", "", "y"},
        {"abc", "", "z", "abc"},               // an empty search changes nothing
        {std::string("a\0b", 3), std::string(1, '\0'), "0", "a0b"},
    };
    for (const ReplaceCase& c : cases)
        EXPECT_EQ(ReplaceAll(c.text, c.search, c.replacement), c.expected) << c.text;
}

struct EscapeCase {
    std::string text, expected;
};

TEST(TextEscaping, PrintableEscapesEveryControlCharacterWhereverItStands) {
    // Each byte value at every position of a 19-byte name: the escaping
    // must not depend on where in the name (or in a word of it) the byte is.
    for (int value = 0; value < 256; ++value) {
        const char c = char(value);
        std::string escaped;
        if (c == '\t') escaped = "\\t";
        else if (c == '\n') escaped = "\\n";
        else if (c == '\r') escaped = "\\r";
        else if (value < 0x20 || value == 0x7F) escaped = {'\\', 'x', "0123456789abcdef"[value >> 4],
                                                          "0123456789abcdef"[value & 0xF]};
        else escaped = std::string(1, c);
        for (size_t at = 0; at < 19; ++at) {
            std::string name(19, 'a');
            name[at] = c;
            std::string expected = std::string(at, 'a') + escaped + std::string(18 - at, 'a');
            ASSERT_EQ(Printable(name), expected) << "byte " << value << " at " << at;
        }
    }
    // Bytes next to the control range, and several control characters in one word.
    EXPECT_EQ(Printable("\x1f\x20\x7e\x7f\x80\xff"), "\\x1f \x7e\\x7f\x80\xff");
    EXPECT_EQ(Printable("abcdefg\x01\x02\x03h"), "abcdefg\\x01\\x02\\x03h");
    EXPECT_EQ(Printable(""), "");
}

// Characters that reorder or hide what a terminal shows, in UTF-8: the C1
// controls, the bidirectional marks, overrides and isolates and the line
// and paragraph separators, escaped byte by byte wherever they stand; their
// neighbours, cut-off sequences and lone bytes stay.
TEST(TextEscaping, PrintableEscapesC1ControlsAndBidirectionalOverrides) {
    const EscapeCase cases[] = {
        {"\xc2\x80", "\\xc2\\x80"},                 // U+0080
        {"\xc2\x85", "\\xc2\\x85"},                 // U+0085, next line
        {"\xc2\x9f", "\\xc2\\x9f"},                 // U+009F
        {"\xc2\xa0", "\xc2\xa0"},                   // U+00A0, a printable space
        {"\xc3\xa4", "\xc3\xa4"},                   // ä
        {"\xe2\x80\xaa", "\\xe2\\x80\\xaa"},        // U+202A
        {"\xe2\x80\xae", "\\xe2\\x80\\xae"},        // U+202E, right-to-left override
        {"\xe2\x80\x8d", "\xe2\x80\x8d"},           // U+200D, before the bidirectional marks
        {"\xe2\x80\x8e", "\\xe2\\x80\\x8e"},        // U+200E, left-to-right mark
        {"\xe2\x80\x8f", "\\xe2\\x80\\x8f"},        // U+200F, right-to-left mark
        {"\xe2\x80\x90", "\xe2\x80\x90"},           // U+2010, after them
        {"\xe2\x80\xa7", "\xe2\x80\xa7"},           // U+2027, before the separators
        {"\xe2\x80\xa8", "\\xe2\\x80\\xa8"},        // U+2028, line separator
        {"\xe2\x80\xa9", "\\xe2\\x80\\xa9"},        // U+2029, paragraph separator
        {"\xe4\xe2\x8e", "\xe4\xe2\x8e"},           // lone bytes: letters of the 8-bit code page
        {"\xe2\x80\xaf", "\xe2\x80\xaf"},           // U+202F, after it
        {"\xe2\x81\xa6", "\\xe2\\x81\\xa6"},        // U+2066
        {"\xe2\x81\xa9", "\\xe2\\x81\\xa9"},        // U+2069
        {"\xe2\x81\xa5", "\xe2\x81\xa5"},           // U+2065
        {"\xe2\x81\xaa", "\xe2\x81\xaa"},           // U+206A
        {"\xe2\x80", "\xe2\x80"},                   // a sequence cut short
        {"\xc2", "\xc2"},
        {"abcdefghij\xe2\x80\xaetxt.exe", "abcdefghij\\xe2\\x80\\xaetxt.exe"},
        {"readme\xc2\x9b\x33\x31m\n.txt", "readme\\xc2\\x9b31m\\n.txt"},
    };
    for (const EscapeCase& c : cases) EXPECT_EQ(Printable(c.text), c.expected) << c.text;
}

TEST(TextEscaping, QuoteCsvField) {
    const EscapeCase cases[] = {
        {"", ""},
        {"plain text, with comma", "plain text, with comma"},
        {"back\\slash", "back\\slash"},
        {"a;b", "\"a;b\""},
        {"say \"hi\" now", "\"say \"\"hi\"\" now\""},
        {"two\nlines", "\"two\\nlines\""},
        {"dos\r\nline", "\"dos\\r\\nline\""},
        {"cr\ronly", "\"cr\\ronly\""},
        {"already \"\" doubled", "\"already \"\"\"\" doubled\""},
        {"\"", "\"\"\"\""},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
    };
    for (const EscapeCase& c : cases) EXPECT_EQ(QuoteCsvField(c.text), c.expected) << c.text;
    EXPECT_EQ(QuoteCsvField("a;b").size(), 5u);
}

TEST(TextEscaping, LineBreaksEscapedAndReadBackInAnEditedText) {
    struct LineBreakCase {
        std::string text;
        LineBreaks breaks;
        std::string escaped;
    };
    const LineBreakCase cases[] = {
        {"two\nlines", LineBreaks::LineFeeds, "two\\nlines"},
        {"dos\r\nline", LineBreaks::LineFeeds, "dos\r\\nline"},
        {"dos\r\nline", LineBreaks::Both, "dos\\r\\nline"},
        {"C:\\path", LineBreaks::Both, "C:\\path"},
        {"\n\n", LineBreaks::Both, "\\n\\n"},
        {"", LineBreaks::Both, ""},
    };
    for (const LineBreakCase& c : cases) {
        EXPECT_EQ(EscapedLineBreaks(c.text, c.breaks), c.escaped) << c.text;
        std::string read;
        AppendUnescapedLineBreaks(read, c.escaped, c.breaks);
        EXPECT_EQ(read, c.text) << c.escaped;
    }
    // Read back where the escapes stand, and nowhere else.
    const LineBreakCase edited[] = {
        {"C:\\new", LineBreaks::Both, "C:\new"},
        {"C:\\\\new", LineBreaks::Both, "C:\\\\new"},      // a backslash after a backslash starts nothing
        {"C:\\\\\\new", LineBreaks::Both, "C:\\\\\new"},
        {"a\\rb", LineBreaks::LineFeeds, "a\\rb"},          // the key/value text escapes line feeds only
        {"a\\rb", LineBreaks::Both, "a\rb"},
        {"ends in \\", LineBreaks::Both, "ends in \\"},
        {"\\t\\x41", LineBreaks::Both, "\\t\\x41"},
    };
    for (const LineBreakCase& c : edited) {
        std::string read = "kept ";
        AppendUnescapedLineBreaks(read, c.text, c.breaks);
        EXPECT_EQ(read, "kept " + c.escaped) << c.text;
    }
}

TEST(TextEscaping, EscapeSqlText) {
    const EscapeCase cases[] = {
        {"", ""},
        {"King's Guard", "King''s Guard"},
        {"''", "''''"},
        {"line\nfeed", "line\\nfeed"},
        {"cr\rstays", "cr\rstays"},
        {"back\\slash;\"", "back\\slash;\""},
        {"it's\n'", "it''s\\n''"},
    };
    for (const EscapeCase& c : cases) EXPECT_EQ(EscapeSqlText(c.text), c.expected) << c.text;
}

TEST(TextEscaping, EscapeSqlIdentifierDoublesBackticks) {
    const EscapeCase cases[] = {
        {"items.db", "items.db"},
        {"a`b", "a``b"},
        {"`; DROP TABLE x; --", "``; DROP TABLE x; --"},
        {"it's", "it's"},
        {"", ""},
    };
    for (const EscapeCase& c : cases) EXPECT_EQ(EscapeSqlIdentifier(c.text), c.expected) << c.text;
}

TEST(TextEscaping, EscapeSqlCommentKeepsTheCommentOnItsLine) {
    const EscapeCase cases[] = {
        {"x.db.sql", "x.db.sql"},
        {"a\nDROP TABLE t;\n", "a\\nDROP TABLE t;\\n"},
        {"cr\r'`", "cr\r'`"},
    };
    for (const EscapeCase& c : cases) EXPECT_EQ(EscapeSqlComment(c.text), c.expected) << c.text;
}

}  // namespace

}  // namespace arkvane
