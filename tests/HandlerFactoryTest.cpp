// The handler chosen for an entry, the kinds it is written in and in what
// order, and the files that come of it.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <typeindex>
#include <typeinfo>

#include "archive/WorkerPool.h"
#include "export/OutputFile.h"
#include "handlers/HandlerFactory.h"
#include "handlers/FDBFileImage.h"
#include "handlers/FDBFileImageBMP.h"
#include "handlers/FDBFileImageDDS.h"
#include "handlers/FDBFileImageTGA.h"
#include "support/FixtureArchive.h"

namespace arkvane {

using namespace fixture;
using testing_support::FixtureArchive;
using testing_support::ListFiles;
using testing_support::ReadBytes;
using testing_support::TempDir;

namespace {

using Files = std::vector<std::string>;

// Sets three fields only and leaves the rest as FDBEntryInfo makes them. The default size of 4
// matches the buffer of FourBytes. A handler takes its length from unpackedSize, so a caller that
// passes another size must bring a buffer of that size too.
FDBEntryInfo EntryInfo(uint32_t type, const char* name, uint32_t unpackedSize = 4) {
    FDBEntryInfo info;
    info.type = type;
    info.name = name;
    info.unpackedSize = unpackedSize;
    return info;
}

// The array passes into the ownership of the EntryBuffer. Only a pointer is handed over, so the
// length of four has to agree with the unpackedSize of the entry info used beside it.
EntryBuffer FourBytes() { return EntryBuffer(new uint8_t[4]{1, 2, 3, 4}); }

// A handler whose supported kinds, default kind and write results a test
// chooses, and which records every write it is asked for.
class RecordingHandler : public FDBFile {
public:
    // The supported set and the default kind are stored as given and are not checked against each
    // other, so a test must itself name a default that lies within the set.
    RecordingHandler(KindSet supported, ExportKind defaultKind)
        : FDBFile(EntryInfo(0, "recorded"), FourBytes()), supported_(supported), default_(defaultKind) {}

    bool Supports(ExportKind kind) const override { return supported_.Has(kind); }
    ExportKind DefaultKind() const override { return default_; }
    // The five writes only note the call and create no file, so tests can pass paths like "out/x"
    // without making the folder. The path arrives here with its suffix already added by the
    // caller.
    bool WriteRaw(const std::string& path) override { return Record("Raw", path); }
    bool WriteText(const std::string& path) override { return Record("Text", path); }
    bool WriteLua(const std::string& path) override { return Record("Lua", path); }
    bool WriteCSV(const std::string& path) override { return Record("CSV", path); }
    bool WriteSQL(const std::string& path) override { return Record("SQL", path); }

    // One text per write in the order of the calls, the operation and the path joined by a space,
    // as in "CSV out/x.csv".
    std::vector<std::string> calls;
    std::vector<std::string> failing;   // operations that report failure

private:
    // The call is noted before its result is decided, so a write that is set to fail still shows
    // up in calls. The operation must equal an item of failing exactly: with failing = {"Raw"},
    // WriteRaw returns false and WriteCSV true.
    bool Record(const std::string& operation, const std::string& path) {
        calls.push_back(operation + " " + path);
        return std::find(failing.begin(), failing.end(), operation) == failing.end();
    }

