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
#include <typeindex>
#include <typeinfo>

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

// The default unpackedSize of 4 matches the buffer FourBytes returns. A caller that passes another
// size has to supply a buffer of that length as well, since the handler reports its length from
// this field.
FDBEntryInfo EntryInfo(uint32_t type, const char* name, uint32_t unpackedSize = 4) {
    FDBEntryInfo info;
    info.type = type;
    info.name = name;
    info.unpackedSize = unpackedSize;
    return info;
}

// Each call allocates a new array and hands over its ownership, so handlers built from separate
// calls never share bytes.
EntryBuffer FourBytes() { return EntryBuffer(new uint8_t[4]{1, 2, 3, 4}); }

// A handler whose supported kinds, default kind and write results a test
// chooses, and which records every write it is asked for.
class RecordingHandler : public FDBFile {
public:
    // The entry has type 0 and a fixed name; what a test observes depends on the two arguments,
    // not on the entry.
    RecordingHandler(KindSet supported, ExportKind defaultKind)
        : FDBFile(EntryInfo(0, "recorded"), FourBytes()), supported_(supported), default_(defaultKind) {}

    // Supports and DefaultKind answer independently: nothing here checks that the default kind is
    // in the supported set, so a test has to pass a consistent pair itself.
    bool Supports(ExportKind kind) const override { return supported_.Has(kind); }
    ExportKind DefaultKind() const override { return default_; }
    bool WriteRaw(const std::string& path) override { return Record("Raw", path); }
    bool WriteText(const std::string& path) override { return Record("Text", path); }
    bool WriteLua(const std::string& path) override { return Record("Lua", path); }
    bool WriteCSV(const std::string& path) override { return Record("CSV", path); }
    bool WriteSQL(const std::string& path) override { return Record("SQL", path); }

    // One "operation path" string per write, in call order, for example "CSV out/x.csv". It is
    // never cleared here, so a test that reuses a handler clears it between cases.
    std::vector<std::string> calls;
    std::vector<std::string> failing;   // operations that report failure

private:
    // The call is logged before its result is decided, so a write that reports failure still shows
    // up in calls. Operation names are compared exactly with the entries of failing, and an empty
    // failing makes each write succeed.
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
    // Only the path is stored. The inherited writes that end up here can therefore be told apart
    // only by the different paths a test passes.
    bool WriteRaw(const std::string& path) override {
        calls.push_back(path);
        return true;
    }
    std::vector<std::string> calls;
};

constexpr KindSet kAllKinds = ExportKind::Raw | ExportKind::Text | ExportKind::Lua | ExportKind::CSV | ExportKind::SQL;

}  // namespace

TEST(HandlerFactory, PicksTheClassByTypeAndFileName) {
    // No object has the dynamic type void, so this value can stand for "no handler" without
    // clashing with a real class.
    const std::type_index none = typeid(void);
    // Only type 2 entries are sorted by extension, in any letter case. An unknown or missing
    // extension there gives no handler at all, while types 0, 1 and 3 get the plain FDBFile even
    // when the name ends in .dds, .tga or .png.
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
        // The address is taken before std::move empties data; afterwards it is the only way to
        // tell that the handler holds this same buffer and not a copy.
        const uint8_t* bytes = data.get();
        std::unique_ptr<FDBFile> handler = CreateHandler(EntryInfo(c.type, c.name), std::move(data));
        // A null handler is the expected answer here, and the continue keeps the dereferences
        // below away from it.
        if (c.handler == none) {
            EXPECT_EQ(handler, nullptr);
            continue;
        }
        ASSERT_NE(handler, nullptr);
        // FDBFile is polymorphic, so typeid of the dereferenced pointer yields the class actually
        // created, not the static type FDBFile. The comparison is exact: a class derived from the
        // expected one would fail it.
        EXPECT_EQ(std::type_index(typeid(*handler)), c.handler);
        // The handler owns the very buffer it was given, of the entry's unpacked size.
        EXPECT_EQ(handler->Data(), bytes);
        EXPECT_EQ(handler->Length(), 4u);
    }
}

