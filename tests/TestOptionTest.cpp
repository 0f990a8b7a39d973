// -t: every selected entry decoded as extraction decodes it, nothing written.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "fixture/FixtureWriter.h"
#include "support/Process.h"

namespace arkvane {

using namespace fixture;
using testing_support::ListFiles;
using testing_support::ReadFile;
using testing_support::RunArkvane;
using testing_support::RunArkvaneIn;
using testing_support::TempDir;
using testing_support::WriteFile;
namespace fs = boost::filesystem;

namespace {

// A 2x2 A8R8G8B8 picture: 16 bytes of pixels.
const ImageInfo kImage = {4, 2, 2, 1};

struct Damage {
    const char* name;
    const char* reason;
    void (*add)(ArchiveBuilder& builder, const char* name);
};

// Every way an entry can fail that the reader, the decoders and the handlers
// tell, one entry each.
const Damage kDamages[] = {
    {"zlib.bin", "zlib data corrupt",
     [](ArchiveBuilder& b, const char* n) { b.Add(n, ToBytes("content"), Zlib).storedBytes = ToBytes("not zlib"); }},
    {"lzo.bin", "LZO data corrupt",
     [](ArchiveBuilder& b, const char* n) {
         Entry& entry = b.Add(n, Bytes(200, 'x'), LZO);
         entry.packedSize = uint32_t(entry.StoredBytes().size() - 3);
     }},
    {"runs.bin", "byte-run data corrupt",
     [](ArchiveBuilder& b, const char* n) { b.Add(n, ToBytes("content"), RunLength).storedBytes = Bytes{0x05, 'a'}; }},
    {"short.bin", "size mismatch",
     [](ArchiveBuilder& b, const char* n) { b.Add(n, ToBytes("content"), Zlib).unpackedSize = 8; }},
    {"method.bin", "unknown compression method",
     [](ArchiveBuilder& b, const char* n) { b.Add(n, ToBytes("content"), 9); }},
    {"outside.bin", "entry data lies outside the file",
     [](ArchiveBuilder& b, const char* n) { b.Add(n, ToBytes("content")).blockLength = 1000000; }},
    {"header.bin", "entry header longer than its block",
     [](ArchiveBuilder& b, const char* n) { b.Add(n, ToBytes("content")).blockLength = 16; }},
    // The handler finds it out while it writes the DDS file.
    {"cut.dds", "pixel data shorter than the image header promises",
     [](ArchiveBuilder& b, const char* n) { b.AddImage(n, Bytes(12, 7), kImage, Zlib); }},
    {"photo.jpg", "no handler for this image format",
     [](ArchiveBuilder& b, const char* n) { b.AddImage(n, Bytes(16, 7), kImage); }},
    {"..\\escape.txt", "path with a .. component refused",
     [](ArchiveBuilder& b, const char* n) { b.Add(n, ToBytes("content")); }},
};

// Whole entries of every kind around the damaged ones: a table, a string
// table, a plain file of each method, images.
void AddWholeEntries(ArchiveBuilder& builder) {
    TableBuilder table(8);
    table.SetU32(table.AddRow(), 0, 7);
    builder.Add("data\\items.db", table.Build(), Zlib);
    builder.Add("data\\string_eneu.db", StringTableBuilder().Add("KEY", "value").Build(), LZO);
    builder.Add("stored.txt", ToBytes("stored"));
    builder.Add("runs.txt", ToBytes("aaaaaaaabbbb"), RunLength);
    builder.AddImage("icon.dds", Bytes(16, 9), kImage, Zlib);
    builder.AddImage("icon.tga", Bytes(16, 9), kImage, LZO);
}

}  // namespace

// -t tells every damaged entry with the reason and the -v line extraction
// gives it, and writes nothing, not even the directories extraction makes.
TEST(TestOption, TellsWhatExtractionTellsAndWritesNothing) {
    TempDir dir;
    ArchiveBuilder builder;
    AddWholeEntries(builder);
    std::string verbose = "processing a.fdb\n";
    for (const char* name : {"data\\items.db", "data\\string_eneu.db", "stored.txt", "runs.txt", "icon.dds",
                             "icon.tga"})
        verbose += std::string(name) + "\n";
    // An output's failure names the file, below the output folder.
    auto told = [](const std::string& outputFolder) {
        std::string text;
        for (const Damage& damage : kDamages) {
            const bool output = std::string(damage.name) == "cut.dds";
            text += (output ? "cannot write " + outputFolder : std::string("cannot extract ")) + damage.name + ": " +
                    damage.reason + "\n";
        }
        return text;
    };
    for (const Damage& damage : kDamages) {
        damage.add(builder, damage.name);
        verbose += std::string(damage.name) + "-ERROR\n";
    }
    WriteFile(dir / "a.fdb", builder.Build());

    for (const char* folder : {"", "out/"}) {
        std::vector<std::string> args = {"-t", "-v", "*", "a.fdb"};
        if (*folder) args = {"--test", "-v", "-o", folder, "*", "a.fdb"};
        SCOPED_TRACE(testing::PrintToString(args));
        auto run = RunArkvaneIn(dir.Path(), args);
        EXPECT_EQ(run.out, verbose + "tested 16 entries, 10 damaged\n");
        EXPECT_EQ(run.err, told(folder));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"a.fdb"});
        EXPECT_FALSE(fs::exists(dir / "out"));
        EXPECT_FALSE(fs::exists(dir / "data"));
    }
    auto quiet = RunArkvaneIn(dir.Path(), {"-t", "*", "a.fdb"});
    EXPECT_EQ(quiet.out, "processing a.fdb\ntested 16 entries, 10 damaged\n");
    EXPECT_EQ(quiet.err, told(""));
    EXPECT_EQ(quiet.exitCode, 1);

    // Extraction of the same archive tells the same, line for line.
    auto extraction = RunArkvaneIn(dir.Path(), {"-v", "*", "a.fdb"});
    EXPECT_EQ(extraction.out, verbose);
    EXPECT_EQ(extraction.err, told(""));
    EXPECT_EQ(extraction.exitCode, 1);
}

