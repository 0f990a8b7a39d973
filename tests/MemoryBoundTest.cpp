// Whole runs over archives whose few kilobytes unpack into a table of one
// enormous row: the run's peak memory stays within twice the entry plus
// 64 MiB, and the layout it learns stays within its cap of columns.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fixture/FixtureWriter.h"
#include "support/Process.h"
#include "tables/LayoutInference.h"

namespace arkvane {

using namespace fixture;
using testing_support::RunProgram;
using testing_support::TempDir;

namespace {

size_t LineCount(const std::string& path) {
    std::ifstream in(path);
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

}  // namespace

TEST(MemoryBound, ATableOfOne64MiBRowStaysWithinTwiceItsSize) {
#ifdef _WIN32
    GTEST_SKIP() << "the peak is measured by GNU time, which runs Linux programs only";
#endif
    const uint32_t rowSize = 64 << 20;
    for (uint8_t fill : {uint8_t(0x00), uint8_t(0xFF)}) {
        SCOPED_TRACE(int(fill));
        TempDir dir;
        [[maybe_unused]] uint64_t entrySize = 0;   // unchecked under ASan
        {
            TableBuilder table(rowSize);
            size_t row = table.AddRow();
            std::fill(table.Row(row).begin(), table.Row(row).end(), fill);
            table.AddDescriptor("id", 0);
            Bytes entry = table.Build();
            entrySize = entry.size();
            ArchiveBuilder builder;
            builder.Add("data\\wide.db", entry, Zlib);
            testing_support::WriteFile(dir / "a.fdb", builder.Build());
        }
        auto run = RunProgram("/usr/bin/time", {"-f", "peak %M", ARKVANE_BINARY, "-y", "-c", "-s", "-o", "out", "*",
                                                "a.fdb"},
                              {dir.Path(), "", {}});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        size_t at = run.err.rfind("peak ");
        ASSERT_NE(at, std::string::npos) << run.err;
        const uint64_t peakKiB = std::stoull(run.err.substr(at + 5));
        RecordProperty("peak_kib_" + std::to_string(int(fill)), std::to_string(peakKiB));
#if !defined(__SANITIZE_ADDRESS__)   // its shadow memory and quarantine count too
        EXPECT_LE(peakKiB * 1024, 2 * entrySize + (64 << 20));
#endif
        EXPECT_LE(LineCount(dir / "fields.csv"), kMaxLearnedColumns);
        EXPECT_TRUE(testing_support::FileExists(dir / "out/data/wide.db.csv"));
        EXPECT_TRUE(testing_support::FileExists(dir / "out/data/wide.db.sql"));
    }
}

}  // namespace arkvane
