/*
 * Builds small binary tables with TableBuilder, runs layout inference over their bytes and
 * compares the columns found, written out as lines of name, type, offset, width and comment. Most
 * tests go through InferText and so cover the whole path from entry bytes to columns. Others stop
 * at one stage: the statistics kept for each byte position of a row, the text test for a single
 * byte, or the choice of a type for one word from given shares. The tests near the end check rules
 * rather than exact layouts, on random tables, on rows of megabytes and at the cap on columns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fixture/FixtureWriter.h"
#include "support/TableTesting.h"
#include "tables/LayoutInference.h"

namespace arkvane {

using namespace fixture;
using testing_support::LayoutText;

namespace {

using ExactEntry = testing_support::ExactBytes;

// The entry lives only for this call, so the columns returned must not point into its bytes.
std::vector<TableColumn> Infer(const Bytes& table) {
    ExactEntry entry(table);
    return InferLayout(entry.Data(), entry.Size());
}

std::string InferText(const Bytes& table) { return LayoutText(Infer(table)); }

// Gives one record for each byte position of a row. A record's number shares are about the
// four-byte word that starts at that position, its text share about the byte there. A share of -1
// means that some row rules the reading out, while 0 means that no row counted for it.
std::vector<ByteStats> Stats(const Bytes& table) {
    ExactEntry entry(table);
    return LayoutInference(entry.Data(), entry.Size()).ComputeByteStats();
}

Bytes Truncated(Bytes bytes, size_t length) {
    bytes.resize(length);
    return bytes;
}

// Offset of descriptor i in a table built without overrides of its name areas.
size_t DescriptorStart(TableBuilder& table, size_t index) {
    // The rows follow a header of 140 bytes, and each descriptor is a head of 8 bytes, its name
    // and a NUL. With six rows of 8 bytes and a first name of "id", descriptor 1 starts at 140 +
    // 48 + 8 + 2 + 1 = 199. Row(0) supplies the row width, so the table must already have a row.
    size_t at = 140 + table.RowCount() * table.Row(0).size();
    for (size_t i = 0; i < index; ++i) at += 8 + table.Descriptors()[i].name.size() + 1;
    return at;
}

}  // namespace

TEST(LayoutInference, WordsOfFlagsCountsAndFloatsBecomeBooleanUnsignedAndReal) {
    TableBuilder table(12);
    for (uint32_t i = 0; i < 50; ++i) {
        size_t row = table.AddRow();
        table.SetU32(row, 0, i % 2);
        // Starting at 2 keeps 0 and 1 out of this word, so it cannot be Boolean. No value is
        // negative, so the signed and unsigned shares tie, and a tie goes to Unsigned.
        table.SetU32(row, 4, 2 + i * 20);
        table.SetF32(row, 8, 1.5f);
    }
    EXPECT_EQ(InferText(table.Build()),
              "|Boolean|0|4|\n"
              "|Unsigned|4|4|\n"
              "|Real|8|4|\n");
}

TEST(LayoutInference, ConstantWordsGetTheirValueAsComment) {
    TableBuilder table(20);
    table.AddDescriptor("seven", 4);
    table.AddDescriptor("minus", 8);
    table.AddDescriptor("wide", 12);
    for (uint32_t i = 0; i < 30; ++i) {
        size_t row = table.AddRow();
        // No descriptor covers offset 0, so this word comes out as a column without a name. It
        // varies from 2 to 89 and therefore gets no value as comment, unlike the constant words at
        // 4, 8 and 16.
        table.SetU32(row, 0, 2 + i * 3);
        table.SetU32(row, 4, 7);
        table.SetI32(row, 8, -1);
        table.SetU32(row, 12, 100 + i);
        table.SetI32(row, 16, -1);
    }
    // The first part of a wide field is classified without a comment; its
    // 4-byte remainder gets one.
    EXPECT_EQ(InferText(table.Build()),
              "|Unsigned|0|4|\n"
              "seven|Unsigned|4|4|=7\n"
              "minus|Integer|8|4|=-1\n"
              "wide|Unsigned|12|4|\n"
              "|Integer|16|4|=-1\n");
}

TEST(LayoutInference, ZeroWordsAreDroppedUnlessNamed) {
    TableBuilder table(12);
    table.AddDescriptor("named", 8);
    // The words at 4 and 8 are left zero in every row. The one at 4 falls in the field before
    // "named" and has no name, so it yields no column; the one at 8 is kept for its name and shows
    // =0.
    for (uint32_t i = 0; i < 10; ++i) table.SetU32(table.AddRow(), 0, 300 + i);
    EXPECT_EQ(InferText(table.Build()),
              "|Unsigned|0|4|\n"
              "named|Unsigned|8|4|=0\n");
}

TEST(LayoutInference, LettersReadAsTextFloatOrNumber) {
    TableBuilder table(12);
    table.AddDescriptor("lower", 0);
    table.AddDescriptor("upper", 4);
    table.AddDescriptor("three", 8);
    for (uint32_t i = 0; i < 20; ++i) {
        size_t row = table.AddRow();
        std::string letters;
        // A lowercase letter in the top byte, 0x61 or more, makes the word a float of at least 2
        // to the 67th, far beyond the 1e10 up to which floats count. As an integer it is too large
        // as well, which leaves only text. "ABCD" has 0x44 on top and stays a plausible float.
        for (uint32_t k = 0; k < 4; ++k) letters += char('a' + (i * 7 + k * 5) % 26);
        table.SetText(row, 0, letters);
        table.SetText(row, 4, "ABCD");   // a float of about 781
        table.SetText(row, 8, "abc");    // below 0x8000000 with its NUL
    }
    EXPECT_EQ(InferText(table.Build()),
              "lower|Char|0|4|\n"
              "upper|Real|4|4|\n"
              "three|Unsigned|8|4|=6513249\n");
}

TEST(LayoutInference, TextFieldTakesInTheZerosThatPadItInEveryRow) {
    TableBuilder table(44);
    table.AddDescriptor("title", 0);
    table.AddDescriptor("id", 32);
    table.AddDescriptor("code", 36);
    // The longest words have nine letters, so bytes 9 to 31 are zero in every row. The expected
    // width of 32 shows the text column running on to the next descriptor instead of ending at its
    // last letter.
    const char* words[] = {"apple", "banana", "cherries", "dateplums", "elder", "figtree", "grapes", "honeydews"};
    for (uint32_t i = 0; i < 8; ++i) {
        size_t row = table.AddRow();
        table.SetText(row, 0, words[i]);
        table.SetU32(row, 32, 1000 + i);
        table.SetText(row, 36, std::string(words[i]).substr(0, 4) + "-XY" + char('0' + i));   // no zero at all
    }
    EXPECT_EQ(InferText(table.Build()),
              "title|Char|0|32|\n"
              "id|Unsigned|32|4|\n"
              "code|Char|36|8|\n");
}

TEST(LayoutInference, WideNamedFieldSplitsIntoNamedWordAndUnnamedRest) {
    TableBuilder table(8);
    table.AddDescriptor("pair", 0);
    for (uint32_t i = 0; i < 10; ++i) {
        size_t row = table.AddRow();
        // The single descriptor spans all 8 bytes. Its name goes to the first word alone, and the
        // second is classified by its own values.
        table.SetU32(row, 0, 5 + i * 7);
        table.SetU32(row, 4, 300000 + i);
    }
    EXPECT_EQ(InferText(table.Build()),
              "pair|Unsigned|0|4|\n"
              "|Unsigned|4|4|\n");
}

TEST(LayoutInference, EqualOffsetsGiveOneColumnOfWidthZero) {
    TableBuilder table(4);
    // A field reaches from its offset to that of the next descriptor, or to the end of the row.
    // Here that gives 0 - 0 = 0 bytes for the first and 4 - 0 = 4 for the second.
    table.AddDescriptor("first", 0);
    table.AddDescriptor("second", 0);
    for (uint32_t i = 0; i < 10; ++i) table.SetU32(table.AddRow(), 0, 500 + i);
    // The descriptors keep their order, so the first listed gets width 0.
    EXPECT_EQ(InferText(table.Build()),
              "first|TinyInt|0|0|\n"
              "second|Unsigned|0|4|\n");
}

TEST(LayoutInference, WithoutRowsEveryClassifiedFieldIsText) {
    TableBuilder table(12);
    table.AddDescriptor("a", 0);
    table.AddDescriptor("b", 4);
    // The reference bytes are the descriptor block behind the header:
    // 02 00 00 00 00 00 00 00 61 00 02 00.
    EXPECT_EQ(InferText(table.Build()),
              "a|Char|0|4|\n"
              "b|Char|4|4|\n"
              "|Char|8|4|\n");

    // Without rows there is nothing to take a share of, so the shares stay negative. No row can
    // differ from the reference byte either, so the positions count as constant.
    for (const ByteStats& s : Stats(table.Build())) {
        EXPECT_LT(s.booleanPct, 0);
        EXPECT_LT(s.signedPct, 0);
        EXPECT_LT(s.unsignedPct, 0);
        EXPECT_LT(s.floatPct, 0);
        EXPECT_LT(s.textPct, 0);
        EXPECT_TRUE(s.constant);
    }
}

TEST(LayoutInference, IgnoredAndOutsideDescriptorsLeaveNoColumn) {
    TableBuilder table(8);
    // Ignoring a descriptor drops its name, not its bytes: the word at 0 still becomes a column.
    // Offset 8 equals the row size and so lies just past the last byte, 7.
    table.AddDescriptor("ignored", 0, 0x01);
    table.AddDescriptor("kept", 4, 0x02);   // only bit 0 means ignored
    table.AddDescriptor("outside", 8);
    table.AddDescriptor("far", 100);
    for (uint32_t i = 0; i < 10; ++i) {
        size_t row = table.AddRow();
        table.SetU32(row, 0, 70 + i);
        table.SetU32(row, 4, 90 + i);
    }
    EXPECT_EQ(InferText(table.Build()),
              "|Unsigned|0|4|\n"
              "kept|Unsigned|4|4|\n");
}

TEST(LayoutInference, NarrowFieldsGiveEveryByteInUseItsOwnTinyInt) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, uint16_t>> descriptors;
        uint32_t rowSize;
        std::vector<uint32_t> varyingBytes;   // every other byte is 0 in every row
        const char* layout;
    };
    // The first column of a narrow field starts at the field's first byte, even when that byte is
    // zero, and carries its name. Each later byte in use gets a column of one byte, and unused
    // bytes between them are left out. When no later byte is in use, the first column takes the
    // whole width: "c" covers bytes 4 and 5, both zero, as one column of 2, while "d" shrinks to 1
    // because byte 7 is in use.
    const Case cases[] = {
        {"named widths 3, 1, 2 and 2", {{"a", 0}, {"b", 3}, {"c", 4}, {"d", 6}}, 8, {0, 2, 3, 7},
         "a|TinyInt|0|1|\n|TinyInt|2|1|\nb|TinyInt|3|1|\nc|TinyInt|4|2|\nd|TinyInt|6|1|\n|TinyInt|7|1|\n"},
        {"unnamed width 3, only its first byte in use", {{"x", 3}}, 4, {0, 3},
         "|TinyInt|0|3|\nx|TinyInt|3|1|\n"},
        {"unnamed width 3, first and last byte in use", {{"x", 3}}, 4, {0, 2, 3},
         "|TinyInt|0|1|\n|TinyInt|2|1|\nx|TinyInt|3|1|\n"},
        {"unnamed width 2, only its second byte in use", {{"x", 2}}, 3, {1, 2},
         "|TinyInt|0|1|\n|TinyInt|1|1|\nx|TinyInt|2|1|\n"},
    };
    for (const Case& c : cases) {
        TableBuilder table(c.rowSize);
        for (const auto& d : c.descriptors) table.AddDescriptor(d.first, d.second);
        for (uint32_t i = 0; i < 6; ++i) {
            size_t row = table.AddRow();
            // The sum runs from 1 to 23 for these rows and positions, so a byte listed as varying
            // is never zero and differs from row to row.
            for (uint32_t p : c.varyingBytes) table.SetU8(row, p, uint8_t(1 + i * 3 + p));
        }
        EXPECT_EQ(InferText(table.Build()), c.layout) << c.what;
    }
}

TEST(LayoutInference, EntriesShorterThanTheHeaderGiveNoColumns) {
    for (size_t length : {0, 1, 4, 132, 136, 139}) {
        EXPECT_TRUE(Infer(Bytes(length, 0x5A)).empty()) << length;
    }
    // A header that promises rows which are not there.
    TableBuilder table(8);
    // The header states a row size of 8 and five rows, but the entry ends without any row or
    // descriptor. There are then no bytes to take even a reference from, and no column may come of
    // it.
    table.rowCount = 5;
    table.terminateDescriptors = false;
    EXPECT_TRUE(Infer(table.Build()).empty());
}

TEST(LayoutInference, RowsPastTheEndOfTheEntryAreNotCounted) {
    TableBuilder table(8);
    const uint32_t firstWords[] = {5, 6, 7};
    const uint32_t secondWords[] = {0, 1, 0};
    for (uint32_t i = 0; i < 3; ++i) {
        size_t row = table.AddRow();
        table.SetU32(row, 0, firstWords[i]);
        table.SetU32(row, 4, secondWords[i]);
    }
    size_t cut = table.AddRow();
    table.SetU32(cut, 0, 0xFFFFFFFF);
    table.SetU32(cut, 4, 0xFFFFFFFF);
    // The header's count is only an upper bound. The 29 bytes kept behind the header hold 29 / 8 =
    // 3 whole rows, and the shares are taken of those.
    table.rowCount = 10;
    table.terminateDescriptors = false;
    // Three whole rows and five bytes of a fourth.
    Bytes bytes = Truncated(table.Build(), 140 + 3 * 8 + 5);

    std::vector<ByteStats> stats = Stats(bytes);
    ASSERT_EQ(stats.size(), 8u);
    // Shares of the 3 rows read, not of the 10 promised, and the cut row
    // (0xFF bytes) is not among them.
    EXPECT_EQ(stats[0].signedPct, 100);
    // The values 0, 1 and 0 all count as Boolean, giving 3 of 3; divided by the ten rows promised
    // it would be 30.
    EXPECT_EQ(stats[4].booleanPct, 100);
    // Byte 1 is zero in the three whole rows but 0xFF in the cut one, whose first five bytes are
    // present. Had that row been read, this position would not be constant.
    EXPECT_TRUE(stats[1].constant);
    EXPECT_EQ(InferText(bytes), "|Unsigned|0|4|\n|Boolean|4|4|\n");
}

TEST(LayoutInference, DescriptorsCutOffByTheEntryEnd) {
    auto twoWords = [](TableBuilder& table) {
        for (uint32_t i = 0; i < 6; ++i) {
            size_t row = table.AddRow();
            table.SetU32(row, 0, 300 + i);
            table.SetU32(row, 4, 700 + i);
        }
    };
    {
        // The second head ends five bytes in: it is not read.
        TableBuilder table(8);
        twoWords(table);
        table.AddDescriptor("id", 0);
        table.AddDescriptor("x", 4);
        table.terminateDescriptors = false;
        // The second head would take bytes 199 to 206, and the entry stops after 203. With "x"
        // unread, "id" reaches to the end of the row, so the second word becomes its unnamed rest.
        Bytes bytes = Truncated(table.Build(), DescriptorStart(table, 1) + 5);
        EXPECT_EQ(InferText(bytes), "id|Unsigned|0|4|\n|Unsigned|4|4|\n");
    }
    {
        // A name area promised 100 bytes long, cut after "xy" without a NUL.
        TableBuilder table(8);
        twoWords(table);
        table.AddDescriptor("id", 0);
        table.AddDescriptor("xy", 4);
        // The stated length runs past the end of the entry, so the name must be taken from the two
        // bytes that are there, and the descriptor still counts.
        table.Descriptors()[1].nameLength = 100;
        table.Descriptors()[1].nameArea = ToBytes("xy");
        table.terminateDescriptors = false;
        EXPECT_EQ(InferText(table.Build()), "id|Unsigned|0|4|\nxy|Unsigned|4|4|\n");
    }
}

TEST(LayoutInference, DescriptorNamesEndAtTheirNulOrTheirArea) {
    TableBuilder table(12);
    for (uint32_t i = 0; i < 6; ++i) {
        size_t row = table.AddRow();
        table.SetU32(row, 0, 300 + i);
        table.SetU32(row, 4, 700 + i);
        table.SetU32(row, 8, 900 + i);
    }
    table.AddDescriptor("ab", 0);
    table.Descriptors()[0].nameArea = Bytes{'a', 'b', 0, 'j', 'u', 'n', 'k'};   // bytes after the NUL
    table.AddDescriptor("cd", 4);
    table.Descriptors()[1].nameArea = ToBytes("cd");                            // no NUL at all
    table.AddDescriptor("", 8);
    // A name length of zero ends the reading of descriptors, so "after" is never seen. "cd" then
    // spans bytes 4 to 11, and its second word, at 8, stays unnamed.
    table.Descriptors()[2].nameLength = 0;                                      // ends the block
    table.AddDescriptor("after", 8);
    EXPECT_EQ(InferText(table.Build()),
              "ab|Unsigned|0|4|\n"
              "cd|Unsigned|4|4|\n"
              "|Unsigned|8|4|\n");
}

TEST(LayoutInference, HugeRowSizeWithoutRowsStaysInsideTheEntry) {
    // The first column ends where 0x78 stands, at position 8, and the second takes in everything
    // behind it: 8 + 4294967272 = 4294967280, which is 0xFFFFFFF0. Offsets this close to the
    // 32-bit limit would wrap with a little more added, and a walk over the row must not read on
    // past the 14 bytes behind the header.
    TableBuilder table(0xFFFFFFF0);
    table.AddDescriptor("x", 0);
    // Reference bytes: 02 00 00 00 00 00 00 00 78 00 00 00 00 00, then the entry ends.
    EXPECT_EQ(InferText(table.Build()),
              "x|Char|0|8|\n"
              "|Char|8|4294967272|\n");
}

TEST(ByteStatistics, PercentagesAreTruncatedSinglePrecisionShares) {
    TableBuilder table(4);
    // The two values separate not counting from ruling out. 0x7FFFFFFF is too large to count as an
    // integer, so it merely lowers that share to 29 of 100, but as a float it is a NaN, and that
    // rules the reading out for the whole table. The 5 does the same to Boolean.
    for (uint32_t i = 0; i < 100; ++i) table.SetU32(table.AddRow(), 0, i < 29 ? 5 : 0x7FFFFFFF);
    std::vector<ByteStats> stats = Stats(table.Build());
    ASSERT_EQ(stats.size(), 4u);
    // 29 / 100 * 100 is 28.999... in double precision, 29 in single.
    EXPECT_EQ(stats[0].signedPct, 29);
    EXPECT_EQ(stats[0].unsignedPct, 29);
    EXPECT_EQ(stats[0].floatPct, -1);   // 0x7FFFFFFF is not a number
    EXPECT_EQ(stats[0].booleanPct, -1);
    // A word starting at 1, 2 or 3 would run past the end of the four-byte row, so none of the
    // number readings is possible there.
    for (size_t p = 1; p < 4; ++p) {
        EXPECT_EQ(stats[p].booleanPct, -1) << p;
        EXPECT_EQ(stats[p].signedPct, -1) << p;
        EXPECT_EQ(stats[p].unsignedPct, -1) << p;
        EXPECT_EQ(stats[p].floatPct, -1) << p;
    }
}

TEST(ByteStatistics, TextLikenessCountsPrintableBytesAndRulesOutOthers) {
    TableBuilder table(6);
    const std::vector<uint8_t> rows[] = {
        {'a', 0xC3, 0xA9, 0xA9, 0, 0xC3},   // "é" at 1; a lone continuation at 3; a lead with no room at 5
        {'\n', 'b', ' ', 'x', 0, 0},
        {'a', 'b', ' ', 'y', 0, 0},
        {0x7F, 'b', ' ', 'z', 0, 0},
    };
    // The assignment replaces the whole row, so each list must hold exactly six bytes, its
    // trailing zeros included.
    for (const auto& bytes : rows) table.Row(table.AddRow()) = bytes;
    std::vector<ByteStats> stats = Stats(table.Build());
    ASSERT_EQ(stats.size(), 6u);
    EXPECT_EQ(stats[0].textPct, 50);   // LF and 0x7F are allowed but not counted
    EXPECT_EQ(stats[1].textPct, 75);   // the lead of "é" likewise
    EXPECT_EQ(stats[2].textPct, -1);   // a continuation byte at its own position
    EXPECT_EQ(stats[3].textPct, -1);
    EXPECT_EQ(stats[4].textPct, 100);  // NUL counts
    EXPECT_EQ(stats[5].textPct, -1);   // cut short by the row's end
    EXPECT_TRUE(stats[4].constant);
    EXPECT_EQ(stats[4].reference, 0);
    EXPECT_FALSE(stats[0].constant);
    // The reference is the byte of the first row, here 'a', whatever the later rows hold.
    EXPECT_EQ(stats[0].reference, 'a');
}

TEST(ByteStatistics, FloatsBeyondTheLimitNeitherCountNorRuleOut) {
    TableBuilder table(4);
    // The value 1e10f sits on the limit and does not count, while 9.9e9f just below it does. The
    // infinities are passed over like any float too large, unlike a NaN, which would turn the
    // share into -1.
    const float values[] = {1.5f, 9.9e9f, 1e10f, 1e30f, INFINITY, -INFINITY, -2.0f, 0.0f};
    for (float v : values) table.SetF32(table.AddRow(), 0, v);
    EXPECT_EQ(Stats(table.Build())[0].floatPct, 50);   // 4 of 8 below 1e10 in magnitude
}

// A table this large is counted in two halves on two threads: what only a
// row of either half shows (a ruled-out reading, a changed byte) reaches the
// result, and the halves' counts add up to the whole table's.
TEST(ByteStatistics, TheHalvesOfALargeTableCountAsOne) {
    const uint32_t rows = (1u << 18) + 1;   // 16 positions each: enough to split, not evenly
    const uint32_t last = rows - 1;
    TableBuilder table(16);
    for (uint32_t r = 0; r < rows; ++r) {
        size_t row = table.AddRow();
        table.SetU32(row, 0, r == last ? 2 : r % 2);   // Boolean but for the last row
        table.SetU32(row, 4, r == 0 ? 7 : r % 2);      // Boolean but for the first row
        // The literal is split because 'b' and 'd' are hexadecimal digits, which the \x escape
        // would otherwise swallow. In the last row 0x01 rules out text at position 8, 'b' leaves
        // position 9 constant, and 'd' in place of 'c' makes position 10 vary.
        table.SetText(row, 8, r == last ? "\x01" "bd" : "abc");
        // The rows holding 1.5 all lie in the first half. That half alone would give about 50
        // percent and the other 0, so 25 comes out only when both the counts and the row numbers
        // are added up.
        table.SetF32(row, 12, r <= rows / 4 ? 1.5f : 1e20f);   // 65,537 rows: 25.0001 %
    }
    std::vector<ByteStats> stats = Stats(table.Build());
    ASSERT_EQ(stats.size(), 16u);
    EXPECT_EQ(stats[0].booleanPct, -1);
    EXPECT_EQ(stats[0].unsignedPct, 100);
    EXPECT_EQ(stats[4].booleanPct, -1);
    EXPECT_EQ(stats[8].textPct, -1);
    EXPECT_EQ(stats[9].textPct, 100);
    EXPECT_TRUE(stats[9].constant);
    EXPECT_FALSE(stats[10].constant);
    EXPECT_EQ(stats[10].reference, 'c');
    EXPECT_EQ(stats[11].textPct, 100);   // NUL in every row
    EXPECT_EQ(stats[12].floatPct, 25);
    // Both floats, read as integers, are too large to count, but they do not rule the reading out,
    // hence 0 and not -1.
    EXPECT_EQ(stats[12].signedPct, 0);
}

TEST(TextBytes, ByteClassesAndUtf8Sequences) {
    struct Case {
        std::vector<uint8_t> bytes;
        // Bytes left in the row, the tested one included. Some cases list more bytes than this, so
        // that a sequence complete in memory must still fail when the row ends inside it.
        uint64_t left;
        bool text;
    };
    // Besides lone bytes, the cases stand on both sides of each UTF-8 limit. E0 9F 80 would encode
    // U+07C0, which fits in two bytes, so it is overlong, and E0 A0 80 is the first valid form. ED
    // A0 80 would be the surrogate U+D800, and F4 90 80 80 would be U+110000, past the last code
    // point. Of the control bytes, line feed and carriage return pass but tab does not.
    const Case cases[] = {
        {{0x00}, 1, true},   {{0x0A}, 1, true},   {{0x0D}, 1, true},   {{0x20}, 1, true},
        {{0x7E}, 1, true},   {{0x7F}, 1, true},   {{0x09}, 1, false},  {{0x1F}, 1, false},
        {{0x01}, 1, false},  {{0x80}, 1, false},  {{0xBF}, 1, false},  {{0xC0, 0x80}, 2, false},
        {{0xC1, 0xBF}, 2, false},                 {{0xC2, 0x80}, 2, true},
        {{0xC2, 0x80}, 1, false},                 {{0xDF, 0xC0}, 2, false},
        {{0xE0, 0x9F, 0x80}, 3, false},           {{0xE0, 0xA0, 0x80}, 3, true},
        {{0xE1, 0x80, 0xBF}, 3, true},            {{0xE1, 0x80, 0x41}, 3, false},
        {{0xED, 0x9F, 0xBF}, 3, true},            {{0xED, 0xA0, 0x80}, 3, false},
        {{0xEF, 0xBF, 0xBF}, 3, true},            {{0xEF, 0xBF, 0xBF}, 2, false},
        {{0xF0, 0x8F, 0x80, 0x80}, 4, false},     {{0xF0, 0x90, 0x80, 0x80}, 4, true},
        {{0xF3, 0xBF, 0xBF, 0xBF}, 4, true},      {{0xF4, 0x8F, 0xBF, 0xBF}, 4, true},
        {{0xF4, 0x90, 0x80, 0x80}, 4, false},     {{0xF1, 0x80, 0x80, 0x80}, 3, false},
        {{0xF5, 0x80, 0x80, 0x80}, 4, false},     {{0xFF, 0x80, 0x80, 0x80}, 4, false},
    };
    for (const Case& c : cases) {
        ExactEntry bytes(c.bytes);
        std::string shown;
        for (uint8_t b : c.bytes) shown += std::to_string(b) + " ";
        EXPECT_EQ(IsTextByte(bytes.Data(), c.left), c.text) << shown << "left " << c.left;
    }
}

TEST(WordClassification, ThresholdsAndTies) {
    struct Case {
        const char* what;
        int32_t booleanPct, signedPct, unsignedPct, floatPct;
        int32_t text[4];
        bool zero;   // all four positions constant zero
        // The percentage of the average text share that the best number share must reach for the
        // word to be a number.
        int32_t threshold;
        ColumnType type;
    };
    const int32_t noRows = INT32_MIN;
    // Boolean is settled first, whatever the text shares say. In the truncation cases the average
    // (81 + 81 + 81 + 80) / 4 = 80.75 becomes 80, and 110 percent of it is 88, so 87 stays text
    // and 88 is a number. At 110, full text shares cannot be beaten, since a number share ends at
    // 100. Real needs strictly more than the integers, and Integer strictly more than Unsigned.
    const Case cases[] = {
        {"0/1 words", 100, 100, 100, 100, {100, 100, 100, 100}, false, 80, ColumnType::Boolean},
        {"all-zero words", 100, 100, 100, 100, {100, 100, 100, 100}, true, 80, ColumnType::Unknown},
        {"tie of the integers", -1, 100, 100, 50, {-1, 0, 0, 0}, false, 80, ColumnType::Unsigned},
        {"more signed", -1, 100, 60, 50, {-1, 0, 0, 0}, false, 80, ColumnType::Integer},
        {"float tie keeps the integer", -1, 90, 90, 90, {-1, 0, 0, 0}, false, 80, ColumnType::Unsigned},
        {"more floats", -1, 50, 50, 51, {-1, 0, 0, 0}, false, 80, ColumnType::Real},
        {"just below 80% of the text", -1, 79, 79, 0, {100, 100, 100, 100}, false, 80, ColumnType::Char},
        {"at 80% of the text", -1, 80, 80, 0, {100, 100, 100, 100}, false, 80, ColumnType::Unsigned},
        {"all numbers, all text, wide", -1, 100, 100, 100, {100, 100, 100, 100}, false, 110, ColumnType::Char},
        {"average truncated: limit 88", -1, 87, 87, 0, {81, 81, 81, 80}, false, 110, ColumnType::Char},
        {"average truncated: at 88", -1, 88, 88, 0, {81, 81, 81, 80}, false, 110, ColumnType::Unsigned},
        {"no text, no numbers, narrow", -1, 0, 0, -1, {-1, 0, 0, 0}, false, 80, ColumnType::Unsigned},
        {"no text, no numbers, wide", -1, 0, 0, -1, {-1, 0, 0, 0}, false, 110, ColumnType::Unsigned},
        {"no rows, narrow", noRows, noRows, noRows, noRows, {noRows, noRows, noRows, noRows}, false, 80,
         ColumnType::Char},
        {"no rows, wide", noRows, noRows, noRows, noRows, {noRows, noRows, noRows, noRows}, false, 110,
         ColumnType::Char},
    };
    for (const Case& c : cases) {
        std::vector<ByteStats> stats(4);
        for (int i = 0; i < 4; ++i) {
            stats[i].constant = c.zero;
            stats[i].reference = 0;
            stats[i].textPct = c.text[i];
            stats[i].booleanPct = stats[i].signedPct = stats[i].unsignedPct = stats[i].floatPct = -1;
        }
        // These must follow the loop, which sets the number shares of all four positions to -1. A
        // word's number shares are read at its first byte, its text shares at each of its bytes.
        stats[0].booleanPct = c.booleanPct;
        stats[0].signedPct = c.signedPct;
        stats[0].unsignedPct = c.unsignedPct;
        stats[0].floatPct = c.floatPct;
        EXPECT_EQ(ClassifyWord(stats, 0, c.threshold), c.type) << c.what;
    }
}

// Random and malformed tables: whatever the bytes, the layout covers every
// byte that is not zero in every row, with settled, ordered, non-overlapping
// columns inside the row.
TEST(LayoutInference, RandomTablesGiveOrderedCoveringLayouts) {
    // The fixed seed makes a failing iteration come out the same on every run.
    std::mt19937 random(20261217);
    const uint8_t palette[] = {0, 0, 0, 1, 'a', 'z', 0xFF, 0xC3, 0xA9, 0x3F, 0x0A};
    // Gives 0 to n - 1, and n must not be 0. The row size itself can be 0, so descriptor offsets
    // are drawn below rowSize + 3, which also puts some of them past the end of the row.
    auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
    for (int iteration = 0; iteration < 400; ++iteration) {
        uint32_t rowSize = pick(25);
        TableBuilder table(rowSize);
        uint32_t rows = pick(7);
        for (uint32_t r = 0; r < rows; ++r) {
            size_t row = table.AddRow();
            for (uint32_t p = 0; p < rowSize; ++p)
                if (pick(3) == 0) table.SetU8(row, p, pick(4) == 0 ? uint8_t(random()) : palette[pick(sizeof palette)]);
        }
        uint32_t descriptors = pick(5);
        for (uint32_t d = 0; d < descriptors; ++d)
            table.AddDescriptor(pick(2) ? "n" + std::to_string(d) : "", uint16_t(pick(rowSize + 3)), uint8_t(pick(4)));
        // The header may promise more rows than were added, or fewer. The cut below can then end
        // the entry anywhere, even inside the header.
        if (pick(4) == 0) table.rowCount = pick(10);
        Bytes bytes = table.Build();
        if (pick(3) == 0) bytes.resize(pick(uint32_t(bytes.size()) + 1));

        std::vector<TableColumn> columns = Infer(bytes);
        std::vector<ByteStats> stats = Stats(bytes);
        // An entry shorter than the header has no usable row size, so no column is allowed and no
        // byte needs covering.
        const uint32_t effectiveRowSize = bytes.size() < 140 ? 0 : rowSize;
        std::vector<bool> covered(effectiveRowSize, false);
        // Held in 64 bits, as is the sum above, so that an offset and width near the 32-bit limit
        // could not wrap and pass the checks.
        uint64_t end = 0;
        const std::string where = "iteration " + std::to_string(iteration) + "\n" + LayoutText(columns);
        for (const TableColumn& c : columns) {
            ASSERT_NE(c.type, ColumnType::Unknown) << where;
            ASSERT_LE(uint64_t(c.offset) + c.size, effectiveRowSize) << where;
            if (c.size == 0) continue;   // equal descriptor offsets
            ASSERT_GE(c.offset, end) << where;
            end = uint64_t(c.offset) + c.size;
            for (uint32_t p = c.offset; p < end; ++p) covered[p] = true;
        }
        for (uint32_t p = 0; p < effectiveRowSize; ++p)
            ASSERT_TRUE(covered[p] || IsConstantZero(StatsAt(stats, p))) << where << "position " << p;
    }
}

// A row of megabytes is settled from a window of records that moves along
// it: fields far apart keep the types and widths that a narrow row gives them.
TEST(LayoutInference, WideRowsGiveTheLayoutOfTheirFields) {
    const uint32_t rowSize = 3 << 20;
    TableBuilder table(rowSize);
    for (uint32_t i = 0; i < 3; ++i) {
        size_t row = table.AddRow();
        table.SetU32(row, 0, i % 2);
        table.SetU32(row, 40000, 7 + i * 1000);
        table.SetText(row, 2000000, std::string(5 + i, char('a' + i)));
        // The first byte, 0x70 to 0x72, would pass as text, but the 0x11 behind it does not. The
        // text column therefore has to stop at 2000016, after taking in its zero padding, which
        // makes it 16 bytes wide.
        table.SetU32(row, 2000016, 70000 + i);
        table.SetF32(row, rowSize - 4, 1.2345f + float(i));
    }
    // Descriptor offsets have 16 bits and cannot name anything past 65535, so the three fields
    // farther out must be found from their bytes alone. The zeros between the fields yield no
    // columns.
    table.AddDescriptor("flag", 0);
    table.AddDescriptor("count", 40000);
    EXPECT_EQ(InferText(table.Build()),
              "flag|Boolean|0|4|\n"
              "count|Unsigned|40000|4|\n"
              "|Char|2000000|16|\n"
              "|Unsigned|2000016|4|\n"
              "|Real|3145724|4|\n");
}

// However wide a row of busy bytes, and however many descriptors name its
// fields, a layout learns at most its cap of columns, the last one holding
// the rest of the row as an opaque block.
TEST(LayoutInference, ColumnsAreCappedAndTheLastHoldsTheRestOfTheRow) {
    struct Case {
        const char* what;
        uint32_t rowSize;
        size_t descriptors;
    };
    // In the first case each word of 0xFF bytes is a column, and all but the last slot of the cap
    // go to such words. The last column then holds 4 * cap + 64 - 4 * (cap - 1) = 68 bytes.
    const Case cases[] = {
        {"a narrow row of 0xFF", 4 * kMaxLearnedColumns + 64, 0},
        {"a wide row of 0xFF", 3 << 20, 0},
        {"more descriptors than the cap", 4 * kMaxLearnedColumns + 64, kMaxLearnedColumns + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TableBuilder table(c.rowSize);
        for (int i = 0; i < 2; ++i) {
            size_t row = table.AddRow();
            std::fill(table.Row(row).begin(), table.Row(row).end(), 0xFF);
        }
        // Offsets three apart make narrow fields, and with every byte in use each byte is a column
        // of its own, so the cap is reached before the descriptors run out.
        for (size_t d = 0; d < c.descriptors; ++d) table.AddDescriptor("d" + std::to_string(d), uint16_t(d * 3));
        std::vector<TableColumn> columns = Infer(table.Build());
        // This must be fatal, because the checks below call back(), which needs a column to be
        // there.
        ASSERT_EQ(columns.size(), kMaxLearnedColumns);
        for (size_t i = 0; i + 1 < columns.size(); ++i) {
            ASSERT_NE(columns[i].type, ColumnType::Array) << i;
            // No byte of these rows is zero, so the columns must join without a gap; elsewhere a
            // gap of zeros is allowed.
            ASSERT_EQ(columns[i].offset + columns[i].size, columns[i + 1].offset) << i;
        }
        EXPECT_EQ(columns.back().type, ColumnType::Array);
        EXPECT_EQ(columns.back().offset + columns.back().size, c.rowSize);
    }
}

}  // namespace arkvane
