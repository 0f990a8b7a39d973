#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fixture/FixtureWriter.h"
#include "support/Process.h"
#include "cli/RunState.h"
#include "export/CatalogueFiles.h"
#include "support/TableTesting.h"
#include "tables/SchemaCatalogue.h"

namespace arkvane {

using namespace fixture;
using namespace std::string_literals;
using testing_support::ExactBytes;
using testing_support::FileExists;
using testing_support::LayoutText;
using testing_support::ListFiles;
using testing_support::ProcessResult;
using testing_support::RunArkvaneIn;
using testing_support::ReadFile;
using testing_support::ReadTextFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// A table entry as the catalogue gets it: its name, its size and its bytes.
struct TableEntry {
    std::string name;
    ExactBytes bytes;
    FDBEntryInfo info;

    // The name and size in info come from the members and not from the arguments, because
    // entryName is a temporary whenever a test passes a literal. The size is the length of the
    // content, so it is the number a db_crc.csv line must hold for its layout to be used.
    TableEntry(const std::string& entryName, const Bytes& content) : name(entryName), bytes(content) {
        info.name = name.c_str();
        info.unpackedSize = uint32_t(bytes.Size());
    }
    // The result refers to the columns inside the catalogue's own list. A test that goes on
    // changing the catalogue has to copy them first.
    const std::vector<TableColumn>& LookUpIn(LayoutSource& layouts) const { return layouts.Lookup(info, bytes.Data()); }
};

// Rebase of a run's catalogue, whose files can be read: whether it has
// layouts of its own to write.
bool Rebased(SchemaCatalogue& catalogue) {
    bool kept = false;
    std::string failedPath;
    Status read = catalogue.Rebase(kept, failedPath);
    EXPECT_TRUE(read.Ok()) << failedPath << ": " << read.Reason();
    return kept;
}

// Writes the catalogue's files; true when both are in place.
bool SavedOk(SchemaCatalogue& catalogue) {
    std::string failedPath;
    return SaveCatalogue(catalogue, failedPath).Ok();
}

// 12-byte rows: a 0/1 word, a count and the float 1.5.
Bytes FlagsCountsRatios(const std::vector<std::pair<std::string, uint16_t>>& descriptors = {}, uint32_t rows = 50) {
    TableBuilder table(12);
    for (uint32_t i = 0; i < rows; ++i) {
        size_t row = table.AddRow();
        table.SetU32(row, 0, i % 2);
        table.SetU32(row, 4, 2 + i * 20);
        table.SetF32(row, 8, 1.5f);
    }
    for (const auto& d : descriptors) table.AddDescriptor(d.first, d.second);
    return table.Build();
}

// Gives eight lower-case digits padded with zeros, the form sizes have in a saved db_crc.csv: 5124
// becomes 00001404.
std::string Hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// Every layout as "name@size" and its columns with their type numbers.
std::string TablesText(const std::vector<TableLayout>& tables) {
    std::string text;
    for (const TableLayout& t : tables) {
        text += "[" + t.name + "]@" + Hex8(t.sizeKey) + "\n";
        for (const TableColumn& c : t.columns) {
            // The type is printed as a signed number so that values outside the enumeration still
            // show, such as 9 or -1. Offset and size are decimal here but hexadecimal in the
            // files, so 0012 in fields.csv appears as 18.
            text += "  " + c.name + "|" + std::to_string(int32_t(c.type)) + "|" + std::to_string(c.offset) + "|" +
                    std::to_string(c.size) + "|" + c.comment + "\n";
        }
    }
    return text;
}

// Mind the argument order: the type comes before offset and size, whereas a line of fields.csv has
// it after them.
TableColumn Column(const std::string& name, ColumnType type, uint32_t offset, uint32_t size,
                   const std::string& comment = "") {
    TableColumn c;
    c.name = name;
    c.type = type;
    c.offset = offset;
    c.size = size;
    c.comment = comment;
    return c;
}

}  // namespace

// zeta.db is looked up before alpha.db, so the order in the files can only come from sorting at
// the save. Names are taken from the descriptors where there are any; zeta.db has none and its
// three columns stay unnamed, yet get the same types.
TEST(SchemaCatalogue, WithoutFilesInferredTablesAreWrittenInNameOrderAtTheEnd) {
    TempDir dir;
    TableEntry zeta("zeta.db", FlagsCountsRatios());
    TableEntry alpha("alpha.db", FlagsCountsRatios({{"flag", 0}, {"count", 4}}));
    {
        // The block ends the run before the files are read, so the checks below also cover
        // whatever its destructor does.
        RunState run;
        run.catalogue.SetDirectory(dir.Path());
        EXPECT_EQ(LayoutText(zeta.LookUpIn(run)), "|Boolean|0|4|\n|Unsigned|4|4|\n|Real|8|4|\n");
        EXPECT_EQ(LayoutText(alpha.LookUpIn(run)), "flag|Boolean|0|4|\ncount|Unsigned|4|4|\n|Real|8|4|\n");
        EXPECT_EQ(run.catalogue.State(), CatalogueState::Changed);
        EXPECT_FALSE(FileExists(dir / "db_crc.csv"));   // only at the end of the run
        run.SaveCatalogue();
        EXPECT_EQ(run.failures, 0u);
    }
    EXPECT_EQ(ReadTextFile(dir / "db_crc.csv"),
              "alpha.db;" + Hex8(alpha.info.unpackedSize) + "\nzeta.db;" + Hex8(zeta.info.unpackedSize) + "\n");
    EXPECT_EQ(ReadTextFile(dir / "fields.csv"),
              "alpha.db;flag;0000;04;0;\n"
              "alpha.db;count;0004;04;2;\n"
              "alpha.db;;0008;04;3;\n"
              "zeta.db;;0000;04;0;\n"
              "zeta.db;;0004;04;2;\n"
              "zeta.db;;0008;04;3;\n");
    // Nothing but the two files may remain, so a temporary file left over from saving would fail
    // here.
    EXPECT_EQ(ListFiles(dir.Path()), (std::vector<std::string>{"db_crc.csv", "fields.csv"}));
}

