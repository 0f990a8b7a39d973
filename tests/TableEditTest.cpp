/*
 * Checks that a table exported as CSV and read back gives no edit when nothing changed, new bytes
 * where a value or row did, and a list of problems when an edit cannot be taken. Cases build a
 * table, let Edits or SpellEdits register its layout and export it, change the CSV text and read
 * it again. What the CSV hides, such as a float's last digits, array bytes and bytes outside the
 * columns, is filled with marks, so comparing whole entries shows whether a kept row lost them.
 * Rows are matched by key, or by what they show where keys repeat.
 */
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>

#include "export/DBExport.h"
#include "edits/TableEditReader.h"
#include "export/TextEscaping.h"
#include "support/Entries.h"
#include "support/ExportDriver.h"
#include "support/Process.h"
#include "support/TableTesting.h"

namespace arkvane {

using namespace testing_support;
using fixture::Bytes;
using fixture::TableBuilder;

namespace {

// The columns of Layout end at byte 40, which leaves 12 bytes of each row that no column covers;
// FillRows puts a mark at byte 44 among them.
constexpr uint32_t kRowSize = 52;

// Three rows under a layout of every kind of value: a key, a signed number,
// a float shown rounded, a text with bytes after its NUL, an array, a byte,
// a column of a type code without content, and bytes no column covers.
std::vector<TableColumn> Layout() {
    return {Column("id", ColumnType::Unsigned, 0, 4),     Column("count", ColumnType::Integer, 4, 4),
            Column("ratio", ColumnType::Real, 8, 4),      Column("name", ColumnType::Char, 12, 12),
            Column("blob", ColumnType::Array, 24, 8),     Column("level", ColumnType::TinyInt, 32, 4),
            Column("odd", ColumnType(9), 36, 4)};
}

// Gives the rows the keys 10, 20 and 30 and puts marks in bytes that the CSV does not show. A name
// here may have at most 7 characters, as the junk begins 8 bytes into its area and would otherwise
// join the text.
void FillRows(TableBuilder& table) {
    const uint32_t ids[] = {10, 20, 30};
    const int32_t counts[] = {-5, 7, 0};
    const float ratios[] = {1.2345678f, 0.1f, 1.5f};
    const char* names[] = {"sword", "a;b", "x\"y\nz"};
    for (size_t r = 0; r < 3; ++r) {
        table.AddRow();
        table.SetU32(r, 0, ids[r]);
        table.SetI32(r, 4, counts[r]);
        table.SetF32(r, 8, ratios[r]);
        table.SetText(r, 12, names[r]);
        table.SetText(r, 20, "junk");   // after the NUL of each name
        for (uint32_t b = 24; b < 32; ++b) table.SetU8(r, b, uint8_t(b + r));
        table.SetU8(r, 32, uint8_t(200 + r));
        table.SetU8(r, 33, 0xEE);       // a TinyInt's other bytes
        table.SetU32(r, 36, 0xDEADBEEF);
        table.SetU32(r, 44, 0x01020304);  // no column
    }
}

// change runs after the rows are filled and before the descriptors are added, so a callback may
// replace the whole builder and the result still has its descriptors.
Bytes BuildTable(const std::function<void(TableBuilder&)>& change = {}, bool descriptors = true) {
    TableBuilder table(kRowSize);
    FillRows(table);
    if (change) change(table);
    if (descriptors) {
        table.AddDescriptor("id", 0);
        table.AddDescriptor("name", 12);
    }
    return table.Build();
}

// A table entry, its CSV file as extraction writes it, and the reader.
class Edits {
public:
    // The layout must be in the catalogue before the handler exports, since the columns of the CSV
    // come from there. info_.name points into name_, so an Edits object must not be moved or
    // copied.
    explicit Edits(Bytes content, const std::vector<TableColumn>& columns = Layout())
        : content_(std::move(content)), name_("data\\t.db") {
        info_.name = name_.c_str();
        info_.unpackedSize = uint32_t(content_.size());
        UseLayout(catalogue_, name_, info_.unpackedSize, columns);
        std::unique_ptr<FDBFile> handler = MakeHandler(name_, content_, 0, &catalogue_);
        EXPECT_TRUE(handler->Export(Path(), ExportKind::CSV));
        csv_ = ReadTextFile(Path() + ".csv");
    }
    std::string Path() const { return dir_ / "t.db"; }
    const std::string& Csv() const { return csv_; }
    const Bytes& Content() const { return content_; }
    SchemaCatalogue& Catalogue() { return catalogue_; }