// The kinds asked for are decoded as they would be written: an image
// without pixels is a whole DDS file, but no PNG.
TEST(TestOption, DecodesTheKindsAskedFor) {
    TempDir dir;
    ArchiveBuilder builder;
    builder.AddImage("empty.dds", Bytes(16, 1), {4, 0, 0, 1});
    builder.AddImage("whole.dds", Bytes(16, 1), kImage);
    WriteFile(dir / "a.fdb", builder.Build());
    auto raw = RunArkvaneIn(dir.Path(), {"-t", "*", "a.fdb"});
    EXPECT_EQ(raw.err, "");
    EXPECT_EQ(raw.exitCode, 0);
    auto png = RunArkvaneIn(dir.Path(), {"-t", "--png", "*", "a.fdb"});
    auto extraction = RunArkvaneIn(dir.Path(), {"--png", "*", "a.fdb"});
    EXPECT_EQ(png.err, "cannot write empty.dds.png: image has no pixels\n");
    EXPECT_EQ(png.err, extraction.err);
    EXPECT_EQ(png.exitCode, 1);
    EXPECT_EQ(extraction.exitCode, 1);
}

// A whole archive passes with exit 0; the catalogue files stay as they were,
// though the run inferred the layout of a table they do not know, and no
// catalogue is made where there was none.
TEST(TestOption, WholeArchivesPassAndTheCatalogueIsUntouched) {
    for (bool withCatalogue : {true, false}) {
        SCOPED_TRACE(withCatalogue ? "catalogue files present" : "no catalogue files");
        TempDir dir;
        ArchiveBuilder builder;
        AddWholeEntries(builder);
        WriteFile(dir / "a.fdb", builder.Build());
        fs::copy_file(ARKVANE_SAMPLE, dir / "sample.fdb");
        const std::string tables = "other.db;00000010\n", fields = "other.db;;0000;04;2;\n";
        std::vector<std::string> files = {"a.fdb", "sample.fdb"};
        if (withCatalogue) {
            WriteFile(dir / "db_crc.csv", tables);
            WriteFile(dir / "fields.csv", fields);
            files = {"a.fdb", "db_crc.csv", "fields.csv", "sample.fdb"};
        }
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"-t", "*", "a.fdb", "sample.fdb"},
              {"-t", "-v", "-s", "-c", "-p", "--png", "*", "a.fdb", "sample.fdb"}}) {
            SCOPED_TRACE(testing::PrintToString(args));
            auto run = RunArkvaneIn(dir.Path(), args);
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.out.rfind("processing a.fdb\n", 0), 0u) << run.out;
            EXPECT_NE(run.out.find("processing sample.fdb\n"), std::string::npos);
            EXPECT_EQ(run.out.find("-ERROR"), std::string::npos);
            EXPECT_EQ(ListFiles(dir.Path()), files);
            if (withCatalogue) {
                EXPECT_EQ(ReadFile(dir / "db_crc.csv"), tables);
                EXPECT_EQ(ReadFile(dir / "fields.csv"), fields);
            }
        }
        // Extraction in the same place would have saved the inferred layouts.
        auto extraction = RunArkvaneIn(dir.Path(), {"-o", "out", "*", "a.fdb"});
        EXPECT_EQ(extraction.exitCode, 0);
        EXPECT_NE(ReadFile(dir / "db_crc.csv"), withCatalogue ? tables : "");
    }
}