TEST(SchemaCatalogue, InferredLayoutIsWrittenInTheCatalogueFormat) {
    // 5,124 bytes: 137 rows of 36 bytes and 52 bytes of descriptors; an id,
    // a byte at 0x12 and the constant 7 at 0x20, all else zero.
    TableBuilder table(0x24);
    for (uint32_t i = 0; i < 137; ++i) {
        size_t row = table.AddRow();
        table.SetU32(row, 0, 300 + i);
        // With i below 137 this gives 1 to 137: it fits a byte, is never zero and goes beyond 0
        // and 1, which leads to type 4, TinyInt, rather than Boolean.
        table.SetU8(row, 0x12, uint8_t(1 + i % 200));
        table.SetU32(row, 0x20, 7);
    }
    table.AddDescriptor("id", 0);
    // The bytes after the terminating zero are leftovers that must not reach the name: the file
    // below has just "id".
    table.Descriptors()[0].nameArea = Bytes{'i', 'd', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    table.AddDescriptor("", 0x12);
    // This descriptor points at a byte that is zero in every row. No line for 0013 is expected
    // below, so a descriptor alone does not make a column.
    table.AddDescriptor("", 0x13);
    table.AddDescriptor("", 0x20);
    TableEntry entry("data.db", table.Build());
    ASSERT_EQ(entry.info.unpackedSize, 5124u);

    TempDir dir;
    {
        SchemaCatalogue catalogue;
        catalogue.SetDirectory(dir.Path());
        // The returned columns are ignored; the call is there because the lookup is what infers
        // the layout and adds it to the list.
        entry.LookUpIn(catalogue);
        EXPECT_TRUE(SavedOk(catalogue));
        EXPECT_EQ(catalogue.State(), CatalogueState::Saved);
    }
    EXPECT_EQ(ReadTextFile(dir / "db_crc.csv"), "data.db;00001404\n");
    EXPECT_EQ(ReadTextFile(dir / "fields.csv"),
              "data.db;id;0000;04;2;\n"
              "data.db;;0012;01;4;\n"
              "data.db;;0020;04;2;=7\n");
}

TEST(SchemaCatalogue, LayoutOfTheRightSizeIsUsedAsWrittenAndNothingIsRewritten) {
    TempDir dir;
    // Unsorted lines, spaces, upper-case hex, odd types, a short line: any
    // rewrite would change these bytes.
    const std::string tables = " spaced.db ;10\ndata.db;00001404\n\nonlyname.db\nempty.db;00000020\n";
    // The numbers for offset and size are hexadecimal, so 12 is 18 and 14 is 20. The line for
    // "short" has only four fields and is dropped, while the one for "flags" has five, which is
    // enough, and gets an empty comment.
    const std::string fields =
        "data.db;  speed ;0020;04;3;in m/s\n"
        "data.db;id;0;4;2;\"primary; key\"\n"
        "data.db;flags;12;1;9\n"
        "data.db;blob;14;0C;6;\"say \"\"hi\"\"\";extra\n"
        "data.db;short;1;2\n";
    WriteFile(dir / "db_crc.csv", tables);
    WriteFile(dir / "fields.csv", fields);

    // The bytes are never looked at when the size matches.
    TableEntry data("data.db", Bytes(0x1404, 0xEE));
    TableEntry empty("empty.db", Bytes(0x20, 0xEE));
    {
        RunState run;
        run.catalogue.SetDirectory(dir.Path());
        EXPECT_EQ(run.catalogue.State(), CatalogueState::NotLoaded);
        // Copied rather than held by reference, as another table is looked up further down.
        std::vector<TableColumn> columns = data.LookUpIn(run);
        // The columns come back sorted by offset although "speed" stands first in the file. Type 9
        // is kept as a number, and the text after the blob's comment is ignored.
        EXPECT_EQ(TablesText({{"data.db", 0x1404, columns}}),
                  "[data.db]@00001404\n"
                  "  id|2|0|4|primary; key\n"
                  "  flags|9|18|1|\n"
                  "  blob|6|20|12|say \"hi\"\n"
                  "  speed|3|32|4|in m/s\n");
        // A matching size is enough even when the layout has no columns: the empty list is
        // returned and nothing is inferred.
        EXPECT_TRUE(empty.LookUpIn(run).empty());
        EXPECT_EQ(run.catalogue.State(), CatalogueState::Loaded);
        // The state is still Loaded, not Changed, so this save has nothing to write.
        run.SaveCatalogue();
    }
    EXPECT_EQ(ReadFile(dir / "db_crc.csv"), tables);
    EXPECT_EQ(ReadFile(dir / "fields.csv"), fields);
}

// Without a lookup the catalogue stays NotLoaded, and saving must then leave the folder alone.
// Writing the empty list would wipe out the a.db line.
TEST(SchemaCatalogue, CatalogueIsReadOnlyWhenATableIsLookedUp) {
    TempDir dir;
    WriteFile(dir / "db_crc.csv", "a.db;10\n");
    {
        RunState run;
        run.catalogue.SetDirectory(dir.Path());
        run.SaveCatalogue();
        EXPECT_TRUE(run.catalogue.Tables().empty());
        EXPECT_EQ(run.catalogue.State(), CatalogueState::NotLoaded);
    }
    EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"db_crc.csv"});
}

// Pins down how forgiving the parser is. Sizes are read as hexadecimal up to the first character
// that does not fit: 12zz is 0x12, 1g2 is 1, an empty field is 0 and nine f's stop at ffffffff.
// Types are read as decimal in the same way, so +4x is 4, abc is 0 and 99999999999 stops at
// 2147483647. A table line needs two fields and a column line five; shorter ones are skipped.
TEST(SchemaCatalogue, LoadingReadsFieldsAsWrittenAndSkipsShortLines) {
    TempDir dir;
    WriteFile(dir / "db_crc.csv",
              "a.db;0000ABcd\n"
              " a.db ;10\n"
              ";5\n"
              "\n"
              "name-only.db\n"
              "b.db;12zz\n"
              "c.db;\n"
              "d.db;fffffffff\n"
              "e.db; 1f \n"
              "f.db;1g2\n"
              "dup.db;1\n"
              "dup.db;2\r\n");
    // The s suffix covers all the joined literals and keeps the zero byte inside the string.
    // Without it the text would end at "before" and the lines after it would never be written.
    WriteFile(dir / "fields.csv",
              "a.db;\t id \v;4;4;2;note\n"
              "a.db;first;0;1;  +4x;=5\n"
              "a.db;neg;8;4;-1\n"
              "a.db;big;c;4;99999999999\n"
              "a.db;junk;10;4;abc; keep spaces ;ignored\n"
              "a.db;nul;14;4;2;before\0after\n"s
              "new.db;x;0;4;2\n"
              "a.db;x;1;2\n"
              "dup.db;y;0;4;2\n"
              "crlf.db;z;0;4;2;c\r\n");
    SchemaCatalogue catalogue;
    catalogue.SetDirectory(dir.Path());
    catalogue.LoadCatalogue();
    // Spaces around a column name are trimmed, but those around a table name or in a comment are
    // kept, so " a.db " is a table apart from a.db. Columns of a repeated name go to the first
    // dup.db. Columns of a name missing from db_crc.csv create a table of size 0, as for new.db.
    EXPECT_EQ(TablesText(catalogue.Tables()),
              "[a.db]@0000abcd\n"
              "  first|4|0|1|=5\n"
              "  id|2|4|4|note\n"
              "  neg|-1|8|4|\n"
              "  big|2147483647|12|4|\n"
              "  junk|0|16|4| keep spaces \n"
              "  nul|2|20|4|before\n"
              "[ a.db ]@00000010\n"
              "[]@00000005\n"
              "[b.db]@00000012\n"
              "[c.db]@00000000\n"
              "[d.db]@ffffffff\n"
              "[e.db]@0000001f\n"
              "[f.db]@00000001\n"
              "[dup.db]@00000001\n"
              "  y|2|0|4|\n"
              "[dup.db]@00000002\n"
              "[new.db]@00000000\n"
              "  x|2|0|4|\n"
              "[crlf.db]@00000000\n"
              "  z|2|0|4|c\n");
}