    EntryEdit Read(const std::string& csv) {
        WriteFile(Path() + ".csv", csv);
        return Read();
    }
    // Reads whatever files now lie at the path, against the content the object was built with.
    // Reads do not build on each other: a second edited CSV is again compared with the original
    // rows.
    EntryEdit Read() { return ReadTableEdits(info_, content_.data(), content_.size(), Path(), catalogue_, pool_); }
    void UsePool(WorkerPool& pool) { pool_ = &pool; }

private:
    WorkerPool* pool_ = nullptr;
    TempDir dir_;
    Bytes content_;
    std::string name_;
    FDBEntryInfo info_;
    SchemaCatalogue catalogue_;
    std::string csv_;
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The text shows what stays hidden: 1.2345678 is rounded to six digits, the array is a placeholder
// and odd is empty. A text with a separator, quote or line break is quoted, its quotes doubled and
// its line feed written as a backslash and n. The cases below search for pieces of these lines, so
// a change to the fixture must be carried over to them.
const char kExtracted[] =
    "id;count;ratio;name;blob;level;odd\n"
    "10;-5;1.23457;sword;?array?;200;\n"
    "20;7;0.1;\"a;b\";?array?;201;\n"
    "30;0;1.5;\"x\"\"y\\nz\";?array?;202;\n";

TEST(TableEdits, TheFixtureIsExtractedAsExpected) {
    Edits edits(BuildTable());
    EXPECT_EQ(edits.Csv(), kExtracted);
}

TEST(TableEdits, NoFileAndTheUneditedCsvLeaveTheEntryAlone) {
    for (bool descriptors : {true, false}) {
        Edits edits(BuildTable({}, descriptors));
        EXPECT_EQ(edits.Read().state, EntryEdit::State::Unedited);
        // A missing CSV means that the entry was not edited, not that all its rows were removed.
        boost::filesystem::remove(edits.Path() + ".csv");
        EXPECT_EQ(edits.Read().state, EntryEdit::State::Unedited);
    }
}

struct SameCase {
    const char* what;
    std::function<std::string(std::string)> save;
};

// Each saved form differs from the extracted text but reads as the same values, so the result must
// be Unedited. The text 1.23457 stands for the stored 1.2345678f here; writing it back as a number
// would lose the last digits.
TEST(TableEdits, ValuesThatReadTheSameKeepTheirBytes) {
    const SameCase cases[] = {
        {"a spreadsheet's byte-order mark and CR LF line ends",
         [](std::string csv) { return "\xEF\xBB\xBF" + ReplaceAll(csv, "\n", "\r\n"); }},
        {"columns in another order",
         [](std::string) {
             // The header decides which column a field belongs to, so the names and the fields of
             // each line are reversed together.
             return std::string("odd;level;blob;name;ratio;count;id\n"
                                ";200;?array?;sword;1.23457;-5;10\n"
                                ";201;?array?;\"a;b\";0.1;7;20\n"
                                ";202;?array?;\"x\"\"y\\nz\";1.5;0;30\n");
         }},
        {"every text quoted, as a spreadsheet quotes",
         [](std::string csv) { return Replace(Replace(csv, ";sword;", ";\"sword\";"), "?array?;200", "\"?array?\";200"); }},
        {"a float written with more digits, a decimal comma, or an exponent",
         [](std::string csv) { return Replace(Replace(csv, ";1.5;", ";1,50;"), ";0.1;", ";1.0E-01;"); }},
        {"a number with a plus sign or leading zeros",
         [](std::string csv) { return Replace(Replace(csv, "\n20;7;", "\n+20;007;"), "-5", "-05"); }},
        {"rows in another order, matched by key", [](std::string) {
             return std::string("id;count;ratio;name;blob;level;odd\n"
                                "30;0;1.5;\"x\"\"y\\nz\";?array?;202;\n"
                                "10;-5;1.23457;sword;?array?;200;\n"
                                "20;7;0.1;\"a;b\";?array?;201;\n");
         }},
    };
    for (const SameCase& c : cases) {
        Edits edits(BuildTable());
        EntryEdit edit = edits.Read(c.save(edits.Csv()));
        EXPECT_EQ(edit.state, EntryEdit::State::Unedited) << c.what;
        for (const EditProblem& p : edit.problems) ADD_FAILURE() << c.what << ": " << p.line << " " << p.column << " " << p.reason;
    }
}

// expected is applied to a freshly filled table, so whatever it does not touch must come back byte
// for byte. The counts are of rows, not of values.
struct EditCase {
    const char* what;
    std::function<std::string(std::string)> edit;
    std::function<void(TableBuilder&)> expected;
    uint32_t changed, added, removed;
};

// Clears the whole 12-byte name area before the text goes in, because an edited text is followed
// by zeros and the junk at byte 20 must not remain.
void SetName(TableBuilder& t, size_t row, const std::string& text) {
    for (uint32_t b = 12; b < 24; ++b) t.SetU8(row, b, 0);
    t.SetText(row, 12, text);
}

TEST(TableEdits, EditedValuesAndRowsAreWritten) {
    const EditCase cases[] = {
        {"a number", [](std::string csv) { return Replace(csv, "20;7;", "20;-123456;"); },
         [](TableBuilder& t) { t.SetI32(1, 4, -123456); }, 1, 0, 0},
        {"a float; its row's other values keep their bytes", [](std::string csv) { return Replace(csv, ";0.1;", ";2.25;"); },
         [](TableBuilder& t) { t.SetF32(1, 8, 2.25f); }, 1, 0, 0},
        {"a float rounded in its text is written only when edited",
         [](std::string csv) { return Replace(csv, ";1.23457;", ";1.23458;"); },
         [](TableBuilder& t) { t.SetF32(0, 8, 1.23458f); }, 1, 0, 0},
        {"a text that needs quoting, with its NUL and zeros after it",
         [](std::string csv) { return Replace(csv, ";sword;", ";\"new;\"\"one\"\"\";"); },
         [](TableBuilder& t) { SetName(t, 0, "new;\"one\""); }, 1, 0, 0},
        {"a line break in a quoted text", [](std::string csv) { return Replace(csv, ";sword;", ";\"two\\nrows\";"); },
         [](TableBuilder& t) { SetName(t, 0, "two\nrows"); }, 1, 0, 0},
        {"a byte, the others of its field kept", [](std::string csv) { return Replace(csv, ";201;", ";7;"); },
         [](TableBuilder& t) { t.SetU8(1, 32, 7); }, 1, 0, 0},
        {"a row removed", [](std::string csv) { return Replace(csv, "20;7;0.1;\"a;b\";?array?;201;\n", ""); },
         [](TableBuilder& t) { t.Row(1) = t.Row(2); t.Row(2).clear(); }, 0, 0, 1},
        {"a row added after the kept rows, bytes no column covers zero",
         [](std::string csv) { return Replace(csv, "10;-5;", "40;9;2;new;?array?;5;\n10;-5;"); },
         [](TableBuilder& t) {
             // The line was put first in the CSV but its row comes last: kept rows hold their
             // table order and new ones follow. The array and the odd column get no value from the
             // line, so they stay zero like the uncovered bytes.
             size_t r = t.AddRow();
             t.SetU32(r, 0, 40);
             t.SetI32(r, 4, 9);
             t.SetF32(r, 8, 2);
             t.SetText(r, 12, "new");
             t.SetU8(r, 32, 5);
         },
         0, 1, 0},
        {"a key changed: the old row removed, a new one added",
         [](std::string csv) { return Replace(csv, "10;-5;1.23457;sword", "11;-5;1.23457;sword"); },
         [](TableBuilder& t) {
             // The new row takes only what its line shows, not the hidden bytes of the row it used
             // to be. Bytes 0 to 35 are copied for the visible values, then the hidden ones among
             // them are replaced or zeroed; from 36 on the row stays zero. old refers to the
             // builder's own row, so it must be read before the rows are shifted up below.
             Bytes row(kRowSize, 0);
             const Bytes& old = t.Row(0);
             std::copy(old.begin(), old.begin() + 36, row.begin());
             // The low byte of the key comes first, so this alone turns 10 into 11; the other
             // three bytes are zero already.
             row[0] = 11;
             // A new row's float is the one its text gives.
             const float shown = 1.23457f;
             std::memcpy(row.data() + 8, &shown, 4);
             std::fill(row.begin() + 33, row.begin() + 36, 0);   // the TinyInt's other bytes
             std::fill(row.begin() + 20, row.begin() + 24, 0);   // after the name's NUL
             std::fill(row.begin() + 24, row.begin() + 32, 0);   // the array is not shown
             t.Row(0) = t.Row(1);
             t.Row(1) = t.Row(2);
             t.Row(2) = row;
         },
         0, 1, 1},
    };
    for (const EditCase& c : cases) {
        Edits edits(BuildTable());
        EntryEdit edit = edits.Read(c.edit(edits.Csv()));
        ASSERT_EQ(edit.state, EntryEdit::State::Edited) << c.what;
        Bytes expected = BuildTable([&](TableBuilder& t) {
            c.expected(t);
            // A row emptied by the case is dropped.
            TableBuilder kept(kRowSize);
            for (size_t r = 0; r < t.RowCount(); ++r)
                if (!t.Row(r).empty()) kept.Row(kept.AddRow()) = t.Row(r);
            t = kept;
        });
        EXPECT_EQ(edit.content, expected) << c.what;
        EXPECT_EQ(edit.changed, c.changed) << c.what;
        EXPECT_EQ(edit.added, c.added) << c.what;
        EXPECT_EQ(edit.removed, c.removed) << c.what;
    }
}

// Six rows of the key 10, each with bytes the CSV does not show: a float's
// last digits, bytes after a text's NUL, an array, a byte's other bytes and
// bytes no column covers. rows picks them, in its order; change comes first.
Bytes RepeatedKeys(const std::vector<size_t>& rows, const std::function<void(TableBuilder&)>& change = {}) {
    TableBuilder all(kRowSize);
    for (uint32_t r = 0; r < 6; ++r) {
        all.AddRow();
        all.SetU32(r, 0, 10);
        all.SetI32(r, 4, int32_t(r));
        all.SetF32(r, 8, 1.2345678f + float(r));
        all.SetText(r, 12, "n" + std::to_string(r));
        all.SetText(r, 20, "j" + std::to_string(r));
        for (uint32_t b = 24; b < 32; ++b) all.SetU8(r, b, uint8_t(b * r));
        all.SetU8(r, 32, uint8_t(200 + r));
        all.SetU8(r, 33, uint8_t(0xE0 + r));
        all.SetU32(r, 36, 0xDEADBEEF);
        all.SetU32(r, 44, 0x01020304 + r);
    }
    if (change) change(all);
    TableBuilder table(kRowSize);
    for (size_t r : rows) table.Row(table.AddRow()) = all.Row(r);
    table.AddDescriptor("id", 0);
    return table.Build();
}

// The CSV line of row r of RepeatedKeys, as extraction writes it.
std::string RepeatedLine(const std::string& csv, size_t r) {
    const std::string start = "\n10;" + std::to_string(r) + ";";
    const size_t at = csv.find(start);
    EXPECT_NE(at, std::string::npos) << r;
    // The length, line end minus at, is counted from the newline before the line, so the piece
    // starting at at + 1 includes its own newline. Replacing it with nothing removes the line
    // without leaving an empty one.
    return at == std::string::npos ? std::string() : csv.substr(at + 1, csv.find('\n', at + 1) - at);
}

// rows picks the survivors and expected then changes the table made of them, so its row numbers
// are positions after the removal. Counts that are all zero stand for a read that must come back
// Unedited.
struct RepeatedCase {
    const char* what;
    std::function<std::string(const std::string&)> edit;
    std::vector<size_t> rows;                      // the old rows kept, in order
    std::function<void(TableBuilder&)> expected;   // after them: rows changed and added
    uint32_t changed, added, removed;
};

TEST(TableEdits, WithoutAUniqueKeyRowsAreMatchedByWhatTheyShow) {
    const RepeatedCase cases[] = {
        {"a line deleted", [](const std::string& csv) { return Replace(csv, RepeatedLine(csv, 2), ""); },
         {0, 1, 3, 4, 5}, {}, 0, 0, 1},
        {"a line inserted: a row after the kept ones",
         [](const std::string& csv) {
             // The line goes in above row 1's, yet rows 1 to 5 must keep their bytes and count as
             // unchanged. Matching lines to rows by position would make each later row look
             // edited.
             return Replace(csv, RepeatedLine(csv, 1), "10;99;2.5;new;?array?;7;\n" + RepeatedLine(csv, 1));
         },
         {0, 1, 2, 3, 4, 5},
         [](TableBuilder& t) {
             size_t r = t.AddRow();
             t.SetU32(r, 0, 10);
             t.SetI32(r, 4, 99);
             t.SetF32(r, 8, 2.5f);
             t.SetText(r, 12, "new");
             t.SetU8(r, 32, 7);
         },
         0, 1, 0},
        {"a line copied: the copy is a row added, without the hidden bytes of the row it shows as",
         [](const std::string& csv) {
             return Replace(csv, RepeatedLine(csv, 1), RepeatedLine(csv, 3) + RepeatedLine(csv, 1));
         },
         {0, 1, 2, 3, 4, 5},
         [](TableBuilder& t) {
             size_t r = t.AddRow();
             t.SetU32(r, 0, 10);
             t.SetI32(r, 4, 3);
             // Row 3 stores about 4.2345678 but its line shows 4.23457, and the added row knows no
             // more than that.
             t.SetF32(r, 8, 4.23457f);
             t.SetText(r, 12, "n3");
             t.SetU8(r, 32, 203);
         },
         0, 1, 0},
        {"a line moved",
         [](const std::string& csv) {
             const std::string moved = RepeatedLine(csv, 4), before = RepeatedLine(csv, 1);
             // The line is cut out first and then put back above row 1's, so it is in the file
             // once. Order in the file is no edit: the rows keep their places in the table.
             return Replace(Replace(csv, moved, ""), before, moved + before);
         },
         {0, 1, 2, 3, 4, 5}, {}, 0, 0, 0},
        {"a line deleted beside a changed one",
         [](const std::string& csv) { return Replace(Replace(csv, RepeatedLine(csv, 2), ""), ";n3;", ";x;"); },
         {0, 1, 3, 4, 5}, [](TableBuilder& t) { SetName(t, 2, "x"); }, 1, 0, 1},
        {"two lines changed side by side",
         [](const std::string& csv) { return Replace(Replace(csv, "\n10;2;", "\n10;-2;"), "\n10;3;", "\n10;-3;"); },
         {0, 1, 2, 3, 4, 5},
         [](TableBuilder& t) {
             t.SetI32(2, 4, -2);
             t.SetI32(3, 4, -3);
         },
         2, 0, 0},
    };
    for (const RepeatedCase& c : cases) {
        Edits edits(RepeatedKeys({0, 1, 2, 3, 4, 5}));
        EntryEdit edit = edits.Read(c.edit(edits.Csv()));
        for (const EditProblem& p : edit.problems) ADD_FAILURE() << c.what << ": " << p.line << " " << p.column << " " << p.reason;
        if (c.changed + c.added + c.removed == 0) {
            EXPECT_EQ(edit.state, EntryEdit::State::Unedited) << c.what;
            continue;
        }
        ASSERT_EQ(edit.state, EntryEdit::State::Edited) << c.what;
        Bytes expected = RepeatedKeys(c.rows);
        // The case's changes need a builder, but RepeatedKeys returns finished bytes, so the rows
        // are first copied out through a view. This must happen before expected is assigned again,
        // as the view points into it. The new builder starts without descriptors, hence the one
        // for id is added once more.
        if (c.expected) {
            TableBuilder t(kRowSize);
            TableView view(expected.data(), expected.size());
            for (uint32_t r = 0; r < view.rowCount; ++r) t.Row(t.AddRow()).assign(view.Row(r), view.Row(r) + kRowSize);
            c.expected(t);
            t.AddDescriptor("id", 0);
            expected = t.Build();
        }
        EXPECT_EQ(edit.content, expected) << c.what;
        EXPECT_EQ(edit.changed, c.changed) << c.what;
        EXPECT_EQ(edit.added, c.added) << c.what;
        EXPECT_EQ(edit.removed, c.removed) << c.what;
    }
}

TEST(TableEdits, AChangedLineAsLikeTwoRowsAsItsOwnIsRefused) {
    // Rows 2 and 3 show the same but for their names; with row 2's line
    // gone and row 3's name changed, the line is as like either.
    Edits edits(RepeatedKeys({0, 1, 2, 3, 4, 5}, [](TableBuilder& t) {
        // Row 3 is given row 2's count, float and level, so both show 2, 3.23457 and 202 and
        // differ only in n2 and n3. The name x fits neither, and a guess could join the edit to
        // the hidden bytes of the wrong row.
        t.SetI32(3, 4, 2);
        t.SetF32(3, 8, 1.2345678f + 2);
        t.SetU8(3, 32, 202);
    }));
    const std::string csv = edits.Csv();
    EntryEdit edit = edits.Read(Replace(Replace(csv, RepeatedLine(csv, 2), ""), ";n3;", ";x;"));
    ASSERT_EQ(edit.state, EntryEdit::State::Refused);
    ASSERT_EQ(edit.problems.size(), 1u);
    EXPECT_EQ(edit.problems[0].file, edits.Path() + ".csv");
    // Lines are counted in the file as saved: header, row 0, row 1, then the changed line, now
    // that row 2's is gone. The whole line is in doubt, so no column is named.
    EXPECT_EQ(edit.problems[0].line, 4u);
    EXPECT_EQ(edit.problems[0].column, "");
    EXPECT_NE(edit.problems[0].reason.find("cannot be matched to one"), std::string::npos) << edit.problems[0].reason;
}

// reasonPart is only a piece of the message, so the rest of its wording may change. column is
// empty where the problem is the line as a whole.
struct RefusalCase {
    const char* what;
    std::function<std::string(std::string)> edit;
    uint64_t line;
    const char* column;
    const char* reasonPart;
};

TEST(TableEdits, EveryProblemIsToldWithItsLineAndColumn) {
    // Several values lie just outside what a field holds: 2147483648 is one more than a signed
    // 32-bit number can be, 256 one more than a byte, and 1e39 is beyond the largest float, about
    // 3.4e38. "twelve bytes" has 12 characters, which fill the name area and leave no byte for the
    // NUL. An extracted line already ends in an empty value for odd, so one separator more makes 8
    // values.
    const RefusalCase cases[] = {
        {"not a number", [](std::string csv) { return Replace(csv, "20;7;", "20;seven;"); }, 3, "count", "not a whole number"},
        {"beyond a signed field", [](std::string csv) { return Replace(csv, "20;7;", "20;2147483648;"); }, 3, "count", "range"},
        {"below an unsigned key", [](std::string csv) { return Replace(csv, "\n30;", "\n-30;"); }, 4, "id", "range"},
        {"beyond a byte", [](std::string csv) { return Replace(csv, ";202;", ";256;"); }, 4, "level", "range"},
        {"not a float", [](std::string csv) { return Replace(csv, ";0.1;", ";0.1.2;"); }, 3, "ratio", "not a number"},
        {"beyond a float", [](std::string csv) { return Replace(csv, ";0.1;", ";1e39;"); }, 3, "ratio", "range"},
        {"a text without room for its NUL", [](std::string csv) { return Replace(csv, ";sword;", ";twelve bytes;"); }, 2,
         "name", "does not fit"},
        {"an edited array", [](std::string csv) { return Replace(csv, "?array?;201", "1234;201"); }, 3, "blob", "array"},
        {"a value of an unknown type", [](std::string csv) { return Replace(csv, ";202;\n", ";202;5\n"); }, 4, "odd",
         "unknown type"},
        {"a header naming a column the layout lacks",
         [](std::string csv) { return Replace(csv, "level;odd", "level;odd;extra"); }, 1, "extra", "no column"},
        {"a header leaving one out", [](std::string csv) { return Replace(csv, "id;count;ratio;name", "id;count;ratio;nome"); },
         1, "name", "leaves out"},
        {"too few values", [](std::string csv) { return Replace(csv, "20;7;0.1;\"a;b\";?array?;201;\n", "20;7\n"); }, 3, "",
         "2 values"},
        {"too many values", [](std::string csv) { return Replace(csv, ";202;\n", ";202;;\n"); }, 4, "", "8 values"},
        {"a quote not closed", [](std::string csv) { return Replace(csv, "\"x\"\"y\\nz\";?array?;202;\n", "\"x;?array?;202;\n"); },
         4, "", "not closed"},
    };
    for (const RefusalCase& c : cases) {
        Edits edits(BuildTable());
        EntryEdit edit = edits.Read(c.edit(edits.Csv()));
        ASSERT_EQ(edit.state, EntryEdit::State::Refused) << c.what;
        // A refusal gives no content at all, rather than one with the acceptable edits applied.
        EXPECT_TRUE(edit.content.empty()) << c.what;
        bool found = false;
        for (const EditProblem& p : edit.problems) {
            EXPECT_EQ(p.file, edits.Path() + ".csv") << c.what;
            // One match is enough, since a single edit may raise more than one problem; the
            // misspelt header, for instance, leaves out name and also brings in a name the layout
            // lacks. Each problem must still point to the CSV file.
            if (p.line == c.line && p.column == c.column && p.reason.find(c.reasonPart) != std::string::npos) found = true;
        }
        EXPECT_TRUE(found) << c.what << ": " << (edit.problems.empty() ? "no problem" : edit.problems[0].reason);
    }
}

TEST(TableEdits, AllProblemsOfAFileAreTold) {
    Edits edits(BuildTable());
    // The two bad values are in different rows and different columns. The first does not end the
    // reading, so both can be corrected in one go, and they are told in line order.
    std::string csv = Replace(Replace(edits.Csv(), "20;7;", "20;x;"), ";202;", ";999;");
    EntryEdit edit = edits.Read(csv);
    ASSERT_EQ(edit.state, EntryEdit::State::Refused);
    ASSERT_EQ(edit.problems.size(), 2u);
    EXPECT_EQ(edit.problems[0].line, 3u);
    EXPECT_EQ(edit.problems[1].line, 4u);
}

TEST(TableEdits, ShapesOfTablesComeBackUnedited) {
    // Some columns do not fit the 52-byte row: "past" would end at byte 54 and "text" at byte 60.
    // Whatever the export writes for them must be read back as no edit.
    const std::pair<const char*, std::vector<TableColumn>> layouts[] = {
        {"no columns: empty lines", {}},
        {"a field running past its row, and one of a type without content",
         {Column("id", ColumnType::Unsigned, 0, 4), Column("past", ColumnType::Unsigned, 50, 4),
          Column("text", ColumnType::Char, 40, 20), Column("unknown", ColumnType::Unknown, 4, 4)}},
        {"a nameless key column", {Column("", ColumnType::Integer, 0, 4), Column("", ColumnType::TinyInt, 32, 1)}},
    };
    for (const auto& [what, columns] : layouts) {
        Edits edits(BuildTable(), columns);
        EntryEdit edit = edits.Read(edits.Csv());
        EXPECT_EQ(edit.state, EntryEdit::State::Unedited) << what << "\n" << edits.Csv();
        for (const EditProblem& p : edit.problems) ADD_FAILURE() << what << ": " << p.line << " " << p.column << " " << p.reason;
    }
    // Without columns a line more is a row more, of zeros.
    Edits edits(BuildTable(), {});
    EntryEdit edit = edits.Read(edits.Csv() + "\n");
    ASSERT_EQ(edit.state, EntryEdit::State::Edited);
    EXPECT_EQ(edit.content, BuildTable([](TableBuilder& t) { t.AddRow(); }));
}

TEST(TableEdits, ManyRowsAreWrittenAndToldInLineOrder) {
    // Enough lines that they are read in parts on the workers.
    constexpr uint32_t kRows = 20000;
    WorkerPool pool(4);
    // The keys r * 3 are unique, so rows are matched by key here, and the value is the only thing
    // that differs between the two tables.
    auto build = [](const std::function<void(TableBuilder&)>& change) {
        TableBuilder t(8);
        for (uint32_t r = 0; r < kRows; ++r) {
            t.AddRow();
            t.SetU32(r, 0, r * 3);
            t.SetI32(r, 4, int32_t(r));
        }
        if (change) change(t);
        return t.Build();
    };
    const std::vector<TableColumn> columns = {Column("id", ColumnType::Unsigned, 0, 4), Column("value", ColumnType::Integer, 4, 4)};
    Edits edits(build({}), columns);
    edits.UsePool(pool);
    std::string csv = "id;value\n", bad = "id;value\n";
    for (uint32_t r = 0; r < kRows; ++r) {
        const bool edited = r % 7 == 0;
        // The new value is -r - 1 and not -r, because row 0 would otherwise keep its 0 and not
        // count as edited.
        csv += std::to_string(r * 3) + ";" + std::to_string(edited ? -int32_t(r) - 1 : int32_t(r)) + "\n";
        bad += std::to_string(r * 3) + ";" + (r % 5000 == 4999 ? std::string("x") : std::to_string(r)) + "\n";
    }
    EXPECT_EQ(edits.Read("id;value\n" + edits.Csv().substr(edits.Csv().find('\n') + 1)).state, EntryEdit::State::Unedited);
    EntryEdit edit = edits.Read(csv);
    ASSERT_EQ(edit.state, EntryEdit::State::Edited);
    EXPECT_EQ(edit.content, build([](TableBuilder& t) {
                  for (uint32_t r = 0; r < kRows; r += 7) t.SetI32(r, 4, -int32_t(r) - 1);
              }));
    // Rounded up, since row 0 is edited as well: 20006 / 7 = 2858 rows.
    EXPECT_EQ(edit.changed, (kRows + 6) / 7);

    edit = edits.Read(bad);
    ASSERT_EQ(edit.state, EntryEdit::State::Refused);
    // Work shared among threads may finish in any order. Comparing the whole list checks that line
    // numbers are counted over the file, not within a part, and that the problems come out sorted.
    std::vector<uint64_t> lines;
    for (const EditProblem& p : edit.problems) lines.push_back(p.line);
    EXPECT_EQ(lines, (std::vector<uint64_t>{5001, 10001, 15001, 20001}));
}

TEST(TableEdits, ManyRowsWithoutAUniqueKeyAreMatchedOnTheWorkers) {
    // Each key twice, each float shown rounded; enough lines that they are
    // shown and written in parts on the workers.
    constexpr uint32_t kRows = 20000;
    WorkerPool pool(4);
    // Rows 2k and 2k + 1 share the key k. A row divisible by both 10 and 7 is left out, not
    // changed, as the first test skips it. Rows 20 and 21 show why the other values matter: both
    // have key 10, row 20 is deleted and row 21 now reads -22, so the weight 22.2346 is what still
    // ties the line to row 21.
    auto build = [](bool edited) {
        TableBuilder t(12);
        for (uint32_t r = 0; r < kRows; ++r) {
            if (edited && r % 10 == 0) continue;
            const size_t row = t.AddRow();
            t.SetU32(row, 0, r / 2);
            t.SetI32(row, 4, edited && r % 7 == 0 ? -int32_t(r) - 1 : int32_t(r));
            t.SetF32(row, 8, 1.2345678f + float(r));
        }
        return t.Build();
    };
    const std::vector<TableColumn> columns = {Column("id", ColumnType::Unsigned, 0, 4),
                                              Column("value", ColumnType::Integer, 4, 4),
                                              Column("weight", ColumnType::Real, 8, 4)};
    Edits edits(build(false), columns);
    edits.UsePool(pool);
    // Every 10th line deleted, every 7th changed.
    std::istringstream lines(edits.Csv());
    std::string line, csv;
    std::getline(lines, line);
    csv = line + "\n";
    uint32_t changed = 0;
    // r numbers the old rows, deleted ones included, because continue still steps it on. It thus
    // stays in line with the r in build, and both pick the same rows.
    for (uint32_t r = 0; std::getline(lines, line); ++r) {
        if (r % 10 == 0) continue;
        if (r % 7 == 0) {
            // Only the field between the first two separators is replaced. The weight stays in its
            // rounded form, so the full stored float can come back only from the row the line is
            // matched to.
            const size_t first = line.find(';'), second = line.find(';', first + 1);
            line = line.substr(0, first + 1) + std::to_string(-int32_t(r) - 1) + line.substr(second);
            ++changed;
        }
        csv += line + "\n";
    }
    EntryEdit edit = edits.Read(csv);
    for (const EditProblem& p : edit.problems) ADD_FAILURE() << p.line << " " << p.column << " " << p.reason;
    ASSERT_EQ(edit.state, EntryEdit::State::Edited);
    EXPECT_EQ(edit.content, build(true));
    // 2858 rows are divisible by 7 and 286 of those by 10 as well, which leaves 2572 changed; 2000
    // are removed.
    EXPECT_EQ(edit.changed, changed);
    EXPECT_EQ(edit.removed, kRows / 10);
}

TEST(TableEdits, TheShownValueOfAFloatIsWhatItsTextReadsBackAs) {
    // Listed by hand are zeros of both signs, the ends of the float range with its denormals, and
    // values such as 999999.5, where rounding to six digits carries into a new power of ten.
    std::vector<float> values = {0.0f, -0.0f, 0.1f, 1.5f, 1.2345678f, 554.935f, 1e-45f, 1.17549435e-38f,
                                 3.4028235e38f, -2.5e-7f, 999999.5f, 123456789.0f, 1e22f, 1e23f};
    // And floats of every exponent, by their bits.
    uint32_t bits = 12345;
    for (int i = 0; i < 200000; ++i) {
        // Unsigned arithmetic wraps around, so the sequence is well defined and the same in each
        // run, and a value that fails will turn up again. Patterns that are infinities or NaNs are
        // left out below.
        bits = bits * 1664525u + 1013904223u;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) values.push_back(value);
    }
    for (float value : values) {
        std::string text;
        AppendRealText(text, value);
        const double read = std::strtod(text.c_str(), nullptr);
        const double shown = ShownRealValue(value);
        // Compared exactly, with no tolerance, because a shown value that is slightly off could
        // make an untouched float look edited. The sign is checked apart, since 0.0 == -0.0 is
        // true.
        ASSERT_TRUE(shown == read && std::signbit(shown) == std::signbit(read)) << text << " " << shown;
    }
}

// Texts whose characters hold what extraction escapes (line breaks) and
// what it does not (backslashes before n and r), with bytes after their NULs.
const char* const kEscapedTexts[] = {"C:\\new\\rune", "a\\nb", "two\nlines", "dos\r\nend", "say \"hi\"; now",
                                     "C:\\\nnew"};
constexpr uint32_t kTextRowSize = 40;

// Row r has the key r + 1, and the 6 must match the number of texts above. The name column covers
// bytes 4 to 35; "end" lies right behind it, in no column, and must outlast each edit of the name.
Bytes TextsTable(const std::function<void(TableBuilder&)>& change = {}) {
    TableBuilder table(kTextRowSize);
    for (uint32_t r = 0; r < 6; ++r) {
        table.SetU32(table.AddRow(), 0, r + 1);
        table.SetText(r, 4, kEscapedTexts[r]);
        table.SetText(r, 36, "end");
    }
    if (change) change(table);
    table.AddDescriptor("id", 0);
    table.AddDescriptor("name", 4);
    return table.Build();
}

const std::vector<TableColumn> kTextsLayout = {Column("id", ColumnType::Unsigned, 0, 4),
                                               Column("name", ColumnType::Char, 4, 32)};

TEST(TableEdits, TextsKeepTheirBytesQuotedOrNotAsLongAsTheirCharactersAreTheExtractedOnes) {
    Edits edits(TextsTable(), kTextsLayout);
    // Quotes are what tells two cases apart here: row 2 stores a backslash and an n and is written
    // bare, while row 3 stores a line feed, written as the same two characters inside quotes. In
    // row 6 a stored backslash stands before a line feed, which gives two backslashes and an n.
    ASSERT_EQ(edits.Csv(), "id;name\n1;C:\\new\\rune\n2;a\\nb\n3;\"two\\nlines\"\n4;\"dos\\r\\nend\"\n"
                           "5;\"say \"\"hi\"\"; now\"\n6;\"C:\\\\nnew\"\n");
    const SameCase cases[] = {
        {"every text quoted, as a spreadsheet told to quote all text cells saves them",
         [](std::string) {
             return std::string("id;name\n1;\"C:\\new\\rune\"\n2;\"a\\nb\"\n3;\"two\\nlines\"\n4;\"dos\\r\\nend\"\n"
                                "5;\"say \"\"hi\"\"; now\"\n6;\"C:\\\\nnew\"\n");
         }},
        {"quotes only where the characters need them, as LibreOffice saves them",
         [](std::string) {
             // Rows 3, 4 and 6 have lost their quotes, so quoting cannot decide what a backslash
             // and n mean; the characters are the extracted ones, and that keeps the stored bytes.
             // Row 6 depends on this: read as an edited text, its two backslashes and n would hold
             // no line feed.
             return std::string("id;name\n1;C:\\new\\rune\n2;a\\nb\n3;two\\nlines\n4;dos\\r\\nend\n"
                                "5;\"say \"\"hi\"\"; now\"\n6;C:\\\\nnew\n");
         }},
        {"a real line break inside the quotes", [](std::string csv) { return Replace(csv, "\"two\\nlines\"", "\"two\nlines\""); }},
    };
    for (const SameCase& c : cases) {
        EntryEdit edit = edits.Read(c.save(edits.Csv()));
        EXPECT_EQ(edit.state, EntryEdit::State::Unedited) << c.what;
        for (const EditProblem& p : edit.problems) ADD_FAILURE() << c.what << ": " << p.line << " " << p.column << " " << p.reason;
    }
}

// An edited text no longer equals the extracted one, so its escapes are decoded, even in row 2,
// whose stored text has a real backslash before its n. Changing the b there to c therefore stores
// three bytes, a, a line feed and c, instead of four.
TEST(TableEdits, InAnEditedTextBackslashAndNIsALineFeedQuotedOrNot) {
    struct TextCase {
        const char* what;
        const char* from;
        const char* to;
        size_t row;
        const char* stored;
    };
    const TextCase cases[] = {
        {"unquoted", "\n2;a\\nb\n", "\n2;a\\nc\n", 1, "a\nc"},
        {"quoted", "\n2;a\\nb\n", "\n2;\"a\\nc\"\n", 1, "a\nc"},
        {"a carriage return too", "\n2;a\\nb\n", "\n2;a\\r\\nc\n", 1, "a\r\nc"},
        {"a backslash after a backslash starts nothing", "\n2;a\\nb\n", "\n2;C:\\\\new\n", 1, "C:\\\\new"},
        {"other backslashes stay", "\n1;C:\\new\\rune\n", "\n1;C:\\old\\path\n", 0, "C:\\old\\path"},
    };
    for (const TextCase& c : cases) {
        Edits edits(TextsTable(), kTextsLayout);
        EntryEdit edit = edits.Read(Replace(edits.Csv(), c.from, c.to));
        ASSERT_EQ(edit.state, EntryEdit::State::Edited) << c.what;
        EXPECT_EQ(edit.changed, 1u) << c.what;
        EXPECT_EQ(edit.content, TextsTable([&](TableBuilder& t) {
                      for (uint32_t b = 4; b < 36; ++b) t.SetU8(c.row, b, 0);
                      t.SetText(c.row, 4, c.stored);
                  }))
            << c.what;
    }
}

TEST(TableEdits, ARawCopyIsTakenAsItIs) {
    Edits edits(BuildTable());
    // With the CSV out of the way, the raw file written next is the only edit to be found. It lies
    // at the entry's own path, without the .csv ending.
    boost::filesystem::remove(edits.Path() + ".csv");
    WriteFile(edits.Path(), edits.Content());
    EXPECT_EQ(edits.Read().state, EntryEdit::State::Unedited);
    // Byte 44 is in no column, so this change could not be made through the CSV. It comes through
    // because a raw copy replaces the content as a whole.
    Bytes changed = BuildTable([](TableBuilder& t) { t.SetU32(2, 44, 7); });
    WriteFile(edits.Path(), changed);
    EntryEdit edit = edits.Read();
    ASSERT_EQ(edit.state, EntryEdit::State::Edited);
    EXPECT_EQ(edit.content, changed);
}

TEST(TableEdits, TheCatalogueHoldsTheLayoutForTheNewSize) {
    Edits edits(BuildTable());
    // The constructor registered the layout for the old size only. The added row makes the entry
    // 52 bytes longer, so the lookup below checks that the same layout is known for the new size
    // after the read.
    EntryEdit edit = edits.Read(edits.Csv() + "40;1;1;x;?array?;1;\n");
    ASSERT_EQ(edit.state, EntryEdit::State::Edited);
    FDBEntryInfo fresh;
    const std::string name = "data\\t.db";
    // fresh.name only points to the characters of name, so the string must live until the lookup
    // is done.
    fresh.name = name.c_str();
    fresh.unpackedSize = uint32_t(edit.content.size());
    EXPECT_EQ(LayoutText(edits.Catalogue().Lookup(fresh, edit.content.data())), LayoutText(Layout()));
}

// The spell table: its two lists are the sub-tables beside the CSV file.
constexpr uint32_t kSpellRow = 132;

std::vector<TableColumn> SpellLayout() {
    return {Column("id", ColumnType::Unsigned, 0, 4), Column("spmagiccount", ColumnType::Unsigned, 4, 4),
            Column("spmagicinfo", ColumnType::Array, 8, 72), Column("normalmagiccount", ColumnType::Unsigned, 80, 4),
            Column("normalmagicinfo", ColumnType::Array, 84, 48)};
}

// As the inference lays the same rows out from their descriptors: each list's
// entry column 4 bytes wide, the rest of its area in columns without names.
std::vector<TableColumn> InferredSpellLayout() {
    std::vector<TableColumn> columns;
    for (uint32_t offset = 0; offset < kSpellRow; offset += 4) {
        const char* name = offset == 0    ? "id"
                           : offset == 4  ? "spmagiccount"
                           : offset == 8  ? "spmagicinfo"
                           : offset == 80 ? "normalmagiccount"
                           : offset == 84 ? "normalmagicinfo"
                                          : "";
        columns.push_back(Column(name, ColumnType::Unsigned, offset, 4));
    }
    return columns;
}


// Entry k starts 24 * k bytes into the list at info and gets six values counting up from first.
// SetEntry(t, 0, 8, 1, 20) writes 20 to 25 into bytes 32 to 55 of row 0.
void SetEntry(TableBuilder& t, size_t row, uint32_t info, uint32_t k, uint32_t first) {
    for (uint32_t j = 0; j < 6; ++j) t.SetU32(row, info + 24 * k + 4 * j, first + j);
}

// Row 100 has two entries in the first list and none in the second; row 101 has none in the first
// and one in the second. The mark at byte 108 is in the second slot of a list whose count is 1, so
// the list file does not show it and an edit of the list must leave it.
Bytes SpellTable(const std::function<void(TableBuilder&)>& change = {}) {
    TableBuilder t(kSpellRow);
    for (uint32_t r = 0; r < 2; ++r) {
        t.AddRow();
        t.SetU32(r, 0, 100 + r);
    }
    t.SetU32(0, 4, 2);
    SetEntry(t, 0, 8, 0, 10);
    SetEntry(t, 0, 8, 1, 20);
    t.SetU32(1, 80, 1);
    SetEntry(t, 1, 84, 0, 30);
    t.SetU32(1, 84 + 24, 0xABCDEF);   // past the count: kept
    if (change) change(t);
    return t.Build();
}

// Works like Edits, but this export also writes a CSV for each list beside the table's own, and
// List gives their paths. A test overwrites only the files it edits, so the others go on showing
// the old state.
class SpellEdits {
public:
    explicit SpellEdits(const std::vector<TableColumn>& layout = SpellLayout())
        : content_(SpellTable()), name_("data\\LearnMagic.db") {
        info_.name = name_.c_str();
        info_.unpackedSize = uint32_t(content_.size());
        UseLayout(catalogue_, name_, info_.unpackedSize, layout);
        std::unique_ptr<FDBFile> handler = MakeHandler(name_, content_, 0, &catalogue_);
        EXPECT_TRUE(handler->Export(Path(), ExportKind::CSV));
    }
    std::string Path() const { return dir_ / "LearnMagic.db"; }
    std::string List(const char* list) const { return dir_ / (std::string("LearnMagic.db_") + list + ".csv"); }
    std::string CsvPath() const { return Path() + ".csv"; }
    EntryEdit Read() { return ReadTableEdits(info_, content_.data(), content_.size(), Path(), catalogue_); }
    // The same files over other content, as a second rebuild in place reads them.
    EntryEdit ReadOver(const Bytes& content) {
        return ReadTableEdits(info_, content.data(), content.size(), Path(), catalogue_);
    }

private:
    TempDir dir_;
    Bytes content_;
    std::string name_;
    FDBEntryInfo info_;
    SchemaCatalogue catalogue_;
};

// The list files edited alone, under a layout that gives each list its area
// as one column and under one that gives it a 4-byte column: the room for
// entries is the same.
TEST(TableEdits, TheSpellTablesListsAreReadBack) {
    for (const std::vector<TableColumn>& layout : {SpellLayout(), InferredSpellLayout()}) {
        // The size of the third column, 72 or 4, tells in a failure message which of the two
        // layouts was in use.
        SCOPED_TRACE(layout[2].size);
        SpellEdits edits(layout);
        EXPECT_EQ(ReadTextFile(edits.List("spmagic")),
                  "id;id;i1;i2;i3;i4;i5;i6\n100;1;10;11;12;13;14;15\n100;2;20;21;22;23;24;25\n");
        EntryEdit unedited = edits.Read();
        EXPECT_EQ(unedited.state, EntryEdit::State::Unedited);
        for (const EditProblem& p : unedited.problems) ADD_FAILURE() << p.file << ":" << p.line << " " << p.column << " " << p.reason;

        // An entry changed, one added to a row that had none, one removed.
        WriteFile(edits.List("spmagic"),
                  std::string("id;id;i1;i2;i3;i4;i5;i6\n100;1;10;11;99;13;14;15\n101;1;1;2;3;4;5;6\n"));
        WriteFile(edits.List("normalmagic"), std::string("id;id;i1;i2;i3;i4;i5;i6\r\n"));
        EntryEdit edit = edits.Read();
        ASSERT_EQ(edit.state, EntryEdit::State::Edited);
        for (const EditProblem& p : edit.problems) ADD_FAILURE() << p.reason;
        Bytes expected = SpellTable([](TableBuilder& t) {
            // The count follows the number of lines left for the row. i3 is the third value of
            // entry 1, at 8 + 2 * 4 = 16, and the slot of the removed entry, bytes 32 to 55, is
            // zeroed. In row 101 the emptied second list gets the count 0 and zeros in its first
            // slot only, so the mark at 108 stays.
            t.SetU32(0, 4, 1);
            t.SetU32(0, 8 + 8, 99);
            for (uint32_t b = 32; b < 56; ++b) t.SetU8(0, b, 0);
            t.SetU32(1, 4, 1);
            SetEntry(t, 1, 8, 0, 1);
            t.SetU32(1, 80, 0);
            for (uint32_t b = 84; b < 108; ++b) t.SetU8(1, b, 0);
        });
        EXPECT_EQ(edit.content, expected);
        // Row 101 is edited through both list files but counts once.
        EXPECT_EQ(edit.changed, 2u);
    }
}

// A row's count and entries show in the CSV and in the list file: an edit in
// one is taken only when the other still shows the old row, and two views
// that disagree are refused rather than one of them dropped.
TEST(TableEdits, SpellListsAndTheirRowsAreEditedInOneViewOrAlike) {
    const std::string header = "id;id;i1;i2;i3;i4;i5;i6\n";
    const std::string firstEntry = "100;1;10;11;12;13;14;15\n";
    {
        SpellEdits edits;
        const std::string csv = ReadTextFile(edits.CsvPath());
        ASSERT_NE(csv.find("\n100;2;"), std::string::npos) << csv;
        std::string fewer = csv;
        fewer.replace(fewer.find("\n100;2;"), 7, "\n100;1;");
        WriteFile(edits.CsvPath(), fewer);
        // The list still shows two entries for 100: refused in the list file.
        EntryEdit edit = edits.Read();
        ASSERT_EQ(edit.state, EntryEdit::State::Refused);
        ASSERT_EQ(edit.problems.size(), 1u);
        EXPECT_EQ(boost::filesystem::path(edit.problems[0].file), boost::filesystem::path(edits.List("spmagic")));
        EXPECT_EQ(edit.problems[0].line, 2u);
        EXPECT_EQ(edit.problems[0].reason, "the table's row was edited to other entries of the list than these");

        // Both views say one entry: the count is taken, and the entry no
        // longer counted keeps its bytes, as no view edited them.
        WriteFile(edits.List("spmagic"), header + firstEntry);
        edit = edits.Read();
        ASSERT_EQ(edit.state, EntryEdit::State::Edited);
        // Compare the test above, where the list file alone drops the entry and its slot is
        // zeroed. Here the CSV asks for the lower count as well, and bytes 32 to 55 are expected
        // to stay as they were.
        Bytes expected = SpellTable([](TableBuilder& t) { t.SetU32(0, 4, 1); });
        EXPECT_EQ(edit.content, expected);
    }
    {
        // Only the list edited, then read again over the rebuilt content: the
        // CSV's old count now reads as an edit, and it is refused, not taken.
        SpellEdits edits;
        WriteFile(edits.List("spmagic"), header + firstEntry);
        EntryEdit edit = edits.Read();
        ASSERT_EQ(edit.state, EntryEdit::State::Edited);
        // Row 100 now has the count 1 in the content and one entry in the list file, while the
        // untouched CSV still says 2. The two files disagree, whichever of them is the older.
        EntryEdit again = edits.ReadOver(edit.content);
        ASSERT_EQ(again.state, EntryEdit::State::Refused);
        ASSERT_FALSE(again.problems.empty());
        EXPECT_EQ(boost::filesystem::path(again.problems[0].file), boost::filesystem::path(edits.List("spmagic")));
    }
    {
        // A row removed from the CSV takes its unchanged entries with it.
        SpellEdits edits;
        const std::string csv = ReadTextFile(edits.CsvPath());
        const size_t at = csv.find("\n101;");
        ASSERT_NE(at, std::string::npos) << csv;
        // Row 101 is the last line, so cutting just behind the newline before it removes that row
        // alone. Its entry is still in the normalmagic file and must not be refused as one whose
        // key is missing.
        WriteFile(edits.CsvPath(), csv.substr(0, at + 1));
        EntryEdit edit = edits.Read();
        ASSERT_EQ(edit.state, EntryEdit::State::Edited);
        for (const EditProblem& p : edit.problems) ADD_FAILURE() << p.reason;
        EXPECT_EQ(edit.removed, 1u);
    }
}

TEST(TableEdits, SpellListProblemsAreToldInTheListFile) {
    // The room for entries ends at the next field, however wide the entry column is.
    for (const std::vector<TableColumn>& layout : {SpellLayout(), InferredSpellLayout()}) {
        SCOPED_TRACE(layout[2].size);
        SpellEdits edits(layout);
        // The file holds three problems: the x, a fourth entry for row 100 and the unknown key
        // 555. The checks below need the x, in the first list line, to be told first.
        WriteFile(edits.List("spmagic"), std::string("id;id;i1;i2;i3;i4;i5;i6\n100;1;10;11;x;13;14;15\n"
                                                     "100;2;1;1;1;1;1;1\n100;3;1;1;1;1;1;1\n100;4;1;1;1;1;1;1\n"
                                                     "555;1;1;1;1;1;1;1\n"));
        EntryEdit edit = edits.Read();
        ASSERT_EQ(edit.state, EntryEdit::State::Refused);
        ASSERT_FALSE(edit.problems.empty());
        // As paths: the list file's name is made beside the CSV file's with the
        // system's own separator.
        EXPECT_EQ(boost::filesystem::path(edit.problems[0].file), boost::filesystem::path(edits.List("spmagic")));
        EXPECT_EQ(edit.problems[0].line, 2u);
        EXPECT_EQ(edit.problems[0].column, "i3");

        // The same lines with a number in place of the x, so that the two other problems can be
        // looked for by themselves.
        WriteFile(edits.List("spmagic"), std::string("id;id;i1;i2;i3;i4;i5;i6\n100;1;1;1;1;1;1;1\n"
                                                     "100;2;1;1;1;1;1;1\n100;3;1;1;1;1;1;1\n100;4;1;1;1;1;1;1\n"
                                                     "555;1;1;1;1;1;1;1\n"));
        edit = edits.Read();
        ASSERT_EQ(edit.state, EntryEdit::State::Refused);
        std::string told;
        for (const EditProblem& p : edit.problems) told += std::to_string(p.line) + " " + p.column + " " + p.reason + "\n";
        EXPECT_NE(told.find("2  the row holds at most 3 entries of the list, not 4"), std::string::npos) << told;
        EXPECT_NE(told.find("6 id no row of the table has this key"), std::string::npos) << told;
    }
}

}  // namespace

}  // namespace arkvane