// Raw is not among the kinds requested, yet the one file produced carries the entry's own name
// with no .csv or .sql suffix. The match on these names ignores case, as "thumbs.DB" shows.
TEST(HandlerFactory, TheRawTablesAreWrittenAsStoredWhateverKindsWereAsked) {
    for (const char* name : {"Thumbs.db", "ZoneChannel.db", "thumbs.DB"}) {
        SCOPED_TRACE(name);
        ArchiveBuilder builder;
        // This content could not be parsed as a table, so a successful extraction with identical
        // bytes shows that no parsing took place.
        builder.Add(name, ToBytes("not a table"));
        FixtureArchive archive(builder);
        EXPECT_TRUE(archive.Extract(0, ExportKind::CSV | ExportKind::SQL));
        EXPECT_EQ(ListFiles(archive.OutputDirectory()), Files{name});
        EXPECT_EQ(testing_support::ReadFile(archive.OutputPath(name)), "not a table");
    }
}

// The result is the overlap of the kinds asked for and the kinds supported, or the handler's
// default kind when that overlap is empty. For table, Raw, Lua and SQL leave Raw and SQL, while
// Lua alone leaves nothing and so becomes CSV. The default is not added to an overlap that already
// holds something: for strings, CSV and SQL give SQL only, without Text.
TEST(HandlerFactory, EffectiveKindsDropWhatTheHandlerCannotWrite) {
    FDBFile plain(EntryInfo(0, "plain"), FourBytes());
    RecordingHandler table(ExportKind::Raw | ExportKind::CSV | ExportKind::SQL, ExportKind::CSV);
    RecordingHandler strings(ExportKind::Raw | ExportKind::Text | ExportKind::SQL, ExportKind::Text);
    struct Case {
        const char* what;
        // Held by reference so that the overridden Supports and DefaultKind are reached; a copy
        // into an FDBFile would slice off the recording part.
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

// The order is Raw, CSV, Text, Lua, SQL, whatever order the kinds are combined in, because a
// KindSet keeps membership and not sequence.
TEST(HandlerFactory, KindsAreProducedInTheFixedOrder) {
    RecordingHandler handler(kAllKinds, ExportKind::Raw);
    EXPECT_TRUE(ExportKinds(handler, "out/x",
                            ExportKind::SQL | ExportKind::Lua | ExportKind::Text | ExportKind::CSV | ExportKind::Raw));
    // Raw, Text and Lua are all given the bare path, and only CSV and SQL get a suffix. A handler
    // that really wrote several of the first three would therefore aim them at the same file.
    EXPECT_EQ(handler.calls, (Files{"Raw out/x", "CSV out/x.csv", "Text out/x", "Lua out/x", "SQL out/x.sql"}));

    // A smaller set keeps the same relative order: SQL is named first in the request, but CSV is
    // still written first.
    RecordingHandler table(ExportKind::Raw | ExportKind::CSV | ExportKind::SQL, ExportKind::CSV);
    EXPECT_TRUE(ExportKinds(table, "t.db", ExportKind::SQL | ExportKind::CSV));
    EXPECT_EQ(table.calls, (Files{"CSV t.db.csv", "SQL t.db.sql"}));
}

// An entry is done only when every output was written; the ones that were
// not are named, each once, whatever became of the others.
TEST(HandlerFactory, EveryKindIsTriedAndOnlyAllWrittenIsDone) {
    // Done and anyWritten are separate answers. With only CSV failing, the outcome is not done but
    // something was written; with both failing, both are false.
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
        // A new handler for each case, so that calls holds the writes of this case only.
        RecordingHandler handler(ExportKind::Raw | ExportKind::CSV, ExportKind::Raw);
        handler.failing = c.failing;
        EntryOutcome outcome = ExportKinds(handler, "p", ExportKind::Raw | ExportKind::CSV);
        EXPECT_EQ(outcome.Done(), c.done);
        EXPECT_EQ(outcome.anyWritten, c.anyWritten);
        Files failedPaths;
        // Only the paths are compared, in the order the writes were tried. They are the final
        // output paths, so a failed CSV is reported as "p.csv" and not as "p".
        for (const OutputFailure& failure : outcome.failedOutputs) failedPaths.push_back(failure.path);
        EXPECT_EQ(failedPaths, c.failedPaths);
        // Both writes are expected in each case, including those where Raw fails, so a failure
        // must not cut the sequence short.
        EXPECT_EQ(handler.calls, (Files{"Raw p", "CSV p.csv"}));
    }
}

// Export takes one kind, not a set. The empty kind stands for the handler's default, here SQL, and
// writes "p.sql". A value that combines two kinds, or one such as 32 that matches none of the
// five, returns false and writes nothing.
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
        // The handler is shared by the cases, so writes left from the previous one would otherwise
        // be compared too.
        handler.calls.clear();
        EXPECT_EQ(handler.Export("p", c.kind), c.expected);
        EXPECT_EQ(handler.calls, c.calls);
    }
}

