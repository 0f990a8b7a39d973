/*
 * Builds small binary tables, exports them through the handler made for the name in kName, and
 * checks the CSV files and SQL script that come out. A row carries two counted lists, and the
 * export splits these into sub-tables whose lines repeat the row's first column and add an id. In
 * each test the entry is built first, its layout is put into the catalogue for that name and entry
 * size, and then ExportAs writes into a temporary folder. SQL scripts are also loaded into SQLite,
 * so the checks cover whether a script runs as well as its text. The last two tests place counts
 * and lists where they do not fit the row.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "support/Entries.h"
#include "support/ExportDriver.h"
#include "support/Process.h"
#include "support/Sqlite.h"

namespace arkvane {

using namespace testing_support;
using fixture::Bytes;
using fixture::TableBuilder;
using Rows = std::vector<std::string>;

namespace {

const std::string kName = "data\\learnmagic.db";

// An info column of 72 bytes has room for three entries of 24 bytes, each six 32-bit numbers. The
// last column ends at 84 + 72 = 156, which has to stay equal to the row size used in SpellTable.
std::vector<TableColumn> SpellLayout() {
    return {Column("guid", ColumnType::Unsigned, 0, 4), Column("spmagiccount", ColumnType::Unsigned, 4, 4),
            Column("spmagicinfo", ColumnType::Array, 8, 72), Column("normalmagiccount", ColumnType::Unsigned, 80, 4),
            Column("normalmagicinfo", ColumnType::Array, 84, 72)};
}

// Row i holds guid 500 + i and the given list lengths; the numbers of list
// entry k are base × (i + 1) + 10k + j.
Bytes SpellTable(const std::vector<std::pair<uint32_t, uint32_t>>& counts) {
    TableBuilder table(156);
    for (uint32_t i = 0; i < counts.size(); ++i) {
        size_t row = table.AddRow();
        table.SetU32(row, 0, 500 + i);
        table.SetU32(row, 4, counts[i].first);
        // A count above 3 must not be passed: entry k = 3 would start at 8 + 72 = 80, on top of
        // normalmagiccount.
        for (uint32_t k = 0; k < counts[i].first; ++k)
            for (uint32_t j = 0; j < 6; ++j) table.SetU32(row, 8 + 24 * k + 4 * j, 1000 * (i + 1) + 10 * k + j);
        table.SetU32(row, 80, counts[i].second);
        // With base 5000, entry k = 1 of row i = 1 starts at 5000 × 2 + 10 = 10010. For the three
        // rows at most used here the two lists share no numbers, so an entry exported into the
        // wrong sub-table shows.
        for (uint32_t k = 0; k < counts[i].second; ++k)
            for (uint32_t j = 0; j < 6; ++j) table.SetU32(row, 84 + 24 * k + 4 * j, 5000 * (i + 1) + 10 * k + j);
    }
    return table.Build();
}

// The layout must be in the catalogue before this is called, because the handler is made with that
// catalogue. The path given is only a stem: the export appends ".csv", ".sql" or "_spmagic.csv" to
// it. A failed ASSERT_TRUE leaves this helper but not the calling test, which then goes on to its
// own checks.
void ExportAs(SchemaCatalogue& catalogue, const TempDir& dir, const Bytes& entry, ExportKind kind) {
    std::unique_ptr<FDBFile> handler = MakeHandler(kName, entry, 0, &catalogue);
    ASSERT_TRUE(handler->Export(dir / "learnmagic.db", kind));
}

// The id starts at 1 for each row and each list, so a sub-table line is identified by guid and id
// together. The three rows cover a full list beside an empty one, two lists of different length,
// and no entries at all.
TEST(LearnMagic, ThreeCsvFilesWithIdsRestartingPerRow) {
    SchemaCatalogue catalogue;
    TempDir dir;
    Bytes entry = SpellTable({{3, 0}, {1, 2}, {0, 0}});
    UseLayout(catalogue, kName, uint32_t(entry.size()), SpellLayout());
    ExportAs(catalogue, dir, entry, ExportKind::CSV);
    EXPECT_EQ(ListFiles(dir.Path()),
              (Rows{"learnmagic.db.csv", "learnmagic.db_normalmagic.csv", "learnmagic.db_spmagic.csv"}));
    // The main file keeps the info columns but shows ?array? in place of their content; the
    // numbers appear only in the sub-table files.
    EXPECT_EQ(ReadTextFile(dir / "learnmagic.db.csv"),
              "guid;spmagiccount;spmagicinfo;normalmagiccount;normalmagicinfo\n"
              "500;3;?array?;0;?array?\n"
              "501;1;?array?;2;?array?\n"
              "502;0;?array?;0;?array?\n");
    // Guid 502 has a count of 0 and so adds no line, and 501 starts again at id 1 with 1000 × 2 =
    // 2000.
    EXPECT_EQ(ReadTextFile(dir / "learnmagic.db_spmagic.csv"),
              "guid;id;i1;i2;i3;i4;i5;i6\n"
              "500;1;1000;1001;1002;1003;1004;1005\n"
              "500;2;1010;1011;1012;1013;1014;1015\n"
              "500;3;1020;1021;1022;1023;1024;1025\n"
              "501;1;2000;2001;2002;2003;2004;2005\n");
    EXPECT_EQ(ReadTextFile(dir / "learnmagic.db_normalmagic.csv"),
              "guid;id;i1;i2;i3;i4;i5;i6\n"
              "501;1;10000;10001;10002;10003;10004;10005\n"
              "501;2;10010;10011;10012;10013;10014;10015\n");
}

// Unlike CSV, the SQL export puts the main table and both sub-tables into a single file.
TEST(LearnMagic, ThreeTablesInOneSqlScript) {
    SchemaCatalogue catalogue;
    TempDir dir;
    Bytes entry = SpellTable({{3, 0}, {1, 2}, {0, 0}});
    UseLayout(catalogue, kName, uint32_t(entry.size()), SpellLayout());
    ExportAs(catalogue, dir, entry, ExportKind::SQL);
    EXPECT_EQ(ListFiles(dir.Path()), Rows{"learnmagic.db.sql"});
    std::string script = ReadTextFile(dir / "learnmagic.db.sql");
    const char* subTable =
        "DROP TABLE IF EXISTS `spmagic`;\n"
        "CREATE TABLE `spmagic` (\n"
        " `guid` INTEGER UNSIGNED,\n `id` INTEGER UNSIGNED,\n `i1` INTEGER UNSIGNED,\n `i2` INTEGER UNSIGNED,\n"
        " `i3` INTEGER UNSIGNED,\n `i4` INTEGER UNSIGNED,\n `i5` INTEGER UNSIGNED,\n `i6` INTEGER UNSIGNED\n"
        ");\n\n"
        "INSERT INTO `spmagic` VALUES (500,1,1000,1001,1002,1003,1004,1005);\n";
    // The piece may stand anywhere in the script, but its own text must match exactly, up to and
    // including the first inserted row.
    EXPECT_NE(script.find(subTable), std::string::npos) << script;
    // Searching backwards from position 0 can match only at position 0, so this tests that the
    // script begins with the text.
    EXPECT_EQ(script.rfind("-- learnmagic.db.sql\n\nDROP TABLE IF EXISTS `learnmagic.db`;\n", 0), 0u);

    std::string db = dir / "spells.sqlite";
    ProcessResult load = RunSqlScript(db, script);
    // The queries below need a loaded database, so a failed load ends the test and prints what
    // SQLite reported.
    ASSERT_EQ(load.exitCode, 0) << load.err;
    EXPECT_EQ(QueryRows(db, "SELECT name FROM sqlite_schema ORDER BY name"),
              (Rows{"'learnmagic.db'", "'normalmagic'", "'spmagic'"}));
    // The backticks are needed because of the dot: unquoted, SQLite would read a table named db in
    // a schema named learnmagic. Ordering by rowid gives the rows in the order they were inserted.
    EXPECT_EQ(QueryRows(db, "SELECT guid, spmagiccount, normalmagiccount FROM `learnmagic.db` ORDER BY rowid"),
              (Rows{"500,3,0", "501,1,2", "502,0,0"}));
    EXPECT_EQ(QueryRows(db, "SELECT guid, id, i1, i6 FROM spmagic ORDER BY rowid"),
              (Rows{"500,1,1000,1005", "500,2,1010,1015", "500,3,1020,1025", "501,1,2000,2005"}));
    EXPECT_EQ(QueryRows(db, "SELECT guid, id, i1, i2, i3, i4, i5, i6 FROM normalmagic ORDER BY rowid"),
              (Rows{"501,1,10000,10001,10002,10003,10004,10005", "501,2,10010,10011,10012,10013,10014,10015"}));
}

// A list needs its info column as well as its count. Here spmagiccount stays in the layout, yet
// neither a CSV file nor an SQL table is made for spmagic, while normalmagic is exported as usual.
TEST(LearnMagic, AListWithoutItsColumnsIsLeftOut) {
    SchemaCatalogue catalogue;
    TempDir dir;
    Bytes entry = SpellTable({{2, 1}});
    std::vector<TableColumn> layout = SpellLayout();
    layout[2].name = "";   // no spmagicinfo
    UseLayout(catalogue, kName, uint32_t(entry.size()), layout);
    ExportAs(catalogue, dir, entry, ExportKind::CSV);
    ExportAs(catalogue, dir, entry, ExportKind::SQL);
    EXPECT_EQ(ListFiles(dir.Path()), (Rows{"learnmagic.db.csv", "learnmagic.db.sql", "learnmagic.db_normalmagic.csv"}));
    EXPECT_EQ(ReadTextFile(dir / "learnmagic.db_normalmagic.csv"), "guid;id;i1;i2;i3;i4;i5;i6\n500;1;5000;5001;5002;5003;5004;5005\n");
    ProcessResult load = RunSqlScript(dir / "s.sqlite", ReadFile(dir / "learnmagic.db.sql"));
    ASSERT_EQ(load.exitCode, 0) << load.err;
    EXPECT_EQ(QueryRows(dir / "s.sqlite", "SELECT name FROM sqlite_schema ORDER BY name"),
              (Rows{"'learnmagic.db'", "'normalmagic'"}));
}

// The key column of the sub-tables follows the first column of the layout in both name and type.
// In SQL it is a plain INTEGER here, while the added id stays INTEGER UNSIGNED.
TEST(LearnMagic, TheSubTablesRepeatTheFirstColumnWhateverItIs) {
    SchemaCatalogue catalogue;
    TempDir dir;
    Bytes entry = SpellTable({{1, 0}});
    std::vector<TableColumn> layout = SpellLayout();
    layout[0] = Column("", ColumnType::Integer, 0, 4);
    UseLayout(catalogue, kName, uint32_t(entry.size()), layout);
    ExportAs(catalogue, dir, entry, ExportKind::CSV);
    ExportAs(catalogue, dir, entry, ExportKind::SQL);
    EXPECT_EQ(ReadTextFile(dir / "learnmagic.db_spmagic.csv"), "unk0;id;i1;i2;i3;i4;i5;i6\n500;1;1000;1001;1002;1003;1004;1005\n");
    // A list that is present in the layout but has no entries still gets its file, with the header
    // alone.
    EXPECT_EQ(ReadTextFile(dir / "learnmagic.db_normalmagic.csv"), "unk0;id;i1;i2;i3;i4;i5;i6\n");
    std::string script = ReadTextFile(dir / "learnmagic.db.sql");
    EXPECT_NE(script.find("CREATE TABLE `spmagic` (\n `unk0` INTEGER,\n `id` INTEGER UNSIGNED,"), std::string::npos);
}

// Entries are read only where they lie completely inside the row; the
// entries behind the info column's own width still count.
TEST(LearnMagic, CountsAreCutAtTheLastEntryInsideTheRow) {
    SchemaCatalogue catalogue;
    TempDir dir;
    TableBuilder table(60);   // guid, count, two entries at 8 and 32, then 4 bytes
    // From offset 8 a row of 60 bytes holds (60 - 8) / 24 = 2 whole entries. The counts 0xFFFFFFFF
    // and 3 are therefore both cut to 2, and the count 1 is kept.
    const uint32_t counts[] = {0xFFFFFFFFu, 1, 3};
    for (uint32_t i = 0; i < 3; ++i) {
        size_t row = table.AddRow();
        table.SetU32(row, 0, 700 + i);
        table.SetU32(row, 4, counts[i]);
        // Each number carries its own offset, so the expected lines show where it was read: the
        // second entry of row 2 begins with 200 + 32 = 232.
        for (uint32_t n = 8; n < 56; n += 4) table.SetU32(row, n, 100 * i + n);
        table.SetU8(row, 58, 9);   // an unreadable count: only two bytes are left at 58
    }
    // Changed after the rows are added and before Build, so that the table announces more rows
    // than it has bytes for. No line for a guid 703 may appear.
    table.rowCount = 4;   // the fourth row is not in the entry
    Bytes entry = table.Build();
    // Both info columns point at the same bytes. If the count at 58 were taken from its two bytes,
    // entries would turn up in the normalmagic file, which must hold only its header.
    UseLayout(catalogue, 
        kName, uint32_t(entry.size()),
        {Column("guid", ColumnType::Unsigned, 0, 4), Column("spmagiccount", ColumnType::Unsigned, 4, 4),
         Column("spmagicinfo", ColumnType::Array, 8, 24), Column("normalmagiccount", ColumnType::Unsigned, 58, 2),
         Column("normalmagicinfo", ColumnType::Array, 8, 24)});
    ExportAs(catalogue, dir, entry, ExportKind::CSV);
    EXPECT_EQ(ReadTextFile(dir / "learnmagic.db_spmagic.csv"),
              "guid;id;i1;i2;i3;i4;i5;i6\n"
              "700;1;8;12;16;20;24;28\n"
              "700;2;32;36;40;44;48;52\n"
              "701;1;108;112;116;120;124;128\n"
              "702;1;208;212;216;220;224;228\n"
              "702;2;232;236;240;244;248;252\n");
    EXPECT_EQ(ReadTextFile(dir / "learnmagic.db_normalmagic.csv"), "guid;id;i1;i2;i3;i4;i5;i6\n");
}

// Lists at any place in rows of any bytes: the sub-tables hold, per row, the
// count's entries as far as they lie whole inside the row, and load.
TEST(LearnMagic, ListsAnywhereInArbitraryRows) {
    // The fixed seed makes each run go through the same tables, so a round number printed on
    // failure can be repeated.
    std::mt19937 random(11);
    for (int round = 0; round < 20; ++round) {
        SchemaCatalogue catalogue;
        TempDir dir;
        // Sizes run from 4 to 123 bytes, so the guid fits in every row.
        uint32_t rowSize = 4 + random() % 120;
        TableBuilder builder(rowSize);
        // Both offsets may lie inside the row, across its end or past it, and may overlap the guid
        // or each other.
        uint32_t countOffset = random() % (rowSize + 2), infoOffset = random() % (rowSize + 30);
        for (uint32_t r = 0, rows = random() % 5; r < rows; ++r) {
            Bytes& row = builder.Row(builder.AddRow());
            for (uint8_t& b : row) b = uint8_t(random());
            // Four random bytes nearly always make a huge count that is cut. About half of the
            // rows get a count of 0 to 4 instead, so that the count itself can be the limit.
            if (countOffset + 4 <= rowSize && random() % 2) builder.SetU32(r, countOffset, random() % 5);
        }
        Bytes entry = builder.Build();
        UseLayout(catalogue, 
            kName, uint32_t(entry.size()),
            {Column("guid", ColumnType::Unsigned, 0, 4), Column("spmagiccount", ColumnType::Unsigned, countOffset, 4),
             Column("spmagicinfo", ColumnType::Array, infoOffset, 24)});
        ExportAs(catalogue, dir, entry, ExportKind::SQL);

        TableView view(entry.data(), entry.size());
        uint64_t expected = 0;
        for (uint32_t r = 0; r < view.rowsAvailable; ++r) {
            // Besides skipping unreadable counts, this keeps the unsigned subtraction below from
            // wrapping when the list starts behind the row's end. An offset equal to the row size
            // passes and gives 0 entries.
            if (countOffset + 4 > rowSize || infoOffset > rowSize) continue;
            uint32_t count = 0;
            // The offset can be any number, so the count is copied rather than read through a
            // pointer that might not be aligned.
            std::memcpy(&count, view.Row(r) + countOffset, 4);
            // With a row of 100 bytes and a list at 30, 70 / 24 gives room for 2 entries, whatever
            // larger count is stored.
            expected += std::min<uint64_t>(count, (rowSize - infoOffset) / 24);
        }
        std::string db = dir / "s.sqlite";
        ProcessResult load = RunSqlScript(db, ReadFile(dir / "learnmagic.db.sql"));
        ASSERT_EQ(load.exitCode, 0) << round << load.err;
        // Only the number of rows is compared. The table must exist even when 0 is expected, or
        // the query itself would fail.
        EXPECT_EQ(QueryRows(db, "SELECT count(*) FROM spmagic"), Rows{std::to_string(expected)}) << round;
    }
}

}  // namespace

}  // namespace arkvane