// Columns are matched by offset alone; type and size may differ. Types, sizes and the size key
// stay those of the fresh layout, and only names and comments are taken from the old one.
TEST(SchemaCatalogue, MergeCarriesNamesAndCommentsByOffset) {
    TableLayout old{"t.db", 16, {
        Column("id", ColumnType::Unsigned, 0, 4, "primary key"),
        Column("speed", ColumnType::Real, 4, 4, "in m/s"),
        Column("count", ColumnType::Unsigned, 8, 4, "=3"),
        Column("const", ColumnType::Unsigned, 12, 4, "see manual"),
        Column("x", ColumnType::Unsigned, 16, 4, "old"),
        Column("gone", ColumnType::Unsigned, 20, 4, "lost"),
        Column("", ColumnType::Char, 24, 8, "unnamed note"),
        Column("neg", ColumnType::Integer, 32, 4, "=-1"),
        Column("dup", ColumnType::Unsigned, 36, 4, "first of two"),
    }};
    TableLayout fresh{"t.db", 40, {
        Column("ident", ColumnType::Boolean, 0, 4),
        Column("", ColumnType::Unsigned, 4, 4),
        Column("", ColumnType::Integer, 8, 4, "=9"),
        Column("const", ColumnType::Unsigned, 12, 4, "=7"),
        Column("y", ColumnType::Unsigned, 16, 4, "new note"),
        Column("", ColumnType::TinyInt, 22, 1),
        Column("", ColumnType::Char, 24, 4),
        Column("", ColumnType::Unsigned, 32, 4, "=5"),
        Column("a", ColumnType::TinyInt, 36, 0),
        Column("", ColumnType::Unsigned, 36, 4),
    }};
    // The order matters: the first argument is changed in place and the second is only the source
    // of names and comments.
    MergeLayout(fresh, old);
    EXPECT_EQ(LayoutText(fresh.columns),
              "ident|Boolean|0|4|?? primary key\n"
              "speed|Unsigned|4|4|in m/s\n"
              "count|Integer|8|4|=9\n"
              "const|Unsigned|12|4|see manual\n"
              "y|Unsigned|16|4|new note\n"
              "|TinyInt|22|1|\n"
              "|Char|24|4|unnamed note\n"
              "neg|Unsigned|32|4|=-1\n"
              "a|TinyInt|36|0|?? first of two\n"
              "|Unsigned|36|4|\n");
    EXPECT_EQ(fresh.sizeKey, 40u);
}

TEST(SchemaCatalogue, LayoutOfAnotherSizeIsInferredAgainKeepingTheUsersNames) {
    TempDir dir;
    WriteFile(dir / "db_crc.csv", "other.db;00000100\ndata.db;00000010\n");
    WriteFile(dir / "fields.csv",
              "other.db;kept;0000;04;2;untouched\n"
              "data.db;flag;0000;04;2;is it on\n"
              "data.db;count;0004;04;0;how many\n"
              "data.db;ratio;0008;04;3;\n");
    TableEntry data("data.db", FlagsCountsRatios({{"enabled", 0}}));
    {
        RunState run;
        run.catalogue.SetDirectory(dir.Path());
        EXPECT_EQ(LayoutText(data.LookUpIn(run)),
                  "enabled|Boolean|0|4|?? is it on\n"
                  "count|Unsigned|4|4|how many\n"
                  "ratio|Real|8|4|\n");
        EXPECT_EQ(run.catalogue.State(), CatalogueState::Changed);
        // The old layout is gone, the new one stands last.
        EXPECT_EQ(run.catalogue.Tables().size(), 2u);
        EXPECT_EQ(run.catalogue.Tables().back().name, "data.db");
        // Found as it is now (the run hands out a copy: its workers look up at once).
        EXPECT_EQ(LayoutText(data.LookUpIn(run)), LayoutText(run.catalogue.Tables().back().columns));
        run.SaveCatalogue();
    }
    EXPECT_EQ(ReadTextFile(dir / "db_crc.csv"), "data.db;" + Hex8(data.info.unpackedSize) + "\nother.db;00000100\n");
    EXPECT_EQ(ReadTextFile(dir / "fields.csv"),
              "data.db;enabled;0000;04;0;?? is it on\n"
              "data.db;count;0004;04;2;how many\n"
              "data.db;ratio;0008;04;3;\n"
              "other.db;kept;0000;04;2;untouched\n");
}

// With no line in db_crc.csv the table is created from its columns with size 0. That cannot match
// the real size, so the first lookup infers a layout and merges the user's names into it.
TEST(SchemaCatalogue, ColumnsWithoutATableLineAreCarriedIntoTheFirstInference) {
    TempDir dir;
    WriteFile(dir / "fields.csv", "t.db;ratio;8;4;3;from the user\nt.db;flag;0;4;0\n");
    TableEntry table("t.db", FlagsCountsRatios());
    SchemaCatalogue catalogue;
    catalogue.SetDirectory(dir.Path());
    catalogue.LoadCatalogue();
    ASSERT_EQ(catalogue.Tables().size(), 1u);
    EXPECT_EQ(catalogue.Tables()[0].sizeKey, 0u);

    // A second catalogue that has not loaded anything, so the lookup itself has to read the file.
    RunState fresh;
    fresh.catalogue.SetDirectory(dir.Path());
    EXPECT_EQ(LayoutText(table.LookUpIn(fresh)),
              "flag|Boolean|0|4|\n"
              "|Unsigned|4|4|\n"
              "ratio|Real|8|4|from the user\n");
    EXPECT_EQ(fresh.catalogue.State(), CatalogueState::Changed);
}

TEST(SchemaCatalogue, DuplicateNamesAreLookedUpFromTheFront) {
    TempDir dir;
    TableEntry table("t.db", FlagsCountsRatios());
    // The second line holds the true size, but the single column goes to the first t.db on
    // loading, which leaves the second one without columns. That is how the two can be told apart
    // below.
    WriteFile(dir / "db_crc.csv", "t.db;1\nt.db;" + Hex8(table.info.unpackedSize) + "\n");
    WriteFile(dir / "fields.csv", "t.db;first;0;4;2\n");
    SchemaCatalogue catalogue;
    catalogue.SetDirectory(dir.Path());
    catalogue.LoadCatalogue();
    // The first t.db has the wrong size: a new layout replaces it, carrying
    // its name, and that new layout is what the lookup returns.
    EXPECT_EQ(LayoutText(table.LookUpIn(catalogue)), "first|Boolean|0|4|\n|Unsigned|4|4|\n|Real|8|4|\n");
    // Now the second one, of the right size and without columns, is first.
    EXPECT_TRUE(table.LookUpIn(catalogue).empty());
}

