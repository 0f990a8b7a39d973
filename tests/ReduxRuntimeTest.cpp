/*
 * Checks how packed image entries are decoded through a library that is loaded at run time, with a
 * mock library standing in for it. A Script describes what the mock delivers; its Encode() result
 * goes either straight to Decompress, into an archive entry, or through a run of the whole tool,
 * and the outcome is compared with the Script's own Image(). The first tests use a ReduxRuntime of
 * their own, while the archive tests share the process's one instance and therefore set and
 * restore it through ProcessRuntimeIn. A binding, good or failed, lasts until Unload, so the order
 * of unloading, choosing folders and decoding matters throughout.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <boost/filesystem.hpp>

#include "archive/FDBArchive.h"
#include "archive/ReduxRuntime.h"
#include "fixture/FixtureWriter.h"
#include "handlers/HandlerFactory.h"
#include "mock_redux/MockScript.h"
#include "support/Process.h"

namespace arkvane {

using fixture::Bytes;
using mock_redux::Script;
using testing_support::TempDir;

namespace {

const std::string kMockFolder = MOCK_REDUX_DIR;
const std::string kIncompleteMockFolder = MOCK_REDUX_INCOMPLETE_DIR;
#ifdef _WIN32
// Windows shows the message in a box, which a test cannot read; standard error stays empty.
const std::string kMissingMessage;
const std::string kToolFile = "arkvane.exe";
#else
// Tests compare the whole of standard error with this text, so a second copy of the message or a
// changed character fails them.
const std::string kMissingMessage =
    "DLL Missing\n"
    "Arkvane2 required additional DLL's.\n\nPlease copy these files from your RoM directory:\n"
    " -> 'redux_nvtt.dll'\n->'redux_runtime.dll'\n";
const std::string kToolFile = "arkvane";
#endif

// A 64 x 64 image of 32-bit pixels in one level: 16384 bytes.
Script Image64(std::vector<mock_redux::Chunk> chunks) {
    Script script;
    script.width = 64;
    script.height = 64;
    // Format 0 maps to code 4, which takes four bytes a pixel: 64 * 64 * 4 = 16384. The tests
    // count on this total when they split an image into chunks.
    script.reduxFormat = 0;
    script.chunks = std::move(chunks);
    return script;
}

// Decodes into a destination of capacity bytes followed by guard bytes that
// must stay untouched; on failure the destination must stay untouched too.
int Decode(ReduxRuntime& runtime, const Script& script, uint32_t capacity, Bytes& output) {
    Bytes input = script.Encode();
    // The 16 guard bytes lie behind the capacity that Decompress is told about, so a write past
    // the end lands in them and shows up in the comparison instead of damaging other memory.
    Bytes destination(capacity + 16, 0xEE);
    int result = runtime.Decompress(input.data(), uint32_t(input.size()), destination.data(), capacity);
    EXPECT_EQ(Bytes(destination.begin() + capacity, destination.end()), Bytes(16, 0xEE));
    if (result != 0) {
        // The whole buffer is compared here, so an image that was partly written before the
        // failure came to light counts as an error too.
        EXPECT_EQ(destination, Bytes(capacity + 16, 0xEE));
    }
    // Filled on failure as well, then holding only the 0xEE pattern; callers look at the result
    // before they use it.
    output.assign(destination.begin(), destination.begin() + capacity);
    return result;
}

// Counts matches that overlap, since the search resumes one character after the last hit: "aa" is
// found twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Points the process's binding at the given folders for one test, and leaves
// it fresh and searching its usual places afterwards.
class ProcessRuntimeIn {
public:
    // Unloading comes first because the instance may still hold the outcome of an earlier test,
    // and a remembered success or failure would keep the new folders from being searched.
    ProcessRuntimeIn(const std::string& ownFolder, const std::string& gameFolder) {
        ReduxRuntime::Instance().Unload();
        ReduxRuntime::Instance().SetSearchDirectories(ownFolder, gameFolder);
    }
    // The instance outlives the test, so the folders set here would otherwise reach later tests in
    // the same process. The object has to stay in scope until the last decode that needs its
    // folders.
    ~ProcessRuntimeIn() {
        ReduxRuntime::Instance().Unload();
        ReduxRuntime::Instance().UseDefaultSearchDirectories();
    }
};

}  // namespace

// Pins the size rule on which the decoder's capacity check rests: each level halves both sides,
// block formats count at least 4 x 4 pixels a level and the others at least 1 x 1. Codes 0 and 9
// have no size and give 0.
TEST(ReduxRuntime, ImageDataSize) {
    struct Case {
        uint8_t levels;
        uint32_t format;
        uint16_t width;
        uint16_t height;
        uint64_t size;
    };
    // The last row shows that levels go on counting after the image has shrunk to one pixel. From
    // 65535 x 65535 the sixteenth level is 1 x 1; the first sixteen take 22905443744 bytes, and
    // the other 239 add 4 bytes each, 956 in all, which gives 22905444700. The row before it is 4
    // * (1 + 4 + ... + 4^15) = 5726623060.
    const Case cases[] = {
        {4, 5, 16, 16, 176},   // 128 + 32 + 8 + 8: the last two levels count as 4 x 4
        {1, 4, 10, 5, 200},
        {0, 8, 3, 3, 16},      // no levels counts as one, and a 3 x 3 block level as 4 x 4
        {3, 4, 4, 2, 44},      // levels 4 x 2, 2 x 1 and 1 x 0 counted as 1 x 1
        {1, 1, 8, 8, 128}, {1, 2, 8, 8, 128}, {1, 3, 8, 8, 192}, {1, 4, 8, 8, 256},
        {1, 5, 8, 8, 32},  {1, 6, 8, 8, 32},  {1, 7, 8, 8, 64},  {1, 8, 8, 8, 64},
        {1, 0, 8, 8, 0},   {1, 9, 8, 8, 0},
        // The largest image a description can ask for; more than 32 bits.
        {16, 4, 32768, 32768, 5726623060},
        {255, 4, 65535, 65535, 22905444700},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReduxRuntime::ImageDataSize(c.levels, c.format, c.width, c.height), c.size)
            << int(c.levels) << " levels, format " << c.format << ", " << c.width << " x " << c.height;
}

TEST(ReduxRuntime, MapReduxFormat) {
    // Several formats may share a code, as 0 and 4 do with code 4. Numbers without a mapping, such
    // as 2 and 255, give 0, the code for which ImageDataSize returns no size.
    const std::pair<uint8_t, uint32_t> cases[] = {{0, 4},  {1, 5},  {4, 4},  {8, 3}, {9, 7},   {16, 2}, {17, 8},
                                                  {20, 2}, {21, 6}, {24, 1}, {2, 0}, {3, 0}, {25, 0}, {255, 0}};
    for (auto [redux, code] : cases) EXPECT_EQ(ReduxRuntime::MapReduxFormat(redux), code) << int(redux);
}

TEST(ReduxRuntime, ChunksLandInTheImageAndNowhereElse) {
    // Starts from the 64 x 64 script and overwrites its shape, so fields that are not passed here
    // keep the values Image64 gave them.
    auto sized = [](uint16_t width, uint16_t height, uint8_t levels, uint8_t format,
                    std::vector<mock_redux::Chunk> chunks) {
        Script script = Image64(std::move(chunks));
        script.width = width;
        script.height = height;
        script.levelCount = levels;
        script.reduxFormat = format;
        return script;
    };
    // The chunks add up to 17000 bytes, so only the first 384 of the second one belong to the
    // image. With the done callback left out, those bytes must already be in place when the decode
    // returns.
    Script withoutDone = Image64({{16000, 1}, {1000, 2}});   // ends reaching past the image
    withoutDone.callDone = false;
    // The chunk fills the image completely and only the result reports failure. Decode then
    // expects an untouched destination, so complete data alone must not count as success.
    Script failing = Image64({{16384, 1}});
    failing.result = 5;
    struct Case {
        const char* what;
        Script script;
        uint32_t capacity;
        bool decodes;
    };
    // Sides are rounded up to a power of two before the size is taken: 100 x 60 becomes 128 x 64,
    // or 32768 bytes, and a capacity of 100 * 60 * 4 = 24000 is refused. The capacity must match
    // exactly, as the rows with 16383 and 16385 show. Sides above 32768 are refused because the
    // next power of two, 65536, no longer fits in 16 bits. Chunks beyond the image still have to
    // be taken from the library, whatever their size, without disturbing what is already there.
    const Case cases[] = {
        {"one chunk fills the image", Image64({{16384, 1}}), 16384, true},
        {"chunks follow one another", Image64({{1000, 2}, {0, 9}, {15384, 3}}), 16384, true},
        {"100 x 60 is sized as 128 x 64", sized(100, 60, 1, 4, {{32768, 4}}), 32768, true},
        {"the unrounded size is not the image's", sized(100, 60, 1, 4, {{24000, 4}}), 24000, false},
        {"mip levels of a block format", sized(16, 16, 4, 1, {{128, 5}, {32, 6}, {8, 7}, {8, 8}}), 176, true},
        {"chunks past the image are dropped", Image64({{16384, 1}, {500, 2}, {700, 3}}), 16384, true},
        {"a chunk reaching past the end keeps its first bytes", Image64({{16000, 1}, {1000, 2}}), 16384, true},
        {"a chunk larger than the scratch made for an earlier one",
         Image64({{16384, 1}, {10, 2}, {5000, 3}, {20, 4}, {9000, 5}}), 16384, true},
        {"one chunk larger than the whole image", Image64({{20000, 9}}), 16384, true},
        {"without the done callback", withoutDone, 16384, true},
        {"a format without a size goes to scratch only", sized(64, 64, 1, 2, {{100, 1}, {200, 2}}), 100, false},
        {"a failing decode", failing, 16384, false},
        {"an image larger than the destination", Image64({{16384, 1}}), 16383, false},
        {"an image smaller than the destination", Image64({{16384, 1}}), 16385, false},
        {"a width above 32768", sized(40000, 1, 1, 0, {{4, 1}}), 4, false},
        {"a height above 32768", sized(1, 32769, 1, 0, {{4, 1}}), 4, false},
    };
    // One runtime serves all the rows, so state left behind by one decode would show in the next;
    // the refused 24000-byte row, for instance, is followed by one that must succeed.
    ReduxRuntime runtime;
    runtime.SetSearchDirectories(kMockFolder, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes output;
        ASSERT_EQ(Decode(runtime, c.script, c.capacity, output), c.decodes ? 0 : -1);
        if (c.decodes) {
            EXPECT_EQ(output, c.script.Image(c.capacity));
        }
    }
}

TEST(ReduxRuntime, FindsTheRuntimeBesideTheToolThenInTheGameDirectory) {
    TempDir empty;
    // Folder names are passed with their trailing slash, just as kMockFolder has a file name
    // appended directly further down.
    const std::string nowhere = empty.Path() + "/";
    struct Case {
        const char* what;
        std::string ownFolder;
        std::string gameFolder;
        bool decodes;
        size_t messages;
    };
    // The incomplete library makes the search order visible. In the second row, looking in the
    // game directory first would fail; in the last row, going on after a library without the
    // needed export would succeed. The message belongs to a library that was not found, so the two
    // rows that stop at the incomplete one expect silence.
    const Case cases[] = {
        {"beside the tool", kMockFolder, nowhere, true, 0},
        {"beside the tool before the game directory", kMockFolder, kIncompleteMockFolder, true, 0},
        {"in the game directory", nowhere, kMockFolder, true, 0},
        {"nowhere: one message for two entries", nowhere, nowhere, false, 1},
        {"found without an export: no message", nowhere, kIncompleteMockFolder, false, 0},
        {"the first one found is the one used", kIncompleteMockFolder, kMockFolder, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each row, because the first decode settles the binding and later ones
        // reuse its outcome.
        ReduxRuntime runtime;
        runtime.SetSearchDirectories(c.ownFolder, c.gameFolder);
        Bytes output;
        // The capture spans both decodes; a message repeated by the second attempt would make the
        // text longer than the expected one.
        testing::internal::CaptureStderr();
        int first = Decode(runtime, Image64({{16384, 1}}), 16384, output);
        int second = Decode(runtime, Image64({{16384, 2}}), 16384, output);
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(first, c.decodes ? 0 : -1);
        EXPECT_EQ(second, c.decodes ? 0 : -1);
        // After an attempt exactly one of the two flags is set. Both are checked, so a failed
        // search cannot pass for one that has not been made yet.
        EXPECT_EQ(runtime.IsBound(), c.decodes);
        EXPECT_EQ(runtime.BindFailed(), !c.decodes);
        EXPECT_EQ(errors, c.messages ? kMissingMessage : "");
    }
}

TEST(ReduxRuntime, UnloadReleasesTheRuntimeAndTheNextRunBindsAgain) {
    ReduxRuntime runtime;
    runtime.Unload();   // nothing loaded yet: harmless
    runtime.SetSearchDirectories(kMockFolder, "");
    Bytes output;
    ASSERT_EQ(Decode(runtime, Image64({{16384, 1}}), 16384, output), 0);
    EXPECT_TRUE(runtime.IsBound());
    runtime.Unload();
    EXPECT_FALSE(runtime.IsBound());
    // No folder is set again: Unload drops the library but keeps the search directories, and the
    // decode itself brings the binding back.
    ASSERT_EQ(Decode(runtime, Image64({{16384, 3}}), 16384, output), 0);
    EXPECT_EQ(output, Image64({{16384, 3}}).Image(16384));

    // A failed binding is forgotten too.
    TempDir empty;
    // Ends the good binding first, so that the decode below has to search the empty folder.
    runtime.Unload();
    runtime.SetSearchDirectories(empty.Path() + "/", empty.Path() + "/");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Decode(runtime, Image64({{16384, 1}}), 16384, output), -1);
    // Called to end the capture, since googletest allows only one at a time on a stream; the
    // message itself is checked in another test.
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(runtime.BindFailed());
    runtime.Unload();
    EXPECT_FALSE(runtime.BindFailed());
}

TEST(ReduxRuntime, ReadEntryDataDecodesReduxEntriesThroughTheRuntime) {
    Script good = Image64({{10000, 1}, {6384, 2}});
    Script failing = good;
    failing.result = 1;
    fixture::ArchiveBuilder builder;
    // Add returns the entry, whose claimed size is then set by hand. The script always yields
    // 10000 + 6384 = 16384 bytes, so the claims of 16383 and 16385 are each wrong by one byte and
    // must be refused, not cut or padded.
    builder.Add("good.bin", good.Encode(), fixture::Redux).unpackedSize = 16384;
    builder.Add("short.bin", good.Encode(), fixture::Redux).unpackedSize = 16383;
    builder.Add("long.bin", good.Encode(), fixture::Redux).unpackedSize = 16385;
    builder.Add("failing.bin", failing.Encode(), fixture::Redux).unpackedSize = 16384;
    TempDir dir;
    testing_support::WriteFile(dir / "a.fdb", builder.Build());
    FDBArchive archive(dir / "a.fdb");

    ProcessRuntimeIn runtime(kMockFolder, "");
    // Indexed by entry number, which follows the order of the Add calls above.
    const int expected[] = {0, -1, -1, -1};
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(archive.EntryName(i));
        EntryBuffer data;
        uint32_t length = 0;
        ASSERT_EQ(archive.ReadEntryData(i, data, length), expected[i]);
        if (expected[i] == 0) {
            // The length takes part in this comparison as well: a wrong one gives a byte vector of
            // another size.
            EXPECT_EQ(Bytes(data.get(), data.get() + length), good.Image(16384));
        }
    }
}

TEST(ReduxRuntime, WithoutTheRuntimeReduxEntriesFailWithOneMessage) {
    Script good = Image64({{16384, 1}});
    fixture::ArchiveBuilder builder;
    builder.Add("one.bin", good.Encode(), fixture::Redux).unpackedSize = 16384;
    builder.Add("two.bin", good.Encode(), fixture::Redux).unpackedSize = 16384;
    // Needs no runtime, so it shows that the failures of the two entries before it do not stop
    // others from being extracted.
    builder.Add("plain.bin", fixture::ToBytes("plain"));
    TempDir dir;
    testing_support::WriteFile(dir / "a.fdb", builder.Build());
    FDBArchive archive(dir / "a.fdb");
    TempDir out;

    // The folder holds only the archive, so both search places come up empty.
    ProcessRuntimeIn runtime(dir.Path() + "/", dir.Path() + "/");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ExtractEntry(archive, 0, out / "one.bin", ExportKind::Raw));
    EXPECT_FALSE(ExtractEntry(archive, 1, out / "two.bin", ExportKind::Raw));
    EXPECT_TRUE(ExtractEntry(archive, 2, out / "plain.bin", ExportKind::Raw));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kMissingMessage);
    // A failed entry must leave nothing behind, neither an empty file nor a partial one.
    EXPECT_EQ(testing_support::ListFiles(out.Path()), std::vector<std::string>{"plain.bin"});
}

// Whole runs of the tool: the runtime is looked for beside the executable, so
// each run uses a copy of the tool in a folder of its own.
TEST(ReduxRuntime, ARunOfTheToolDecodesReduxEntriesWithTheRuntimeBesideIt) {
    if (testing_support::RunArkvane({"-?"}).out.find("Usage:") == std::string::npos)
        GTEST_SKIP() << "the tool's command line is not there yet";

    Script one = Image64({{16384, 1}});
    // The first two chunks already make 9000 + 7384 = 16384 bytes; the third lies past the image
    // and must not reach the extracted file.
    Script two = Image64({{9000, 2}, {7384, 3}, {100, 4}});
    fixture::ArchiveBuilder builder;
    builder.Add("redux\\one.bin", one.Encode(), fixture::Redux).unpackedSize = 16384;
    builder.Add("redux\\two.bin", two.Encode(), fixture::Redux).unpackedSize = 16384;
    builder.Add("plain.txt", fixture::ToBytes("plain"));

    for (bool withRuntime : {true, false}) {
        SCOPED_TRACE(withRuntime ? "with the runtime" : "without the runtime");
        namespace fs = boost::filesystem;
        TempDir folder;
        fs::copy_file(ARKVANE_BINARY, folder / kToolFile);
        // Gives the copy the owner's full rights, so that it can be started and later removed.
        fs::permissions(folder / kToolFile, fs::owner_all);
        if (withRuntime) fs::copy_file(kMockFolder + "redux_runtime.dll", folder / "redux_runtime.dll");
        testing_support::WriteFile(folder / "a.fdb", builder.Build());

        // The folder is also the working directory, so the relative names "a.fdb" and "out" refer
        // to it.
        auto result = testing_support::RunProgram(folder / kToolFile, {"-y", "-v", "-o", "out", "*", "a.fdb"},
                                                  {folder.Path(), "", {}});
        // Without the runtime the two redux entries fail beside the plain one.
        EXPECT_EQ(result.exitCode, withRuntime ? 0 : 1);
        EXPECT_EQ(testing_support::ReadFile(folder / "out/plain.txt"), "plain");
        if (withRuntime) {
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(testing_support::ReadBytes(folder / "out/redux/one.bin"), one.Image(16384));
            EXPECT_EQ(testing_support::ReadBytes(folder / "out/redux/two.bin"), two.Image(16384));
        } else {
            // The missing library is announced once for the run, and each entry that needed it
            // then gets a line of its own.
            EXPECT_EQ(result.err, kMissingMessage + "cannot extract redux\\one.bin: redux runtime missing\n" +
                                      "cannot extract redux\\two.bin: redux runtime missing\n");
            EXPECT_EQ(Occurrences(result.out, "-ERROR\n"), 2u) << result.out;
            EXPECT_FALSE(testing_support::FileExists(folder / "out/redux/one.bin"));
            EXPECT_FALSE(testing_support::FileExists(folder / "out/redux/two.bin"));
        }

        // -t decodes through the runtime as extraction does, tells the same
        // and writes nothing; its last line counts what it tested.
        const std::vector<std::string> files = testing_support::ListFiles(folder.Path());
        auto test = testing_support::RunProgram(folder / kToolFile, {"-t", "-v", "-o", "elsewhere", "*", "a.fdb"},
                                                {folder.Path(), "", {}});
        EXPECT_EQ(test.exitCode, result.exitCode);
        EXPECT_EQ(test.err, result.err);
        EXPECT_EQ(test.out, result.out + "tested 3 entries, " + (withRuntime ? "0" : "2") + " damaged\n");
        EXPECT_EQ(testing_support::ListFiles(folder.Path()), files);
        // The file list names no folders, so an empty "elsewhere" would go unnoticed without this
        // check.
        EXPECT_FALSE(fs::exists(folder / "elsewhere"));
    }
}

// A runtime planted where a library search would look (the working directory
// beside the archive, the library path with an empty element that means the
// working directory) is never loaded: the tool looks only in its own folder
// and the game directory, and there is neither here.
TEST(ReduxRuntime, ARuntimeOnTheLibraryPathOrInTheWorkingDirectoryIsNotLoaded) {
    namespace fs = boost::filesystem;
    Script one = Image64({{16384, 1}});
    fixture::ArchiveBuilder builder;
    builder.Add("one.bin", one.Encode(), fixture::Redux).unpackedSize = 16384;
    TempDir folder;
    fs::create_directories(folder / "tool");
    fs::create_directories(folder / "work");
    fs::copy_file(ARKVANE_BINARY, folder / "tool/arkvane");
    fs::permissions(folder / "tool/arkvane", fs::owner_all);
    // Both names from the missing-library message are planted, each as a working copy of the mock,
    // so loading either one would be noticed.
    for (const char* file : {"redux_runtime.dll", "redux_nvtt.dll"})
        fs::copy_file(kMockFolder + "redux_runtime.dll", folder / "work/" + file);
    testing_support::WriteFile(folder / "work/a.fdb", builder.Build());

    // Covers the folder named outright, a path of empty elements, and no variable at all, where
    // only the working directory could lead to the planted files.
    const std::string libraryPaths[] = {"LD_LIBRARY_PATH=" + folder / "work", "LD_LIBRARY_PATH=:", ""};
    for (const std::string& setting : libraryPaths) {
        SCOPED_TRACE(setting);
        std::vector<std::string> environment;
        if (!setting.empty()) environment.push_back(setting);
        auto result = testing_support::RunProgram(folder / "tool/arkvane", {"-y", "-o", "out", "*", "a.fdb"},
                                                  {folder / "work", "", environment});
        // Searched for rather than compared, because the line about the entry that failed follows
        // the message.
        EXPECT_NE(result.err.find(kMissingMessage), std::string::npos) << result.err;
        EXPECT_FALSE(testing_support::FileExists(folder / "work/out/one.bin"));
    }
}

// A redux entry claiming the largest size reserves nothing before the
// runtime is known: with too little address space for the claim, a missing
// runtime is still what the run reports. In a child, so that the limit
// stays there; address-sanitized builds need more address space than any
// such limit leaves.
TEST(ReduxRuntime, AClaimedSizeIsNotReservedBeforeTheRuntimeIsFound) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs an address-space limit (setrlimit) in a forked child";
#elif defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address space limit does not apply under AddressSanitizer";
#else
    fixture::ArchiveBuilder builder;
    // Claims 4294967295 bytes, about twice the 2147483648 bytes of address space the child is
    // allowed below, so reserving the claim up front could not succeed.
    builder.Add("huge.bin", Image64({{16384, 1}}).Encode(), fixture::Redux).unpackedSize = UINT32_MAX;
    TempDir dir;
    testing_support::WriteFile(dir / "a.fdb", builder.Build());

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit limit = {uint64_t(2) << 30, uint64_t(2) << 30};
        setrlimit(RLIMIT_AS, &limit);
        FDBArchive archive(dir / "a.fdb");
        ProcessRuntimeIn runtime(dir.Path() + "/", dir.Path() + "/");
        testing::internal::CaptureStderr();
        EntryBuffer data;
        uint32_t length = 0;
        int result = archive.ReadEntryData(0, data, length);
        bool told = testing::internal::GetCapturedStderr() == kMissingMessage;
        // Leaves without running destructors, so the child does not delete the folder that still
        // belongs to the parent. The exit code is all the parent learns: 0 only if the read failed
        // and exactly the expected message was printed.
        _exit(result == -1 && told ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code, so this must hold before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace arkvane
