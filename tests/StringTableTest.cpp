/*
 * Checks how string tables are exported, from the choice of handler by file name to the text file
 * and the SQL script. A test builds the entry bytes in memory, hands them to MakeHandler under a
 * chosen name and lets the handler export into a temporary directory. The result is then compared
 * as text, and most scripts are also loaded into a SQLite database whose rows are queried, so that
 * quoting is proved by the database and not just by the expected string.
 */
#include <gtest/gtest.h>

#include "handlers/FDBFileStringDB.h"
#include "support/Entries.h"
#include "support/Process.h"
#include "support/Sqlite.h"

namespace arkvane {

using namespace testing_support;
using fixture::Bytes;
using fixture::StringTableBuilder;
using Rows = std::vector<std::string>;

namespace {

// Expected right after the comment line of a string script. IF NOT EXISTS lets a further script
// join a table that an earlier one made; the text column is added afterwards with ALTER TABLE.
const char kScriptHead[] =
    "BEGIN TRANSACTION;\n"
    "CREATE TABLE IF NOT EXISTS `strings` (`guid` TEXT PRIMARY KEY);\n";

// Makes a key field of exactly 64 bytes: "b" becomes one letter and 63 NULs, while 64 or more
// bytes fill the field and leave no NUL at its end. Without the min, a longer string would be
// copied past the end of key.
Bytes Key64(const std::string& bytes) {
    Bytes key(64, 0);
    std::copy(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64), key.begin());
    return key;
}

// Takes a by value, so the caller's table stays unchanged and can be reused for the next case. Two
// built tables can be joined like this because records simply follow one another.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One plain pair and four awkward ones: quotes with a backslash, a bare line feed next to a CR LF,
// an empty text, and an apostrophe in both key and text. The text output keeps all five, the SQL
// script leaves SC_EMPTY out.
Bytes SampleStrings() {
    return StringTableBuilder()
        .Add("Sys100_name", "Sword")
        .Add("SC_QUOTE", "He said \"hi\" \\o/")
        .Add("SC_LINES", "one\ntwo\r\nthree")
        .Add("SC_EMPTY", "")
        .Add("it's", "King's Guard")
        .Build();
}

// Writes the text output of a string table named name and returns it.
std::string TextOf(const std::string& name, const Bytes& content) {
    TempDir dir;
    std::unique_ptr<FDBFile> handler = MakeHandler(name, content);
    // EXPECT and not ASSERT, because a fatal googletest assertion needs a function that returns
    // void. Text output goes to the given path with no suffix added, so the same path is read
    // back.
    EXPECT_TRUE(handler->Export(dir / "out", ExportKind::Text));
    return ReadFile(dir / "out");
}

// In these cases the directory and the letter case do not matter, but the file name itself has to
// begin with "string" and end in ".db". That is why mystring.db and strings.txt are refused.
TEST(StringTable, FactoryChoosesTheHandlerByName) {
    const std::pair<std::string, bool> cases[] = {
        {"data\\string_eneu.db", true}, {"String_DEDE.DB", true}, {"stringtable.db", true}, {"string.db", true},
        {"strings.txt", false},         {"data\\mystring.db", false}, {"strin.db", false},
    };
    for (const auto& [name, isStringTable] : cases) {
        // The content is the same for every name, so the name alone decides the outcome.
        std::unique_ptr<FDBFile> handler = MakeHandler(name, Bytes(140, 0));
        EXPECT_EQ(dynamic_cast<FDBFileStringDB*>(handler.get()) != nullptr, isStringTable) << name;
    }
}

// Kinds the handler cannot write drop out of the set, and Text steps in when nothing is left: CSV
// alone becomes Text, but CSV with SQL becomes just SQL.
TEST(StringTable, KindsRawTextAndSql) {
    std::string name = "string_xx.db";
    std::unique_ptr<FDBFile> handler = MakeHandler(name, SampleStrings());
    EXPECT_EQ(EffectiveKinds(*handler, ExportKind::CSV), ExportKind::Text);
    EXPECT_EQ(EffectiveKinds(*handler, ExportKind::Lua), ExportKind::Text);
    EXPECT_EQ(EffectiveKinds(*handler, ExportKind::CSV | ExportKind::SQL), ExportKind::SQL);
    EXPECT_EQ(EffectiveKinds(*handler, ExportKind::Raw | ExportKind::SQL), ExportKind::Raw | ExportKind::SQL);
}

TEST(StringTable, TextFileBytes) {
    // Quotes and backslashes are written unchanged. A line feed becomes a backslash and an n,
    // which keeps a record on one line, while a carriage return stays as a raw byte:
    // "two\r\nthree" gives two, CR, backslash, n, three.
    EXPECT_EQ(TextOf("string_xx.db", SampleStrings()),
              "\"Sys100_name\"=\"Sword\"\n"
              "\"SC_QUOTE\"=\"He said \"hi\" \\o/\"\n"
              "\"SC_LINES\"=\"one\\ntwo\r\\nthree\"\n"
              "\"SC_EMPTY\"=\"\"\n"
              "\"it's\"=\"King's Guard\"\n");
}

// The script first inserts the keys, then fills the column. INSERT OR IGNORE leaves a row alone
// that another script has already made, and UPDATE touches just this table's column. A key with an
// empty text gets neither statement.
TEST(StringTable, SqlScriptText) {
    TempDir dir;
    std::string name = "data\\string_xx.db";
    std::unique_ptr<FDBFile> handler = MakeHandler(name, SampleStrings());
    ASSERT_TRUE(handler->Export(dir / "string_xx.db", ExportKind::SQL));
    EXPECT_EQ(ListFiles(dir.Path()), Rows{"string_xx.db.sql"});
    EXPECT_EQ(ReadTextFile(dir / "string_xx.db.sql"),
              std::string("-- string_xx.db.sql\n\n") + kScriptHead +
                  "ALTER TABLE `strings` ADD COLUMN `string_xx.db` TEXT;\n\n"
                  "INSERT OR IGNORE INTO `strings` (`guid`) VALUES ('Sys100_name');\n"
                  "INSERT OR IGNORE INTO `strings` (`guid`) VALUES ('SC_QUOTE');\n"
                  "INSERT OR IGNORE INTO `strings` (`guid`) VALUES ('SC_LINES');\n"
                  "INSERT OR IGNORE INTO `strings` (`guid`) VALUES ('it''s');\n"
                  "UPDATE `strings` SET `string_xx.db`='Sword' where `guid`='Sys100_name';\n"
                  "UPDATE `strings` SET `string_xx.db`='He said \"hi\" \\o/' where `guid`='SC_QUOTE';\n"
                  "UPDATE `strings` SET `string_xx.db`='one\\ntwo\r\\nthree' where `guid`='SC_LINES';\n"
                  "UPDATE `strings` SET `string_xx.db`='King''s Guard' where `guid`='it''s';\n"
                  "\nEND TRANSACTION;\n");
    ProcessResult load = RunSqlScript(dir / "s.sqlite", ReadFile(dir / "string_xx.db.sql"));
    EXPECT_EQ(load.exitCode, 0) << load.err;
    // QueryRows gives texts back as quoted literals, so 'it''s' stands for the key it's. SQLite
    // sorts text by bytes, which puts SC_ before Sys (C is below y) and the lower case key last.
    EXPECT_EQ(QueryRows(dir / "s.sqlite", "SELECT * FROM strings ORDER BY guid"),
              (Rows{"'SC_LINES','one\\ntwo\r\\nthree'", "'SC_QUOTE','He said \"hi\" \\o/'", "'Sys100_name','Sword'",
                    "'it''s','King''s Guard'"}));
}

// An entry of no bytes is a valid table without records. Text gives an empty file, and the script
// still adds the column, so the file shows up in a merged table even though it brings no rows.
TEST(StringTable, EmptyEntry) {
    TempDir dir;
    std::string name = "string_empty.db";
    std::unique_ptr<FDBFile> handler = MakeHandler(name, {});
    EXPECT_TRUE(handler->Export(dir / "string_empty.db", ExportKind::Text));
    EXPECT_TRUE(handler->Export(dir / "string_empty.db", ExportKind::SQL));
    EXPECT_EQ(ReadFile(dir / "string_empty.db"), "");
    std::string script = ReadTextFile(dir / "string_empty.db.sql");
    EXPECT_EQ(script, std::string("-- string_empty.db.sql\n\n") + kScriptHead +
                          "ALTER TABLE `strings` ADD COLUMN `string_empty.db` TEXT;\n\n\nEND TRANSACTION;\n");
    ProcessResult load = RunSqlScript(dir / "s.sqlite", script);
    EXPECT_EQ(load.exitCode, 0) << load.err;
    EXPECT_EQ(QueryRows(dir / "s.sqlite", "SELECT count(*) FROM strings"), Rows{"0"});
}

// Column names are quoted with backticks, so one inside the name has to be written twice:
// string`x.db becomes `string``x.db`. Left single, it would end the name early and the script
// would not load.
TEST(StringTable, ABacktickInTheColumnNameIsDoubled) {
    TempDir dir;
    std::string name = "string`x.db";
    std::unique_ptr<FDBFile> handler = MakeHandler(name, StringTableBuilder().Add("k", "v").Build());
    ASSERT_TRUE(handler->Export(dir / "string`x.db", ExportKind::SQL));
    std::string script = ReadTextFile(dir / "string`x.db.sql");
    EXPECT_NE(script.find("ALTER TABLE `strings` ADD COLUMN `string``x.db` TEXT;\n"), std::string::npos);
    EXPECT_NE(script.find("UPDATE `strings` SET `string``x.db`='v' where `guid`='k';\n"), std::string::npos);
    ProcessResult load = RunSqlScript(dir / "s.sqlite", script);
    EXPECT_EQ(load.exitCode, 0) << load.err;
    EXPECT_EQ(QueryRows(dir / "s.sqlite", "SELECT guid, `string``x.db` FROM strings"), Rows{"'k','v'"});
}

// A line feed in the file name cannot end the script's comment line.
TEST(StringTable, ALineFeedInTheFileNameStaysInTheComment) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows file names hold no line feeds";
#endif
    TempDir dir;
    std::string name = "string\nDROP TABLE strings;.db";
    std::unique_ptr<FDBFile> handler = MakeHandler(name, StringTableBuilder().Add("k", "v").Build());
    ASSERT_TRUE(handler->Export(dir / name, ExportKind::SQL));
    std::string script = ReadTextFile(dir / (name + ".sql"));
    // A search with rfind from position 0 can match only at the start, so this is a test for a
    // prefix. The line feed must appear as a backslash and an n, which keeps the rest of the name
    // behind the two dashes.
    EXPECT_EQ(script.rfind("-- string\\nDROP TABLE strings;.db.sql\n\n", 0), 0u);
    std::string db = dir / "s.sqlite";
    // The table exists beforehand with a row of its own. If the DROP in the file name ran as a
    // statement, 'old' would be gone from the final query; as it is, the row stays and has NULL in
    // the new column.
    ASSERT_EQ(RunSqlScript(db, "CREATE TABLE strings (guid TEXT PRIMARY KEY); INSERT INTO strings VALUES ('old');").exitCode, 0);
    ProcessResult load = RunSqlScript(db, script);
    EXPECT_EQ(load.exitCode, 0) << load.err;
    EXPECT_EQ(QueryRows(db, "SELECT * FROM strings ORDER BY guid"), (Rows{"'k','v'", "'old',NULL"}));
}

