/*
 * Exports a small table and a string table into an SQLite database, changes that database with
 * plain SQL, and checks what DatabaseEditReader makes of the difference. The builders give the
 * original bytes, a handler exports them inside a transaction, and the reader then compares the
 * database with those same bytes. Its answer is unedited, edited with the rebuilt content and row
 * counts, or refused with problems. The export has to be committed before SQL is run or a reader
 * is opened, and each read uses a new reader. Expected contents come from the same builders, so
 * they are compared byte for byte.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "edits/DatabaseEditReader.h"
#include "export/SqliteDatabase.h"
#include "support/Entries.h"
#include "support/ExportDriver.h"
#include "support/Process.h"
#include "support/Sqlite.h"

namespace arkvane {

using namespace testing_support;
using fixture::Bytes;
using fixture::StringTableBuilder;
using fixture::TableBuilder;

namespace {

// The columns end at byte 32, so the last 8 bytes of a row belong to none of them and never show
// in the database.
constexpr uint32_t kRowSize = 40;

std::vector<TableColumn> Layout() {
    return {Column("id", ColumnType::Unsigned, 0, 4), Column("count", ColumnType::Integer, 4, 4),
            Column("ratio", ColumnType::Real, 8, 4), Column("name", ColumnType::Char, 12, 12),
            Column("blob", ColumnType::Array, 24, 8)};
}

// Gives three rows with the ids 10, 20 and 30 and the counts -1, 0 and 1. Each row also carries
// bytes that the database does not show as values: an array, text after the NUL and a number
// outside the columns. A rebuilt table can match only if these are taken over from the original
// row.
Bytes BuildTable(const std::function<void(TableBuilder&)>& change = {}) {
    TableBuilder t(kRowSize);
    const float ratios[] = {1.2345678f, std::nanf(""), 0.1f};
    const char* names[] = {"sword", "two\nlines", "it's"};
    for (uint32_t r = 0; r < 3; ++r) {
        t.AddRow();
        t.SetU32(r, 0, 10 * (r + 1));
        t.SetI32(r, 4, int32_t(r) - 1);
        t.SetF32(r, 8, ratios[r]);
        t.SetText(r, 12, names[r]);
        // The longest name has 9 bytes from 12 on and its NUL at 21, so byte 22 is past the end of
        // each name yet inside the field.
        t.SetText(r, 22, "z");   // after the name's NUL
        t.SetU32(r, 24, 0xA0A0A0A0 + r);
        t.SetU32(r, 36, 0x55);   // no column
    }
    // Runs before the descriptor is added, because a change may replace the whole builder; the new
    // one then gets its descriptor as well.
    if (change) change(t);
    t.AddDescriptor("id", 0);
    return t.Build();
}

// The keys' order counts, as expected tables are built in the same order. The empty text is there
// to be told apart from a key without a record.
Bytes Strings() {
    return StringTableBuilder()
        .Add("A", "alpha")
        .Add("B", "two\nlines")
        .Add("EMPTY", "")
        .Add("C", "it's")
        .Build();
}

void Exec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // A failed statement is only noted, not returned on, so that the message is freed and the
    // connection closed in that case too. The string may hold several statements.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << "\n" << sql;
    sqlite3_free(error);
    sqlite3_close(db);
}

// Entries exported into one database with -d, then read back.
class DatabaseEdits {
public:
    // Takes the original table so that a test can start from other rows, such as ones with
    // repeated keys. The bytes are kept as members, since each later read needs them to compare
    // with.
    explicit DatabaseEdits(Bytes table = BuildTable()) {
        tableName_ = "data\\t.db";
        stringsName_ = "data\\string_xx.db";
        table_ = std::move(table);
        strings_ = Strings();
        // The layout is registered under the entry's name and size, and has to be there before the
        // handler exports and the reader reads with this catalogue.
        UseLayout(catalogue_, tableName_, uint32_t(table_.size()), Layout());
        SqliteDatabase db;
        EXPECT_TRUE(db.Open(Database()).Ok());
        EXPECT_TRUE(db.Begin().Ok());
        // The file name of the path becomes the table's name, `t.db`. For the string table below
        // it becomes a column of the shared table `strings`, beside the key column guid.
        EXPECT_TRUE(MakeHandler(tableName_, table_, 0, &catalogue_)->Export(dir_ / "t.db", ExportKind::Database, &db));
        EXPECT_TRUE(MakeHandler(stringsName_, strings_)->Export(dir_ / "string_xx.db", ExportKind::Database, &db));
        EXPECT_TRUE(db.Commit().Ok());
    }
    std::string Database() const { return dir_ / "run.sqlite"; }

    // Opens a reader anew, so it sees the SQL run so far. The further paths stand for other
    // entries exported in the same run, whose file names may clash with this one.
    EntryEdit Table(const std::vector<std::string>& alsoExpected = {}) {
        DatabaseEditReader reader;
        EXPECT_TRUE(reader.Open(Database()).Ok());
        reader.Expect(dir_ / "t.db");
        for (const std::string& path : alsoExpected) reader.Expect(path);
        FDBEntryInfo info;
        // The entry info holds only a pointer into the member string, which outlives the call.
        info.name = tableName_.c_str();
        info.unpackedSize = uint32_t(table_.size());
        return reader.TableEdits(info, table_.data(), table_.size(), dir_ / "t.db", catalogue_);
    }
    EntryEdit StringTable() {
        DatabaseEditReader reader;
        EXPECT_TRUE(reader.Open(Database()).Ok());
        FDBEntryInfo info;
        info.name = stringsName_.c_str();
        info.unpackedSize = uint32_t(strings_.size());
        // The directory differs from the one exported to, and the column is still found: only the
        // file name picks it.
        return reader.StringTableEdits(info, strings_.data(), strings_.size(), dir_ / "other/string_xx.db");
    }
    void Run(const std::string& sql) { Exec(Database(), sql); }

    // Changes only the original that is compared with; the database keeps what the constructor
    // exported.
    void SetStrings(const Bytes& strings) { strings_ = strings; }

private:
    TempDir dir_;
    std::string tableName_, stringsName_;
    Bytes table_, strings_;
    SchemaCatalogue catalogue_;
};

TEST(DatabaseEdits, AnUneditedDatabaseLeavesEveryEntryAlone) {
    DatabaseEdits edits;
    EntryEdit table = edits.Table();
    EXPECT_EQ(table.state, EntryEdit::State::Unedited);
    // Lists the problems one by one, so that a failure tells which cell was misread and not just
    // that the state is wrong.
    for (const EditProblem& p : table.problems) ADD_FAILURE() << p.line << " " << p.column << " " << p.reason;
    EXPECT_EQ(edits.StringTable().state, EntryEdit::State::Unedited);
    // Values written otherwise but the same: a float in another form, an integer as a real.
    edits.Run("UPDATE `t.db` SET count = -1.0 WHERE id = 10; UPDATE `t.db` SET ratio = '1.0e-1' WHERE id = 30;");
    // Row 10 already had the count -1 and row 30 the ratio 0.1f, so a comparison by text would
    // report two changed rows here.
    EXPECT_EQ(edits.Table().state, EntryEdit::State::Unedited);
}

// A missing table or column must not be read as one whose rows were all deleted, which would give
// an edited, empty entry.
TEST(DatabaseEdits, AnEntryTheDatabaseDoesNotHoldIsRefusedByItsName) {
    struct Case {
        const char* sql;
        bool table;   // else the string table
    };
    const std::vector<Case> cases = {
        {"ALTER TABLE `t.db` RENAME TO `t2.db`", true},
        {"DROP TABLE `t.db`", true},
        {"ALTER TABLE `strings` DROP COLUMN `string_xx.db`", false},
        {"ALTER TABLE `strings` RENAME TO `strings2`", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // Each case needs a new database, as its SQL changes the schema for good.
        DatabaseEdits edits;
        edits.Run(c.sql);
        EntryEdit edit = c.table ? edits.Table() : edits.StringTable();
        EXPECT_EQ(edit.state, EntryEdit::State::Refused);
        ASSERT_EQ(edit.problems.size(), 1u);
        // A table is named by itself, a string table as a column of `strings`, each after the path
        // of the database.
        EXPECT_EQ(edit.problems[0].file, edits.Database() + (c.table ? ": table t.db" : ": strings.string_xx.db"));
        EXPECT_EQ(edit.problems[0].reason, "the database holds no such table or column (renamed or dropped?); a filter "
                                           "that leaves the entry out copies it as it is");
        // The other one is still there, and unedited.
        EXPECT_EQ((c.table ? edits.StringTable() : edits.Table()).state, EntryEdit::State::Unedited);
    }
}

// Floats of every shape: the edges of "%g", every exponent by their bits,
// and decimal-looking ones, among them -0.90838706, whose text SQLite reads
// one bit away from the correct reading.
std::vector<float> FloatsOfEveryShape() {
    // Among these are the smallest denormal, the smallest normal and the largest finite float.
    // With the six digits of "%g", 999999.5 would turn into 1e+06. Negative zero is there because
    // its sign is lost when values are compared as numbers only.
    std::vector<float> values = {0.0f, -0.0f, 0.1f, 1.5f, -0.90838706f, 1.2345678f, 554.935f, 1e-45f, 1.17549435e-38f,
                                 3.4028235e38f, -3.4028235e38f, -2.5e-7f, 999999.5f, 123456789.0f, 1e22f, 1e23f,
                                 INFINITY, -INFINITY, std::nanf("")};
    uint32_t bits = 12345;
    for (int i = 0; i < 20000; ++i) {
        bits = bits * 1664525u + 1013904223u;
        float value;
        // Copies the bit pattern as it is, so denormals, infinities and NaNs turn up as well as
        // ordinary numbers.
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
        // A whole number from -10000000 to 9999999 divided by a power of ten from 10^0 to 10^11:
        // the kind of value whose short decimal form must lead back to the same float.
        values.push_back(float(int32_t(bits % 20000000) - 10000000) / float(std::pow(10.0, bits % 12)));
        // Eighths below 250000. The numerator is under 2^24 and the divisor a power of two, so
        // these are exact.
        values.push_back(float(bits % 2000000) / 8.0f);
    }
    return values;
}

TEST(DatabaseEdits, FloatsOfEveryShapeComeBackWithTheirBitsFromTheDatabaseAndTheScript) {
    constexpr uint32_t kColumns = 8;
    std::vector<TableColumn> layout = {Column("id", ColumnType::Unsigned, 0, 4)};
    for (uint32_t c = 1; c < kColumns; ++c) layout.push_back(Column("f" + std::to_string(c), ColumnType::Real, 4 * c, 4));
    const std::vector<float> values = FloatsOfEveryShape();
    TableBuilder t(4 * kColumns);
    // Seven floats go into a row after its id: value 6 lands at offset 28 of the first row, value
    // 7 starts the second at offset 4. The 60019 values fill 8574 rows and put one more in a last
    // row.
    for (size_t v = 0; v < values.size(); ++v) {
        if (v % (kColumns - 1) == 0) t.SetU32(t.AddRow(), 0, uint32_t(t.RowCount()));
        t.SetF32(t.RowCount() - 1, uint32_t(4 * (1 + v % (kColumns - 1))), values[v]);
    }
    const Bytes table = t.Build();
    const std::string name = "data\\floats.db";
    SchemaCatalogue catalogue;
    UseLayout(catalogue, name, uint32_t(table.size()), layout);
    // Both routes must give a database that reads as unedited. The second one checks the SQL text
    // itself, since the shell has to parse it.
    for (const ExportKind kind : {ExportKind::Database, ExportKind::SQL}) {
        SCOPED_TRACE(kind == ExportKind::Database ? "the database of -d" : "the SQL script run by the sqlite3 shell");
        TempDir dir;
        const std::string database = dir / "run.sqlite";
        if (kind == ExportKind::Database) {
            SqliteDatabase db;
            ASSERT_TRUE(db.Open(database).Ok());
            ASSERT_TRUE(db.Begin().Ok());
            ASSERT_TRUE(MakeHandler(name, table, 0, &catalogue)->Export(dir / "floats.db", kind, &db));
            ASSERT_TRUE(db.Commit().Ok());
        } else {
            ASSERT_TRUE(MakeHandler(name, table, 0, &catalogue)->Export(dir / "floats.db", kind));
            // The two settings in front spare the disk waits and the journal file; a throwaway
            // database needs no protection from a crash.
            ProcessResult load = RunSqlScript(
                database, "PRAGMA synchronous = OFF;\nPRAGMA journal_mode = MEMORY;\n" + ReadTextFile(dir / "floats.db.sql"));
            ASSERT_EQ(load.exitCode, 0) << load.err;
        }
        DatabaseEditReader reader;
        ASSERT_TRUE(reader.Open(database).Ok());
        FDBEntryInfo info;
        info.name = name.c_str();
        info.unpackedSize = uint32_t(table.size());
        EntryEdit edit = reader.TableEdits(info, table.data(), table.size(), dir / "floats.db", catalogue);
        EXPECT_EQ(edit.state, EntryEdit::State::Unedited) << edit.changed << " rows changed";
        for (const EditProblem& p : edit.problems) ADD_FAILURE() << p.line << " " << p.column << " " << p.reason;
    }
}

// One edit and what it should lead to. The function turns the original rows into the expected
// ones, and the three numbers are the rows the reader should count. It is left empty where a test
// builds the expected rows itself.
struct TableCase {
    const char* what;
    const char* sql;
    std::function<void(TableBuilder&)> expected;
    uint32_t changed, added, removed;
};

TEST(DatabaseEdits, UpdatedDeletedAndInsertedRowsOfATable) {
    const TableCase cases[] = {
        {"a number", "UPDATE `t.db` SET count = 99 WHERE id = 20;", [](TableBuilder& t) { t.SetI32(1, 4, 99); }, 1, 0, 0},
        {"a float", "UPDATE `t.db` SET ratio = 0.25 WHERE id = 30;", [](TableBuilder& t) { t.SetF32(2, 8, 0.25f); }, 1, 0, 0},
        {"a text, a line feed stored as \\n",
         "UPDATE `t.db` SET name = 'a;b\\nc' WHERE id = 10;",
         [](TableBuilder& t) {
             // The whole field is cleared first: a changed text leaves nothing of the old one
             // behind, not even the byte after its NUL. The SQL holds a backslash and an n, which
             // become one line feed.
             for (uint32_t b = 12; b < 24; ++b) t.SetU8(0, b, 0);
             t.SetText(0, 12, "a;b\nc");
         },
         1, 0, 0},
        {"a text given as a BLOB, its bytes as they stand", "UPDATE `t.db` SET name = CAST('C:\\new' AS BLOB) WHERE id = 10;",
         [](TableBuilder& t) {
             // In a BLOB the backslash and the n of C:\new stay two bytes, where a text would have
             // them read as a line feed.
             for (uint32_t b = 12; b < 24; ++b) t.SetU8(0, b, 0);
             t.SetText(0, 12, "C:\\new");
         },
         1, 0, 0},
        {"a BLOB of the stored form of a line feed", "UPDATE `t.db` SET name = CAST('two\\nlines' AS BLOB) WHERE id = 20;",
         [](TableBuilder& t) {
             // The original has a real line feed here, so the same characters given as a BLOB are
             // a change and not the stored form of the old text.
             for (uint32_t b = 12; b < 24; ++b) t.SetU8(1, b, 0);
             t.SetText(1, 12, "two\\nlines");
         },
         1, 0, 0},
        {"a row deleted", "DELETE FROM `t.db` WHERE id = 20;",
         [](TableBuilder& t) {
             // Copies the two remaining rows whole into a new builder, so their array and the
             // bytes outside the columns are expected to survive the deletion.
             TableBuilder two(kRowSize);
             two.Row(two.AddRow()) = t.Row(0);
             two.Row(two.AddRow()) = t.Row(2);
             t = two;
         },
         0, 0, 1},
        {"a row inserted", "INSERT INTO `t.db` VALUES (40, -7, 2.5, 'new', '?\?\?');",
         [](TableBuilder& t) {
             // The array cell is given as three question marks, which is accepted for a new row.
             // Nothing is set for it here, nor for the bytes outside the columns.
             size_t r = t.AddRow();
             t.SetU32(r, 0, 40);
             t.SetI32(r, 4, -7);
             t.SetF32(r, 8, 2.5f);
             t.SetText(r, 12, "new");
         },
         0, 1, 0},
    };
    for (const TableCase& c : cases) {
        DatabaseEdits edits;
        edits.Run(c.sql);
        EntryEdit edit = edits.Table();
        ASSERT_EQ(edit.state, EntryEdit::State::Edited) << c.what;
        // The change runs inside BuildTable, so the expected table gets its descriptor after the
        // rows, just like the original.
        Bytes expected = BuildTable([&](TableBuilder& t) {
            c.expected(t);
        });
        EXPECT_EQ(edit.content, expected) << c.what;
        EXPECT_EQ(edit.changed, c.changed) << c.what;
        EXPECT_EQ(edit.added, c.added) << c.what;
        EXPECT_EQ(edit.removed, c.removed) << c.what;
    }
}

TEST(DatabaseEdits, WithoutAUniqueKeyRowsAreMatchedByWhatTheyShow) {
    // Every key 10; each row's array and NaN are not shown as values.
    auto repeated = [](const std::vector<uint32_t>& rows, const std::function<void(TableBuilder&)>& added = {}) {
        return BuildTable([&](TableBuilder& t) {
            TableBuilder picked(kRowSize);
            for (uint32_t r : rows) {
                picked.Row(picked.AddRow()) = t.Row(r);
                picked.SetU32(picked.RowCount() - 1, 0, 10);
            }
            if (added) added(picked);
            t = picked;
        });
    };
    // Matching by position would fail both cases: with the first row gone, the other two would
    // seem changed, and a row put in front would shift all three. The counts expect one row
    // removed or added and none changed.
    const TableCase cases[] = {
        {"the first row deleted", "DELETE FROM `t.db` WHERE rowid = 1;", {}, 0, 0, 1},
        {"a row inserted before the others",
         "INSERT INTO `t.db` (rowid, id, count, ratio, name, blob) VALUES (0, 10, -7, 2.5, 'new', '?\?\?');",
         [](TableBuilder& t) {
             // The rowid 0 puts the new row first in the database, but the expected table has it
             // after the three old ones.
             size_t r = t.AddRow();
             t.SetU32(r, 0, 10);
             t.SetI32(r, 4, -7);
             t.SetF32(r, 8, 2.5f);
             t.SetText(r, 12, "new");
         },
         0, 1, 0},
    };
    for (const TableCase& c : cases) {
        DatabaseEdits edits(repeated({0, 1, 2}));
        edits.Run(c.sql);
        EntryEdit edit = edits.Table();
        for (const EditProblem& p : edit.problems) ADD_FAILURE() << c.what << ": " << p.line << " " << p.column << " " << p.reason;
        ASSERT_EQ(edit.state, EntryEdit::State::Edited) << c.what;
        // A removal leaves the original rows 1 and 2; otherwise all three stay and the new row
        // follows.
        EXPECT_EQ(edit.content, c.removed ? repeated({1, 2}) : repeated({0, 1, 2}, c.expected)) << c.what;
        EXPECT_EQ(edit.changed, c.changed) << c.what;
        EXPECT_EQ(edit.added, c.added) << c.what;
        EXPECT_EQ(edit.removed, c.removed) << c.what;
    }
}

TEST(DatabaseEdits, ProblemsAreToldWithTheRowAndColumn) {
    // The number is the row's place counted from 1, not its id: the row with id 20 is row 2. The
    // text of the last case has 12 characters, which fill the field and leave no byte for the NUL.
    const std::tuple<const char*, const char*, uint64_t, const char*> cases[] = {
        {"not a number", "UPDATE `t.db` SET count = 'many' WHERE id = 20;", 2, "count"},
        {"NULL for a number", "UPDATE `t.db` SET count = NULL WHERE id = 30;", 3, "count"},
        {"an edited array", "UPDATE `t.db` SET blob = 'xyz' WHERE id = 10;", 1, "blob"},
        {"a text too long", "UPDATE `t.db` SET name = 'twelve chars' WHERE id = 10;", 1, "name"},
    };
    for (const auto& [what, sql, line, column] : cases) {
        DatabaseEdits edits;
        edits.Run(sql);
        EntryEdit edit = edits.Table();
        ASSERT_EQ(edit.state, EntryEdit::State::Refused) << what;
        // One bad cell gives one problem, and the entry as a whole is refused.
        ASSERT_EQ(edit.problems.size(), 1u) << what;
        EXPECT_EQ(edit.problems[0].line, line) << what;
        EXPECT_EQ(edit.problems[0].column, column) << what;
        EXPECT_NE(edit.problems[0].file.find("run.sqlite"), std::string::npos) << what;
    }
}

TEST(DatabaseEdits, ManyRowsAreWrittenAndToldInRowOrder) {
    // Enough rows that they are written in parts on the workers.
    constexpr uint32_t kRows = 9000;
    WorkerPool pool(4);
    // Rows of 8 bytes, an id from 1 up and a seventh of the row's index. No such value is 0.5, so
    // the update further down changes each row it touches.
    auto build = [](const std::function<void(TableBuilder&)>& change) {
        TableBuilder t(8);
        for (uint32_t r = 0; r < kRows; ++r) {
            t.AddRow();
            t.SetU32(r, 0, r + 1);
            t.SetF32(r, 4, float(r) / 7);
        }
        if (change) change(t);
        return t.Build();
    };
    TempDir dir;
    const std::string name = "data\\many.db";
    const Bytes table = build({});
    SchemaCatalogue catalogue;
    UseLayout(catalogue, name, uint32_t(table.size()),
              {Column("id", ColumnType::Unsigned, 0, 4), Column("value", ColumnType::Real, 4, 4)});
    SqliteDatabase db;
    ASSERT_TRUE(db.Open(dir / "run.sqlite").Ok());
    ASSERT_TRUE(db.Begin().Ok());
    ASSERT_TRUE(MakeHandler(name, table, 0, &catalogue)->Export(dir / "many.db", ExportKind::Database, &db));
    ASSERT_TRUE(db.Commit().Ok());
    // Passes the pool, unlike the other tests, and opens a new reader so that the SQL run in
    // between is seen.
    auto read = [&] {
        DatabaseEditReader reader;
        EXPECT_TRUE(reader.Open(dir / "run.sqlite").Ok());
        FDBEntryInfo info;
        info.name = name.c_str();
        info.unpackedSize = uint32_t(table.size());
        return reader.TableEdits(info, table.data(), table.size(), dir / "many.db", catalogue, &pool);
    };
    EXPECT_EQ(read().state, EntryEdit::State::Unedited);
    Exec(dir / "run.sqlite", "UPDATE `many.db` SET value = 0.5 WHERE id % 9 = 0;");
    EntryEdit edit = read();
    ASSERT_EQ(edit.state, EntryEdit::State::Edited);
    EXPECT_EQ(edit.content, build([](TableBuilder& t) {
                  // The ids divisible by 9 are one above their row index, so the rows are 8, 17
                  // and so on up to 8999, a thousand in all. A part written at the wrong offset
                  // would break the comparison.
                  for (uint32_t r = 8; r < kRows; r += 9) t.SetF32(r, 4, 0.5f);
              }));
    // Comes on top of the first update, so there are good edits beside the three bad cells; the
    // entry is refused all the same.
    Exec(dir / "run.sqlite", "UPDATE `many.db` SET value = 'x' WHERE id % 3000 = 0;");
    edit = read();
    ASSERT_EQ(edit.state, EntryEdit::State::Refused);
    std::vector<uint64_t> lines;
    for (const EditProblem& p : edit.problems) lines.push_back(p.line);
    // Compared in order, without sorting, so problems gathered in the order the workers finish
    // could fail here.
    EXPECT_EQ(lines, (std::vector<uint64_t>{3000, 6000, 9000}));
}

TEST(DatabaseEdits, ATableSharedByEntriesOfOneNameCannotBeChanged) {
    DatabaseEdits edits;
    // Sharing a name is no problem in itself: as long as the table is unchanged, the entry is
    // simply left alone.
    EXPECT_EQ(edits.Table({"elsewhere/t.db"}).state, EntryEdit::State::Unedited);
    edits.Run("UPDATE `t.db` SET count = 5 WHERE id = 20;");
    // SQLite takes names of other letter case for one.
    for (const char* other : {"elsewhere/t.db", "elsewhere/T.DB"}) {
        SCOPED_TRACE(other);
        // The same edit would be accepted without the other path; only the clash of names makes it
        // a refusal.
        EntryEdit edit = edits.Table({other});
        ASSERT_EQ(edit.state, EntryEdit::State::Refused);
        EXPECT_NE(edit.problems[0].reason.find("cannot tell them apart"), std::string::npos);
    }
}

// Like the table cases, but the function builds the whole expected string table from nothing
// instead of changing the original.
struct StringCase {
    const char* what;
    const char* sql;
    std::function<Bytes()> expected;
    uint32_t changed, added, removed;
};

TEST(DatabaseEdits, UpdatedDeletedAndInsertedStrings) {
    const StringCase cases[] = {
        {"a text changed, its line feed stored as \\n", "UPDATE strings SET `string_xx.db` = 'x\\ny' WHERE guid = 'A';",
         [] { return StringTableBuilder().Add("A", "x\ny").Add("B", "two\nlines").Add("EMPTY", "").Add("C", "it's").Build(); },
         1, 0, 0},
        {"a text given as a BLOB, its bytes as they stand",
         "UPDATE strings SET `string_xx.db` = CAST('C:\\new' AS BLOB) WHERE guid = 'A';",
         [] { return StringTableBuilder().Add("A", "C:\\new").Add("B", "two\nlines").Add("EMPTY", "").Add("C", "it's").Build(); },
         1, 0, 0},
        {"a key's cell set to NULL", "UPDATE strings SET `string_xx.db` = NULL WHERE guid = 'B';",
         [] { return StringTableBuilder().Add("A", "alpha").Add("EMPTY", "").Add("C", "it's").Build(); }, 0, 0, 1},
        {"a key's row deleted", "DELETE FROM strings WHERE guid = 'C';",
         [] { return StringTableBuilder().Add("A", "alpha").Add("B", "two\nlines").Add("EMPTY", "").Build(); }, 0, 0, 1},
        {"a key added", "INSERT INTO strings VALUES ('D', 'delta');",
         [] {
             // The new key is expected at the end, after the original records in their old order.
             return StringTableBuilder().Add("A", "alpha").Add("B", "two\nlines").Add("EMPTY", "").Add("C", "it's").Add("D", "delta").Build();
         },
         0, 1, 0},
        {"a row of another string table's column only is no record of this one",
         "ALTER TABLE strings ADD COLUMN `string_yy.db` TEXT; INSERT INTO strings (guid, `string_yy.db`) VALUES ('E', 'e');"
         "UPDATE strings SET `string_xx.db` = 'ALPHA' WHERE guid = 'A';",
         [] { return StringTableBuilder().Add("A", "ALPHA").Add("B", "two\nlines").Add("EMPTY", "").Add("C", "it's").Build(); },
         1, 0, 0},
    };
    // In the last case the row E has NULL in this table's column, so it must not count as added.
    // The change to A is there because the loop expects an edited state in each case.
    for (const StringCase& c : cases) {
        DatabaseEdits edits;
        edits.Run(c.sql);
        EntryEdit edit = edits.StringTable();
        ASSERT_EQ(edit.state, EntryEdit::State::Edited) << c.what;
        EXPECT_EQ(edit.content, c.expected()) << c.what;
        EXPECT_EQ(edit.changed, c.changed) << c.what;
        EXPECT_EQ(edit.added, c.added) << c.what;
        EXPECT_EQ(edit.removed, c.removed) << c.what;
    }
}

// The database has one cell for a key, so it can't show both records of A. Leaving the cell as it
// is keeps both records, while a new text could not say which of them it is meant for.
TEST(DatabaseEdits, AStringTableWithRepeatedKeysIsKeptOrRefused) {
    DatabaseEdits edits;
    // The database holds the last text of the key, so that keeping it is no change.
    edits.SetStrings(StringTableBuilder().Add("A", "first").Add("A", "alpha").Add("B", "two\nlines").Add("EMPTY", "").Add("C", "it's").Build());
    EXPECT_EQ(edits.StringTable().state, EntryEdit::State::Unedited);
    edits.Run("UPDATE strings SET `string_xx.db` = 'changed' WHERE guid = 'A';");
    EntryEdit edit = edits.StringTable();
    // A refusal is expected even though the new text itself is fine; the problem names row 1 and
    // tells how often the key occurs.
    ASSERT_EQ(edit.state, EntryEdit::State::Refused);
    EXPECT_EQ(edit.problems[0].line, 1u);
    EXPECT_NE(edit.problems[0].reason.find("stands 2 times"), std::string::npos) << edit.problems[0].reason;
}

}  // namespace

}  // namespace arkvane
