// --stdout: the content extraction would write, to standard output instead.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <algorithm>
#include <sstream>

#include "archive/FDBArchive.h"
#include "fixture/FixtureWriter.h"
#include "handlers/HandlerFactory.h"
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

// The stored names the listing gives, in entry order.
std::vector<std::string> EntryNames(const std::string& directory, const std::string& filter,
                                    const std::string& archive) {
    std::vector<std::string> names;
    std::istringstream lines(RunArkvaneIn(directory, {"-l", filter, archive}).out);
    for (std::string line; std::getline(lines, line);) names.push_back(line.substr(1, line.size() - 2));
    return names;
}

}  // namespace

// Byte for byte the files extraction writes, entry by entry in the order of
// the archive, each entry's outputs in the order they are written (content,
// CSV, SQL, PNG); nothing is written to disk and no catalogue is kept.
TEST(StandardOutput, TheFilesExtractionWritesInEntryOrder) {
    const std::vector<std::vector<std::string>> optionSets = {
        {}, {"-p"}, {"-s"}, {"-c"}, {"--png"}, {"-p", "-s", "-c", "--png"}, {"-v", "-y", "-o", "elsewhere"},
    };
    for (const char* filter : {"*", "data\\*.db", "readme.txt"}) {
        for (const std::vector<std::string>& options : optionSets) {
            SCOPED_TRACE(filter + (" " + testing::PrintToString(options)));
            TempDir extracted, streamed;
            fs::copy_file(ARKVANE_SAMPLE, extracted / "sample.fdb");
            fs::copy_file(ARKVANE_SAMPLE, streamed / "sample.fdb");
            std::vector<std::string> args = {"-y", "-o", "out"};
            for (const std::string& option : options)
                if (option == "-p" || option == "-s" || option == "-c" || option == "--png") args.push_back(option);
            args.insert(args.end(), {filter, "sample.fdb"});
            auto extraction = RunArkvaneIn(extracted.Path(), args);
            ASSERT_EQ(extraction.exitCode, 0) << extraction.err;

            // The files of each selected entry, in the order they are written.
            KindSet kinds;
            for (const std::string& option : options) {
                if (option == "-p") kinds |= ExportKind::Raw;
                if (option == "-s") kinds |= ExportKind::SQL;
                if (option == "-c") kinds |= ExportKind::CSV;
                if (option == "--png") kinds |= ExportKind::Png;
            }
            const std::vector<std::string> selected = EntryNames(extracted.Path(), filter, "sample.fdb");
            FDBArchive archive(ARKVANE_SAMPLE);
            std::string expected;
            size_t outputs = 0;
            for (uint32_t i = 0; i < archive.EntryCount(); ++i) {
                std::string name = archive.EntryName(i);
                if (std::find(selected.begin(), selected.end(), name) == selected.end()) continue;
                for (char& c : name)
                    if (c == '\\') c = '/';
                for (const std::string& path : EntryOutputPaths(archive, i, extracted / ("out/" + name), kinds)) {
                    expected += ReadFile(path);
                    ++outputs;
                }
            }
            ASSERT_GT(outputs, 0u);
            EXPECT_EQ(ListFiles(extracted / "out").size(), outputs);

            std::vector<std::string> streamArgs = {"--stdout"};
            streamArgs.insert(streamArgs.end(), options.begin(), options.end());
            streamArgs.insert(streamArgs.end(), {filter, "sample.fdb"});
            auto run = RunArkvaneIn(streamed.Path(), streamArgs);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_TRUE(run.out == expected) << "standard output differs from the extracted files";
            EXPECT_EQ(ListFiles(streamed.Path()), std::vector<std::string>{"sample.fdb"});
            EXPECT_FALSE(fs::exists(streamed / "elsewhere"));
            // -v names each entry on standard error; nothing else is told.
            const bool verbose = options.size() > 0 && options[0] == "-v";
            const std::vector<std::string> names = EntryNames(streamed.Path(), filter, "sample.fdb");
            std::string verboseLines;
            for (const std::string& name : names) verboseLines += name + "\n";
            EXPECT_EQ(run.err, verbose ? verboseLines : "");
        }
    }
}

