/*
 * Checks the table model without any handler or output file: how column comments are classified
 * and set, and how TableView works out rows and field sizes from an entry's header. The view has
 * to cope with counts, sizes and offsets that do not match the bytes present, so the cases centre
 * on cut entries and on sums and products beyond 32 bits.
 */
#include <gtest/gtest.h>

#include <string>

#include "fixture/FixtureWriter.h"
#include "support/TableTesting.h"
#include "tables/TableModel.h"

namespace arkvane {

using namespace fixture;
using testing_support::ExactBytes;

// A lone "=" already counts as a value comment, and tabs count as spaces. A minus sign or a letter
// makes it a real comment, and an empty one is neither.
TEST(ColumnComments, ValueCommentsAreEqualsSignDigitsAndSpaces) {
    struct Case {
        std::string comment;
        bool value;
        bool real;
    };
    const Case cases[] = {
        {"=42", true, false},     {"= 4 2 ", true, false},  {"=\t7", true, false},  {"=", true, false},
        {"=-1", false, true},     {"see note", false, true}, {"=7a", false, true},  {"x=7", false, true},
        {"?? =7", false, true},   {"", false, false},
    };
    for (const Case& c : cases) {
        TableColumn column;
        column.comment = c.comment;
        EXPECT_EQ(IsValueComment(c.comment), c.value) << "[" << c.comment << "]";
        EXPECT_EQ(HasRealComment(column), c.real) << "[" << c.comment << "]";
    }
}

// The "=" is put in front only when the text lacks it, so "7" and "=-1" become "=7" and "=-1". An
// empty text leaves the comment empty, without a lone "=".
TEST(ColumnComments, ValueCommentIsSetOnlyOnAColumnWithoutComment) {
    struct Case {
        std::string before;
        std::string text;
        std::string after;
    };
    const Case cases[] = {
        {"", "7", "=7"}, {"", "=-1", "=-1"}, {"", "", ""}, {"note", "7", "note"}, {"=3", "7", "=3"},
    };
    for (const Case& c : cases) {
        TableColumn column;
        column.comment = c.before;
        SetValueComment(column, c.text);
        EXPECT_EQ(column.comment, c.after) << "[" << c.before << "] + [" << c.text << "]";
    }
}

TEST(TableView, CountsRowsThatFitInsideTheEntry) {
    struct Case {
        const char* what;
        Bytes bytes;
        uint32_t rowCount, rowSize, rowsAvailable;
        uint64_t descriptorOffset;
    };
    // Makes a header with the given numbers but no rows or descriptors, followed by filler that
    // stands in for row data.
    auto header = [](uint32_t rowCount, uint32_t rowSize, size_t extra) {
        TableBuilder table(rowSize);
        table.rowCount = rowCount;
        table.terminateDescriptors = false;
        Bytes bytes = table.Build();
        bytes.resize(bytes.size() + extra, 0xAB);
        return bytes;
    };
    // DescriptorOffset follows the header's count, not the rows present: 5 rows of 8 bytes give
    // 140 + 40, although 28 bytes hold just 3 whole rows. The last product needs 64 bits; in 32 it
    // would shrink to 1.
    const Case cases[] = {
        {"header cut short", Bytes(139, 0xFF), 0, 0, 0, 140},
        {"no rows", header(0, 8, 20), 0, 8, 0, 140},
        {"all rows there", header(3, 8, 24 + 4), 3, 8, 3, 140 + 24},
        {"three and a half of five rows", header(5, 8, 28), 5, 8, 3, 140 + 40},
        {"rows of no bytes", header(9, 0, 10), 9, 0, 0, 140},
        {"counts whose product overflows 32 bits", header(0xFFFFFFFF, 0xFFFFFFFF, 100), 0xFFFFFFFF, 0xFFFFFFFF, 0,
         140 + 0xFFFFFFFFull * 0xFFFFFFFFull},
    };
    for (const Case& c : cases) {
        ExactBytes entry(c.bytes);
        TableView view(entry.Data(), entry.Size());
        EXPECT_EQ(view.rowCount, c.rowCount) << c.what;
        EXPECT_EQ(view.rowSize, c.rowSize) << c.what;
        EXPECT_EQ(view.rowsAvailable, c.rowsAvailable) << c.what;
        EXPECT_EQ(view.DescriptorOffset(), c.descriptorOffset) << c.what;
        if (c.rowsAvailable > 0) {
            EXPECT_EQ(view.Row(0), entry.Data() + 140) << c.what;
            EXPECT_EQ(view.Row(1), entry.Data() + 140 + c.rowSize) << c.what;
        }
    }
}

// A field is cut at the end of its 10 byte row, so 4 bytes at offset 8 leave 2. Offset 0xFFFFFFFF
// plus 4 would wrap to 3 in 32 bits, yet has to give 0.
TEST(TableView, FieldBytesAreClampedToTheRow) {
    TableBuilder table(10);
    table.AddRow();
    ExactBytes entry(table.Build());
    TableView view(entry.Data(), entry.Size());
    EXPECT_EQ(view.FieldBytes(0, 4), 4u);
    EXPECT_EQ(view.FieldBytes(8, 4), 2u);
    EXPECT_EQ(view.FieldBytes(9, 0xFFFFFFFF), 1u);
    EXPECT_EQ(view.FieldBytes(10, 1), 0u);
    EXPECT_EQ(view.FieldBytes(0xFFFFFFFF, 4), 0u);
}

}  // namespace arkvane