// Keys are not made unique before writing. The second INSERT for k is ignored because the row
// exists, and the UPDATE statements run in record order, so "second" replaces "first" and the
// table holds one row for k.
TEST(StringTable, DuplicateKeysTheLaterTextWins) {
    TempDir dir;
    std::string name = "string_dup.db";
    std::unique_ptr<FDBFile> handler =
        MakeHandler(name, StringTableBuilder().Add("k", "first").Add("j", "other").Add("k", "second").Build());
    ASSERT_TRUE(handler->Export(dir / "string_dup.db", ExportKind::SQL));
    std::string script = ReadTextFile(dir / "string_dup.db.sql");
    EXPECT_NE(script.find("VALUES ('k');\nINSERT OR IGNORE INTO `strings` (`guid`) VALUES ('j');\n"
                          "INSERT OR IGNORE INTO `strings` (`guid`) VALUES ('k');\n"),
              std::string::npos);
    ProcessResult load = RunSqlScript(dir / "s.sqlite", script);
    EXPECT_EQ(load.exitCode, 0) << load.err;
    EXPECT_EQ(QueryRows(dir / "s.sqlite", "SELECT * FROM strings ORDER BY guid"), (Rows{"'j','other'", "'k','second'"}));
}

// The text member is the whole expected text output, so it also shows which records must be
// missing.
struct MalformedCase {
    const char* what;
    Bytes content;
    std::string text;
};

