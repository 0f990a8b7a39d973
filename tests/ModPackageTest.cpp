// Mod packages: --pack of what --diff finds, --apply onto versions of the
// game by the three-way rule, and the package file's checks.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <boost/filesystem/operations.hpp>
#include <functional>
#include <map>

#include "archive/FDBArchive.h"
#include "edits/ModPackage.h"
#include "export/TextEscaping.h"
#include "fixture/FixtureWriter.h"
#include "support/Process.h"

namespace arkvane {

using namespace fixture;
using testing_support::FileExists;
using testing_support::ProcessResult;
using testing_support::ReadBytes;
using testing_support::RunArkvaneIn;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// What a version holds: a table (key, price, count), a string table and a
// plain file; each change below is one of these.
struct Version {
    // Prices here and in the changes below are sums of powers of two, so a 32-bit float holds them
    // exactly. That is why the tests can look for texts such as "2.5" and "9.25" and compare
    // stored bytes without any rounding.
    std::map<uint32_t, std::pair<float, uint32_t>> rows = {{100, {1.5f, 3}}, {101, {2.5f, 4}}, {102, {3.5f, 5}}};
    std::map<std::string, std::string> strings = {{"KEY_A", "alpha"}, {"KEY_B", "beta"}, {"KEY_C", "gamma"}};
    std::string file = "plain text";
    std::string other = "untouched";
    uint32_t imageWidth = 2;   // of a 32-bit image two rows high
    std::string added;         // a new entry's content, when not empty
    bool gone = false;         // an entry of the game left out

    // Entry positions follow the order of the calls below: the item table is 0, the strings 1,
    // readme.txt 2, other.txt 3 and the image 4. Tests read entries 3 and 4 by number, so the two
    // optional entries must stay at the end, where leaving one out moves nothing before it.
    Bytes Build() const {
        TableBuilder table(12);
        table.AddDescriptor("guid", 0);
        table.AddDescriptor("price", 4);
        table.AddDescriptor("count", 8);
        // The map iterates in key order, so rows are laid down by ascending key whatever order a
        // test changed them in. Two versions with the same values therefore build the same table.
        for (const auto& [key, values] : rows) {
            const size_t row = table.AddRow();
            table.SetU32(row, 0, key);
            table.SetF32(row, 4, values.first);
            table.SetU32(row, 8, values.second);
        }
        StringTableBuilder texts;
        for (const auto& [key, text] : strings) texts.Add(key, text);
        ArchiveBuilder archive;
        archive.Add("data\\items.db", table.Build(), Zlib);
        archive.Add("data\\string_en.db", texts.Build(), LZO);
        archive.Add("readme.txt", ToBytes(file));
        archive.Add("other.txt", ToBytes(other), Zlib);
        // The pixel bytes are derived from the width: 2 gives 2 * 2 * 4 = 16 bytes of value 2, and
        // 3 gives 24 bytes of value 3. A changed width thus alters the size, the content and the
        // recorded dimensions together.
        archive.AddImage("ui\\banner.tga", Bytes(imageWidth * 2 * 4, uint8_t(imageWidth)), {4, imageWidth, 2, 1});
        if (!gone) archive.Add("gone.txt", ToBytes("an old entry"), Zlib);
        if (!added.empty()) archive.Add("added.txt", ToBytes(added));
        return archive.Build();
    }
};

// The modder's version: one field, one added and one removed row, one
// string changed, one added and one removed, the plain file, an image that
// grew, a new entry and one removed.
Version Modded() {
    // The changes count as ten when a package is applied: three for rows (101 changed, 103 added,
    // 102 removed), three for strings, and one each for readme.txt, the image, added.txt and
    // gone.txt. The summaries expected in the tests below rest on this number, so a change added
    // here has to be counted there too.
    Version mod;
    mod.rows[101].first = 9.25f;
    mod.rows[103] = {7.0f, 1};
    mod.rows.erase(102);
    mod.strings["KEY_B"] = "better beta";
    mod.strings["KEY_D"] = "delta";
    mod.strings.erase("KEY_C");
    mod.file = "modded text";
    mod.imageWidth = 3;
    mod.added = "a new entry";
    mod.gone = true;
    return mod;
}

// Maps each entry's name to its unpacked bytes, so two archives compare equal even when their
// entries differ in order or compression. Tests that need the stored bytes themselves to match
// compare the files instead.
std::map<std::string, Bytes> Contents(const std::string& path) {
    FDBArchive archive(path);
    std::map<std::string, Bytes> contents;
    for (uint32_t i = 0; i < archive.EntryCount(); ++i) {
        EntryBuffer data;
        uint32_t length = 0;
        EXPECT_EQ(archive.ReadEntryData(i, data, length), 0) << archive.EntryName(i);
        // An entry that yields no buffer is recorded as empty bytes, which keeps its name in the
        // comparison and avoids forming a range from a null pointer.
        contents[archive.EntryName(i)] = data ? Bytes(data.get(), data.get() + length) : Bytes();
    }
    return contents;
}

// Gives each test its own directory with the unmodified and the modded archive already in it. The
// archive that a package is applied to, game.fdb, is not made here: a test has to write it before
// it relies on what Apply does to it.
class Packages {
public:
    Packages() {
        WriteFile(dir / "old.fdb", Version().Build());
        WriteFile(dir / "mod.fdb", Modded().Build());
    }
    // The package records the way from old.fdb to the archive named by modded, so packages made by
    // several calls share one starting version. That is what makes them comparable when two are
    // applied together.
    ProcessResult Pack(const std::string& package, const std::string& modded = "mod.fdb") {
        return RunArkvaneIn(dir.Path(), {"--pack", package, "--diff", "old.fdb", "*", modded});
    }
    // The arguments are taken by value because the pattern and the archive name are appended after
    // the options. A caller passes options only, and its own list stays as it was.
    ProcessResult Apply(std::vector<std::string> args) {
        args.push_back("*");
        args.push_back("game.fdb");
        return RunArkvaneIn(dir.Path(), args);
    }
    TempDir dir;
};

}  // namespace