// The suffix is appended after the existing extension, so foo.db becomes foo.db.csv and not
// foo.csv. The empty kind is first resolved to the handler's default, which gives no suffix for
// plain and .csv for table. Whether the handler supports the kind plays no part: plain still gets
// .csv and .sql paths. An unknown value such as 32 leaves the path as it is.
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

// The base versions of the other four writes call the virtual WriteRaw, so a class that overrides
// only that one gets its own output from each of them. The path arrives unchanged: suffixes come
// from OutputPath and are not added at this level.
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
        // Adds exactly one entry to an empty builder, which is why the loop below always extracts
        // index 0. The lambdas capture content by reference, so it has to outlive the table.
        std::function<void(ArchiveBuilder&)> add;
        KindSet kinds;
        bool expected;
        Files files;
        Bytes written;          // the first file's bytes after its header
        // Stays 0 except for the DDS image, whose file has 128 bytes in front of the pixel data.
        // With the 67 bytes of content that file is 195 bytes long.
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
        // The entry has to be in the builder before the archive is made from it. Some cases damage
        // the entry after adding it, for example by declaring 68 unpacked bytes for 67 stored
        // ones.
        c.add(builder);
        FixtureArchive archive(builder);
        EXPECT_EQ(archive.Extract(0, c.kinds), c.expected);
        // Fatal on mismatch because files[0] is opened below. For a failing case the expected list
        // is empty, so a leftover partial file is caught as well as a wrong return value.
        ASSERT_EQ(ListFiles(archive.OutputDirectory()), c.files);
        if (c.files.empty()) continue;
        Bytes written = ReadBytes(archive.OutputPath(c.files[0]));
        // The size is settled first, since the iterator arithmetic on the next line would run past
        // the end of a file shorter than its header.
        ASSERT_EQ(written.size(), c.headerLength + c.written.size());
        EXPECT_EQ(Bytes(written.begin() + c.headerLength, written.end()), c.written);
    }
}

// The entry name holds one backslash, and the file must land in the folder data and not become a
// single file whose name contains a backslash, which POSIX systems would allow.
TEST(HandlerFactory, ABackslashInTheOutputPathIsADirectorySeparator) {
    ArchiveBuilder builder;
    builder.Add("data\\items.txt", ToBytes("items"));
    FixtureArchive archive(builder);
    // The folder is made beforehand because extraction does not create missing parents;
    // AnOutputThatCannotBeOpenedFails relies on the same behaviour.
    boost::filesystem::create_directories(archive.OutputDirectory() + "/data");
    EXPECT_TRUE(archive.Extract(0, ExportKind::Raw));
    EXPECT_EQ(ListFiles(archive.OutputDirectory()), Files{"data/items.txt"});
    EXPECT_EQ(testing_support::ReadFile(archive.OutputPath("data/items.txt")), "items");
}

TEST(HandlerFactory, AnExistingFileIsReplacedWhole) {
    ArchiveBuilder builder;
    builder.Add("a.txt", ToBytes("new"));
    FixtureArchive archive(builder);
    // The old content has 25 bytes and the new one 3, so a file opened without truncation would
    // keep 22 old bytes after "new".
    testing_support::WriteFile(archive.OutputPath("a.txt"), std::string("a much longer old content"));
    EXPECT_TRUE(archive.Extract(0, ExportKind::Raw));
    EXPECT_EQ(testing_support::ReadFile(archive.OutputPath("a.txt")), "new");
}

// The plain entry and the image are both tried because they are written by different handlers, and
// each has to report the failed open.
TEST(HandlerFactory, AnOutputThatCannotBeOpenedFails) {
    ArchiveBuilder builder;
    builder.Add("plain.txt", ToBytes("x"));
    builder.AddImage("image.dds", Bytes(16, 1), {5, 4, 4, 1});
    FixtureArchive archive(builder);
    // No such folder, and a folder where the file should go.
    for (uint32_t index : {0u, 1u}) {
        // Calls ExtractEntry directly with a path of its own, because the fixture's Extract would
        // write into the existing output folder.
        std::string missing = archive.OutputDirectory() + "/missing/" + archive.Archive().EntryName(index);
        EXPECT_FALSE(ExtractEntry(archive.Archive(), index, missing, ExportKind::Raw));
    }
    // This creates a directory called plain.txt, so opening a file of that name for writing fails.
    // The list checked at the end is still empty, as the directory itself is not counted as a
    // file.
    boost::filesystem::create_directories(archive.OutputPath("plain.txt"));
    EXPECT_FALSE(archive.Extract(0, ExportKind::Raw));
    EXPECT_EQ(ListFiles(archive.OutputDirectory()), Files{});
}

