/*
 * Writes small tables through DBExport_CSV into a temporary directory and compares the resulting
 * files as text. Rows are raw bytes, and a column picks its value from them by type, offset and
 * width. DriveTable passes one table to the exporter: a null name stands for the main table, other
 * names lead to files beside it. Finish comes last, and its result tells whether the whole export
 * succeeded.
 */
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "export/DBExport_CSV.h"
#include "support/ExportDriver.h"
#include "support/Process.h"

namespace arkvane {

using namespace testing_support;
using fixture::Bytes;

namespace {

// The file name is the same on each call, so every export needs a directory of its own. Finish has
// to come before the file is read, because the exporter is still alive at that point.
std::string ExportCsv(const TempDir& dir, const std::vector<TableColumn>& columns, const std::vector<Bytes>& rows) {
    std::string path = dir / "t.db.csv";
    DBExport_CSV exporter(path);
    DriveTable(exporter, nullptr, columns, rows);
    EXPECT_TRUE(exporter.Finish());
    return ReadTextFile(path);
}

// Quotes appear only around text that needs them. A quote inside is doubled and a line break is
// written as a backslash and n, which keeps each row on one line. An array is shown as the fixed
// mark ?array?, not by its contents.
TEST(CsvExport, EveryColumnType) {
    TempDir dir;
    TableFixture table = AllTypesTable();
    EXPECT_EQ(ExportCsv(dir, table.columns, table.rows),
              "flag;count;total;ratio;level;name;blob;unk32;odd;unk40;big\n"
              "1;-5;4000000000;0.1;255;sword;?array?;7;;;1e+06\n"
              "4294967295;2147483647;0;1.5e-05;0;\"a;b\";?array?;0;;;123457\n"
              "0;-2147483648;1;100000;7;abcdefgh;?array?;42;;;inf\n"
              "1;0;268435455;nan;128;\"x\"\"y\\nz'\";?array?;1;;;-inf\n");
}

TEST(CsvExport, RealsInTheFormsOfG) {
    // Six significant digits are kept, so 1234567 becomes 1.23457e+06 while 999999 stays whole.
    // Values below 0.0001 change to an exponent, and minus zero keeps its sign.
    const std::pair<float, const char*> cases[] = {
        {0.0f, "0"},        {-0.0f, "-0"},           {1.0f, "1"},         {1.5f, "1.5"},
        {0.0001f, "0.0001"}, {0.00001f, "1e-05"},    {999999.0f, "999999"}, {1234567.0f, "1.23457e+06"},
        {-2.5e-7f, "-2.5e-07"}, {3.4028235e38f, "3.40282e+38"}, {0.3f, "0.3"}, {123.456f, "123.456"},
    };
    TempDir dir;
    std::vector<Bytes> rows;
    std::string expected = "value\n";
    for (const auto& c : cases) {
        fixture::TableBuilder builder(4);
        builder.SetF32(builder.AddRow(), 0, c.first);
        rows.push_back(builder.Row(0));
        expected += std::string(c.second) + "\n";
    }
    EXPECT_EQ(ExportCsv(dir, {Column("value", ColumnType::Real, 0, 4)}, rows), expected);
}

struct ShapeCase {
    const char* what;
    std::vector<TableColumn> columns;
    std::vector<Bytes> rows;
    std::string expected;
};

TEST(CsvExport, TableShapes) {
    // Three texts of 4 bytes each: "a", cut at its NUL with b and c left over; one that starts
    // with a NUL; and "x y".
    const Bytes text = {'a', 0, 'b', 'c', 0, 0, 0, 0, 'x', ' ', 'y', 0};
    // A field is read only if its offset plus width fits the row. In the 6-byte row, word would
    // need 8 bytes and text 10, so both are empty even though a NUL ends the text earlier. A text
    // at offset 2 with width 4 ends exactly at 6 and is read in full without a NUL.
    const ShapeCase cases[] = {
        {"no rows: the header only",
         {Column("a", ColumnType::Unsigned, 0, 4), Column("b", ColumnType::Char, 4, 4)},
         {},
         "a;b\n"},
        {"no columns: empty lines", {}, {Bytes(4), Bytes(4)}, "\n\n\n"},
        {"a nameless column is named by its offset, not its position",
         {Column("", ColumnType::TinyInt, 0, 1), Column("", ColumnType::TinyInt, 8, 1)},
         {Bytes(12, 3)},
         "unk0;unk8\n3;3\n"},
        {"text ends at its first NUL; an empty text is an empty item",
         {Column("t", ColumnType::Char, 0, 4), Column("u", ColumnType::Char, 4, 4), Column("v", ColumnType::Char, 8, 4)},
         {text},
         "t;u;v\na;;x y\n"},
        {"names holding a separator, a quote or a line break are quoted, others stand as they are",
         {Column("a;b \"c\"", ColumnType::Unsigned, 0, 4), Column("two\nlines", ColumnType::Unsigned, 0, 4), Column("a,b c", ColumnType::Unsigned, 0, 4)},
         {Bytes(4)}, "\"a;b \"\"c\"\"\";\"two\\nlines\";a,b c\n0;0;0\n"},
        {"a field running past its row is an empty item",
         {Column("in", ColumnType::TinyInt, 0, 1), Column("word", ColumnType::Unsigned, 4, 4),
          Column("text", ColumnType::Char, 2, 8), Column("block", ColumnType::Array, 0, 12),
          Column("out", ColumnType::TinyInt, 6, 1)},
         {Bytes{1, 2, 'h', 'i', 0, 0}}, "in;word;text;block;out\n1;;;;\n"},
        {"a text that fills its row to the end is read to the end",
         {Column("text", ColumnType::Char, 2, 4)}, {Bytes{1, 2, 'h', 'i', 'j', 'k'}}, "text\nhijk\n"},
        {"a width-0 text is empty, a width-0 byte is its first byte",
         {Column("text", ColumnType::Char, 0, 0), Column("byte", ColumnType::TinyInt, 0, 0)},
         {Bytes{'z'}},
         "text;byte\n;122\n"},
    };
    for (const ShapeCase& c : cases) {
        TempDir dir;
        EXPECT_EQ(ExportCsv(dir, c.columns, c.rows), c.expected) << c.what;
    }
}

TEST(CsvExport, FurtherTablesGoToFilesOfTheirOwn) {
    TempDir dir;
    std::string base = dir / "x.db.csv";
    {
        DBExport_CSV exporter(base);
        DriveTable(exporter, nullptr, {Column("a", ColumnType::Unsigned, 0, 4)}, {Bytes{1, 0, 0, 0}});
        DriveTable(exporter, "spmagic", {Column("b", ColumnType::Unsigned, 0, 4)}, {Bytes{2, 0, 0, 0}});
        DriveTable(exporter, "normalmagic", {Column("c", ColumnType::Unsigned, 0, 4)}, {Bytes{3, 0, 0, 0}});
        EXPECT_TRUE(exporter.Finish());
    }
    // The list is in name order, so normalmagic stands before spmagic although it was written
    // later.
    EXPECT_EQ(ListFiles(dir.Path()), (std::vector<std::string>{"x.db.csv", "x.db_normalmagic.csv", "x.db_spmagic.csv"}));
    EXPECT_EQ(ReadTextFile(base), "a\n1\n");
    EXPECT_EQ(ReadTextFile(dir / "x.db_spmagic.csv"), "b\n2\n");
    EXPECT_EQ(ReadTextFile(dir / "x.db_normalmagic.csv"), "c\n3\n");
}

TEST(CsvExport, FurtherTableFileNames) {
    // The table name goes in before the last extension of the file name. A full stop in a folder
    // name does not count, so "d.e/noext" gets the table name at its end.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"d/x.db.csv", "spmagic", "d/x.db_spmagic.csv"},
        {"x.db.csv", "spmagic", "x.db_spmagic.csv"},
        {"/out/data/learnmagic.db.csv", "normalmagic", "/out/data/learnmagic.db_normalmagic.csv"},
        {"d.e/noext", "t", "d.e/noext_t"},
    };
    // Windows joins the folder with its own separator; either one is a separator there.
    for (const auto& [base, table, expected] : cases)
        EXPECT_EQ(boost::filesystem::path(DBExport_CSV::TableFileName(base, table)).generic_string(), expected);
}

TEST(CsvExport, AFileThatCannotBeOpenedIsAFailure) {
    TempDir dir;
    DBExport_CSV exporter(dir / "missing/t.db.csv");
    EXPECT_NE(exporter.Open(nullptr), 0);
    // Calls after a failed Open must do no harm, and Finish must still report the failure.
    exporter.WriteColumn(Column("a", ColumnType::Unsigned, 0, 4), 0, ColumnType::Unsigned, 4);
    exporter.EndColumns();
    EXPECT_FALSE(exporter.Finish());
    EXPECT_TRUE(ListFiles(dir.Path()).empty());
}

// The main table stays complete when a later table's file fails.
TEST(CsvExport, ALaterTableThatFailsFailsTheExport) {
    TempDir dir;
    std::string base = dir / "x.db.csv";
    // A directory in the way of the second file makes it unopenable.
    ASSERT_TRUE(boost::filesystem::create_directory(dir / "x.db_spmagic.csv"));
    DBExport_CSV exporter(base);
    DriveTable(exporter, nullptr, {Column("a", ColumnType::Unsigned, 0, 4)}, {Bytes{1, 0, 0, 0}});
    DriveTable(exporter, "spmagic", {Column("b", ColumnType::Unsigned, 0, 4)}, {Bytes{2, 0, 0, 0}});
    DriveTable(exporter, "normalmagic", {Column("c", ColumnType::Unsigned, 0, 4)}, {Bytes{3, 0, 0, 0}});
    // The failure is remembered: the third table is still written, but its success does not clear
    // the result.
    EXPECT_FALSE(exporter.Finish());
    EXPECT_EQ(ReadTextFile(base), "a\n1\n");
    EXPECT_EQ(ReadTextFile(dir / "x.db_normalmagic.csv"), "c\n3\n");
}

}  // namespace

}  // namespace arkvane
