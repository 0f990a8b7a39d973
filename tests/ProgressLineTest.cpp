// The status line of long runs: on a terminal it shows while an archive is
// extracted or checksummed and leaves nothing behind; anywhere else not a
// byte of any output changes.
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <cstdio>
#include <regex>
#include <zlib.h>

#include "fixture/FixtureWriter.h"
#include "support/Process.h"
#include "support/Pty.h"

namespace arkvane {

using testing_support::ReadFile;
using testing_support::RunArkvane;
using testing_support::RunInPty;
using testing_support::ScreenText;
using testing_support::TempDir;

namespace {

constexpr int kEntries = 3000;

// An archive of many small entries, so that a run takes a while, with
// names that sort the listing predictably.
fixture::ArchiveBuilder WriteArchive(const TempDir& dir) {
    fixture::ArchiveBuilder builder;
    for (int i = 0; i < kEntries; ++i)
        builder.Add("d" + std::to_string(i % 10) + "\\e" + std::to_string(i) + ".txt",
                    fixture::ToBytes(std::string(size_t(100 + i % 50), char('a' + i % 26))),
                    i % 2 ? fixture::Zlib : fixture::Stored);
    testing_support::WriteFile(dir / "a.fdb", builder.Build());
    return builder;
}

// The checksum listing of every entry, from the fixture's own bytes.
std::string ExpectedChecksums(fixture::ArchiveBuilder& builder) {
    std::string listing;
    for (const fixture::Entry& entry : builder.Entries()) {
        fixture::Bytes stored = entry.StoredBytes();
        char crc[16];
        std::snprintf(crc, sizeof crc, "\t%08lx\n", crc32(0, stored.data(), uInt(stored.size())));
        listing += entry.name + crc;
    }
    return listing;
}

#ifndef _WIN32
// Draws of the status line in a transcript: each starts with "\r" and the archive name.
size_t CountDraws(const std::string& transcript) {
    const std::regex draw("\ra\\.fdb: [0-9]+/" + std::to_string(kEntries) + " entries, ");
    return size_t(std::distance(std::sregex_iterator(transcript.begin(), transcript.end(), draw),
                                std::sregex_iterator()));
}

// The text a terminal shows for what a program wrote to it (line ends as CR LF).
std::string AsTerminal(const std::string& text) {
    std::string shown;
    for (char c : text) shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return shown;
}
#endif

}  // namespace

TEST(ProgressLine, ShowsOnATerminalAndLeavesNothingBehind) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a POSIX pseudo-terminal; the Windows console is not scriptable here";
#else
    struct Case {
        std::vector<std::string> args;
        const char* what;
    };
    const Case cases[] = {
        {{"-y", "-o", "out", "*", "a.fdb"}, "extraction"},
        {{"-x", "*", "a.fdb"}, "checksum listing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteArchive(dir);
        auto started = std::chrono::steady_clock::now();
        auto run = RunInPty(ARKVANE_BINARY, c.args, dir.Path(), {});
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0);

        // The same run through pipes, for what the screen must hold at the end.
        TempDir pipeDir;
        WriteArchive(pipeDir);
        testing_support::RunOptions options;
        options.workingDirectory = pipeDir.Path();
        auto piped = RunArkvane(c.args, options);
        ASSERT_EQ(piped.exitCode, 0);
        ASSERT_NE(piped.out, "");

        // The line was drawn, with the totals, and at most ten times a second
        // (plus the first draw).
        size_t draws = CountDraws(run.transcript);
        EXPECT_GE(draws, 1u);
        EXPECT_LE(double(draws), 1 + seconds * 10) << draws << " draws in " << seconds << " s";
        EXPECT_NE(run.transcript.find(" left"), std::string::npos);
        // ... and nothing of it stays: the screen shows the output alone.
        EXPECT_EQ(ScreenText(run.transcript), ScreenText(AsTerminal(piped.out)));
        EXPECT_EQ(testing_support::ListFiles(dir / "out"), testing_support::ListFiles(pipeDir / "out"));
    }
#endif
}