TEST(StringTable, MalformedRecordsAreCutOff) {
    const Bytes good = StringTableBuilder().Add("a", "1").Build();
    // A record is a 64 byte key, a 4 byte value length and the value. One that claims more bytes
    // than remain, such as 100 with 10 present, is dropped whole along with what follows, and
    // earlier records stay. With length 0xFFFFFFFF, a 32 bit sum of position and length would wrap
    // to one below the position and seem to fit.
    const MalformedCase cases[] = {
        {"a head cut short ends the walk", Concat(good, Bytes(67, 'x')), "\"a\"=\"1\"\n"},
        {"value bytes past the end end the walk",
         Concat(good, StringTableBuilder().AddRaw(Key64("b"), 100, Bytes(10, 'v')).Build()), "\"a\"=\"1\"\n"},
        {"a huge value length ends the walk",
         Concat(good, StringTableBuilder().AddRaw(Key64("b"), 0xFFFFFFFFu, Bytes(10, 'v')).Build()), "\"a\"=\"1\"\n"},
        {"a key without a NUL is cut at 64 bytes",
         StringTableBuilder().AddRaw(Bytes(64, 'k'), 2, {'v', 0}).Build(), "\"" + std::string(64, 'k') + "\"=\"v\"\n"},
        {"a value without a NUL is cut at its length, and the next record follows",
         Concat(StringTableBuilder().AddRaw(Key64("b"), 3, {'x', 'y', 'z'}).Build(), good),
         "\"b\"=\"xyz\"\n\"a\"=\"1\"\n"},
        {"bytes after the NULs are ignored",
         StringTableBuilder().AddRaw(Key64(std::string("ab\0zz", 5)), 4, {'x', 0, 'y', 'y'}).Build(), "\"ab\"=\"x\"\n"},
        {"a value of length 0 is empty", Concat(StringTableBuilder().AddRaw(Key64("z"), 0, {}).Build(), good),
         "\"z\"=\"\"\n\"a\"=\"1\"\n"},
        {"an entry shorter than one head is empty", Bytes(10, 'q'), ""},
        {"an entry that ends exactly after a record", good, "\"a\"=\"1\"\n"},
    };
    for (const MalformedCase& c : cases) EXPECT_EQ(TextOf("string_bad.db", c.content), c.text) << c.what;
}

