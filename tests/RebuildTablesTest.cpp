// Tables written back through --rebuild as a modder edits them: saved again
// by a spreadsheet, grown by rows, and extracted again from the new archive.
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "fixture/FixtureWriter.h"
#include "support/Process.h"

namespace arkvane {

using testing_support::FileExists;
using testing_support::ProcessResult;
using testing_support::ReadBytes;
using testing_support::ReadFile;
using testing_support::ReadTextFile;
using testing_support::RunArkvaneIn;
using testing_support::RunProgram;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

constexpr char kSoffice[] = "/usr/bin/soffice";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class Extracted {
public:
    explicit Extracted(const std::vector<uint8_t>& archive = ReadBytes(ARKVANE_SAMPLE)) {
        WriteFile(dir / "old.fdb", archive);
        EXPECT_EQ(RunArkvaneIn(dir.Path(), {"-y", "-c", "-o", "out", "*", "old.fdb"}).exitCode, 0);
    }
    ProcessResult Rebuild() { return RunArkvaneIn(dir.Path(), {"--rebuild", "new.fdb", "-o", "out", "*", "old.fdb"}); }
    TempDir dir;
};

// A table of texts with what the CSV files escape (line breaks) and what they
// do not (backslashes, also before n and r), with quotes and separators.
std::vector<uint8_t> TextsArchive() {
    const char* const texts[] = {"C:\\new\\rune", "a\\nb", "two\nlines", "dos\r\nend", "say \"hi\"; now", "C:\\\nnew"};
    fixture::TableBuilder table(40);
    table.AddDescriptor("id", 0);
    table.AddDescriptor("name", 4);
    for (uint32_t r = 0; r < 6; ++r) {
        table.SetU32(table.AddRow(), 0, r + 1);
        table.SetText(r, 4, texts[r]);
    }
    fixture::ArchiveBuilder builder;
    builder.Add("data\\texts.db", table.Build(), fixture::Zlib);
    return builder.Build();
}

// Saves the CSV files (below out/data) again with the spreadsheet, in place.
void SaveWithSpreadsheet(Extracted& sample, const std::vector<std::string>& tables) {
    std::vector<std::string> args = {"-env:UserInstallation=file://" + sample.dir / "profile", "--headless",
                                     "--infilter=CSV:59,34,76,1",
                                     "--convert-to", "csv:Text - txt - csv (StarCalc):59,34,76,1", "--outdir",
                                     sample.dir / "saved"};
    for (const std::string& table : tables) args.push_back(sample.dir / ("out/data/" + table));
    ProcessResult saved = RunProgram(kSoffice, args);
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    for (const std::string& table : tables) {
        const std::string again = ReadFile(sample.dir / ("saved/" + table));
        // The spreadsheet quotes every text: the files are its own, not the exporter's.
        EXPECT_NE(again, ReadFile(sample.dir / ("out/data/" + table))) << table;
        WriteFile(sample.dir / ("out/data/" + table), again);
    }
}

TEST(RebuildTables, CsvFilesSavedAgainByASpreadsheetRebuildTheOldArchive) {
#ifdef _WIN32
    // Under Wine the Linux soffice, started from the Windows build, does not
    // end: the round trip through a spreadsheet is the Linux build's.
    GTEST_SKIP() << "soffice is a Linux program: the spreadsheet round trip runs in the Linux build";
#endif
    if (!FileExists(kSoffice)) GTEST_SKIP() << "soffice is absent (Debian's libreoffice-calc-nogui): no spreadsheet to save the files";
    Extracted sample;
    SaveWithSpreadsheet(sample, {"items.db.csv", "learnmagic.db.csv", "learnmagic.db_spmagic.csv",
                                 "learnmagic.db_normalmagic.csv"});
    ProcessResult run = sample.Rebuild();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "processing old.fdb\nsummary: entries 0 rebuilt, 0 added, 12 copied\n");
    EXPECT_EQ(ReadBytes(sample.dir / "new.fdb"), ReadBytes(sample.dir / "old.fdb"));