// No prompt for files that exist, no refusal of names that could not be
// files; a damaged entry is told and the others still come.
TEST(StandardOutput, NoPromptNoFileNamesAndDamageTold) {
    TempDir dir;
    ArchiveBuilder builder;
    builder.Add("readme.txt", ToBytes("NEW "));
    builder.Add("..\\escape.txt", ToBytes("ESCAPE "));
    builder.Add("broken.bin", ToBytes("content"), Zlib).storedBytes = ToBytes("not zlib");
    builder.Add("last.txt", ToBytes("LAST"), LZO);
    WriteFile(dir / "a.fdb", builder.Build());
    WriteFile(dir / "readme.txt", "OLD");

    auto run = RunArkvaneIn(dir.Path(), {"--stdout", "*", "a.fdb"});
    EXPECT_EQ(run.out, "NEW ESCAPE LAST");
    EXPECT_EQ(run.err, "cannot extract broken.bin: zlib data corrupt\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ReadFile(dir / "readme.txt"), "OLD");
    EXPECT_EQ(ListFiles(dir.Path()), (std::vector<std::string>{"a.fdb", "readme.txt"}));

    // Nothing selected: told, and standard output stays empty (no help text).
    auto none = RunArkvaneIn(dir.Path(), {"--stdout", "nomatch*", "a.fdb"});
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "nothing extracted\n");
    EXPECT_EQ(none.exitCode, 255);
    auto database = RunArkvaneIn(dir.Path(), {"--stdout", "-d", "x.sqlite", "*", "a.fdb"});
    EXPECT_EQ(database.err, "-d cannot be combined with -t or --stdout\n");
    EXPECT_EQ(database.exitCode, 255);
    EXPECT_FALSE(fs::exists(dir / "x.sqlite"));
}

// An entry too large to hold goes out piece by piece as it is decoded; when
// its data breaks off, what went out is told with the reason, the run goes
// on with the next entry and ends with exit code 1.
TEST(StandardOutput, AStreamedEntryCutShortIsToldWithTheBytesWritten) {
    TempDir dir;
    Bytes content(17 << 20);
    for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t((i * 7919) >> 9);
    ArchiveBuilder builder;
    Entry& big = builder.Add("big.bin", content, Zlib);
    Bytes stored = EncodeZlib(content);
    stored.resize(stored.size() / 2);
    big.storedBytes = stored;
    builder.Add("after.txt", ToBytes("AFTER"));
    WriteFile(dir / "a.fdb", builder.Build());

    // The reason, as a test of the archive tells it.
    auto tested = RunArkvaneIn(dir.Path(), {"-t", "big.bin", "a.fdb"});
    const std::string prefix = "cannot extract big.bin: ";
    ASSERT_EQ(tested.err.compare(0, prefix.size(), prefix), 0) << tested.err;
    const std::string reason = tested.err.substr(prefix.size(), tested.err.find('\n') - prefix.size());
    ASSERT_NE(reason, "");

    auto run = RunArkvaneIn(dir.Path(), {"--stdout", "*", "a.fdb"});
    ASSERT_GT(run.out.size(), 5u);
    const size_t written = run.out.size() - 5;
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, content.size());
    EXPECT_TRUE(run.out == std::string(content.begin(), content.begin() + written) + "AFTER");
    EXPECT_EQ(run.err, prefix + reason + " after " + std::to_string(written) + " bytes were written\n");
    EXPECT_EQ(run.exitCode, 1);

    // Alone, the entry cut short is still a failure, not "nothing extracted".
    auto alone = RunArkvaneIn(dir.Path(), {"--stdout", "big.bin", "a.fdb"});
    EXPECT_EQ(alone.out.size(), written);
    EXPECT_EQ(alone.err, prefix + reason + " after " + std::to_string(written) + " bytes were written\n");
    EXPECT_EQ(alone.exitCode, 1);
}

// A reader that stops early (head -c 10) ends the run: no message, exit 0,
// the ten bytes delivered. The content is far larger than a pipe holds.
TEST(StandardOutput, AClosedPipeEndsTheRunQuietly) {
#ifdef _WIN32
    GTEST_SKIP() << "the pipe is checked by wine_checks.sh";
#else
    TempDir dir;
    ArchiveBuilder builder;
    for (int i = 0; i < 16; ++i) builder.Add("zeros" + std::to_string(i) + ".bin", Bytes(4 << 20, 'z'), Zlib);
    WriteFile(dir / "a.fdb", builder.Build());
    // The pipeline's status is arkvane's when head succeeded.
    auto run = testing_support::RunProgram(
        "/bin/bash",
        {"-c", "set -o pipefail; \"$0\" --stdout '*' \"$1\" | head -c 10 >\"$2\"; echo \"status $?\"", ARKVANE_BINARY,
         dir / "a.fdb", dir / "head.out"});
    EXPECT_EQ(run.out, "status 0\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(dir / "head.out"), "zzzzzzzzzz");
#endif
}

}  // namespace arkvane
