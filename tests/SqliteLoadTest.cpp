/*
 * Checks what a script leaves in a database rather than how its text reads. Each test describes
 * tables as columns laid over raw row bytes, LoadTables turns them into one script and has sqlite3
 * run it, and QueryRows then asks the database for the result. A row comes back as one string,
 * with commas between the values, texts in apostrophes and NULL as a word. Tests that need a table
 * from before the load create it first with RunSqlScript or an earlier LoadTables.
 */
#include <gtest/gtest.h>

#include "export/DBExport_Sqlite3.h"
#include "support/ExportDriver.h"
#include "support/Process.h"
#include "support/Sqlite.h"

namespace arkvane {

using namespace testing_support;
using fixture::Bytes;
using Rows = std::vector<std::string>;

namespace {

// The unnamed namespace keeps this type apart from the different Table in SqliteDatabaseTest.cpp;
// without it the two would clash if linked into one program.
struct Table {
    const char* name;
    std::vector<TableColumn> columns;
    std::vector<Bytes> rows;
};

// Writes the tables into one script and runs it into the database.
void LoadTables(const TempDir& dir, const std::string& database, const std::vector<Table>& tables) {
    std::string path = dir / "tables.sql";
    {
        DBExport_Sqlite3 exporter(path);
        for (const Table& table : tables) DriveTable(exporter, table.name, table.columns, table.rows);
        // A failed ASSERT leaves only LoadTables, not the test that called it, so the queries
        // after the call still run.
        ASSERT_TRUE(exporter.Finish());
    }
    ProcessResult load = RunSqlScript(database, ReadFile(path));
    ASSERT_EQ(load.exitCode, 0) << load.err;
    ASSERT_EQ(load.err, "");
}

TEST(SqliteLoad, EveryColumnTypeArrivesWithItsValue) {
    TempDir dir;
    std::string db = dir / "t.sqlite";
    TableFixture table = AllTypesTable();
    LoadTables(dir, db, {{"t.db", table.columns, table.rows}});

    EXPECT_EQ(QueryRows(db, "SELECT name, type FROM pragma_table_info('t.db') ORDER BY cid"),
              (Rows{"'flag','BOOLEAN'", "'count','INTEGER'", "'total','INTEGER UNSIGNED'", "'ratio','REAL'",
                    "'level','TINYINT'", "'name','CHAR(8)'", "'blob','CHAR(4)'", "'unk32','INTEGER UNSIGNED'",
                    "'odd',''", "'unk40',''", "'big','REAL'"}));
    // The two REAL columns are left out here and compared in rounded form below. In the last name
    // the backslash and the n are two characters in the database, while the doubled apostrophe is
    // only how the query output quotes a single one.
    EXPECT_EQ(QueryRows(db, "SELECT flag, count, total, level, name, blob, unk32, odd, unk40 FROM `t.db` ORDER BY rowid"),
              (Rows{"1,-5,4000000000,255,'sword','?\?\?',7,NULL,NULL",
                    "4294967295,2147483647,0,0,'a;b','?\?\?',0,NULL,NULL",
                    "0,-2147483648,1,7,'abcdefgh','?\?\?',42,NULL,NULL",
                    "1,0,268435455,128,'x\"y\\nz''','?\?\?',1,NULL,NULL"}));
    // Reals compared as the floats they were: "%g" keeps six digits.
    EXPECT_EQ(QueryRows(db, "SELECT typeof(ratio), iif(ratio IS NULL, NULL, printf('%.6g', ratio)), typeof(big), "
                            "CASE WHEN big > 1e308 THEN 'inf' WHEN big < -1e308 THEN '-inf' ELSE printf('%.6g', big) END "
                            "FROM `t.db` ORDER BY rowid"),
              (Rows{"'real','0.1','real','1e+06'", "'real','1.5e-05','real','123457'",
                    "'real','100000','real','inf'", "'null',NULL,'real','-inf'"}));
}

TEST(SqliteLoad, RunningAScriptAgainReplacesTheTable) {
    TempDir dir;
    std::string db = dir / "t.sqlite";
    LoadTables(dir, db, {{"t.db", {Column("a", ColumnType::Unsigned, 0, 4)}, {Bytes{1, 0, 0, 0}, Bytes{2, 0, 0, 0}}}});
    // This table differs from the first in its column and its number of rows, so a lone 'new'
    // shows that neither the old column nor the old rows survive.
    LoadTables(dir, db, {{"t.db", {Column("b", ColumnType::Char, 0, 4)}, {Bytes{'n', 'e', 'w', 0}}}});
    EXPECT_EQ(QueryRows(db, "SELECT * FROM `t.db`"), Rows{"'new'"});
}

// The table without columns is dropped and not made again; the tables around
// it in the same script load.
TEST(SqliteLoad, ATableWithoutColumnsIsOnlyDropped) {
    TempDir dir;
    std::string db = dir / "t.sqlite";
    // Without an earlier table of this name the DROP would have nothing to remove, and the test
    // could not tell whether it ran.
    ASSERT_EQ(RunSqlScript(db, "CREATE TABLE `empty` (x); INSERT INTO `empty` VALUES (1);").exitCode, 0);
    LoadTables(dir, db,
               {{"first", {Column("a", ColumnType::TinyInt, 0, 1)}, {Bytes{1}}},
                {"empty", {}, {Bytes{1}, Bytes{2}}},
                {"last", {Column("", ColumnType::TinyInt, 0, 1)}, {Bytes{3}}}});
    EXPECT_EQ(QueryRows(db, "SELECT name FROM sqlite_schema ORDER BY name"), (Rows{"'first'", "'last'"}));
    // The column of "last" has no name and lies at offset 0, hence unk0.
    EXPECT_EQ(QueryRows(db, "SELECT (SELECT a FROM first), (SELECT unk0 FROM last)"), Rows{"1,3"});
}

TEST(SqliteLoad, NamesWithBackticksCannotChangeTheStatements) {
    TempDir dir;
    std::string db = dir / "t.sqlite";
    ASSERT_EQ(RunSqlScript(db, "CREATE TABLE x (keep); INSERT INTO x VALUES ('kept');").exitCode, 0);
    LoadTables(dir, db,
               {{"we`ird`; DROP TABLE x; --",
                 {Column("a`b", ColumnType::Integer, 0, 4), Column("`); DROP TABLE x; --", ColumnType::Char, 4, 4)},
                 {Bytes{7, 0, 0, 0, 'o', 'k', 0, 0}}}});
    EXPECT_EQ(QueryRows(db, "SELECT * FROM x"), Rows{"'kept'"});
    // Inside apostrophes the table name is a plain string and keeps its backticks single; as an
    // identifier in the query after this one it needs them doubled.
    EXPECT_EQ(QueryRows(db, "SELECT name FROM pragma_table_info('we`ird`; DROP TABLE x; --') ORDER BY cid"),
              (Rows{"'a`b'", "'`); DROP TABLE x; --'"}));
    EXPECT_EQ(QueryRows(db, "SELECT * FROM `we``ird``; DROP TABLE x; --`"), Rows{"7,'ok'"});
}

TEST(SqliteLoad, MissingFieldsAreNull) {
    TempDir dir;
    std::string db = dir / "t.sqlite";
    // Each row ends after six bytes: "word" would need offsets 4 to 7 and "text" 2 to 9, so both
    // begin inside the row and are still NULL, while "far" begins well past its end.
    LoadTables(dir, db,
               {{"t",
                 {Column("in", ColumnType::TinyInt, 0, 1), Column("word", ColumnType::Unsigned, 4, 4),
                  Column("text", ColumnType::Char, 2, 8), Column("far", ColumnType::Real, 100, 4)},
                 {Bytes{1, 2, 'h', 'i', 0, 0}, Bytes{9, 0, 'o', 'k', 0, 0}}}});
    EXPECT_EQ(QueryRows(db, "SELECT * FROM t ORDER BY rowid"), (Rows{"1,NULL,NULL,NULL", "9,NULL,NULL,NULL"}));
}

TEST(SqliteLoad, TextsArriveByteForByte) {
    TempDir dir;
    std::string db = dir / "t.sqlite";
    // The text below takes 12 of these 16 bytes, and the zeros after it mark its end. A text
    // longer than the row would make the copy write past it.
    Bytes row(16, 0);
    const std::string text = "it's\n\"q\"\r\\\xC3\xA9";
    std::copy(text.begin(), text.end(), row.begin());
    LoadTables(dir, db, {{"t", {Column("t", ColumnType::Char, 0, 16)}, {row}}});
    // The line feed arrives as backslash and n; everything else unchanged.
    EXPECT_EQ(QueryRows(db, "SELECT hex(t) FROM t"), Rows{"'" "69742773" "5C6E" "22712" "2" "0D" "5C" "C3A9" "'"});
}

}  // namespace

}  // namespace arkvane