// Names are compared as unsigned bytes: B (0x42) comes before a (0x61), and 0xE9 comes last, where
// a signed comparison would put it first. A name that is the beginning of another goes before it,
// as a.db does before a.db2 only because the shorter one ends first.
TEST(SchemaCatalogue, SavingSortsTablesByNameBytesAndColumnsByOffset) {
    TempDir dir;
    SchemaCatalogue catalogue;
    catalogue.SetDirectory(dir.Path());
    catalogue.Tables() = {
        {"b.db", 2, {Column("late", ColumnType::Unsigned, 0x10, 4), Column("early", ColumnType::TinyInt, 2, 1)}},
        {"a.db2", 3, {}},
        {"\xE9t\xE9.db", 4, {Column("c", ColumnType::Char, 0x123, 0x1ff)}},
        {"a.db", 1, {Column("neg", ColumnType(-2), 0, 4, "")}},
        {"B.db", 5, {}},
    };
    EXPECT_TRUE(SavedOk(catalogue));
    EXPECT_EQ(ReadTextFile(dir / "db_crc.csv"),
              "B.db;00000005\na.db;00000001\na.db2;00000003\nb.db;00000002\n\xE9t\xE9.db;00000004\n");
    // Offsets are padded to four digits and sizes to two, but longer values are not cut: 0x1ff is
    // written as 1ff. The type is written in hexadecimal too, so -2 becomes fffffffe.
    EXPECT_EQ(ReadTextFile(dir / "fields.csv"),
              "a.db;neg;0000;04;fffffffe;\n"
              "b.db;early;0002;01;4;\n"
              "b.db;late;0010;04;2;\n"
              "\xE9t\xE9.db;c;0123;1ff;5;\n");
}

// A separator, a quote or a line break makes the whole comment quoted. Line breaks are also
// written as the two characters of their escape, because each line of the file is one record and a
// real break would split it. A backslash or a comma by itself changes nothing.
TEST(SchemaCatalogue, CommentsAreQuotedOnWritingAndReadBack) {
    TempDir dir;
    {
        SchemaCatalogue catalogue;
        catalogue.SetDirectory(dir.Path());
        catalogue.Tables() = {{"t.db", 9, {
            Column("a", ColumnType::Unsigned, 0, 4, "a;b"),
            Column("b", ColumnType::Unsigned, 4, 4, "say \"hi\""),
            Column("c", ColumnType::Unsigned, 8, 4, "two\nlines"),
            Column("d", ColumnType::Unsigned, 12, 4, "cr\r\nlf"),
            Column("e", ColumnType::Unsigned, 16, 4, "plain, with comma and \\ backslash"),
            Column("f", ColumnType::Unsigned, 20, 4, "=7"),
            Column("g", ColumnType::Unsigned, 24, 4, ""),
        }}};
        EXPECT_TRUE(SavedOk(catalogue));
    }
    EXPECT_EQ(ReadTextFile(dir / "fields.csv"),
              "t.db;a;0000;04;2;\"a;b\"\n"
              "t.db;b;0004;04;2;\"say \"\"hi\"\"\"\n"
              "t.db;c;0008;04;2;\"two\\nlines\"\n"
              "t.db;d;000c;04;2;\"cr\\r\\nlf\"\n"
              "t.db;e;0010;04;2;plain, with comma and \\ backslash\n"
              "t.db;f;0014;04;2;=7\n"
              "t.db;g;0018;04;2;\n");
    SchemaCatalogue reader;
    reader.SetDirectory(dir.Path());
    reader.LoadCatalogue();
    ASSERT_EQ(reader.Tables().size(), 1u);
    // Quotes are undone on loading but escapes are not: "two\\nlines" in this literal is a
    // backslash and an n, so a comment with a line break does not come back as it was.
    EXPECT_EQ(LayoutText(reader.Tables()[0].columns),
              "a|Unsigned|0|4|a;b\n"
              "b|Unsigned|4|4|say \"hi\"\n"
              "c|Unsigned|8|4|two\\nlines\n"
              "d|Unsigned|12|4|cr\\r\\nlf\n"
              "e|Unsigned|16|4|plain, with comma and \\ backslash\n"
              "f|Unsigned|20|4|=7\n"
              "g|Unsigned|24|4|\n");
}

// The names in a folder, links included and not followed, sorted.
static std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    // A default-constructed iterator marks the end. Only the names of the entries are taken, so a
    // link counts even if its target is gone, and subfolders are not entered.
    for (boost::filesystem::directory_iterator it(folder), end; it != end; ++it)
        names.push_back(it->path().filename().string());
    // Directory iteration has no defined order, and the callers compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Each round makes a different one of the two files unfit to be replaced. The save must then fail
// and leave the other one with its old text as well, so that the table list and the columns never
// come from different saves.
TEST(SchemaCatalogue, FilesAreReplacedOnlyWhenBothAreComplete) {
#ifdef _WIN32
    GTEST_SKIP() << "making links needs a privilege on Windows, and Wine makes no reparse points";
#else
    const std::string oldTables = "old.db;00000001\n";
    const std::string oldFields = "old.db;x;0000;04;2;\n";
    // One of the two is a symbolic link, which is never written through.
    for (const char* linked : {"db_crc.csv", "fields.csv"}) {
        SCOPED_TRACE(linked);
        TempDir dir;
        WriteFile(dir / "db_crc.csv", oldTables);
        WriteFile(dir / "fields.csv", oldFields);
        WriteFile(dir / "elsewhere", "ELSEWHERE");
        // symlink fails when its path already exists, so the plain file has to go first.
        ASSERT_EQ(::unlink((dir / linked).c_str()), 0);
        ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / linked).c_str()), 0);
        SchemaCatalogue catalogue;
        catalogue.SetDirectory(dir.Path());
        catalogue.LoadCatalogue();
        // Makes the list differ from the files, so that a save which went through even in part
        // would show in the texts below.
        catalogue.Tables().push_back({"new.db", 2, {Column("y", ColumnType::Unsigned, 0, 4)}});

        std::string failedPath;
        Status saved = SaveCatalogue(catalogue, failedPath);
        EXPECT_FALSE(saved.Ok());
        EXPECT_EQ(failedPath + ": " + saved.Reason(), (dir / linked) + ": path goes through a symbolic link");
        EXPECT_EQ(ReadFile(dir / "elsewhere"), "ELSEWHERE");
        // Reading follows the link, so the linked name gives the text of its target and the other
        // one its old content.
        EXPECT_EQ(ReadFile(dir / "db_crc.csv"), std::string(linked) == "db_crc.csv" ? "ELSEWHERE" : oldTables);
        EXPECT_EQ(ReadFile(dir / "fields.csv"), std::string(linked) == "fields.csv" ? "ELSEWHERE" : oldFields);
        // Temporary files must be gone after a failed save too.
        EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"db_crc.csv", "elsewhere", "fields.csv"}));
    }