TEST(ModPackage, PackHoldsOnlyTheChangesByRowFieldStringAndEntry) {
    Packages packages;
    // The plain --diff run comes first to serve as the reference: packing must print that same
    // report and then add exactly one line of its own.
    ProcessResult diff = RunArkvaneIn(packages.dir.Path(), {"--diff", "old.fdb", "*", "mod.fdb"});
    ProcessResult pack = packages.Pack("mod.avp");
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    // --diff's report, then the package's line.
    const std::string size = std::to_string(boost::filesystem::file_size(packages.dir / "mod.avp"));
    EXPECT_EQ(pack.out, diff.out + "package \"mod.avp\": " + size + " bytes\n");
    ModPackage package;
    ASSERT_TRUE(ReadPackageFile(packages.dir / "mod.avp", package).Ok());
    EXPECT_EQ(package.format, kPackageFormat);
    // Six entries carry the ten changes, since the row and string changes are grouped under their
    // table. other.txt is the same in both versions and must not appear. The added and the removed
    // entry come after the four changed ones.
    ASSERT_EQ(package.entries.size(), 6u);
    EXPECT_EQ(package.entries[4].change, PackageChange::Added);
    EXPECT_EQ(package.entries[5].change, PackageChange::Removed);
    const PackageEntry& table = package.entries[0];
    EXPECT_EQ(table.name, "data\\items.db");
    EXPECT_EQ(table.archive, "mod.fdb");
    ASSERT_EQ(table.kind, PackageEntry::Kind::Table);
    // Rows are expected as changed, added, removed, not in key order: 101, 103, 102. Only the
    // price of row 101 differs, so it holds a single field and its count of 4 is left out of the
    // package.
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_EQ(table.rows[0].key, "101");
    ASSERT_EQ(table.rows[0].fields.size(), 1u);
    EXPECT_EQ(table.columns[table.rows[0].fields[0].column].name, "price");
    EXPECT_EQ(table.rows[0].fields[0].oldText, "2.5");
    EXPECT_EQ(table.rows[0].fields[0].newText, "9.25");
    EXPECT_EQ(table.rows[1].change, PackageChange::Added);
    EXPECT_EQ(table.rows[2].change, PackageChange::Removed);
    // A removed row is kept with all its 12 bytes, not only its key.
    EXPECT_EQ(table.rows[2].bytes.size(), 12u);
    const PackageEntry& strings = package.entries[1];
    ASSERT_EQ(strings.kind, PackageEntry::Kind::Strings);
    ASSERT_EQ(strings.strings.size(), 3u);
    EXPECT_EQ(strings.strings[0].newText, "better beta");
    const PackageEntry& file = package.entries[2];
    EXPECT_EQ(file.kind, PackageEntry::Kind::Whole);
    EXPECT_EQ(file.content, ToBytes("modded text"));
    // The checksum recorded is that of the old content, "plain text", which is 10 bytes long,
    // while the content stored is the new one.
    EXPECT_EQ(file.oldCrc, ContentCrc(ToBytes("plain text").data(), 10));
    // Nothing changed: no package.
    ProcessResult same = RunArkvaneIn(packages.dir.Path(), {"--pack", "none.avp", "--diff", "old.fdb", "*", "old.fdb"});
    EXPECT_EQ(same.exitCode, 1);
    EXPECT_FALSE(FileExists(packages.dir / "none.avp"));
}

