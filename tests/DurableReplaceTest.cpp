// What nothing can make again (a rebuilt archive, the catalogue) is flushed
// to the disk before the rename that publishes it, and its folder after it;
// what extraction writes is only renamed. A replaced archive keeps its mode
// (on Windows its attributes), and a read-only one is not replaced.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <boost/filesystem.hpp>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "archive/ArchiveWriter.h"
#include "export/CatalogueFiles.h"
#include "export/OutputFile.h"
#include "fixture/FixtureWriter.h"
#include "platform/SafeFile.h"
#include "support/Process.h"
#include "tables/SchemaCatalogue.h"

namespace arkvane {

namespace platform {

// GoogleTest finds this by argument-dependent lookup, which is why it stands in the namespace of
// CommitStep; a failed comparison of step lists then prints names. The step's value is the index
// into names, so the array must follow the enumerators' values and gain a string for each new one,
// or the read runs past its end.
void PrintTo(CommitStep step, std::ostream* out) {
    static const char* const names[] = {"FlushFile", "Publish", "FlushFolder"};
    *out << names[int(step)];
}

}  // namespace platform

using namespace testing_support;
using platform::CommitStep;
namespace fs = boost::filesystem;

namespace {

std::mutex stepsMutex;
std::vector<CommitStep> steps;

// Takes the lock that StepsOf holds while it clears and copies the list, so a step may arrive from
// whichever thread runs the commit.
void Record(CommitStep step) {
    std::lock_guard<std::mutex> lock(stepsMutex);
    steps.push_back(step);
}

// The steps the commits of write took, in order.
std::vector<CommitStep> StepsOf(const std::function<void()>& write) {
    {
        // The inner block gives the lock back before write runs: Record locks the same mutex, and
        // one thread must not lock a std::mutex twice. Clearing first keeps an earlier case's
        // steps out of this result.
        std::lock_guard<std::mutex> lock(stepsMutex);
        steps.clear();
    }
    platform::RecordCommitSteps(Record);
    write();
    platform::RecordCommitSteps(nullptr);
    std::lock_guard<std::mutex> lock(stepsMutex);
    return steps;
}

// Begin, Finish and Commit must succeed in this order. A failed ASSERT returns from this helper
// alone, not from the test that called it, but the steps then missing make the caller's comparison
// fail as well.
void WriteArchive(const std::string& path) {
    ArchiveWriter writer;
    ASSERT_TRUE(writer.Begin(path, {}).Ok());
    ASSERT_TRUE(writer.Finish().Ok());
    ASSERT_TRUE(writer.Commit().Ok());
}

// An archive of one entry, game.fdb, and an edit of it below out/.
void WriteEditedArchive(const TempDir& dir) {
    fixture::ArchiveBuilder builder;
    builder.Add("data\\a.txt", fixture::ToBytes("old"));
    WriteFile(dir / "game.fdb", builder.Build());
    fs::create_directories(dir / "out/data");
    WriteFile(dir / "out/data/a.txt", "edited");
}

}  // namespace

TEST(DurableReplace, WhatHoldsTheUsersWorkIsFlushedBeforeItsRenameAndTheFolderAfter) {
    using Step = CommitStep;
    const std::vector<Step> durable = {Step::FlushFile, Step::Publish, Step::FlushFolder};
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> write;
        std::vector<Step> steps;
    };
    // Whole lists are compared, so an extra, missing or swapped step fails its case. The files a
    // case prepares with WriteFile are not in the expected lists: those hold the steps of commits
    // alone.
    const Case cases[] = {
        {"an archive rebuilt over the old one",
         [](const TempDir& dir) {
             WriteFile(dir / "game.fdb", "OLD");
             WriteArchive(dir / "game.fdb");
         },
         durable},
        {"an archive rebuilt under a new name", [](const TempDir& dir) { WriteArchive(dir / "new.fdb"); }, durable},
        {"the catalogue, both files complete before either is renamed",
         [](const TempDir& dir) {
             // The save covers two files, hence two FlushFile steps in front of the first Publish.
             // Each rename is then followed by its own FlushFolder.
             WriteFile(dir / "fields.csv", "old.db;x;0000;04;2;\n");
             SchemaCatalogue catalogue;
             catalogue.SetDirectory(dir.Path());
             catalogue.LoadCatalogue();
             catalogue.Tables().push_back({"new.db", 2, {}});
             std::string failedPath;
             EXPECT_TRUE(SaveCatalogue(catalogue, failedPath).Ok()) << failedPath;
         },
         {Step::FlushFile, Step::FlushFile, Step::Publish, Step::FlushFolder, Step::Publish, Step::FlushFolder}},
        {"extraction's outputs, one over an old file and one new",
         [](const TempDir& dir) {
             WriteFile(dir / "old.txt", "OLD");
             OutputDestination destination;
             destination.folder = dir.Path() + "/";
             for (const char* name : {"old.txt", "new.txt"}) {
                 OutputFile file(&destination, dir / name);
                 EXPECT_TRUE(file.Write("new") && file.Commit()) << file.Reason();
             }
             EXPECT_EQ(ReadFile(dir / "old.txt"), "new");
         },
         {Step::Publish, Step::Publish}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        EXPECT_EQ(StepsOf([&] { c.write(dir); }), c.steps);
        EXPECT_EQ(TemporariesBelow(dir.Path()), std::vector<std::string>());
    }
}

TEST(DurableReplace, AnArchiveRebuiltInPlaceKeepsItsModeOrAttributes) {
#ifdef _WIN32
    const unsigned kinds[] = {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM};
#else
    // None of these equals 0644, the mode a new file gets under the common umask 022, so a rebuilt
    // archive that took the default mode would fail for each of them.
    const unsigned kinds[] = {0600, 0640, 0755};
#endif
    for (unsigned kind : kinds) {
        SCOPED_TRACE(kind);
        TempDir dir;
        WriteEditedArchive(dir);
        const std::string archive = dir / "game.fdb";
#ifdef _WIN32
        ASSERT_TRUE(SetFileAttributesA(archive.c_str(), kind));
#else
        ASSERT_EQ(::chmod(archive.c_str(), kind), 0);
#endif
        // The archive is both the input and the target of the rebuild, so the new file has to take
        // over the old one's mode.
        ProcessResult run = RunArkvaneIn(dir.Path(), {"--rebuild", "game.fdb", "-o", "out", "*", "game.fdb"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(ReadFile(archive).find("edited"), std::string::npos);
#ifdef _WIN32
        EXPECT_EQ(GetFileAttributesA(archive.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), kind);
#else
        struct stat status;
        ASSERT_EQ(::stat(archive.c_str(), &status), 0);
        // st_mode also carries the file type; the mask leaves the permission bits with
        // set-user-ID, set-group-ID and sticky.
        EXPECT_EQ(status.st_mode & 07777, kind);
#endif
    }
}

TEST(DurableReplace, AReadOnlyArchiveIsRebuiltOnlyIntoAnotherFile) {
    TempDir dir;
    WriteEditedArchive(dir);
    const std::string before = ReadFile(dir / "game.fdb");
    fs::permissions(dir / "game.fdb", fs::remove_perms | fs::owner_write | fs::group_write | fs::others_write);

    // The refusal must leave the old bytes and no temporary file. The second run below reads the
    // same read-only archive, which shows that only writing to it is refused.
    ProcessResult inPlace = RunArkvaneIn(dir.Path(), {"--rebuild", "game.fdb", "-o", "out", "*", "game.fdb"});
    EXPECT_EQ(inPlace.exitCode, 1);
    EXPECT_NE(inPlace.err.find("cannot write game.fdb: file is read-only"), std::string::npos) << inPlace.err;
    EXPECT_EQ(ReadFile(dir / "game.fdb"), before);
    EXPECT_EQ(TemporariesBelow(dir.Path()), std::vector<std::string>());

    ProcessResult elsewhere = RunArkvaneIn(dir.Path(), {"--rebuild", "new.fdb", "-o", "out", "*", "game.fdb"});
    ASSERT_EQ(elsewhere.exitCode, 0) << elsewhere.err;
    EXPECT_NE(ReadFile(dir / "new.fdb").find("edited"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "game.fdb"), before);
    // Write permission is given back before the folder goes out of scope, since Windows may refuse
    // to delete a file that is marked read-only.
    fs::permissions(dir / "game.fdb", fs::add_perms | fs::owner_write);
}

}  // namespace arkvane