// A file-size limit makes the write fail part-way, as a full disk would; the
// extraction runs in a child process so that the limit stays there.
TEST(HandlerFactory, AnOutputThatCannotBeWrittenWholeFailsAndIsRemoved) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a file-size limit (setrlimit) in a forked child";
#else
    // In bytes. Both big entries unpack to far more than this, 3 MiB and 1 MiB of content, while
    // small.bin has exactly 4096 bytes.
    constexpr rlim_t kLimit = 4096;
    ArchiveBuilder builder;
    builder.Add("big.bin", Bytes(3 * 1024 * 1024, 0x5A));
    // Stored compressed, so the limit is met by the decoded image and its header and not by the
    // size of the entry in the archive.
    builder.AddImage("big.dds", Bytes(1024 * 1024, 0xA5), {4, 512, 512, 1}, Zlib);
    builder.Add("small.bin", Bytes(kLimit, 0x11));   // exactly at the limit still fits
    // Built in the parent before any fork, so the archive file itself is not subject to the limit.
    FixtureArchive archive(builder);
    for (uint32_t index : {0u, 1u, 2u}) {
        SCOPED_TRACE(archive.Archive().EntryName(index));
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which by default kills the process. With the
            // signal ignored, the write call fails with an error instead, and the extraction code
            // gets to handle it.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{kLimit, kLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
            // _exit skips destructors, exit handlers and the flushing of stdio buffers, which
            // belong to state copied from the parent. Exit status 1 means written and 0 means
            // failed, the reverse of the shell convention; the parent decodes it below.
            _exit(archive.Extract(index, ExportKind::Raw) ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child killed by a signal has no exit status to read, so this has to hold before
        // WEXITSTATUS is used.
        ASSERT_TRUE(WIFEXITED(status));
        bool written = WEXITSTATUS(status) == 1;
        EXPECT_EQ(written, index == 2);
    }
    // Checked in the parent after the last child has ended. Only small.bin may remain: the partial
    // output of the two big entries must be gone, not merely reported as failed.
    EXPECT_EQ(ListFiles(archive.OutputDirectory()), Files{"small.bin"});
#endif
}

}  // namespace arkvane

namespace arkvane {

// Decoding ahead starts on the wanted entries whose content is held whole
// and small enough to hold two of, and gives each what decoding it in turn gives, failures and their reasons
// too; plain entries written in pieces and entries not wanted are left to
// the caller.
TEST(DecodeAhead, GivesWhatDecodingInTurnGives) {
    TempDir dir;
    // Adds one more to the repeated seed after each seven bytes, wrapping at 256, so the data is
    // not a plain repetition. With the seed "zlib", byte 7 is 'b' (98) plus 1, which is 99. The
    // seed must not be empty, because its length is the divisor.
    auto text = [](const std::string& seed, size_t size) {
        Bytes bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed[i % seed.size()] + i / 7);
        return bytes;
    };
    ArchiveBuilder builder;
    builder.Add("a.txt", text("stored", 100));                                      // 0: written in pieces
    builder.Add("b.txt", text("zlib", 5000), Zlib);                                 // 1
    builder.Add("c.txt", text("bad", 500), Zlib).storedBytes = ToBytes("garbage");  // 2: fails
    builder.Add("d.txt", text("lzo", 3000), LZO);                                   // 3
    builder.Add("e.txt", text("unwanted", 300), Zlib);                              // 4: not wanted
    builder.Add("f.txt", text("runs", 700), RunLength);                             // 5
    builder.Add("g.bin", Bytes(17u << 20), Zlib);                                   // 6: written in pieces
    builder.Add("h.db", text("table", 64));                                         // 7: stored, held whole
    builder.Add("i.txt", text("zlib again", 900), Zlib);                            // 8
    builder.Add("j.db", Bytes(9u << 20));                                           // 9: two would be too many
    builder.Add("k.txt", text("last", 900), Zlib);                                  // 10
    ASSERT_TRUE(builder.WriteTo(dir / "a.fdb"));