TEST(ModPackage, AppliedOntoVersionsOfTheGame) {
    // Another patch of the game: other rows, fields, keys and entries.
    Version patched;
    // The patch touches row 101 as the mod does, but in the other field. The merged row must be
    // price 9.25 from the package and count 40 from the game, which shows that the comparison is
    // made by field and not by row.
    patched.rows[100].second = 30;
    patched.rows[101].second = 40;
    patched.strings["KEY_A"] = "patched alpha";
    patched.other = "patched other";
    // The expected result starts from the modded version and repeats the patch's edits on top, as
    // none of them falls on a value the mod changes.
    Version patchedResult = Modded();
    patchedResult.rows[100].second = 30;
    patchedResult.rows[101].second = 40;
    patchedResult.strings["KEY_A"] = "patched alpha";
    patchedResult.other = "patched other";
    struct Case {
        std::string name;
        Version game;
        Version expected;
        std::string summary;
    };
    // In the third case the game already holds each new value, so the ten changes count as already
    // there and none as a conflict, although the old values are no longer found.
    const std::vector<Case> cases = {
        {"the version it was made from", Version(), Modded(), "summary \"mod.avp\": 10 applied, 0 already, 0 conflicts\n"},
        {"a later version", patched, patchedResult, "summary \"mod.avp\": 10 applied, 0 already, 0 conflicts\n"},
        {"one that has it", Modded(), Modded(), "summary \"mod.avp\": 0 applied, 10 already, 0 conflicts\n"},
    };
    Packages packages;
    ASSERT_EQ(packages.Pack("mod.avp").exitCode, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(packages.dir / "game.fdb", c.game.Build());
        WriteFile(packages.dir / "expected.fdb", c.expected.Build());
        // The cases share one directory, so the archive written by the case before has to go
        // first. Otherwise the check that a run without --rebuild writes nothing would find that
        // older file.
        boost::filesystem::remove(packages.dir / "new.fdb");
        // Without --rebuild, applying is a dry run: it reports and sets the exit code but leaves
        // no archive behind.
        ProcessResult check = packages.Apply({"--apply", "mod.avp"});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        EXPECT_NE(check.out.find(c.summary), std::string::npos) << check.out;
        EXPECT_FALSE(FileExists(packages.dir / "new.fdb"));
        ProcessResult written = packages.Apply({"--apply", "mod.avp", "--rebuild", "new.fdb"});
        ASSERT_EQ(written.exitCode, 0) << written.out << written.err;
        // The removal is reported exactly when the game still had the entry. In the third case
        // gone.txt is already missing, so the line must be missing too.
        EXPECT_EQ(written.out.find("removed \"gone.txt\"\n") != std::string::npos, !c.game.gone) << written.out;
        EXPECT_EQ(Contents(packages.dir / "new.fdb"), Contents(packages.dir / "expected.fdb"));
        // An image written whole has its new size.
        FDBArchive rebuilt(packages.dir / "new.fdb");
        FDBEntryInfo image;
        // Entry 4 is the image, and it keeps that number in the new archive because the removed
        // entry stood after it. Its width must go from 2 to 3 in the first two cases, while height
        // and format stay.
        ASSERT_TRUE(rebuilt.ReadEntryInfo(4, image));
        EXPECT_EQ(image.width, c.expected.imageWidth);
        EXPECT_EQ(image.height, 2u);
        EXPECT_EQ(image.pixelFormat, 4u);
        // An entry no package touches is copied as stored.
        const Bytes game = ReadBytes(packages.dir / "game.fdb"), fresh = ReadBytes(packages.dir / "new.fdb");
        FDBArchive gameArchive(packages.dir / "game.fdb"), newArchive(packages.dir / "new.fdb");
        FDBEntryInfo before, after;
        // Entry 3 is other.txt, which is stored compressed. The raw blocks are compared rather
        // than the unpacked text, each at its own archive's offset, since entries before it may
        // have changed size. Comparing two byte vectors also compares the block lengths.
        ASSERT_TRUE(gameArchive.ReadEntryInfo(3, before));
        ASSERT_TRUE(newArchive.ReadEntryInfo(3, after));
        EXPECT_EQ(Bytes(game.begin() + gameArchive.BlockOffset(3), game.begin() + gameArchive.BlockOffset(3) + before.blockLength),
                  Bytes(fresh.begin() + newArchive.BlockOffset(3), fresh.begin() + newArchive.BlockOffset(3) + after.blockLength));
    }
}

