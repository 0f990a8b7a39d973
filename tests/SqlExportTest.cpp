/*
 * Pins down, character by character, the text of the scripts that DBExport_Sqlite3 writes. Most
 * tests go through ExportSql, which feeds one table to the exporter, reads the finished file back
 * and also has sqlite3 run it, so an expected text that is not valid SQL fails too. The others
 * drive the exporter themselves, for a script of several tables, an odd file name and a path that
 * cannot be opened. Finish comes last and tells whether the script was written.
 */
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "export/DBExport_Sqlite3.h"
#include "support/ExportDriver.h"
#include "support/Process.h"
#include "support/Sqlite.h"

namespace arkvane {

using namespace testing_support;
using fixture::Bytes;
using Rows = std::vector<std::string>;

namespace {

// Writes t.db.sql for one table, checks that sqlite3 runs it, and returns its text.
std::string ExportSql(const TempDir& dir, const std::vector<TableColumn>& columns, const std::vector<Bytes>& rows,
                      const char* tableName = "t.db") {
    // The script's opening comment takes its name from this path, not from tableName: for the
    // table we`ird it is still "-- t.db.sql".
    std::string path = dir / "t.db.sql";
    {
        DBExport_Sqlite3 exporter(path);
        DriveTable(exporter, tableName, columns, rows);
        // EXPECT, since a fatal ASSERT needs a function returning void. The exporter is destroyed
        // at the end of this block, before the file is read.
        EXPECT_TRUE(exporter.Finish());
    }
    std::string script = ReadTextFile(path);
    ProcessResult load = RunSqlScript(dir / "check.sqlite", script);
    EXPECT_EQ(load.exitCode, 0) << load.err;
    EXPECT_EQ(load.err, "");
    return script;
}

TEST(SqlExport, EveryColumnType) {
    TempDir dir;
    TableFixture table = AllTypesTable();
    // Reals carry six significant digits, so a million becomes 1e+06. An infinity is written as
    // 9e999, which overflows a double and so reads back as infinity. A BOOLEAN keeps its number,
    // even 4294967295. An array column gets three question marks in place of its bytes, escaped
    // here because two of them before an apostrophe form a trigraph in older C++ standards. In the
    // last name the line feed becomes backslash and n, and the apostrophe is doubled.
    EXPECT_EQ(ExportSql(dir, table.columns, table.rows),
              "-- t.db.sql\n"
              "\n"
              "DROP TABLE IF EXISTS `t.db`;\n"
              "CREATE TABLE `t.db` (\n"
              " `flag` BOOLEAN,\n"
              " `count` INTEGER,\n"
              " `total` INTEGER UNSIGNED,\n"
              " `ratio` REAL,\n"
              " `level` TINYINT,\n"
              " `name` CHAR(8),\n"
              " `blob` CHAR(4),\n"
              " `unk32` INTEGER UNSIGNED,\n"
              " `odd` ,\n"
              " `unk40` ,\n"
              " `big` REAL\n"
              ");\n"
              "\n"
              "INSERT INTO `t.db` VALUES (1,-5,4000000000,0.1,255,'sword','?\?\?',7,NULL,NULL,1e+06);\n"
              "INSERT INTO `t.db` VALUES (4294967295,2147483647,0,1.5e-05,0,'a;b','?\?\?',0,NULL,NULL,123457);\n"
              "INSERT INTO `t.db` VALUES (0,-2147483648,1,100000,7,'abcdefgh','?\?\?',42,NULL,NULL,9e999);\n"
              "INSERT INTO `t.db` VALUES (1,0,268435455,NULL,128,'x\"y\\nz''','?\?\?',1,NULL,NULL,-9e999);\n");
}

struct ShapeCase {
    const char* what;
    std::vector<TableColumn> columns;
    std::vector<Bytes> rows;
    std::string body;   // what follows the comment and the DROP statement
};

TEST(SqlExport, TableShapes) {
    // Bytes(12, 3) is twelve bytes of 3, but Bytes{5} is a single 5. The short row has offsets 0
    // to 5 only: "word" needs 4 to 7, "text" 2 to 9 and "out" 6, so they are NULL, and "hi" does
    // not arrive as a cut text. A text ends at its first zero byte, so "u", with the bytes 0, x,
    // y, z, is empty. The column name that begins with a backtick shows three in a row: the
    // opening quote and the doubled one.
    const ShapeCase cases[] = {
        {"no rows: nothing after the empty line",
         {Column("a", ColumnType::Unsigned, 0, 4)}, {}, "CREATE TABLE `t.db` (\n `a` INTEGER UNSIGNED\n);\n\n"},
        {"no columns: neither CREATE nor INSERT", {}, {Bytes(4), Bytes(4)}, "\n"},
        {"nameless columns are named by their offsets",
         {Column("", ColumnType::TinyInt, 0, 1), Column("", ColumnType::TinyInt, 8, 1)}, {Bytes(12, 3)},
         "CREATE TABLE `t.db` (\n `unk0` TINYINT,\n `unk8` TINYINT\n);\n\n"
         "INSERT INTO `t.db` VALUES (3,3);\n"},
        {"text and array of width 64 are both CHAR(64)",
         {Column("t", ColumnType::Char, 0, 64), Column("b", ColumnType::Array, 0, 64)}, {Bytes(64, 'q')},
         "CREATE TABLE `t.db` (\n `t` CHAR(64),\n `b` CHAR(64)\n);\n\n"
         "INSERT INTO `t.db` VALUES ('" + std::string(64, 'q') + "','?\?\?');\n"},
        {"a carriage return stays, an empty text is two apostrophes",
         {Column("t", ColumnType::Char, 0, 4), Column("u", ColumnType::Char, 4, 4)},
         {Bytes{'a', '\r', 'b', 0, 0, 'x', 'y', 'z'}},
         "CREATE TABLE `t.db` (\n `t` CHAR(4),\n `u` CHAR(4)\n);\n\n"
         "INSERT INTO `t.db` VALUES ('a\rb','');\n"},
        {"a field running past its row is NULL",
         {Column("in", ColumnType::TinyInt, 0, 1), Column("word", ColumnType::Unsigned, 4, 4),
          Column("text", ColumnType::Char, 2, 8), Column("block", ColumnType::Array, 0, 12),
          Column("out", ColumnType::TinyInt, 6, 1)},
         {Bytes{1, 2, 'h', 'i', 0, 0}},
         "CREATE TABLE `t.db` (\n `in` TINYINT,\n `word` INTEGER UNSIGNED,\n `text` CHAR(8),\n"
         " `block` CHAR(12),\n `out` TINYINT\n);\n\n"
         "INSERT INTO `t.db` VALUES (1,NULL,NULL,NULL,NULL);\n"},
        {"a backtick in a column name is doubled",
         {Column("a`b", ColumnType::Integer, 0, 4), Column("`); DROP TABLE x; --", ColumnType::Integer, 0, 4)},
         {Bytes{0xFF, 0xFF, 0xFF, 0xFF}},
         "CREATE TABLE `t.db` (\n `a``b` INTEGER,\n ```); DROP TABLE x; --` INTEGER\n);\n\n"
         "INSERT INTO `t.db` VALUES (-1,-1);\n"},
        {"names without backticks stand as they are",
         {Column("it's \"x\"", ColumnType::Integer, 0, 4)}, {Bytes(4)},
         "CREATE TABLE `t.db` (\n `it's \"x\"` INTEGER\n);\n\nINSERT INTO `t.db` VALUES (0);\n"},
    };
    for (const ShapeCase& c : cases) {
        // Each case needs a fresh directory, because ExportSql uses the same two file names every
        // time.
        TempDir dir;
        EXPECT_EQ(ExportSql(dir, c.columns, c.rows), "-- t.db.sql\n\nDROP TABLE IF EXISTS `t.db`;\n" + c.body) << c.what;
    }
}

TEST(SqlExport, BacktickInTableNameIsDoubled) {
    TempDir dir;
    // The name stands in the DROP, CREATE and INSERT statements, and the backtick must be doubled
    // in all three for them to mean the same table.
    EXPECT_EQ(ExportSql(dir, {Column("a", ColumnType::TinyInt, 0, 1)}, {Bytes{5}}, "we`ird"),
              "-- t.db.sql\n\nDROP TABLE IF EXISTS `we``ird`;\nCREATE TABLE `we``ird` (\n `a` TINYINT\n);\n\n"
              "INSERT INTO `we``ird` VALUES (5);\n");
}

TEST(SqlExport, ALineFeedInTheFileNameStaysInTheComment) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows file names hold no line feeds";
#endif
    TempDir dir;
    // An SQL comment ends at a line feed, so a raw one in the header would turn the rest of the
    // name into a statement that drops keep.
    std::string path = dir / "x\nDROP TABLE keep;.db.sql";
    {
        DBExport_Sqlite3 exporter(path);
        DriveTable(exporter, "x.db", {Column("a", ColumnType::TinyInt, 0, 1)}, {Bytes{1}});
        EXPECT_TRUE(exporter.Finish());
    }
    std::string script = ReadTextFile(path);
    // With position 0, rfind can match only at the very start, so this is a prefix test.
    EXPECT_EQ(script.rfind("-- x\\nDROP TABLE keep;.db.sql\n\nDROP TABLE IF EXISTS `x.db`;\n", 0), 0u);
    std::string db = dir / "t.sqlite";
    // The table must exist before the script runs, or its loss could not be seen.
    ASSERT_EQ(RunSqlScript(db, "CREATE TABLE keep (a);").exitCode, 0);
    ProcessResult load = RunSqlScript(db, script);
    EXPECT_EQ(load.exitCode, 0) << load.err;
    EXPECT_EQ(QueryRows(db, "SELECT name FROM sqlite_schema ORDER BY name"), (Rows{"'keep'", "'x.db'"}));
}

TEST(SqlExport, FurtherTablesAreAppendedToTheOneScript) {
    TempDir dir;
    std::string path = dir / "x.db.sql";
    {
        DBExport_Sqlite3 exporter(path);
        DriveTable(exporter, "x.db", {Column("a", ColumnType::Unsigned, 0, 4)}, {Bytes{1, 0, 0, 0}});
        DriveTable(exporter, "spmagic", {Column("b", ColumnType::Unsigned, 0, 4)}, {Bytes{2, 0, 0, 0}});
        EXPECT_TRUE(exporter.Finish());
    }
    EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"x.db.sql"});
    // The header comment comes once, before the first table; the second table follows the last
    // INSERT without an empty line.
    EXPECT_EQ(ReadTextFile(path),
              "-- x.db.sql\n\n"
              "DROP TABLE IF EXISTS `x.db`;\nCREATE TABLE `x.db` (\n `a` INTEGER UNSIGNED\n);\n\n"
              "INSERT INTO `x.db` VALUES (1);\n"
              "DROP TABLE IF EXISTS `spmagic`;\nCREATE TABLE `spmagic` (\n `b` INTEGER UNSIGNED\n);\n\n"
              "INSERT INTO `spmagic` VALUES (2);\n");
}

TEST(SqlExport, AScriptThatCannotBeOpenedIsAFailure) {
    TempDir dir;
    // A directory in the script's place makes opening fail even for root, whom file permissions
    // would not stop.
    ASSERT_TRUE(boost::filesystem::create_directory(dir / "t.db.sql"));
    DBExport_Sqlite3 exporter(dir / "t.db.sql");
    EXPECT_NE(exporter.Open("t.db"), 0);
    // After a failed Open, the calls for columns and rows must do no harm, and the next Open must
    // fail as well instead of starting a script at the second table.
    exporter.WriteColumn(Column("a", ColumnType::Unsigned, 0, 4), 0, ColumnType::Unsigned, 4);
    exporter.EndColumns();
    exporter.BeginRow();
    exporter.EndRow();
    EXPECT_NE(exporter.Open("spmagic"), 0);
    EXPECT_FALSE(exporter.Finish());
    EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{});
}

}  // namespace

}  // namespace arkvane