    Extracted texts(TextsArchive());
    ASSERT_EQ(ReadTextFile(texts.dir / "out/data/texts.db.csv"),
              "id;name\n1;C:\\new\\rune\n2;a\\nb\n3;\"two\\nlines\"\n4;\"dos\\r\\nend\"\n"
              "5;\"say \"\"hi\"\"; now\"\n6;\"C:\\\\nnew\"\n");
    SaveWithSpreadsheet(texts, {"texts.db.csv"});
    run = texts.Rebuild();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "processing old.fdb\nsummary: entries 0 rebuilt, 0 added, 1 copied\n");
    EXPECT_EQ(ReadBytes(texts.dir / "new.fdb"), ReadBytes(texts.dir / "old.fdb"));
}

TEST(RebuildTables, ATableOfAnotherSizeIsExtractedAgainWithItsColumns) {
    Extracted sample;
    // A column the modder named in the catalogue, and a row added.
    // Read as the Linux build writes them, edited and written back with LF
    // line ends, which the Windows build reads as well as its own CR LF.
    WriteFile(sample.dir / "fields.csv", Replaced(ReadTextFile(sample.dir / "fields.csv"), "data\\items.db;;000c;",
                                                  "data\\items.db;kind;000c;"));
    std::string csv = Replaced(ReadTextFile(sample.dir / "out/data/items.db.csv"), "unk12", "kind");
    csv += "100300;1;0.25;3;ring;99\n";
    WriteFile(sample.dir / "out/data/items.db.csv", csv);
    ProcessResult run = sample.Rebuild();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("rows 0 changed, 1 added, 0 removed"), std::string::npos) << run.out;
    // 491 bytes and a row of 48.
    EXPECT_NE(ReadTextFile(sample.dir / "db_crc.csv").find("data\\items.db;0000021b\n"), std::string::npos)
        << ReadTextFile(sample.dir / "db_crc.csv");

    ProcessResult again = RunArkvaneIn(sample.dir.Path(), {"-y", "-c", "-o", "again", "data\\items.db", "new.fdb"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(ReadTextFile(sample.dir / "again/data/items.db.csv"), csv);
}

// The sample's spell table is laid out by inference, which gives each list's
// entry column 4 bytes: a list file edited alone still fills the list's area.
TEST(RebuildTables, AListFileEditedAloneIsWrittenBack) {
    Extracted sample;
    const std::string listPath = sample.dir / "out/data/learnmagic.db_spmagic.csv";
    const std::string list = Replaced(ReadTextFile(listPath), "502;1;", "501;2;7;8;9;10;11;12\n502;1;");
    WriteFile(listPath, list);
    ProcessResult run = sample.Rebuild();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "processing old.fdb\nrebuilt \"data\\learnmagic.db\"  rows 1 changed, 0 added, 0 removed\n"
                       "summary: entries 1 rebuilt, 0 added, 11 copied\n");

    for (const char* version : {"old", "new"})
        ASSERT_EQ(RunArkvaneIn(sample.dir.Path(), {"-y", "-p", "-o", std::string("raw-") + version, "data\\learnmagic.db",
                                                   std::string(version) + ".fdb"})
                      .exitCode,
                  0);
    // The second row's count and its second entry, and no other byte.
    constexpr size_t kSecondRow = 140 + 156;
    std::vector<uint8_t> expected = ReadBytes(sample.dir / "raw-old/data/learnmagic.db");
    ASSERT_GT(expected.size(), kSecondRow + 156);
    expected[kSecondRow + 4] = 2;
    for (uint8_t j = 0; j < 6; ++j) expected[kSecondRow + 8 + 24 + 4 * j] = uint8_t(7 + j);
    EXPECT_EQ(ReadBytes(sample.dir / "raw-new/data/learnmagic.db"), expected);

    ProcessResult again = RunArkvaneIn(sample.dir.Path(), {"-y", "-c", "-o", "again", "data\\learnmagic.db", "new.fdb"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(ReadTextFile(sample.dir / "again/data/learnmagic.db_spmagic.csv"), list);
}

}  // namespace

}  // namespace arkvane
