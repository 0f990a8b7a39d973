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