TEST(ProgressLine, ErasedBeforeTheOverwritePrompt) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a POSIX pseudo-terminal; the Windows console is not scriptable here";
#else
    TempDir dir;
    fixture::ArchiveBuilder builder;
    builder.Add("a.txt", fixture::ToBytes("NEW"));
    builder.Add("b.txt", fixture::ToBytes("NEW"));
    testing_support::WriteFile(dir / "a.fdb", builder.Build());
    testing_support::WriteFile(dir / "b.txt", "OLD");
    auto run = RunInPty(ARKVANE_BINARY, {"*.txt", "a.fdb"}, dir.Path(), {{"[s]kip all\r\n", "n"}});
    ASSERT_FALSE(run.timedOut) << run.transcript;
    // Drawn when the archive starts, so it stood on the screen before the prompt came.
    size_t drawn = run.transcript.find("\ra.fdb: 0/2 entries, 0 B, 0 B/s, ");
    size_t prompt = run.transcript.find("b.txt exists.");
    ASSERT_NE(drawn, std::string::npos) << run.transcript;
    EXPECT_LT(drawn, prompt);
    EXPECT_EQ(ScreenText(run.transcript),
              "processing a.fdb\nb.txt exists.\n Overwrite? [y]es,[n]o,[a]lways yes,[s]kip all\nn\n");
    EXPECT_EQ(ReadFile(dir / "b.txt"), "OLD");
    EXPECT_EQ(ReadFile(dir / "a.txt"), "NEW");
#endif
}

// The missing-runtime message is told from below the extraction loop; the
// line must be off the screen before it, as before any other text.
TEST(ProgressLine, ErasedBeforeTheMissingRuntimeMessage) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a POSIX pseudo-terminal; Windows shows this message in a box";
#else
    TempDir dir;
    fixture::ArchiveBuilder builder;
    builder.Add("a.txt", fixture::ToBytes("plain"));
    builder.Add("b.bin", fixture::ToBytes("no runtime decodes this"), fixture::Redux);
    testing_support::WriteFile(dir / "a.fdb", builder.Build());
    // A copy of the tool in a folder without the runtime beside it.
    boost::filesystem::copy_file(ARKVANE_BINARY, dir / "arkvane");
    boost::filesystem::permissions(dir / "arkvane", boost::filesystem::owner_all);

    auto run = RunInPty(dir / "arkvane", {"-y", "-o", "out", "*", "a.fdb"}, dir.Path(), {});
    ASSERT_FALSE(run.timedOut) << run.transcript;
    EXPECT_EQ(run.exitCode, 1);
    size_t drawn = run.transcript.find("\ra.fdb: 0/2 entries, ");
    size_t message = run.transcript.find("DLL Missing");
    ASSERT_NE(drawn, std::string::npos) << run.transcript;
    EXPECT_LT(drawn, message);
    const std::string screen = ScreenText(run.transcript);
    EXPECT_EQ(screen.substr(0, screen.find("Arkvane2")), "processing a.fdb\nDLL Missing\n") << screen;
    EXPECT_EQ(ReadFile(dir / "out/a.txt"), "plain");
#endif
}

// Where standard error is no terminal, or verbose output reports every entry,
// the run prints exactly what it printed before the status line existed.
TEST(ProgressLine, NothingChangesWithoutATerminalOrWithVerboseOutput) {
    TempDir dir;
    fixture::ArchiveBuilder builder = WriteArchive(dir);
    testing_support::RunOptions options;
    options.workingDirectory = dir.Path();

    // Through pipes: byte for byte the output of the run that has no line.
    auto listing = RunArkvane({"-x", "*", "a.fdb"}, options);
    EXPECT_EQ(listing.out, ExpectedChecksums(builder));
    EXPECT_EQ(listing.err, "");
    auto extraction = RunArkvane({"-y", "-o", "out", "*", "a.fdb"}, options);
    EXPECT_EQ(extraction.out, "processing a.fdb\n");
    EXPECT_EQ(extraction.err, "");

#ifndef _WIN32
    // The same on a terminal (a POSIX pseudo-terminal; the Windows console is
    // not scriptable here). Standard output on a terminal, standard error into a file.
    const std::string script = "exec \"$0\" -y -o out2 '*' a.fdb 2>err";
    auto terminalOut = RunInPty("/bin/sh", {"-c", script, ARKVANE_BINARY}, dir.Path(), {});
    ASSERT_FALSE(terminalOut.timedOut);
    EXPECT_EQ(terminalOut.transcript, "processing a.fdb\r\n");
    EXPECT_EQ(ReadFile(dir / "err"), "");

    // Verbose output on a terminal: the entries' names, no line.
    auto verbose = RunInPty(ARKVANE_BINARY, {"-y", "-v", "-o", "out3", "*e2*", "a.fdb"}, dir.Path(), {});
    ASSERT_FALSE(verbose.timedOut);
    EXPECT_EQ(CountDraws(verbose.transcript), 0u);
    EXPECT_EQ(verbose.transcript.find(" left"), std::string::npos);
    auto verbosePiped = RunArkvane({"-y", "-v", "-o", "out4", "*e2*", "a.fdb"}, options);
    EXPECT_EQ(verbose.transcript, AsTerminal(verbosePiped.out));
#endif
}

}  // namespace arkvane