#endif
}

TEST(SchemaCatalogue, FileThatCannotBeReplacedLeavesTheTableListAsItWas) {
    TempDir dir;
    WriteFile(dir / "db_crc.csv", "old.db;00000001\n");
    // fields.csv is a directory with something in it: the rename fails.
    ASSERT_TRUE(boost::filesystem::create_directory(dir / "fields.csv"));
    // The folder must not be empty, and its content must still be there afterwards.
    WriteFile(dir / "fields.csv/keep", "x");
    SchemaCatalogue catalogue;
    catalogue.SetDirectory(dir.Path());
    catalogue.Tables().push_back({"new.db", 2, {Column("y", ColumnType::Unsigned, 0, 4)}});

    std::string failedPath;
    Status saved = SaveCatalogue(catalogue, failedPath);
    EXPECT_FALSE(saved.Ok());
    EXPECT_EQ(failedPath + ": " + saved.Reason(), (dir / "fields.csv") + ": Is a directory");
    // A table list saved without its columns would do lasting harm: new.db would have a matching
    // size and no columns, and a lookup would return that empty layout instead of inferring one.
    EXPECT_EQ(ReadFile(dir / "db_crc.csv"), "old.db;00000001\n");
    EXPECT_EQ(ListFiles(dir.Path()), (std::vector<std::string>{"db_crc.csv", "fields.csv/keep"}));
}

// Temporary names are unique: a file left under any fixed name is neither
// written through nor in the way.
TEST(SchemaCatalogue, SavingLeavesOtherFilesAlone) {
    TempDir dir;
    WriteFile(dir / "elsewhere", "ELSEWHERE");
    for (const char* name : {"db_crc.csv.tmp", "fields.csv.tmp"}) {
#ifdef _WIN32
        // No links without a privilege: a plain file is still not to be written.
        WriteFile(dir / name, "ELSEWHERE");
#else
        ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / name).c_str()), 0);
#endif
    }
    SchemaCatalogue catalogue;
    catalogue.SetDirectory(dir.Path());
    // A table without columns gives no line in fields.csv, but the file is still created, empty.
    catalogue.Tables().push_back({"t.db", 2, {}});
    EXPECT_TRUE(SavedOk(catalogue));
    EXPECT_EQ(ReadTextFile(dir / "db_crc.csv"), "t.db;00000002\n");
    EXPECT_EQ(ReadTextFile(dir / "fields.csv"), "");
    EXPECT_EQ(ReadFile(dir / "elsewhere"), "ELSEWHERE");
    // Reading through the link shows that neither the link nor its target was replaced by the new
    // text.
    EXPECT_EQ(ReadFile(dir / "db_crc.csv.tmp"), "ELSEWHERE");
    EXPECT_EQ(ReadFile(dir / "fields.csv.tmp"), "ELSEWHERE");
    EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"db_crc.csv", "db_crc.csv.tmp", "elsewhere",
                                                              "fields.csv", "fields.csv.tmp"}));
}