// Export does not create the directory of its output. It reports the failure through its result
// and leaves no file behind.
TEST(StringTable, AnOutputThatCannotBeOpenedFails) {
    TempDir dir;
    std::string name = "string_xx.db";
    std::unique_ptr<FDBFile> handler = MakeHandler(name, SampleStrings());
    EXPECT_FALSE(handler->Export(dir / "missing/string_xx.db", ExportKind::Text));
    EXPECT_FALSE(handler->Export(dir / "missing/string_xx.db", ExportKind::SQL));
    EXPECT_TRUE(ListFiles(dir.Path()).empty());
}

// Scripts of three languages run into one database build one table with a
// row per key and a column per file.
TEST(StringTable, ScriptsOfSeveralTablesMergeInSqlite) {
    TempDir dir;
    // The letter e after an accented character is written \x65, because a plain e is a hex digit
    // and would be taken into the escape before it.
    const std::pair<std::string, Bytes> tables[] = {
        {"string_eneu.db", StringTableBuilder()
                               .Add("A", "Sword")
                               .Add("B", "it's\nfine")
                               .Add("C", "")
                               .Add("D", "only en")
                               .Build()},
        {"string_dede.db", StringTableBuilder().Add("A", "Schwert").Add("B", "").Add("E", "nur de").Build()},
        {"string_frfr.db", StringTableBuilder().Add("E", "").Add("F", "l'\xC3\xA9p\xC3\xA9\x65").Add("A", "\xC3\x89p\xC3\xA9\x65").Build()},
    };
    for (const auto& [name, content] : tables) {
        std::unique_ptr<FDBFile> handler = MakeHandler("data\\" + name, content);
        ASSERT_TRUE(handler->Export(dir / name, ExportKind::SQL));
        // Every script is loaded into the same database file, so the second and third find the
        // table already there and just add their column and their missing keys.
        ProcessResult load = RunSqlScript(dir / "all.sqlite", ReadFile(dir / (name + ".sql")));
        ASSERT_EQ(load.exitCode, 0) << load.err;
    }
    std::string db = dir / "all.sqlite";
    // ADD COLUMN appends at the end, so the column order is the order in which the scripts were
    // loaded, after guid from the CREATE statement.
    EXPECT_EQ(QueryRows(db, "SELECT name FROM pragma_table_info('strings') ORDER BY cid"),
              (Rows{"'guid'", "'string_eneu.db'", "'string_dede.db'", "'string_frfr.db'"}));
    // An empty text leaves no trace of its own: C is empty in its one table and gets no row, while
    // B has its row from the English script and NULL in the German column. A key that a table
    // lacks also reads as NULL.
    EXPECT_EQ(QueryRows(db, "SELECT * FROM strings ORDER BY guid"),
              (Rows{"'A','Sword','Schwert','\xC3\x89p\xC3\xA9\x65'",
                    "'B','it''s\\nfine',NULL,NULL",
                    "'D','only en',NULL,NULL",
                    "'E',NULL,'nur de',NULL",
                    "'F',NULL,NULL,'l''\xC3\xA9p\xC3\xA9\x65'"}));
}

}  // namespace

}  // namespace arkvane