    FDBArchive archive(dir / "a.fdb");
    ASSERT_EQ(archive.EntryCount(), 11u);
    // The predicate states which entries are wanted. It has to agree with the loop below, which
    // passes over entry 4 without calling Take or StartAfter for it.
    DecodeAhead ahead(archive, [](uint32_t k) { return k != 4; });
    std::vector<uint32_t> taken;
    for (uint32_t i = 0; i < archive.EntryCount(); ++i) {
        if (i == 4) continue;
        SCOPED_TRACE(archive.EntryName(i));
        Status decoded;
        EntryBuffer data;
        // Take collects what was started earlier for this entry, and StartAfter then lets work
        // begin on a later one. False means that nothing was decoded ahead for i and the caller
        // has to do it; entry 0 can never be ready, since nothing has been started before it.
        bool ready = ahead.Take(i, decoded, data);
        ahead.StartAfter(i);
        // The same entry decoded here while the next one is decoded there.
        FDBEntryInfo info;
        uint64_t storedOffset = 0;
        ASSERT_TRUE(archive.ReadEntryInfo(i, info, storedOffset));
        EntryBuffer expected;
        uint32_t length = 0;
        // DecodeEntryData returns 0 for success. It runs even when Take had nothing, so direct
        // decoding on this thread overlaps with the work ahead for those entries too.
        bool ok = archive.DecodeEntryData(info, storedOffset, expected, length) == 0;
        if (!ready) continue;
        taken.push_back(i);
        // Success or failure must agree before anything else is compared; entry 2, with its
        // garbage bytes, is the one that takes the failing branch.
        ASSERT_EQ(decoded.Ok(), ok);
        if (!ok) {
            EXPECT_EQ(decoded.Reason(), archive.FailureReason());
            // The line above would also pass if both sides gave the same wrong or empty reason, so
            // the text itself is pinned here.
            EXPECT_EQ(decoded.Reason(), "zlib data corrupt");
        } else {
            ASSERT_TRUE(data);
            // Take hands back no length, so the one from the direct decoding bounds the
            // comparison.
            EXPECT_TRUE(std::equal(data.get(), data.get() + length, expected.get()));
        }
    }
    // Missing are 0 and 6, which are written in pieces, 4, which is not wanted, and 9, which is
    // too large. Entry 2 is present although it fails, because a failed decoding is also a result
    // to be taken.
    EXPECT_EQ(taken, (std::vector<uint32_t>{1, 2, 3, 5, 7, 8, 10}));
}

// Each entry is looked at once however often the caller moves on, so a run
// of entries written in pieces costs no extra header reads; an entry decoded
// ahead that the caller then passes by (the user said "n") does not keep the
// next one from being decoded ahead.
TEST(DecodeAhead, LooksAtEachEntryOnceAndGetsPastSkippedOnes) {
    TempDir dir;
    ArchiveBuilder builder;
    for (uint32_t i = 0; i < 40; ++i) {
        // Only these two are compressed and so can be decoded ahead; the other 38 are stored .txt
        // entries, which are left to the caller.
        bool zlib = i == 20 || i == 30;
        builder.Add("e" + std::to_string(i) + ".txt", ToBytes(std::string(zlib ? 3000 : 50, char('a' + i % 26))),
                    zlib ? Zlib : Stored);
    }
    ASSERT_TRUE(builder.WriteTo(dir / "a.fdb"));
    FDBArchive archive(dir / "a.fdb");
    ASSERT_EQ(archive.EntryCount(), 40u);
    // Counts the predicate calls per entry. The lambda below refers to it, so it is declared
    // before ahead and outlives it.
    std::vector<int> looks(40, 0);
    DecodeAhead ahead(archive, [&](uint32_t k) {
        ++looks[k];
        return true;
    });
    std::vector<uint32_t> taken;
    for (uint32_t i = 0; i < archive.EntryCount(); ++i) {
        // Neither Take nor StartAfter is called for 20, so its finished result is still held when
        // the loop goes on with 21.
        if (i == 20) continue;   // passed by, as after an "n"
        Status decoded;
        EntryBuffer data;
        if (ahead.Take(i, decoded, data)) {
            EXPECT_TRUE(decoded.Ok()) << decoded.Reason();
            taken.push_back(i);
        }
        ahead.StartAfter(i);
    }
    // Entry 20 was decoded but never collected. Entry 30 appears only if that unclaimed result is
    // dropped once the caller has moved past it.
    EXPECT_EQ(taken, std::vector<uint32_t>{30});
    std::vector<int> once(40, 1);
    // Never ahead of the caller: its first entry, and the one after the
    // entry decoded ahead, which the caller reaches next.
    once[0] = 0;
    // Looking stops at 20 while its result is waiting. The next call to move on is StartAfter(21),
    // which begins at 22, so 21 is never looked at, while 22 to 39 are looked at once each.
    once[21] = 0;
    EXPECT_EQ(looks, once);
}

}  // namespace arkvane