// A quote has meaning only at the start of a field; inside an unquoted one it is plain text, as in
// a"b. Within quotes a doubled quote stands for one, and separators and line breaks are kept. Text
// after the closing quote is added up to the next separator, so "ab"cd gives abcd, and a quote
// that is never closed runs to the end. Outside quotes a CR, an LF or a zero byte ends the record.
// An empty line is one empty field, not none.
TEST(CsvRecords, SplittingFollowsTheQuotingRules) {
    struct Case {
        std::string line;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"", {""}},
        {"a;b", {"a", "b"}},
        {"a;;b;", {"a", "", "b", ""}},
        {"\"a;b\";c", {"a;b", "c"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"\"\"\"", {"\""}},
        {"\"\";x", {"", "x"}},
        {"\"ab\"cd;e", {"abcd", "e"}},
        {"a\"b;c", {"a\"b", "c"}},
        {"x;\"open", {"x", "open"}},
        {"\"a\rb\nc;\"", {"a\rb\nc;"}},
        {"a\rb;c", {"a"}},
        {"a;b\nc", {"a", "b"}},
        {"a;b\0c;d"s, {"a", "b"}},
        {"two\\nlines", {"two\\nlines"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitCsvLine(c.line), c.fields) << c.line;
}

TEST(CsvRecords, EveryLineIsARecordUntilTheEnd) {
    std::istringstream stream("a;b\n\nlast");
    // Filled beforehand to show that the fields are replaced and not added to.
    std::vector<std::string> fields{"stale"};
    ASSERT_TRUE(ReadCsvRecord(stream, fields));
    EXPECT_EQ(fields, (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(ReadCsvRecord(stream, fields));
    EXPECT_EQ(fields, std::vector<std::string>{""});
    ASSERT_TRUE(ReadCsvRecord(stream, fields));
    EXPECT_EQ(fields, std::vector<std::string>{"last"});
    EXPECT_FALSE(ReadCsvRecord(stream, fields));

    // A final line break ends the last record and does not start an empty one, unlike the blank
    // line in the middle above.
    std::istringstream ended("x\n");
    EXPECT_TRUE(ReadCsvRecord(ended, fields));
    EXPECT_FALSE(ReadCsvRecord(ended, fields));
    std::istringstream empty("");
    EXPECT_FALSE(ReadCsvRecord(empty, fields));
}

// Layouts are found by name through an index: it must follow the list when a
// table changes size (its layout moves to the end), when columns come in an
// order other than the tables', and when the list is changed from outside.
TEST(SchemaCatalogue, ManyTablesEachFindTheirOwnLayout) {
    TempDir dir;
    const Bytes content = FlagsCountsRatios();
    constexpr int kTables = 300;
    std::string tablesText, fieldsText;
    auto name = [](int i) { return "t" + std::to_string(i) + ".db"; };
    // Every table gets the size of the shared content, so the lookups match and nothing is
    // inferred until a size is changed on purpose.
    for (int i = 0; i < kTables; ++i) tablesText += name(i) + ";" + Hex8(uint32_t(content.size())) + "\n";
    // Columns from the last table to the first, and one table known only by its columns.
    for (int i = kTables - 1; i >= 0; --i) fieldsText += name(i) + ";c" + std::to_string(i) + ";0;4;2;\n";
    fieldsText += "extra.db;e;0;4;2;\n";
    WriteFile(dir / "db_crc.csv", tablesText);
    WriteFile(dir / "fields.csv", fieldsText);

    SchemaCatalogue catalogue;
    catalogue.SetDirectory(dir.Path());
    catalogue.LoadCatalogue();
    // Returns the name as a string of its own, since a reference into the list would not outlast a
    // lookup that moves layouts.
    auto firstColumn = [&](const std::string& table, const Bytes& bytes) {
        TableEntry entry(table, bytes);
        const std::vector<TableColumn>& columns = entry.LookUpIn(catalogue);
        return columns.empty() ? std::string("(none)") : columns[0].name;
    };
    for (int i = 0; i < kTables; ++i) ASSERT_EQ(firstColumn(name(i), content), "c" + std::to_string(i));
    EXPECT_EQ(catalogue.State(), CatalogueState::Loaded);
    // The one extra is extra.db, known only from fields.csv.
    EXPECT_EQ(catalogue.Tables().size(), size_t(kTables) + 1);

    // A table of another size: inferred again (keeping its column's name), moved last.
    Bytes longer = FlagsCountsRatios();
    // One byte more is enough to change the size, while the rows and thus the column at offset 0
    // stay the same, so c100 can be carried over.
    longer.push_back(0);
    EXPECT_EQ(firstColumn(name(100), longer), "c100");
    EXPECT_EQ(catalogue.State(), CatalogueState::Changed);
    EXPECT_EQ(catalogue.Tables().back().name, name(100));
    for (int i = 0; i < kTables; ++i) {
        // Looking this one up with the shorter content would be another change of size and would
        // move it again.
        if (i == 100) continue;
        // Layouts behind the one that moved are now one place further forward: t101.db went from
        // 101 to 100, so an index left as it was would give the wrong columns.
        ASSERT_EQ(firstColumn(name(i), content), "c" + std::to_string(i));
    }
    EXPECT_EQ(firstColumn(name(100), longer), "c100");
    EXPECT_EQ(catalogue.Tables().size(), size_t(kTables) + 1);

    // A layout put in front from outside is the one found for its name.
    catalogue.Tables().insert(catalogue.Tables().begin(), {name(5), uint32_t(content.size()), {Column("front", ColumnType::Unsigned, 0, 4)}});
    EXPECT_EQ(firstColumn(name(5), content), "front");
    // The insertion pushed t6.db from place 6 to 7; a stale index would find t5.db there.
    EXPECT_EQ(firstColumn(name(6), content), "c6");
}

// Names come from archives. One holding a separator, a quote or a line break
// is quoted as comments are, so it cannot add a field, a column or a table;
// loaded again it is the same name (line breaks come back as the two
// characters of their escape, as in comments). Other names stand as they are.
TEST(SchemaCatalogue, HostileNamesKeepEveryLineToItsFields) {
    // After the line break comes a complete fields.csv line. Written as it is, it would give
    // other.db a column "evil" when the file is next loaded.
    const std::string injected = "x\nother.db;evil;0;ffff;5;";
    TempDir dir;
    SchemaCatalogue catalogue;
    catalogue.SetDirectory(dir.Path());
    catalogue.Tables() = {
        {"other.db", 8, {Column("id", ColumnType::Unsigned, 0, 4)}},
        {"a;b.db", 4, {Column("c;d", ColumnType::Unsigned, 0, 4), Column(injected, ColumnType::Unsigned, 4, 4)}},
        {"say \"hi\".db", 4, {Column("\"quoted\"", ColumnType::Unsigned, 0, 4), Column("plain", ColumnType::Unsigned, 4, 4)}},
        {injected, 4, {Column("cr\rlf", ColumnType::Unsigned, 0, 4)}},
    };
    ASSERT_TRUE(SavedOk(catalogue));
    // The order follows the names themselves and not their quoted form: a leading quote (0x22)
    // would otherwise put the "say" table before other.db.
    EXPECT_EQ(ReadTextFile(dir / "db_crc.csv"),
              "\"a;b.db\";00000004\n"
              "other.db;00000008\n"
              "\"say \"\"hi\"\".db\";00000004\n"
              "\"x\\nother.db;evil;0;ffff;5;\";00000004\n");
    EXPECT_EQ(ReadTextFile(dir / "fields.csv"),
              "\"a;b.db\";\"c;d\";0000;04;2;\n"
              "\"a;b.db\";\"x\\nother.db;evil;0;ffff;5;\";0004;04;2;\n"
              "other.db;id;0000;04;2;\n"
              "\"say \"\"hi\"\".db\";\"\"\"quoted\"\"\";0000;04;2;\n"
              "\"say \"\"hi\"\".db\";plain;0004;04;2;\n"
              "\"x\\nother.db;evil;0;ffff;5;\";\"cr\\rlf\";0000;04;2;\n");

    SchemaCatalogue reader;
    reader.SetDirectory(dir.Path());
    reader.LoadCatalogue();
    // Here the backslash and the n are two characters, which is how the line break comes back from
    // the file.
    const std::string escaped = "x\\nother.db;evil;0;ffff;5;";
    std::string loaded;
    for (const TableLayout& layout : reader.Tables())
        loaded += "[" + layout.name + "] " + std::to_string(layout.sizeKey) + "\n" + LayoutText(layout.columns);
    // Four tables with as many columns as were saved; other.db still has only "id".
    EXPECT_EQ(loaded,
              "[a;b.db] 4\n"
              "c;d|Unsigned|0|4|\n" +
                  escaped + "|Unsigned|4|4|\n"
                  "[other.db] 8\n"
                  "id|Unsigned|0|4|\n"
                  "[say \"hi\".db] 4\n"
                  "\"quoted\"|Unsigned|0|4|\n"
                  "plain|Unsigned|4|4|\n"
                  "[" + escaped + "] 4\n"
                  "cr\\rlf|Unsigned|0|4|\n");
}

// A table met with another row size gets a layout of its own beside the
// first one's; the files say which row size each line belongs to, and a
// table whose row count alone changed finds the layout of its row size.
TEST(SchemaCatalogue, EachRowSizeKeepsItsLayoutThroughTheFiles) {
    TempDir dir;
    const Bytes twelve = FlagsCountsRatios();
    TableBuilder wider(16);
    for (uint32_t i = 0; i < 50; ++i) {
        size_t row = wider.AddRow();
        wider.SetU32(row, 0, i % 2);
        wider.SetU32(row, 4, 7);
        wider.SetU32(row, 8, 2 + i * 20);
        wider.SetF32(row, 12, 1.5f);
    }
    const Bytes sixteen = wider.Build();
    WriteFile(dir / "db_crc.csv", "t.db;" + Hex8(uint32_t(twelve.size())) + "\n");
    WriteFile(dir / "fields.csv", "t.db;flag;0000;04;0;\nt.db;count;0004;04;2;mine\nt.db;ratio;0008;04;3;\n");
    const std::string users = "flag|Boolean|0|4|\ncount|Unsigned|4|4|mine\nratio|Real|8|4|\n";
    {
        SchemaCatalogue catalogue;
        catalogue.SetDirectory(dir.Path());
        catalogue.LoadCatalogue();
        EXPECT_EQ(LayoutText(TableEntry("t.db", twelve).LookUpIn(catalogue)), users);
        // Extraction carries the names by offset, as it always did.
        EXPECT_EQ(LayoutText(TableEntry("t.db", sixteen).LookUpIn(catalogue)),
                  "flag|Boolean|0|4|\ncount|Unsigned|4|4|mine\nratio|Unsigned|8|4|\n|Real|12|4|\n");
        ASSERT_TRUE(SavedOk(catalogue));
    }
    EXPECT_EQ(ReadTextFile(dir / "db_crc.csv"), "t.db;" + Hex8(uint32_t(twelve.size())) + ";row_size=000c\nt.db;" +
                                                    Hex8(uint32_t(sixteen.size())) + ";row_size=0010\n");
    EXPECT_EQ(ReadTextFile(dir / "fields.csv"),
              "t.db;flag;0000;04;0;;row_size=000c\nt.db;count;0004;04;2;mine;row_size=000c\n"
              "t.db;ratio;0008;04;3;;row_size=000c\n"
              "t.db;flag;0000;04;0;;row_size=0010\nt.db;count;0004;04;2;mine;row_size=0010\n"
              "t.db;ratio;0008;04;2;;row_size=0010\nt.db;;000c;04;3;;row_size=0010\n");

    SchemaCatalogue catalogue;
    catalogue.SetDirectory(dir.Path());
    catalogue.LoadCatalogue();
    EXPECT_EQ(LayoutText(TableEntry("t.db", twelve).LookUpIn(catalogue)), users);
    EXPECT_EQ(catalogue.State(), CatalogueState::Loaded);
    // More rows of twelve bytes: inferred again with the user's names, in
    // place of the twelve-byte layout only.
    TableBuilder more(12);
    for (uint32_t i = 0; i < 60; ++i) {
        size_t row = more.AddRow();
        more.SetU32(row, 0, i % 2);
        more.SetU32(row, 4, 2 + i * 20);
        more.SetF32(row, 8, 1.5f);
    }
    EXPECT_EQ(LayoutText(TableEntry("t.db", more.Build()).LookUpIn(catalogue)), users);
    EXPECT_EQ(catalogue.Tables().size(), 2u);
    EXPECT_EQ(TableEntry("t.db", sixteen).LookUpIn(catalogue).size(), 4u);
    EXPECT_EQ(catalogue.Tables().size(), 2u);
}

TEST(SchemaCatalogue, AKeptLayoutTakesThePlaceOfItsOwnRowSizeOnly) {
    const Bytes twelve = FlagsCountsRatios();
    TableBuilder wider(16);
    for (uint32_t i = 0; i < 40; ++i) wider.SetU32(wider.AddRow(), 0, i);
    const Bytes sixteen = wider.Build();
    TableBuilder fewer(16);
    for (uint32_t i = 0; i < 30; ++i) fewer.SetU32(fewer.AddRow(), 0, i);
    const Bytes sixteenFewer = fewer.Build();
    const std::vector<TableColumn> written = {Column("id", ColumnType::Unsigned, 0, 4),
                                              Column("rest", ColumnType::Unsigned, 4, 4, "mine")};
    SchemaCatalogue catalogue;
    TableEntry old("t.db", twelve);
    const std::string twelveLayout = LayoutText(old.LookUpIn(catalogue));
    // A table of 16-byte rows written back: kept beside the 12-byte layout.
    TableEntry rebuilt("t.db", sixteen);
    catalogue.KeepLayout(rebuilt.info, rebuilt.bytes.Data(), written);
    ASSERT_EQ(catalogue.Tables().size(), 2u);
    EXPECT_EQ(LayoutText(old.LookUpIn(catalogue)), twelveLayout);
    EXPECT_EQ(LayoutText(rebuilt.LookUpIn(catalogue)), LayoutText(written));
    EXPECT_EQ(catalogue.Find("t.db", 16, 0)->sizeKey, uint32_t(sixteen.size()));
    // Written back again with fewer rows: in place of the 16-byte layout, made for the new size.
    TableEntry again("t.db", sixteenFewer);
    catalogue.KeepLayout(again.info, again.bytes.Data(), written);
    ASSERT_EQ(catalogue.Tables().size(), 2u);
    EXPECT_EQ(catalogue.Find("t.db", 16, 0)->sizeKey, uint32_t(sixteenFewer.size()));
    EXPECT_EQ(catalogue.Find("t.db", 12, 0)->sizeKey, uint32_t(twelve.size()));
    EXPECT_EQ(LayoutText(old.LookUpIn(catalogue)), twelveLayout);
    EXPECT_EQ(catalogue.State(), CatalogueState::Changed);
}

// A table whose descriptors name its columns, which the user renamed, retyped
// and commented: a version with more rows of the same size is laid out as the
// user wrote, over its descriptors and the inference, and the catalogue keeps
// the user's lines as they are (no comment marked "??").
TEST(SchemaCatalogue, UsersColumnsOutliveTheDescriptorsAtAnotherRowCount) {
    const std::vector<std::pair<std::string, uint16_t>> descriptors = {{"flag", 0}, {"count", 4}, {"ratio", 8}};
    const Bytes longer = FlagsCountsRatios(descriptors, 60);
    ArchiveBuilder first, second;
    first.Add("data\\t.db", FlagsCountsRatios(descriptors, 50));
    second.Add("data\\t.db", longer);
    const std::string edited =
        "data\\t.db;enabled;0000;04;0;is it on\n"
        "data\\t.db;amount;0004;04;1;how many\n"
        "data\\t.db;ratio;0008;04;3;\"per hit; rounded\"\n";
    std::string results[2];
    const std::vector<std::string> workers[2] = {{"-j", "1"}, {}};
    for (int w = 0; w < 2; ++w) {
        SCOPED_TRACE(w == 0 ? "-j 1" : "default workers");
        TempDir dir;
        WriteFile(dir / "v1.fdb", first.Build());
        WriteFile(dir / "v2.fdb", second.Build());
        std::vector<std::string> args = workers[w];
        args.insert(args.end(), {"-y", "-o", "out", "t.db", "v1.fdb"});
        ProcessResult run = RunArkvaneIn(dir.Path(), args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(ReadTextFile(dir / "fields.csv"),
                  "data\\t.db;flag;0000;04;0;\ndata\\t.db;count;0004;04;2;\ndata\\t.db;ratio;0008;04;3;\n");
        WriteFile(dir / "fields.csv", edited);
        args.back() = "v2.fdb";
        run = RunArkvaneIn(dir.Path(), args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::string csv = ReadTextFile(dir / "out/data/t.db.csv");
        EXPECT_EQ(csv.substr(0, csv.find('\n', csv.find('\n') + 1) + 1), "enabled;amount;ratio\n0;2;1.5\n");
        EXPECT_EQ(ReadTextFile(dir / "fields.csv"), edited);
        EXPECT_EQ(ReadTextFile(dir / "db_crc.csv"), "data\\t.db;" + Hex8(uint32_t(longer.size())) + "\n");
        results[w] = csv;
    }
    EXPECT_EQ(results[0], results[1]);
}

// The layout of a row size met again with another row count: what a user
// may have written (a name, a real comment) stays as it is, whatever the
// inference and the descriptors say; unnamed columns without a comment and
// bytes no kept column covers are laid out anew, with the constants of the
// new rows.
TEST(SchemaCatalogue, KeepingTheUsersColumnsLaysOutOnlyTheRest) {
    TableLayout known{"t.db", 100, {
        Column("hp", ColumnType::Unsigned, 0, 4, "hit points"),
        Column("", ColumnType::Unsigned, 4, 4),
        Column("speed", ColumnType::Real, 8, 4, "=7"),
        Column("", ColumnType::Char, 12, 4, "a note on bytes without a name"),
        Column("pair", ColumnType::Array, 16, 8),
        Column("zeros", ColumnType::Unsigned, 24, 4),
        Column("x", ColumnType::Unsigned, 32, 4, "?? carried once"),
    }, 40};
    TableLayout fresh{"t.db", 124, {
        Column("HitPoints", ColumnType::Integer, 0, 4),
        Column("", ColumnType::Real, 4, 4),
        Column("speed", ColumnType::Real, 8, 4, "=9"),
        Column("", ColumnType::Unsigned, 12, 4),
        Column("", ColumnType::Unsigned, 16, 4),
        Column("", ColumnType::Unsigned, 20, 4, "=1"),
        Column("", ColumnType::Unsigned, 28, 4, "=5"),
        Column("xx", ColumnType::Unsigned, 32, 2),
        Column("", ColumnType::TinyInt, 36, 1),
    }, 40};
    KeepUsersColumns(fresh, known);
    EXPECT_EQ(LayoutText(fresh.columns),
              "hp|Unsigned|0|4|hit points\n"
              "|Real|4|4|\n"
              "speed|Real|8|4|=9\n"
              "|Char|12|4|a note on bytes without a name\n"
              "pair|Array|16|8|\n"
              "zeros|Unsigned|24|4|\n"
              "|Unsigned|28|4|=5\n"
              "x|Unsigned|32|4|?? carried once\n"
              "|TinyInt|36|1|\n");
    EXPECT_EQ(fresh.sizeKey, 124u);
}

// Runs that share a folder: each writes the files back as they are by then
// with only the layouts it made put in. A layout the run only read is never
// written back, and one edited or written since the run read it wins over
// the run's inference of the same name and row size.
TEST(SchemaCatalogue, RebasedRunsKeepEachOthersLayoutsAndTheUsersEdits) {
    TempDir dir;
    const Bytes fifty = FlagsCountsRatios({}, 50);
    const std::string readLine = "read.db;" + Hex8(uint32_t(fifty.size())) + "\n";
    WriteFile(dir / "db_crc.csv", readLine + "user.db;" + Hex8(uint32_t(fifty.size())) + "\n");
    WriteFile(dir / "fields.csv", "read.db;flag;0000;04;0;\nuser.db;flag;0000;04;0;mine\n");
    auto run = [&] {
        std::unique_ptr<SchemaCatalogue> catalogue(new SchemaCatalogue);
        catalogue->SetDirectory(dir.Path());
        catalogue->LoadCatalogue();
        return catalogue;
    };
    std::unique_ptr<SchemaCatalogue> a = run(), b = run(), c = run();
    EXPECT_EQ(LayoutText(TableEntry("read.db", fifty).LookUpIn(*a)), "flag|Boolean|0|4|\n");
    TableEntry("a.db", fifty).LookUpIn(*a);
    // More rows of the user's table: inferred again into its layout.
    EXPECT_EQ(LayoutText(TableEntry("user.db", FlagsCountsRatios({}, 60)).LookUpIn(*a)),
              "flag|Boolean|0|4|mine\n|Unsigned|4|4|\n|Real|8|4|\n");
    TableEntry("b.db", fifty).LookUpIn(*b);
    TableEntry("b.db", FlagsCountsRatios({}, 70)).LookUpIn(*c);
    // The user edits both layouts while the runs go on, lines out of order.
    const std::string userFields = "user.db;on;0000;04;0;edited\nread.db;renamed;0000;04;0;\n";
    WriteFile(dir / "fields.csv", userFields);

    ASSERT_TRUE(Rebased(*b));
    ASSERT_TRUE(SavedOk(*b));
    ASSERT_TRUE(Rebased(*a));
    ASSERT_TRUE(SavedOk(*a));
    const std::string tables = ReadTextFile(dir / "db_crc.csv");
    const std::string fields = ReadTextFile(dir / "fields.csv");
    EXPECT_EQ(tables, "a.db;" + Hex8(uint32_t(fifty.size())) + "\nb.db;" + Hex8(uint32_t(fifty.size())) + "\n" +
                          readLine + "user.db;" + Hex8(uint32_t(fifty.size())) + "\n");
    EXPECT_EQ(fields,
              "a.db;;0000;04;0;\na.db;;0004;04;2;\na.db;;0008;04;3;\n"
              "b.db;;0000;04;0;\nb.db;;0004;04;2;\nb.db;;0008;04;3;\n"
              "read.db;renamed;0000;04;0;\nuser.db;on;0000;04;0;edited\n");
    // The third run's only layout was written meanwhile by another: it has
    // nothing to write, and holds the files' layouts.
    EXPECT_FALSE(Rebased(*c));
    const TableLayout* other = c->Find("b.db", 12, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->sizeKey, uint32_t(fifty.size()));
    EXPECT_EQ(c->Tables().size(), 4u);
}

// A file that is there but cannot be read again fails the rebase, so that
// it is not written over with the run's layouts alone.
TEST(SchemaCatalogue, AFileThatCannotBeReadAgainFailsTheRebase) {
#ifdef _WIN32
    GTEST_SKIP() << "making links needs a privilege on Windows, and Wine makes no reparse points";
#else
    TempDir dir;
    WriteFile(dir / "db_crc.csv", "old.db;00000001\n");
    WriteFile(dir / "fields.csv", "old.db;x;0000;04;2;\n");
    SchemaCatalogue catalogue;
    catalogue.SetDirectory(dir.Path());
    catalogue.LoadCatalogue();
    TableEntry("t.db", FlagsCountsRatios()).LookUpIn(catalogue);
    // Now a link to itself, which no system call opens.
    ASSERT_EQ(::unlink((dir / "fields.csv").c_str()), 0);
    ASSERT_EQ(::symlink("fields.csv", (dir / "fields.csv").c_str()), 0);
    bool kept = true;
    std::string failedPath;
    Status read = catalogue.Rebase(kept, failedPath);
    EXPECT_EQ(failedPath + ": " + read.Reason(), (dir / "fields.csv") + ": " + std::strerror(ELOOP));
    EXPECT_FALSE(kept);
#endif
}

}  // namespace arkvane
