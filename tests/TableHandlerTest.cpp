/*
 * Checks how binary tables are exported to CSV and SQL, with column layouts that come from a
 * SchemaCatalogue or are inferred when it has none. Tests build an entry with TableBuilder,
 * register a layout for its name and size where one is wanted, and pass both to Extract, which
 * runs the handler for the requested kinds. The CSV is compared as text, and the scripts are
 * loaded into SQLite and queried. Damaged headers, columns outside the row and random layouts
 * check that the output stays within the bytes of the entry.
 */
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <random>
#include <typeinfo>

#include "handlers/FDBFileStringDB.h"
#include "support/Entries.h"
#include "support/ExportDriver.h"
#include "support/Process.h"
#include "support/Sqlite.h"
#include "handlers/FDBFileDB.h"
#include "handlers/FDBFileDB_LearnMagic.h"

namespace arkvane {

using namespace testing_support;
using fixture::Bytes;
using fixture::TableBuilder;
using Rows = std::vector<std::string>;

namespace {

// Packs the fixture rows into an entry with 48 byte rows. The rows must have that length, since a
// reader steps from row to row by the size in the header.
Bytes AllTypesEntry() {
    TableFixture table = AllTypesTable();
    TableBuilder builder(48);
    for (const Bytes& row : table.rows) builder.Row(builder.AddRow()) = row;
    builder.AddDescriptor("flag", 0);
    return builder.Build();
}

// Exports the entry in the given kinds into dir as "name" and returns the
// handler's result.
bool Extract(SchemaCatalogue& catalogue, const TempDir& dir, const std::string& name, const Bytes& content,
             KindSet kinds) {
    // The name picks the handler and the catalogued layout, while the output path is t.db plus the
    // suffix of the kind, whatever the name is.
    std::unique_ptr<FDBFile> handler = MakeHandler(name, content, 0, &catalogue);
    // Becomes true once one kind is written. Export stands to the left of || so that it still runs
    // for the later kinds; the other way round, the first success would skip them.
    bool written = false;
    for (ExportKind kind : {ExportKind::Raw, ExportKind::CSV, ExportKind::Text, ExportKind::Lua, ExportKind::SQL})
        if (EffectiveKinds(*handler, kinds).Has(kind)) written = handler->Export(dir / "t.db", kind) || written;
    return written;
}

TEST(TableHandler, FactoryChoosesTheHandlerByName) {
    const std::pair<std::string, const std::type_info*> cases[] = {
        {"data\\items.db", &typeid(FDBFileDB)},
        {"ITEMS.DB", &typeid(FDBFileDB)},
        {"data\\learnmagic.db", &typeid(FDBFileDB_LearnMagic)},
        {"LearnMagic.DB", &typeid(FDBFileDB_LearnMagic)},
        {"learnmagic2.db", &typeid(FDBFileDB)},
        {"data\\ZoneChannel.db", &typeid(FDBFile)},
        {"Thumbs.db", &typeid(FDBFile)},
        {"string_eneu.db", &typeid(FDBFileStringDB)},
        {"items.db.bak", &typeid(FDBFile)},
        {"items.db\\readme.txt", &typeid(FDBFile)},
        {".db", &typeid(FDBFileDB)},
    };
    for (const auto& [name, type] : cases) {
        std::unique_ptr<FDBFile> handler = MakeHandler(name, Bytes(140, 0));
        // Has to stop the test on null, since the next line dereferences the handler.
        ASSERT_TRUE(handler) << name;
        // Compares the exact dynamic type, so an object of a class derived from the expected one
        // would fail here, where a dynamic_cast would accept it.
        EXPECT_EQ(typeid(*handler), *type) << name;
    }
}

// Lua is not offered by this handler: alone it is replaced by CSV, and together with supported
// kinds it just drops out.
TEST(TableHandler, KindsRawCsvAndSqlWithCsvByDefault) {
    std::string name = "t.db";
    std::unique_ptr<FDBFile> handler = MakeHandler(name, Bytes(140, 0));
    EXPECT_EQ(EffectiveKinds(*handler, ExportKind::Lua), ExportKind::CSV);
    EXPECT_EQ(EffectiveKinds(*handler, ExportKind::Raw | ExportKind::CSV | ExportKind::SQL | ExportKind::Lua),
              ExportKind::Raw | ExportKind::CSV | ExportKind::SQL);
}

TEST(TableHandler, CsvAndSqlOfACataloguedLayout) {
    SchemaCatalogue catalogue;
    TempDir dir;
    Bytes entry = AllTypesEntry();
    UseLayout(catalogue, "data\\t.db", uint32_t(entry.size()), AllTypesTable().columns);
    ASSERT_TRUE(Extract(catalogue, dir, "data\\t.db", entry, ExportKind::CSV | ExportKind::SQL | ExportKind::Raw));
    EXPECT_EQ(ListFiles(dir.Path()), (Rows{"t.db", "t.db.csv", "t.db.sql"}));
    EXPECT_EQ(ReadBytes(dir / "t.db"), entry);
    // A text with a semicolon or a quote is put in quotes with inner quotes doubled, and a line
    // feed becomes a backslash and an n, so a row stays on one line. Floating point values have
    // six significant digits, as in 123457 and 1e+06. Columns without a readable value stay empty.
    EXPECT_EQ(ReadTextFile(dir / "t.db.csv"),
              "flag;count;total;ratio;level;name;blob;unk32;odd;unk40;big\n"
              "1;-5;4000000000;0.1;255;sword;?array?;7;;;1e+06\n"
              "4294967295;2147483647;0;1.5e-05;0;\"a;b\";?array?;0;;;123457\n"
              "0;-2147483648;1;100000;7;abcdefgh;?array?;42;;;inf\n"
              "1;0;268435455;nan;128;\"x\"\"y\\nz'\";?array?;1;;;-inf\n");
    std::string script = ReadTextFile(dir / "t.db.sql");
    // Unlike a string script, this one drops and recreates its table, so loading it again replaces
    // the rows instead of adding to them.
    EXPECT_EQ(script.rfind("-- t.db.sql\n\nDROP TABLE IF EXISTS `t.db`;\nCREATE TABLE `t.db` (\n", 0), 0u);
    // SQL has no literal for NaN or infinity: NaN becomes NULL, and -9e999 is too large for a
    // double, so SQLite reads it as minus infinity. The backslashes between the question marks
    // keep the compiler from seeing a trigraph; the text is three plain question marks.
    EXPECT_NE(script.find("INSERT INTO `t.db` VALUES (1,0,268435455,NULL,128,'x\"y\\nz''','?\?\?',1,NULL,NULL,-9e999);\n"),
              std::string::npos);
    ProcessResult load = RunSqlScript(dir / "t.sqlite", script);
    ASSERT_EQ(load.exitCode, 0) << load.err;
    EXPECT_EQ(QueryRows(dir / "t.sqlite", "SELECT flag, total, level, name FROM `t.db` ORDER BY rowid"),
              (Rows{"1,4000000000,255,'sword'", "4294967295,0,0,'a;b'", "0,1,7,'abcdefgh'", "1,268435455,128,'x\"y\\nz'''"}));
}

// A layout the catalogue does not know is inferred and recorded.
TEST(TableHandler, AnUnknownTableGetsAnInferredLayout) {
    SchemaCatalogue catalogue;
    TempDir dir;
    // Rows of 20 bytes, with a number in bytes 0 to 3 and a text from byte 4. The descriptors
    // supply a name and an offset but no type, and the catalogue starts empty, so the rest has to
    // be inferred.
    TableBuilder builder(20);
    const char* names[] = {"sword", "shield", "potion"};
    for (uint32_t i = 0; i < 3; ++i) {
        size_t row = builder.AddRow();
        builder.SetU32(row, 0, i + 1);
        builder.SetText(row, 4, names[i]);
    }
    builder.AddDescriptor("id", 0);
    builder.AddDescriptor("name", 4);
    ASSERT_TRUE(Extract(catalogue, dir, "items.db", builder.Build(), ExportKind::CSV));
    EXPECT_EQ(ReadTextFile(dir / "t.db.csv"), "id;name\n1;sword\n2;shield\n3;potion\n");
    // Fatal on null, because the next line reads through the pointer.
    ASSERT_NE(FindLayout(catalogue, "items.db"), nullptr);
    EXPECT_EQ(FindLayout(catalogue, "items.db")->columns.size(), 2u);
    EXPECT_EQ(catalogue.State(), CatalogueState::Changed);
}

// The columns are the layout put into the catalogue, csv is the whole expected file, and sqlRows
// is what the loaded table returns, empty when there are no rows.
struct BoundsCase {
    const char* what;
    Bytes entry;
    std::vector<TableColumn> columns;
    std::string csv;
    Rows sqlRows;
};

// Builds rows as wide as the first one given, or 2 bytes when there are none, and then drops cut
// bytes from the end. The cut must not exceed the size of the entry, or the unsigned subtraction
// would wrap.
Bytes TwoByteRows(uint32_t rowCount, std::vector<Bytes> rows, size_t cut = 0) {
    TableBuilder builder(uint32_t(rows.empty() ? 2 : rows[0].size()));
    for (const Bytes& row : rows) builder.Row(builder.AddRow()) = row;
    // Set after the rows are added, so that the header holds this count even when it differs from
    // the rows present.
    builder.rowCount = rowCount;
    Bytes entry = builder.Build();
    entry.resize(entry.size() - cut);
    return entry;
}

TEST(TableHandler, OnlyRowsAndFieldsInsideTheEntryAreRead) {
    const std::vector<TableColumn> bytes = {Column("a", ColumnType::TinyInt, 0, 1),
                                            Column("b", ColumnType::TinyInt, 1, 1)};
    // The header's count is an upper limit. With 5 rows promised, 3 given and 5 bytes cut off, two
    // are still whole and are written. A column must fit its row completely: in a 2 byte row, a
    // text of 4 bytes at offset 1 begins inside but gives an empty field in CSV and NULL in SQL.
    const BoundsCase cases[] = {
        {"rows past the entry's end are left out",
         TwoByteRows(5, {{1, 2}, {3, 4}, {5, 6}}, 5), bytes, "a;b\n1;2\n3;4\n", {"1,2", "3,4"}},
        {"a count of zero rows gives the column list only",
         TwoByteRows(0, {{1, 2}}), bytes, "a;b\n", {}},
        {"an entry shorter than its header has no rows", Bytes(100, 1), bytes, "a;b\n", {}},
        {"rows of no bytes are none",
         [] { TableBuilder b(0); b.rowCount = 1000; return b.Build(); }(), bytes, "a;b\n", {}},
        {"catalogue columns past the row are empty",
         TwoByteRows(2, {{'h', 'i'}, {'y', 'o'}}),
         {Column("in", ColumnType::Char, 0, 2), Column("text", ColumnType::Char, 1, 4),
          Column("word", ColumnType::Integer, 0, 4), Column("far", ColumnType::TinyInt, 9, 1)},
         "in;text;word;far\nhi;;;\nyo;;;\n", {"'hi',NULL,NULL,NULL", "'yo',NULL,NULL,NULL"}},
    };
    for (const BoundsCase& c : cases) {
        SchemaCatalogue catalogue;
        TempDir dir;
        UseLayout(catalogue, "b.db", uint32_t(c.entry.size()), c.columns);
        ASSERT_TRUE(Extract(catalogue, dir, "b.db", c.entry, ExportKind::CSV | ExportKind::SQL)) << c.what;
        EXPECT_EQ(ReadTextFile(dir / "t.db.csv"), c.csv) << c.what;
        ProcessResult load = RunSqlScript(dir / "t.sqlite", ReadFile(dir / "t.db.sql"));
        ASSERT_EQ(load.exitCode, 0) << c.what << load.err;
        EXPECT_EQ(QueryRows(dir / "t.sqlite", "SELECT * FROM `t.db` ORDER BY rowid"), c.sqlRows) << c.what;
    }
}

// Layouts as a user might write them (any offset, width and type code) over
// rows of any bytes: every script still loads, with one row per complete row
// of the entry, and the CSV file has a line per row.
TEST(TableHandler, ArbitraryLayoutsOverArbitraryBytes) {
    // A fixed seed makes the sequence the same on every run, so the round number in a failure
    // message is enough to find the case again.
    std::mt19937 random(7);
    for (int round = 0; round < 25; ++round) {
        SchemaCatalogue catalogue;
        TempDir dir;
        uint32_t rowSize = random() % 40;
        TableBuilder builder(rowSize);
        uint32_t rows = random() % 6;
        for (uint32_t r = 0; r < rows; ++r) {
            Bytes& row = builder.Row(builder.AddRow());
            // About a quarter of the bytes are forced to zero, so that texts of varying length
            // turn up among the random data.
            for (uint8_t& b : row) b = uint8_t(random() % 4 == 0 ? 0 : random());
        }
        builder.rowCount = rows + random() % 3;   // sometimes more rows than the entry holds
        Bytes entry = builder.Build();
        std::vector<TableColumn> columns;
        // The extremes aim at sums that overflow: offset 1 plus size 0xFFFFFFFF is 0 in 32 bits,
        // which would look like a field inside the row.
        const uint32_t sizes[] = {0, 1, 3, 4, 8, 64, 0xFFFFFFFFu};
        const uint32_t offsets[] = {0, 1, rowSize, rowSize + 1, 0x7FFFFFFFu, 0xFFFFFFF0u};
        // One to six columns, named after the countdown so that no two share a name; CREATE TABLE
        // would fail on a duplicate.
        for (int c = 1 + random() % 6; c > 0; --c) {
            uint32_t offset = random() % 2 ? random() % (rowSize + 8) : offsets[random() % 6];
            // Type codes from -1 to 8. The cast to a signed type comes before the subtraction, as
            // 0 minus 1 would otherwise wrap to a huge number.
            ColumnType type = ColumnType(int32_t(random() % 10) - 1);
            columns.push_back(Column("c" + std::to_string(c), type, offset, sizes[random() % 7]));
        }
        UseLayout(catalogue, "any.db", uint32_t(entry.size()), columns);
        ASSERT_TRUE(Extract(catalogue, dir, "any.db", entry, ExportKind::CSV | ExportKind::SQL));
        // The view points into entry and supplies the expected number of complete rows, which may
        // be lower than the count in the header.
        TableView view(entry.data(), entry.size());
        std::string csv = ReadTextFile(dir / "t.db.csv");
        // One line for the column names plus one per row. This also fails if a line feed from the
        // data reaches the file unescaped.
        EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + view.rowsAvailable) << round;
        ProcessResult load = RunSqlScript(dir / "t.sqlite", ReadFile(dir / "t.db.sql"));
        ASSERT_EQ(load.exitCode, 0) << round << load.err << ReadFile(dir / "t.db.sql");
        EXPECT_EQ(QueryRows(dir / "t.sqlite", "SELECT count(*) FROM `t.db`"), Rows{std::to_string(view.rowsAvailable)});
    }
}

TEST(TableHandler, AnOutputThatCannotBeWrittenFails) {
    SchemaCatalogue catalogue;
    TempDir dir;
    std::string name = "t.db";
    Bytes entry = AllTypesEntry();
    UseLayout(catalogue, name, uint32_t(entry.size()), AllTypesTable().columns);
    std::unique_ptr<FDBFile> handler = MakeHandler(name, entry, 0, &catalogue);
    EXPECT_FALSE(handler->Export(dir / "missing/t.db", ExportKind::CSV));
    EXPECT_FALSE(handler->Export(dir / "missing/t.db", ExportKind::SQL));
    // A directory under the name of the script makes that one output impossible to open. The CSV
    // file has another name, so its export must still succeed, and the failed ones leave no file.
    ASSERT_TRUE(boost::filesystem::create_directory(dir / "t.db.sql"));
    EXPECT_FALSE(handler->Export(dir / "t.db", ExportKind::SQL));
    EXPECT_TRUE(handler->Export(dir / "t.db", ExportKind::CSV));
    EXPECT_EQ(ListFiles(dir.Path()), Rows{"t.db.csv"});
}

}  // namespace

}  // namespace arkvane