// The last line on standard output counts the entries tested and the damaged
// ones, over every archive of the run.
TEST(TestOption, EndsWithOneSummaryLine) {
    TempDir dir;
    ArchiveBuilder whole, damaged;
    whole.Add("a.txt", ToBytes("a"));
    AddWholeEntries(damaged);
    for (const Damage& damage : kDamages) damage.add(damaged, damage.name);
    WriteFile(dir / "whole.fdb", whole.Build());
    WriteFile(dir / "damaged.fdb", damaged.Build());
    struct Case {
        std::vector<std::string> args;
        std::string lastLine;
        int exitCode;
    };
    const Case cases[] = {
        {{"-t", "*", "whole.fdb"}, "tested 1 entry, 0 damaged", 0},
        {{"-t", "*.bin", "damaged.fdb"}, "tested 7 entries, 7 damaged", 255},
        {{"-t", "*", "whole.fdb", "damaged.fdb"}, "tested 17 entries, 10 damaged", 1},
        {{"-t", "-v", "*.txt", "damaged.fdb", "whole.fdb"}, "tested 4 entries, 1 damaged", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto run = RunArkvaneIn(dir.Path(), c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        const size_t summary = run.out.find("tested ");
        ASSERT_NE(summary, std::string::npos) << run.out;
        EXPECT_EQ(run.out.substr(summary, run.out.find('\n', summary) - summary), c.lastLine);
        if (c.exitCode != 255) {
            EXPECT_EQ(run.out.substr(summary), c.lastLine + "\n");
        }
    }
}

// Nothing to test is a run that did nothing; options that contradict a test
// are refused before anything is read.
TEST(TestOption, NothingTestedAndRefusedCombinations) {
    TempDir dir;
    ArchiveBuilder builder;
    builder.Add("a.txt", ToBytes("a"));
    WriteFile(dir / "a.fdb", builder.Build());
    WriteFile(dir / "bad.fdb", "not an archive");

    auto none = RunArkvaneIn(dir.Path(), {"-t", "nomatch*", "a.fdb"});
    EXPECT_EQ(none.exitCode, 255);
    EXPECT_EQ(none.err, "nothing tested\n");
    auto bad = RunArkvaneIn(dir.Path(), {"-t", "*", "bad.fdb"});
    EXPECT_EQ(bad.exitCode, 255);
    EXPECT_EQ(bad.err, "cannot open archive bad.fdb: not an FDB archive\nnothing tested\n");
    auto mixed = RunArkvaneIn(dir.Path(), {"-t", "*", "bad.fdb", "a.fdb"});
    EXPECT_EQ(mixed.exitCode, 1);
    EXPECT_EQ(mixed.out, "processing bad.fdb\nprocessing a.fdb\ntested 1 entry, 0 damaged\n");

    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"-t", "-l", "*", "a.fdb"}, "-t cannot be combined with -l or -x\n"},
        {{"-t", "-x", "*", "a.fdb"}, "-t cannot be combined with -l or -x\n"},
        {{"-t", "--stdout", "*", "a.fdb"}, "-t cannot be combined with --stdout\n"},
        {{"-t", "-d", "t.sqlite", "*", "a.fdb"}, "-d cannot be combined with -t or --stdout\n"},
        {{"-t", "--long", "*", "a.fdb"}, "--long and --json need -l or -x\n"},
    };
    for (const auto& [args, message] : refused) {
        SCOPED_TRACE(testing::PrintToString(args));
        auto run = RunArkvaneIn(dir.Path(), args);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, message);
        EXPECT_EQ(run.exitCode, 255);
    }
    EXPECT_EQ(ListFiles(dir.Path()), (std::vector<std::string>{"a.fdb", "bad.fdb"}));
}

}  // namespace arkvane
