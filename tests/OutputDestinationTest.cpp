// Where outputs go is the run's choice, handed to what writes them: entry
// outputs follow the destination they were given, other files stay files,
// and standard output receives an output whole or not at all.
#include <gtest/gtest.h>
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>

#include "export/DBExport_Sqlite3.h"
#include "export/OutputFile.h"
#include "fixture/FixtureWriter.h"
#include "support/Entries.h"
#include "support/Process.h"

namespace arkvane {

using testing_support::FileExists;
using testing_support::ListFiles;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

// Standard output (the descriptor, so the C stream's writes too) into a file
// while the object lives.
class CapturedStandardOutput {
public:
    explicit CapturedStandardOutput(const std::string& path) {
        std::fflush(stdout);
#ifdef _WIN32
        saved_ = _dup(_fileno(stdout));
        int file = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
        _dup2(file, _fileno(stdout));
        _close(file);
#else
        saved_ = dup(fileno(stdout));
        int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, fileno(stdout));
        close(file);
#endif
    }
    ~CapturedStandardOutput() {
        std::fflush(stdout);
#ifdef _WIN32
        _dup2(saved_, _fileno(stdout));
        _close(saved_);
#else
        dup2(saved_, fileno(stdout));
        close(saved_);
#endif
    }

private:
    int saved_ = -1;
};

}  // namespace

// Two destinations in one process, as two runs would have them: each output
// goes where its own says, and a file that belongs to no entry is a file.
TEST(OutputDestination, EachOutputFollowsTheDestinationItWasGiven) {
    TempDir dir;
    OutputDestination discard;
    discard.sink = OutputSink::Discard;
    OutputDestination files;
    files.folder = dir.Path() + "/";

    const std::string name = "plain.bin";
    auto handler = testing_support::MakeHandler(name, fixture::ToBytes("content"));
    EXPECT_TRUE(ExportKinds(*handler, dir / "tested.bin", ExportKind::Raw, nullptr, &discard));
    {
        DBExport_Sqlite3 exporter(dir / "tested.sql", &discard);
        EXPECT_EQ(exporter.Open("t"), 0);
        // A catalogue file written meanwhile is a file all the same.
        OutputFile catalogue(dir / "db_crc.csv", true);
        EXPECT_TRUE(catalogue.Write("catalogue\n") && catalogue.Commit());
        EXPECT_TRUE(exporter.Finish());
    }
    EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"db_crc.csv"});

    EXPECT_TRUE(ExportKinds(*handler, dir / "written.bin", ExportKind::Raw, nullptr, &files));
    EXPECT_EQ(ReadFile(dir / "written.bin"), "content");
    EXPECT_TRUE(ExportKinds(*handler, dir / "default.bin", ExportKind::Raw));
    EXPECT_EQ(ReadFile(dir / "default.bin"), "content");
    EXPECT_FALSE(FileExists(dir / "tested.bin"));
}

// An output held in memory reaches standard output only when committed, and
// then whole; a written-through one goes out as written and counts its bytes.
TEST(OutputDestination, StandardOutputReceivesAnOutputWholeOrNotAtAll) {
    TempDir dir;
    OutputDestination out;
    out.sink = OutputSink::StandardOutput;
    uint64_t streamedBytes = 0;
    bool committed = false;
    {
        CapturedStandardOutput captured(dir / "stdout");
        {
            OutputFile failed(&out, "failed.bin");
            failed.Write("partial ");
            failed.Discard();
        }
        {
            OutputFile abandoned(&out, "abandoned.bin");
            abandoned.Write("abandoned ");
        }
        {
            OutputFile whole(&out, "whole.bin");
            whole.Write("who");
            whole.Put('l');
            whole.Write("e ");
            committed = whole.Commit();
        }
        {
            OutputFile streamed(&out, "streamed.bin");
            streamed.WriteThrough();
            streamed.Write("streamed");
            streamedBytes = streamed.BytesWritten();
            streamed.Discard();
        }
    }
    EXPECT_TRUE(committed);
    EXPECT_EQ(streamedBytes, 8u);
    EXPECT_EQ(ReadFile(dir / "stdout"), "whole streamed");
    EXPECT_FALSE(out.standardOutputClosed);
}

}  // namespace arkvane