    KindSet supported_;
    ExportKind default_;
};

// Overrides only WriteRaw, as an image handler does.
class RawOnlyHandler : public FDBFile {
public:
    RawOnlyHandler() : FDBFile(EntryInfo(0, "raw"), FourBytes()) {}
    // Notes the bare path, without an operation name, because whatever write was asked for can
    // only arrive here through this one override.
    bool WriteRaw(const std::string& path) override {
        calls.push_back(path);
        return true;
    }
    std::vector<std::string> calls;
};

// The five kinds that have a Write method in RecordingHandler. ExportKind::Png is not among them,
// so a test that means PNG output has to name it itself.
constexpr KindSet kAllKinds = ExportKind::Raw | ExportKind::Text | ExportKind::Lua | ExportKind::CSV | ExportKind::SQL;

}  // namespace

TEST(HandlerFactory, PicksTheClassByTypeAndFileName) {
    // Marks the rows where no handler is expected. No object has the type void, so the marker
    // cannot be mistaken for a real class. The rows hold std::type_index because a std::type_info
    // cannot be copied into a table.
    const std::type_index none = typeid(void);
    struct Case {
        uint32_t type;
        const char* name;
        std::type_index handler;
    } cases[] = {
        {2, "a.tga", typeid(FDBFileImageTGA)},
        {2, "interface\\Banner.TGA", typeid(FDBFileImageTGA)},
        {2, "a.dds", typeid(FDBFileImageDDS)},
        {2, "x\\y\\ICON.DDS", typeid(FDBFileImageDDS)},
        {2, "a.bmp", typeid(FDBFileImageBMP)},
        {2, "a.Png", typeid(FDBFileImagePNG)},
        {2, "a.b.c.dds", typeid(FDBFileImageDDS)},
        {2, ".dds", typeid(FDBFileImageDDS)},
        {2, "a.jpg", none},
        {2, "dds", none},
        {2, "a.dds.bak", none},
        {2, "a.ddss", none},
        {2, "pictures.dds\\readme", none},   // the extension is the last component's
        {2, "a.dds\\", none},                // a trailing separator leaves no file name
        {2, "..", none},
        {2, "", none},
        {0, "a.dds", typeid(FDBFile)},
        {1, "a.tga", typeid(FDBFile)},
        {3, "a.png", typeid(FDBFile)},
        {0, "Thumbs.db", typeid(FDBFile)},
        {0, "data\\ZoneChannel.db", typeid(FDBFile)},
        {0, "readme.txt", typeid(FDBFile)},
        {0, "noextension", typeid(FDBFile)},
        {0, "", typeid(FDBFile)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of type " + std::to_string(c.type));
        EntryBuffer data = FourBytes();
        // The address is taken before the move, since data gives up the buffer to CreateHandler.
        // Comparing it with Data() afterwards proves that the bytes were passed on and not copied.
        const uint8_t* bytes = data.get();
        std::unique_ptr<FDBFile> handler = CreateHandler(EntryInfo(c.type, c.name), std::move(data));
        if (c.handler == none) {
            EXPECT_EQ(handler, nullptr);
            continue;
        }
        ASSERT_NE(handler, nullptr);
        // FDBFile has virtual methods, so typeid of the dereferenced pointer gives the class of
        // the object itself. The match is exact: an image handler would not pass for the FDBFile
        // it derives from. The null check above must come first, as typeid of a dereferenced null
        // pointer throws.
        EXPECT_EQ(std::type_index(typeid(*handler)), c.handler);
        // The handler owns the very buffer it was given, of the entry's unpacked size.
        EXPECT_EQ(handler->Data(), bytes);
        EXPECT_EQ(handler->Length(), 4u);
    }
}

// Only CSV and SQL are asked for, yet the single file carries the entry's own name and its stored
// bytes, so neither a .csv nor a .sql appears. "thumbs.DB" shows that the letter case of the name
// does not matter.
TEST(HandlerFactory, TheRawTablesAreWrittenAsStoredWhateverKindsWereAsked) {
    for (const char* name : {"Thumbs.db", "ZoneChannel.db", "thumbs.DB"}) {
        SCOPED_TRACE(name);
        ArchiveBuilder builder;
        builder.Add(name, ToBytes("not a table"));
        FixtureArchive archive(builder);
        EXPECT_TRUE(archive.Extract(0, ExportKind::CSV | ExportKind::SQL));
        EXPECT_EQ(ListFiles(archive.OutputDirectory()), Files{name});
        EXPECT_EQ(testing_support::ReadFile(archive.OutputPath(name)), "not a table");
    }
}

// The result is what was asked for and is also supported; only when nothing is left does the
// default kind step in. For table, Raw, Lua and SQL become Raw and SQL, while Lua alone leaves
// nothing and gives CSV. For strings, CSV and SQL give SQL alone: the default Text is not added,
// because one kind remained.
TEST(HandlerFactory, EffectiveKindsDropWhatTheHandlerCannotWrite) {
    FDBFile plain(EntryInfo(0, "plain"), FourBytes());
    RecordingHandler table(ExportKind::Raw | ExportKind::CSV | ExportKind::SQL, ExportKind::CSV);
    RecordingHandler strings(ExportKind::Raw | ExportKind::Text | ExportKind::SQL, ExportKind::Text);
    struct Case {
        const char* what;
        // A reference, so that the virtual Supports and DefaultKind of the derived handler are
        // used; a copy held as an FDBFile would lose them. The handlers are declared before the
        // table and outlive it.
        const FDBFile& handler;
        KindSet kinds;
        KindSet expected;
    } cases[] = {
        {"plain, CSV only: its default", plain, ExportKind::CSV, ExportKind::Raw},
        {"plain, Raw and CSV", plain, ExportKind::Raw | ExportKind::CSV, ExportKind::Raw},
        {"plain, every kind", plain, kAllKinds, ExportKind::Raw},
        {"plain, nothing asked", plain, KindSet(), ExportKind::Raw},
        {"table, Lua only: its default", table, ExportKind::Lua, ExportKind::CSV},
        {"table, CSV and SQL", table, ExportKind::CSV | ExportKind::SQL, ExportKind::CSV | ExportKind::SQL},
        {"table, Raw, Lua and SQL", table, ExportKind::Raw | ExportKind::Lua | ExportKind::SQL,
         ExportKind::Raw | ExportKind::SQL},
        {"table, Text only", table, ExportKind::Text, ExportKind::CSV},
        {"string table, CSV only: its default", strings, ExportKind::CSV, ExportKind::Text},
        {"string table, CSV and SQL", strings, ExportKind::CSV | ExportKind::SQL, ExportKind::SQL},
        {"string table, every kind", strings, kAllKinds, ExportKind::Raw | ExportKind::Text | ExportKind::SQL},
    };
    for (const Case& c : cases) EXPECT_EQ(EffectiveKinds(c.handler, c.kinds), c.expected) << c.what;
}

TEST(HandlerFactory, KindsAreProducedInTheFixedOrder) {
    RecordingHandler handler(kAllKinds, ExportKind::Raw);
    // The kinds are listed out of order on purpose: a KindSet holds bits, so the order of the
    // operands is lost and ExportKinds sets its own, which is Raw, CSV, Text, Lua, SQL. Only CSV
    // and SQL add a suffix; the other three share the path out/x.
    EXPECT_TRUE(ExportKinds(handler, "out/x",
                            ExportKind::SQL | ExportKind::Lua | ExportKind::Text | ExportKind::CSV | ExportKind::Raw));
    EXPECT_EQ(handler.calls, (Files{"Raw out/x", "CSV out/x.csv", "Text out/x", "Lua out/x", "SQL out/x.sql"}));

    // Raw is supported here but not asked for, so it must not be called; SQL is named first and
    // still comes second.
    RecordingHandler table(ExportKind::Raw | ExportKind::CSV | ExportKind::SQL, ExportKind::CSV);
    EXPECT_TRUE(ExportKinds(table, "t.db", ExportKind::SQL | ExportKind::CSV));
    EXPECT_EQ(table.calls, (Files{"CSV t.db.csv", "SQL t.db.sql"}));
}

// An entry is done only when every output was written; the ones that were
// not are named, each once, whatever became of the others.
TEST(HandlerFactory, EveryKindIsTriedAndOnlyAllWrittenIsDone) {
    struct Case {
        Files failing;
        bool done, anyWritten;
        Files failedPaths;
    } cases[] = {
        {{"Raw"}, false, true, {"p"}},   // the first fails, the second is still written
        {{"CSV"}, false, true, {"p.csv"}},
        {{"Raw", "CSV"}, false, false, {"p", "p.csv"}},
        {{}, true, true, {}},
    };
    for (const Case& c : cases) {
        // A new handler for each case, so that calls starts empty and the same two calls can be
        // expected whichever of them fails.
        RecordingHandler handler(ExportKind::Raw | ExportKind::CSV, ExportKind::Raw);
        handler.failing = c.failing;
        // With Raw failing, WriteRaw("p") returns false and WriteCSV("p.csv") true: the outcome is
        // not done, anyWritten is true and failedOutputs holds "p" alone. With both failing,
        // anyWritten turns false and both paths are listed in the order they were tried.
        EntryOutcome outcome = ExportKinds(handler, "p", ExportKind::Raw | ExportKind::CSV);
        EXPECT_EQ(outcome.Done(), c.done);
        EXPECT_EQ(outcome.anyWritten, c.anyWritten);
        Files failedPaths;
        for (const OutputFailure& failure : outcome.failedOutputs) failedPaths.push_back(failure.path);
        EXPECT_EQ(failedPaths, c.failedPaths);
        EXPECT_EQ(handler.calls, (Files{"Raw p", "CSV p.csv"}));
    }
}

// Export takes exactly one kind. The zero value stands for the handler's default, here SQL, and so
// gives "SQL p.sql". A value with two bits set, such as Raw and CSV together, or one that is no
// known kind, such as 32, returns false without calling a write.
TEST(HandlerFactory, ExportOfOneKind) {
    RecordingHandler handler(kAllKinds, ExportKind::SQL);
    struct Case {
        ExportKind kind;
        bool expected;
        Files calls;
    } cases[] = {
        {ExportKind::Raw, true, {"Raw p"}},
        {ExportKind::Text, true, {"Text p"}},
        {ExportKind::Lua, true, {"Lua p"}},
        {ExportKind::CSV, true, {"CSV p.csv"}},
        {ExportKind::SQL, true, {"SQL p.sql"}},
        {ExportKind{}, true, {"SQL p.sql"}},
        {ExportKind((ExportKind::Raw | ExportKind::CSV).Bits()), false, {}},
        {ExportKind(32), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(unsigned(c.kind));
        // The handler is shared by all rows, so its record is emptied before each one; otherwise
        // the rows that expect no calls would see those of the rows before.
        handler.calls.clear();
        EXPECT_EQ(handler.Export("p", c.kind), c.expected);
        EXPECT_EQ(handler.calls, c.calls);
    }
}

// The suffix follows from the kind alone and not from what the handler supports: plain still gets
// ".csv" for CSV, although EffectiveKinds would never choose that kind for it. The zero value is
// resolved to the default first, so it adds nothing for plain but ".csv" for table. An unknown
// kind leaves the path as it is.
TEST(HandlerFactory, OutputPathAppendsTheSuffixOfItsKind) {
    FDBFile plain(EntryInfo(0, "plain"), FourBytes());
    RecordingHandler table(ExportKind::Raw | ExportKind::CSV | ExportKind::SQL, ExportKind::CSV);
    struct Case {
        const FDBFile& handler;
        ExportKind kind;
        std::string expected;
    } cases[] = {
        {plain, ExportKind::Raw, "dir/foo.db"},     {plain, ExportKind::Text, "dir/foo.db"},
        {plain, ExportKind::Lua, "dir/foo.db"},     {plain, ExportKind::CSV, "dir/foo.db.csv"},
        {plain, ExportKind::SQL, "dir/foo.db.sql"}, {plain, ExportKind{}, "dir/foo.db"},
        {table, ExportKind{}, "dir/foo.db.csv"},    {plain, ExportKind(32), "dir/foo.db"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.handler.OutputPath("dir/foo.db", c.kind), c.expected) << unsigned(c.kind);
}

// A handler that overrides WriteRaw alone can thus be asked for the other kinds as well. The path
// is passed on untouched: WriteCSV("c") arrives as "c" and not as "c.csv", because the suffix is
// added by the caller before the write.
TEST(HandlerFactory, TheOtherWritesOfTheBaseGoThroughTheObjectsOwnWriteRaw) {
    RawOnlyHandler handler;
    EXPECT_TRUE(handler.WriteText("t"));
    EXPECT_TRUE(handler.WriteLua("l"));
    EXPECT_TRUE(handler.WriteCSV("c"));
    EXPECT_TRUE(handler.WriteSQL("s"));
    EXPECT_EQ(handler.calls, (Files{"t", "l", "c", "s"}));
}

TEST(HandlerFactory, ExtractingFixtureEntries) {
    Bytes content = ToBytes("some bytes of content, some bytes of content, some bytes of content");
    struct Case {
        const char* what;
        // Builds the one entry of the case. Add gives access to the entry it made, so a case can
        // spoil a field afterwards: the content has 67 bytes, and the row about a short stored
        // size records 68 as its unpacked size.
        std::function<void(ArchiveBuilder&)> add;
        KindSet kinds;
        bool expected;
        Files files;
        Bytes written;          // the first file's bytes after its header
        // Zero for the rows that write the content alone. The DDS row has 128, the 4-byte magic
        // and the 124-byte header of that format, which the handler puts before the stored pixels.
        size_t headerLength = 0;
    } cases[] = {
        {"a plain entry asked for CSV falls back to Raw, without suffix",
         [&](ArchiveBuilder& b) { b.Add("notes.txt", content); }, ExportKind::CSV, true, {"notes.txt"}, content},
        {"an entry of type 0 named .dds is written unchanged",
         [&](ArchiveBuilder& b) { b.Add("skin.dds", content); }, ExportKind::Raw, true, {"skin.dds"}, content},
        {"an image of type 2 named .jpg writes nothing",
         [&](ArchiveBuilder& b) { b.AddImage("photo.jpg", content, {4, 2, 2, 1}); }, ExportKind::Raw, false, {}, {}},
        {"byte runs are decoded", [&](ArchiveBuilder& b) { b.Add("r.bin", content, RunLength); }, ExportKind::Raw, true,
         {"r.bin"}, content},
        {"LZO is decoded", [&](ArchiveBuilder& b) { b.Add("l.bin", content, LZO); }, ExportKind::Raw, true, {"l.bin"},
         content},
        {"zlib is decoded", [&](ArchiveBuilder& b) { b.Add("z.bin", content, Zlib); }, ExportKind::Lua | ExportKind::SQL,
         true, {"z.bin"},
         content},
        {"an entry of no bytes is an empty file, and a success",
         [&](ArchiveBuilder& b) { b.Add("empty.txt", {}); }, ExportKind::Raw, true, {"empty.txt"}, {}},
        {"a compression code past 4 writes nothing",
         [&](ArchiveBuilder& b) { b.Add("odd.bin", content).compression = 7; }, ExportKind::Raw, false, {}, {}},
        {"an entry whose stored bytes do not decode writes nothing",
         [&](ArchiveBuilder& b) { b.Add("bad.bin", content, Zlib).storedBytes = ToBytes("not zlib at all"); },
         ExportKind::Raw, false, {}, {}},
        {"a stored size shorter than the unpacked size writes nothing",
         [&](ArchiveBuilder& b) { b.Add("short.bin", content).unpackedSize = uint32_t(content.size() + 1); },
         ExportKind::Raw, false, {}, {}},
        {"an image named .DDS gets its header",
         [&](ArchiveBuilder& b) { b.AddImage("pic.DDS", content, {8, 4, 4, 1}); }, ExportKind::CSV | ExportKind::SQL,
         true, {"pic.DDS"},
         content, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveBuilder builder;
        c.add(builder);
        FixtureArchive archive(builder);
        EXPECT_EQ(archive.Extract(0, c.kinds), c.expected);
        // Checked for the failing cases too, where the list must be empty: a refused entry leaves
        // no partial file behind. It is an ASSERT because files[0] is read from disk next.
        ASSERT_EQ(ListFiles(archive.OutputDirectory()), c.files);
        if (c.files.empty()) continue;
        Bytes written = ReadBytes(archive.OutputPath(c.files[0]));
        // The size is settled before the slice below, which would start past the end of a file
        // shorter than the header.
        ASSERT_EQ(written.size(), c.headerLength + c.written.size());
        EXPECT_EQ(Bytes(written.begin() + c.headerLength, written.end()), c.written);
    }
}

TEST(HandlerFactory, ABackslashInTheOutputPathIsADirectorySeparator) {
    ArchiveBuilder builder;
    builder.Add("data\\items.txt", ToBytes("items"));
    FixtureArchive archive(builder);
    // The folder has to exist beforehand, as extraction does not create it; a missing folder makes
    // the extraction fail.
    boost::filesystem::create_directories(archive.OutputDirectory() + "/data");
    EXPECT_TRUE(archive.Extract(0, ExportKind::Raw));
    EXPECT_EQ(ListFiles(archive.OutputDirectory()), Files{"data/items.txt"});
    EXPECT_EQ(testing_support::ReadFile(archive.OutputPath("data/items.txt")), "items");
}

TEST(HandlerFactory, AnExistingFileIsReplacedWhole) {
    ArchiveBuilder builder;
    builder.Add("a.txt", ToBytes("new"));
    FixtureArchive archive(builder);
    // The old content has 25 bytes and the new one 3, so a write that did not cut the file down
    // would leave 22 old bytes at its end.
    testing_support::WriteFile(archive.OutputPath("a.txt"), std::string("a much longer old content"));
    EXPECT_TRUE(archive.Extract(0, ExportKind::Raw));
    EXPECT_EQ(testing_support::ReadFile(archive.OutputPath("a.txt")), "new");
}

TEST(HandlerFactory, AnOutputThatCannotBeOpenedFails) {
    ArchiveBuilder builder;
    builder.Add("plain.txt", ToBytes("x"));
    builder.AddImage("image.dds", Bytes(16, 1), {5, 4, 4, 1});
    FixtureArchive archive(builder);
    // No such folder, and a folder where the file should go.
    for (uint32_t index : {0u, 1u}) {
        // Goes past archive.Extract and calls ExtractEntry with a path of its own, since the
        // folder "missing" must not exist. Both a plain entry and an image are tried, as they are
        // written by different handlers.
        std::string missing = archive.OutputDirectory() + "/missing/" + archive.Archive().EntryName(index);
        EXPECT_FALSE(ExtractEntry(archive.Archive(), index, missing, ExportKind::Raw));
    }
    boost::filesystem::create_directories(archive.OutputPath("plain.txt"));
    EXPECT_FALSE(archive.Extract(0, ExportKind::Raw));
    // A folder does not count as a file here, so the one named plain.txt is not listed. An empty
    // list shows that none of the three failed attempts left anything behind.
    EXPECT_EQ(ListFiles(archive.OutputDirectory()), Files{});
}

// A file-size limit makes the write fail part-way, as a full disk would; the
// extraction runs in a child process so that the limit stays there.
TEST(HandlerFactory, AnOutputThatCannotBeWrittenWholeFailsAndIsRemoved) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a file-size limit (setrlimit) in a forked child";
#else
    constexpr rlim_t kLimit = 4096;
    ArchiveBuilder builder;
    // Three MiB stored without compression is the size that is written in pieces, so the limit
    // strikes in the middle of a streamed entry. The image beside it is compressed and goes
    // through its handler.
    builder.Add("big.bin", Bytes(3 * 1024 * 1024, 0x5A));
    builder.AddImage("big.dds", Bytes(1024 * 1024, 0xA5), {4, 512, 512, 1}, Zlib);
    builder.Add("small.bin", Bytes(kLimit, 0x11));   // exactly at the limit still fits
    FixtureArchive archive(builder);
    for (uint32_t index : {0u, 1u, 2u}) {
        SCOPED_TRACE(archive.Archive().EntryName(index));
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The default action of SIGXFSZ ends the process. Ignored, it lets the write that
            // passes the limit return an error instead, which is the failure the extraction has to
            // handle.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{kLimit, kLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
            // The child must leave here, or it would go on with the parent's loop and the
            // remaining tests. _exit also keeps it from flushing output buffers copied from the
            // parent. The code is 1 for a written entry and 0 for a failed one, the reverse of the
            // usual meaning.
            _exit(archive.Extract(index, ExportKind::Raw) ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // WEXITSTATUS has a meaning only after a normal exit, so a child ended by a signal must
        // stop the test here.
        ASSERT_TRUE(WIFEXITED(status));
        bool written = WEXITSTATUS(status) == 1;
        EXPECT_EQ(written, index == 2);
    }
    EXPECT_EQ(ListFiles(archive.OutputDirectory()), Files{"small.bin"});
#endif
}

}  // namespace arkvane

namespace arkvane {

// Entries done as jobs on the workers of a pool, many at once, give what
// extracting them one after another gives: the same outcomes (failures and
// their reasons too) and the same files, written or only tested. Tables
// look their layouts up from the workers at the same time.
TEST(EntryJob, OnWorkersGivesWhatExtractingInTurnGives) {
    TempDir dir;
    // Repeatable bytes that are neither constant nor random: the seed is repeated and raised by
    // one every seven bytes, wrapping past 255. With the seed "zlib", byte 0 is 'z' and byte 7 is
    // 'b' + 1, that is 'c'.
    auto text = [](const std::string& seed, size_t size) {
        Bytes bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed[i % seed.size()] + i / 7);
        return bytes;
    };
    // The order matters, since an entry's index is its place here: c.txt is entry 2, whose reason
    // for failing is looked up by that number below.
    ArchiveBuilder builder;
    builder.Add("a.txt", text("stored", 100));                                      // held whole
    builder.Add("b.txt", text("zlib", 5000), Zlib);
    builder.Add("c.txt", text("bad", 500), Zlib).storedBytes = ToBytes("garbage");  // fails
    builder.Add("d.txt", text("lzo", 3000), LZO);
    builder.Add("f.txt", text("runs", 700), RunLength);
    builder.Add("g.bin", Bytes(17u << 20), Zlib);                                   // in pieces
    builder.Add("h.db", text("table", 64));
    builder.Add("i.txt", text("zlib again", 900), Zlib);
    builder.Add("j.db", Bytes(9u << 20));                                           // a table of zeros
    builder.Add("k.bin", text("stored large", 3u << 20));                           // in pieces
    builder.AddImage("l.dds", Bytes(16, 1), {5, 4, 4, 1});
    builder.Add("m.db", text("other table", 4000), Zlib);
    ASSERT_TRUE(builder.WriteTo(dir / "a.fdb"));
    FDBArchive archive(dir / "a.fdb");
    const KindSet kinds = ExportKind::Raw | ExportKind::CSV | ExportKind::SQL;

    for (OutputSink sink : {OutputSink::Files, OutputSink::Discard}) {
        SCOPED_TRACE(int(sink));
        // What one way of extracting works with. Both ways get their own folder, destination and
        // catalogue, so neither touches the other's. The folder names also differ between the two
        // sinks, because one TempDir serves both rounds.
        struct Side {
            std::string folder;
            OutputDestination destination;
            SchemaCatalogue catalogue;
            std::vector<EntryOutcome> outcomes;
        };
        Side inTurn, onWorkers;
        inTurn.folder = dir / (sink == OutputSink::Files ? "turn" : "turn-t");
        onWorkers.folder = dir / (sink == OutputSink::Files ? "pool" : "pool-t");
        for (Side* side : {&inTurn, &onWorkers}) {
            boost::filesystem::create_directories(side->folder);
            side->destination.sink = sink;
            side->destination.folder = side->folder;
            side->catalogue.SetDirectory(side->folder);
        }
        // Outcomes are appended in the order of the entries, so outcomes[i] belongs to entry i,
        // just as on the side of the workers.
        for (uint32_t i = 0; i < archive.EntryCount(); ++i)
            inTurn.outcomes.push_back(ExtractEntry(archive, i, inTurn.folder + "/" + archive.EntryName(i), kinds,
                                                   {&inTurn.destination, nullptr, &inTurn.catalogue}));

        // The catalogue is not the workers' to share: one lookup at a time.
        struct Guarded : LayoutSource {
            SchemaCatalogue& catalogue;
            std::mutex mutex;
            explicit Guarded(SchemaCatalogue& c) : catalogue(c) {}
            const std::vector<TableColumn>& Lookup(const FDBEntryInfo& info, const uint8_t* data) override {
                std::lock_guard<std::mutex> lock(mutex);
                // The caller gets a reference and goes on using it after the lock is gone, when
                // another worker may already be inside the catalogue. The columns are therefore
                // copied, under the lock, to a vector that belongs to the calling thread. It stays
                // valid until that thread's next lookup.
                thread_local std::vector<TableColumn> columns;
                columns = catalogue.Lookup(info, data);
                return columns;
            }
        } layouts(onWorkers.catalogue);
        WorkerPool pool(4);
        // Sized before the first task, so that each Finish can store its outcome by index and the
        // vector never moves while tasks are under way.
        onWorkers.outcomes.resize(archive.EntryCount());
        {
            // Declared after the pool and the layouts and in a block of its own, so it is gone
            // before either of them and before the outcomes are compared.
            OrderedTasks tasks(pool);
            for (uint32_t i = 0; i < archive.EntryCount(); ++i) {
                FDBEntryInfo info;
                uint64_t storedOffset = 0;
                ASSERT_TRUE(archive.ReadEntryInfo(i, info, storedOffset));
                // Shared by the two callables of the task, so the job lives until the last of them
                // is dropped, well after this turn of the loop has ended.
                auto job = std::make_shared<EntryJob>(archive, info, storedOffset,
                                                      onWorkers.folder + "/" + archive.EntryName(i), kinds,
                                                      RunMeans{&onWorkers.destination, nullptr, &layouts, &pool});
                EXPECT_TRUE(job->OnAnyThread());
                // Work does the job and Finish then yields its outcome. The index is captured by
                // value because the loop changes it before Finish may run; the outcomes are
                // captured by reference and outlive the tasks.
                tasks.Submit([job] { job->Work(); }, [&, job, i] { onWorkers.outcomes[i] = job->Finish(); },
                             job->HeldBytes());
            }
            // Called once nothing is left to submit. The comparison below reads the outcomes of
            // all entries, so their Finish calls must be over by then.
            tasks.TellAll();
        }
        for (uint32_t i = 0; i < archive.EntryCount(); ++i) {
            SCOPED_TRACE(archive.EntryName(i));
            const EntryOutcome& a = inTurn.outcomes[i];
            const EntryOutcome& b = onWorkers.outcomes[i];
            EXPECT_EQ(a.Done(), b.Done());
            EXPECT_EQ(a.entry.Reason(), b.entry.Reason());
            EXPECT_EQ(a.anyWritten, b.anyWritten);
            ASSERT_EQ(a.failedOutputs.size(), b.failedOutputs.size());
        }
        // Pins the reason itself, as the loop above would also accept two sides that are wrong in
        // the same way.
        EXPECT_EQ(inTurn.outcomes[2].entry.Reason(), "zlib data corrupt");
        const Files files = ListFiles(inTurn.folder);
        EXPECT_EQ(files, ListFiles(onWorkers.folder));
        // Eleven of the twelve entries succeed, and the three .db tables add a .csv and a .sql
        // each, which makes 17 files. c.txt is absent because it failed to decode.
        if (sink == OutputSink::Files) {
            EXPECT_EQ(files, (Files{"a.txt", "b.txt", "d.txt", "f.txt", "g.bin", "h.db", "h.db.csv", "h.db.sql",
                                    "i.txt", "j.db", "j.db.csv", "j.db.sql", "k.bin", "l.dds", "m.db", "m.db.csv",
                                    "m.db.sql"}));
            for (const std::string& file : files)
                EXPECT_EQ(ReadBytes(inTurn.folder + "/" + file), ReadBytes(onWorkers.folder + "/" + file)) << file;
        } else {
            EXPECT_EQ(files, Files{});
        }
    }
}

// What a job holds while it is in flight, and where it may run: a plain
// entry written in pieces holds nothing of its own; the game's redux
// runtime and standard output stay on the run's own thread.
TEST(EntryJob, SaysWhatItHoldsAndWhereItMayRun) {
    // The jobs here are only constructed and asked, never worked, so the answers have to be known
    // beforehand. That is why the stored bytes of game.bin can be anything.
    TempDir dir;
    ArchiveBuilder builder;
    builder.Add("small.txt", Bytes(1000, 'a'));                 // 0: held whole
    builder.Add("large.bin", Bytes(3u << 20, 'b'));             // 1: in pieces
    builder.Add("table.db", Bytes(5000, 0), Zlib);              // 2: decoded and laid out
    builder.Add("packed.bin", Bytes(20u << 20, 'c'), Zlib);     // 3: in pieces
    builder.Add("game.bin", Bytes(100, 'd'), Redux).storedBytes = ToBytes("anything");   // 4
    builder.AddImage("icon.dds", Bytes(512 * 256 / 2, 3), {5, 512, 256, 1}, Zlib);          // 5
    ASSERT_TRUE(builder.WriteTo(dir / "a.fdb"));
    FDBArchive archive(dir / "a.fdb");
    OutputDestination files, standardOutput;
    standardOutput.sink = OutputSink::StandardOutput;
    struct Case {
        uint32_t entry;
        bool anyThread;
        // Signed to leave room for markers. -2, used for the redux entry, leaves the held bytes
        // unchecked, so that row tests only the thread.
        int64_t held;   // -1: stored plus twice unpacked
    };
    const Case cases[] = {{0, true, 2000}, {1, true, 0}, {2, true, -1}, {3, true, 0}, {4, false, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        FDBEntryInfo info;
        uint64_t storedOffset = 0;
        ASSERT_TRUE(archive.ReadEntryInfo(c.entry, info, storedOffset));
        EntryJob job(archive, info, storedOffset, dir / "out", {}, RunMeans{&files});
        EXPECT_EQ(job.OnAnyThread(), c.anyThread);
        if (c.held >= 0) {
            EXPECT_EQ(job.HeldBytes(), uint64_t(c.held));
        } else if (c.held == -1) {
            EXPECT_EQ(job.HeldBytes(), uint64_t(info.storedSize) + 2 * uint64_t(info.unpackedSize));
        }
        // The same entry sent to standard output is bound to the run's own thread in all rows,
        // even those that may otherwise run anywhere.
        EntryJob toStandardOutput(archive, info, storedOffset, dir / "out", {}, RunMeans{&standardOutput});
        EXPECT_FALSE(toStandardOutput.OnAnyThread());
    }
    // An image made a PNG file holds its pixels too.
    FDBEntryInfo info;
    uint64_t storedOffset = 0;
    ASSERT_TRUE(archive.ReadEntryInfo(5, info, storedOffset));
    EXPECT_EQ(EntryJob(archive, info, storedOffset, dir / "out", {}, RunMeans{&files}).HeldBytes(),
              uint64_t(info.storedSize) + 2 * uint64_t(info.unpackedSize));
    // The pixels are counted at four bytes each: 512 * 256 * 4 is 524288 bytes on top of what the
    // same image holds when no kind is asked for.
    EXPECT_EQ(EntryJob(archive, info, storedOffset, dir / "out", ExportKind::Png, RunMeans{&files}).HeldBytes(),
              uint64_t(info.storedSize) + 2 * uint64_t(info.unpackedSize) + 512 * 256 * 4);
}

}  // namespace arkvane