TEST(ModPackage, ConflictsAreToldAndNothingIsWrittenUnlessForced) {
    Packages packages;
    ASSERT_EQ(packages.Pack("mod.avp").exitCode, 0);
    Version game;
    // Each edit from here on falls on something the mod changes too, and gives it a value that is
    // neither the old nor the new one. For the price of row 101 the three values are 2.5, 4.75 and
    // 9.25, so no side can be taken without losing a change.
    game.rows[101].first = 4.75f;
    // The mod removes row 102 whole, so a change to its count alone is enough to make the removal
    // a conflict.
    game.rows[102].second = 50;
    game.strings["KEY_B"] = "game beta";
    game.strings["KEY_C"] = "game gamma";
    game.strings["KEY_D"] = "game delta";
    game.file = "game text";
    WriteFile(packages.dir / "game.fdb", game.Build());
    ProcessResult run = packages.Apply({"--apply", "mod.avp", "--rebuild", "new.fdb"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(FileExists(packages.dir / "new.fdb"));
    // Six of the ten changes clash, and the four others (row 103, the image, added.txt, gone.txt)
    // are still reported as applied although no file is written. A string missing on one side is
    // shown as empty: KEY_D has no old text and KEY_C no new one. The line for readme.txt is
    // matched only up to its checksum.
    for (const char* line :
         {"  conflict \"mod.avp\" row-changed 101 price: old 2.5, game 4.75, package 9.25\n",
          "  applied \"mod.avp\" row-added 103\n",
          "  conflict \"mod.avp\" row-removed 102: the row is not as the package found it\n",
          "  conflict \"mod.avp\" string-changed \"KEY_B\": old \"beta\", game \"game beta\", package \"better beta\"\n",
          "  conflict \"mod.avp\" string-added \"KEY_D\": old \"\", game \"game delta\", package \"delta\"\n",
          "  conflict \"mod.avp\" string-removed \"KEY_C\": old \"gamma\", game \"game gamma\", package \"\"\n",
          "  conflict \"mod.avp\" entry-changed: old 10 bytes, crc32 ",
          "summary \"mod.avp\": 4 applied, 0 already, 6 conflicts\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    EXPECT_NE(run.err.find("not written: new.fdb\n"), std::string::npos) << run.err;
    // With --force the package's values win and the run succeeds, but the conflicts are still
    // counted in the report.
    ProcessResult forced = packages.Apply({"--apply", "mod.avp", "--force", "--rebuild", "new.fdb"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_NE(forced.out.find("6 conflicts"), std::string::npos) << forced.out;
    WriteFile(packages.dir / "expected.fdb", Modded().Build());
    // The result equals the modded version exactly because the game's own edits all lie where the
    // package overwrites or removes: even the count of 50 goes, along with row 102.
    EXPECT_EQ(Contents(packages.dir / "new.fdb"), Contents(packages.dir / "expected.fdb"));
}

TEST(ModPackage, TwoPackagesOnOneRow) {
    Packages packages;
    Version price, count, otherPrice;
    price.rows[101].first = 8.5f;
    count.rows[101].second = 44;
    otherPrice.rows[101].first = 6.5f;
    WriteFile(packages.dir / "price.fdb", price.Build());
    WriteFile(packages.dir / "count.fdb", count.Build());
    WriteFile(packages.dir / "other.fdb", otherPrice.Build());
    // All three packages are made against the same old.fdb, so both price packages record 2.5 as
    // the old value of row 101.
    ASSERT_EQ(packages.Pack("price.avp", "price.fdb").exitCode, 0);
    ASSERT_EQ(packages.Pack("count.avp", "count.fdb").exitCode, 0);
    ASSERT_EQ(packages.Pack("other.avp", "other.fdb").exitCode, 0);
    WriteFile(packages.dir / "game.fdb", Version().Build());
    // Other fields of one row: both written.
    ProcessResult both = packages.Apply({"--apply", "price.avp", "--apply", "count.avp", "--rebuild", "new.fdb"});
    ASSERT_EQ(both.exitCode, 0) << both.out << both.err;
    Version expected;
    // Price comes from the first package and count from the second; a row written whole by either
    // one would lose the other's field.
    expected.rows[101] = {8.5f, 44};
    WriteFile(packages.dir / "expected.fdb", expected.Build());
    EXPECT_EQ(Contents(packages.dir / "new.fdb"), Contents(packages.dir / "expected.fdb"));
    // One field: a conflict that names both; the same value: they agree.
    ProcessResult conflict = packages.Apply({"--apply", "price.avp", "--apply", "other.avp"});
    EXPECT_EQ(conflict.exitCode, 1);
    // The second package meets the value the first one left, 8.5, instead of the 2.5 it expects.
    // The report names the package that set it, so that the clash is not blamed on the game's
    // archive.
    EXPECT_NE(conflict.out.find("  conflict \"other.avp\" row-changed 101 price: old 2.5, game (\"price.avp\") 8.5, "
                                "package 6.5\n"),
              std::string::npos)
        << conflict.out;
    // The second pass finds its new value, 8.5, already in place, which counts as agreement and
    // not as a conflict, so the exit code stays 0.
    ProcessResult agree = packages.Apply({"--apply", "price.avp", "--apply", "price.avp"});
    EXPECT_EQ(agree.exitCode, 0) << agree.out;
    EXPECT_NE(agree.out.find("  already \"price.avp\" row-changed 101 price: 8.5\n"), std::string::npos) << agree.out;
}

TEST(ModPackage, TheSameResultsOnOneThreadAndOnMany) {
    Packages packages;
    ASSERT_EQ(packages.Pack("mod.avp").exitCode, 0);
    Version game;
    game.rows[100].second = 99;
    WriteFile(packages.dir / "game.fdb", game.Build());
    // One run is held to a single thread and the other uses the default. Both the order of the
    // report and the bytes of the archive must be independent of how the work is divided.
    ProcessResult one = packages.Apply({"-j", "1", "--apply", "mod.avp", "--json", "--rebuild", "one.fdb"});
    ProcessResult many = packages.Apply({"--apply", "mod.avp", "--json", "--rebuild", "many.fdb"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    // The reports may differ in the name of the archive written, so that name is evened out before
    // they are compared as a whole.
    EXPECT_EQ(ReplaceAll(one.out, "one.fdb", "many.fdb"), many.out);
    EXPECT_EQ(ReadBytes(packages.dir / "one.fdb"), ReadBytes(packages.dir / "many.fdb"));
    // The entry name holds one backslash, which JSON writes as two and the C++ literal as four.
    // The game's value equals the old one, 2.5, which is why the change is applied.
    EXPECT_NE(many.out.find("{\"kind\":\"applied\",\"package\":\"mod.avp\",\"name\":\"data\\\\items.db\","
                            "\"change\":\"row-changed\",\"key\":\"101\",\"column\":\"price\",\"old\":\"2.5\","
                            "\"game\":\"2.5\",\"new\":\"9.25\"}\n"),
              std::string::npos)
        << many.out;
}

TEST(ModPackage, FromEditedFilesGivesWhatTheRebuildOfThemGives) {
    Packages packages;
    const std::string& dir = packages.dir.Path();
    ASSERT_EQ(RunArkvaneIn(dir, {"-y", "-c", "-o", "out", "*", "old.fdb"}).exitCode, 0);
    const std::string csv = packages.dir / "out/data/items.db.csv";
    const std::string table = testing_support::ReadFile(csv);
    // Replacing a text that is not there would change nothing and leave the edit unmade. This
    // stops the test at once if the extracted line ever looks different.
    ASSERT_NE(table.find("101;2.5;4"), std::string::npos) << table;
    WriteFile(csv, ToBytes(ReplaceAll(table, "101;2.5;4", "101;9.25;4")));
    WriteFile(packages.dir / "out/readme.txt", ToBytes("modded text"));
    // No --diff is given here: the changes come from the edited files in the output directory,
    // measured against old.fdb.
    ProcessResult pack = RunArkvaneIn(dir, {"--pack", "mod.avp", "-o", "out", "*", "old.fdb"});
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    // The rebuild's report, then the package's.
    EXPECT_EQ(pack.out.find("processing old.fdb\nrebuilt \"data\\items.db\"  rows 1 changed"), 0u) << pack.out;
    EXPECT_NE(pack.out.find("\npackage \"mod.avp\": "), std::string::npos) << pack.out;
    // Rebuilding from the same edits gives the reference archive. The package is then applied to
    // an unchanged copy of old.fdb, so both ways start from the same bytes and carry the same two
    // edits.
    ASSERT_EQ(RunArkvaneIn(dir, {"--rebuild", "expected.fdb", "-o", "out", "*", "old.fdb"}).exitCode, 0);
    WriteFile(packages.dir / "game.fdb", ReadBytes(packages.dir / "old.fdb"));
    ASSERT_EQ(packages.Apply({"--apply", "mod.avp", "--rebuild", "new.fdb"}).exitCode, 0);
    // This is stricter than comparing contents: layout, order and compression must match as well.
    EXPECT_EQ(ReadBytes(packages.dir / "new.fdb"), ReadBytes(packages.dir / "expected.fdb"));
    // The rebuild's refusals, and no package.
    WriteFile(csv, ToBytes(ReplaceAll(table, "101;2.5;4", "101;cheap;4")));
    ProcessResult refused = RunArkvaneIn(dir, {"--pack", "refused.avp", "-o", "out", "*", "old.fdb"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("items.db.csv:3: column \"price\": "), std::string::npos) << refused.err;
    // The temporary version is never named.
    EXPECT_EQ(refused.err.find("not written: "), refused.err.find("not written: refused.avp\n")) << refused.err;
    // The comparison before this would also hold if neither text were found, since both searches
    // would then return npos. This one requires that the message is really there.
    EXPECT_NE(refused.err.find("not written: refused.avp\n"), std::string::npos) << refused.err;
    EXPECT_FALSE(FileExists(packages.dir / "refused.avp"));
}

namespace {

// A table of 40 rows: guid and price named by descriptors, count unnamed;
// with inserted, a patch's new column at 4 moves both.
Bytes PatchTable(bool inserted, uint32_t changedCount, float changedPrice, bool addedRow, uint32_t countFactor = 7) {
    // With the inserted column the rows grow from 12 to 16 bytes, price moves from 4 to 8 and
    // count from 8 to 12. The key stays at 0, so rows can still be matched between the two
    // layouts.
    const uint32_t shift = inserted ? 4 : 0;
    TableBuilder table(12 + shift);
    table.AddDescriptor("guid", 0);
    table.AddDescriptor("price", uint16_t(4 + shift));
    // Keys run from 100 to 139, and the added row takes key 140.
    for (uint32_t key = 100; key < 140 + (addedRow ? 1 : 0); ++key) {
        const size_t row = table.AddRow();
        table.SetU32(row, 0, key);
        // The new column's values, 1300 for key 100 and 1313 for key 101, match neither the price
        // nor the count of their row, so it is not mistaken for a column that moved.
        if (inserted) table.SetU32(row, 4, key * 13);
        // The price is half the key, so passing 51 for key 102 means no change.
        table.SetF32(row, 4 + shift, key == 102 ? changedPrice : 0.5f * float(key));
        // By the default factor key 101 gets 101 * 7 + 3 = 710, so passing 710 means no change. A
        // factor of 11 alters the other rows but not this one, whose value is always the argument.
        table.SetU32(row, 8 + shift, key == 101 ? changedCount : key * countFactor + 3);
    }
    ArchiveBuilder archive;
    archive.Add("data\\items.db", table.Build());
    return archive.Build();
}

}  // namespace

TEST(ModPackage, OnATableOfAnotherRowSizeTheColumnsAreFoundByTheirValues) {
    Packages packages;
    // Against this table the modded one differs in three places: the count of row 101 goes from
    // 710 to 5, the price of row 102 from 51 to 77.5, and row 140 is new.
    WriteFile(packages.dir / "old.fdb", PatchTable(false, 710, 51.0f, false));
    WriteFile(packages.dir / "mod.fdb", PatchTable(false, 5, 77.5f, true));
    ASSERT_EQ(packages.Pack("mod.avp").exitCode, 0);
    WriteFile(packages.dir / "game.fdb", PatchTable(true, 710, 51.0f, false));
    ProcessResult run = packages.Apply({"--apply", "mod.avp", "--rebuild", "new.fdb"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    // The unnamed column moved from 8 to 12 is found by its values (and
    // named by its new offset); the
    // added row of the old size cannot go in.
    for (const char* line : {"  applied \"mod.avp\" row-changed 101 unk12: 710 -> 5\n",
                             "  applied \"mod.avp\" row-changed 102 price: 51 -> 77.5\n",
                             "  conflict \"mod.avp\" row-added 140: the row is of 12 bytes, the table's of 16\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    ProcessResult forced = packages.Apply({"--apply", "mod.avp", "--force", "--rebuild", "new.fdb"});
    ASSERT_EQ(forced.exitCode, 0) << forced.out << forced.err;
    // Even when forced, the 12-byte row is not put into a table of 16-byte rows: the expected
    // table has both field changes but no row 140.
    WriteFile(packages.dir / "expected.fdb", PatchTable(true, 5, 77.5f, false));
    EXPECT_EQ(Contents(packages.dir / "new.fdb"), Contents(packages.dir / "expected.fdb"));
    // A column whose values the patch changed everywhere is not found: never written by offset.
    WriteFile(packages.dir / "game.fdb", PatchTable(true, 710, 51.0f, false, 11));
    // The forced run above left an archive under this name. Removing it makes sure the comparison
    // below reads what this run writes.
    boost::filesystem::remove(packages.dir / "new.fdb");
    ProcessResult lost = packages.Apply({"--apply", "mod.avp", "--force", "--rebuild", "new.fdb"});
    // In row 101 the game's count is still 710, the package's old value, yet the change is
    // refused: one matching row does not identify a column when the values of the other rows have
    // changed. The number in unk8 is the column's offset in the package's own layout.
    EXPECT_NE(lost.out.find("  conflict \"mod.avp\" row-changed 101 unk8: column not found in the table of 16-byte"
                            " rows (the package's are of 12); carry the layout first: --diff of the version the"
                            " package was made from against this one\n"),
              std::string::npos)
        << lost.out;
    // The price change still goes in, while the count stays at 710. --force settles clashes of
    // values, but it does not make up a place for a column that was not found.
    WriteFile(packages.dir / "expected.fdb", PatchTable(true, 710, 77.5f, false, 11));
    EXPECT_EQ(Contents(packages.dir / "new.fdb"), Contents(packages.dir / "expected.fdb"));
}

namespace {

// SQLite creates the file if it does not exist, which one case below uses to make a database with
// no package tables. The error text belongs to the connection, so it has to be read before the
// connection is closed.
void ExecuteOn(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

}  // namespace

TEST(ModPackage, AnyDamagedPackageIsToldAndNothingIsWritten) {
    Packages packages;
    ASSERT_EQ(packages.Pack("mod.avp").exitCode, 0);
    WriteFile(packages.dir / "game.fdb", Version().Build());
    // The undamaged bytes are read once and each case starts from them or from nothing, so the
    // damage of one case does not carry over into the next.
    const Bytes good = ReadBytes(packages.dir / "mod.avp");
    struct Case {
        std::string name;
        std::function<void(const std::string&)> spoil;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"empty", [](const std::string& p) { WriteFile(p, Bytes()); }, "empty: the file has no byte"},
        {"no database", [](const std::string& p) { WriteFile(p, ToBytes(std::string(200, 'x'))); },
         "not a package: not an SQLite database"},
        {"cut short", [&](const std::string& p) { WriteFile(p, Bytes(good.begin(), good.begin() + long(good.size() / 2))); },
         "cut short: "},
        {"damaged", [&](const std::string& p) {
             Bytes bytes = good;
             // The first 512 bytes are left alone, so the 100-byte SQLite header stays intact and
             // the file still counts as a database. From there on each seventh byte is changed,
             // which must be reported as damage and not as a file of another kind.
             for (size_t i = 512; i < bytes.size(); i += 7) bytes[i] ^= 0x5A;
             WriteFile(p, bytes);
         }, "damaged: "},
        {"other database", [](const std::string& p) { ExecuteOn(p, "CREATE TABLE t (x)"); },
         "not a package: an SQLite database without a package's tables"},
        {"newer format", [&](const std::string& p) { WriteFile(p, good); ExecuteOn(p, "UPDATE package SET format = 2"); },
         "of format version 2, newer than this build reads (1)"},
        {"no change", [&](const std::string& p) {
             WriteFile(p, good);
             ExecuteOn(p, "DELETE FROM fields; DELETE FROM rows; DELETE FROM strings; DELETE FROM columns;"
                          " DELETE FROM entries");
         }, "empty: the package holds no change"},
        {"unsafe name", [&](const std::string& p) {
             WriteFile(p, good);
             ExecuteOn(p, "UPDATE entries SET name = '..\\evil.txt' WHERE kind = 'whole'");
         }, "damaged: entry \"..\\evil.txt\": not a name extraction writes"},
        {"field outside its row", [&](const std::string& p) {
             WriteFile(p, good);
             // Ordinal 1 is the price, at offset 4 of a 12-byte row. A width of 40 would make it
             // end at byte 44.
             ExecuteOn(p, "UPDATE columns SET width = 40 WHERE ordinal = 1");
         }, "damaged: entry \"data\\items.db\": column \"price\" lies outside the row"},
        {"wrong field bytes", [&](const std::string& p) {
             WriteFile(p, good);
             // One byte stands where the price needs four. Only row 101 has changed fields, so the
             // message names that row.
             ExecuteOn(p, "UPDATE fields SET new_bytes = x'01'");
         }, "damaged: entry \"data\\items.db\": row 101: a field's bytes are not its column's width"},
        {"content not its size", [&](const std::string& p) {
             WriteFile(p, good);
             // The recorded size becomes one more than the content gives: 12 instead of 11 for
             // "modded text".
             ExecuteOn(p, "UPDATE entries SET new_size = new_size + 1 WHERE kind = 'whole'");
         }, "damaged: entry \"readme.txt\": its new content"},
        {"content beyond its compression", [&](const std::string& p) {
             WriteFile(p, good);
             // A wildly wrong size has its own reason, which quotes the claimed size, unlike the
             // size that is off by one in the case before.
             ExecuteOn(p, "UPDATE entries SET new_size = 100000000 WHERE kind = 'whole'");
         }, "damaged: entry \"readme.txt\": its new content: claims 100000000 bytes of "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a file of its own, named after it, so its SQL works on the bytes it has
        // just written itself.
        const std::string path = packages.dir / (c.name + ".avp");
        c.spoil(path);
        ProcessResult run = packages.Apply({"--apply", c.name + ".avp", "--rebuild", "new.fdb"});
        EXPECT_EQ(run.exitCode, 1);
        // Requiring the position to be 0 means that the reason is the first thing printed, with no
        // other error before it.
        EXPECT_EQ(run.err.find("cannot read package \"" + c.name + ".avp\": " + c.reason), 0u) << run.err;
        EXPECT_NE(run.err.find("nothing applied\n"), std::string::npos) << run.err;
        EXPECT_FALSE(FileExists(packages.dir / "new.fdb"));
    }
}

TEST(ModPackage, ApplyIsRefusedBesideOtherSourcesAndActions) {
    Packages packages;
    WriteFile(packages.dir / "game.fdb", Version().Build());
    for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{
             {"-o", "out"}, {"-d", "x.sqlite"}, {"-l"}, {"-x"}, {"-t"}, {"--stdout"}, {"--png"}, {"--diff", "old.fdb"}}) {
        // No mod.avp is ever packed in this test. The refusal therefore has to come from the
        // options alone, before a missing package could be reported.
        std::vector<std::string> args = {"--apply", "mod.avp"};
        args.insert(args.end(), extra.begin(), extra.end());
        ProcessResult run = packages.Apply(args);
        EXPECT_EQ(run.exitCode, 255) << extra[0];
        // The text is compared whole and is the same for each option, so a combination added to
        // the check has to be added to this message as well.
        EXPECT_EQ(run.err, "--apply cannot be combined with -o, -d, -l, -x, -t, --stdout, --png or --diff\n") << extra[0];
    }
    EXPECT_EQ(packages.Apply({"--force"}).err, "--force needs --apply\n");
    EXPECT_EQ(packages.Apply({"--pack", "x.avp"}).err, "--pack needs --diff and the old version, or the edits of -o or -d\n");
}

}  // namespace arkvane
