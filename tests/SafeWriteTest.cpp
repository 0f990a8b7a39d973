#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <boost/filesystem.hpp>
#include <string>

#include "export/OutputFile.h"
#include "platform/SafeFile.h"
#include "support/Process.h"

namespace arkvane {

using testing_support::ListFiles;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
namespace fs = boost::filesystem;

namespace {

// Looks at the entry itself and not at its target, so a dangling link counts as a link and a
// missing name does not.
bool IsLink(const std::string& path) { return fs::is_symlink(fs::symlink_status(path)); }

// Every file and link below a directory (links not followed), sorted.
std::vector<std::string> NamesBelow(const std::string& directory) {
    std::vector<std::string> names;
    // A link to a folder is listed, since its own status is that of a link and not of a directory.
    // Real folders are left out, so callers that care about them check separately.
    for (fs::recursive_directory_iterator it(directory), end; it != end; ++it)
        if (!fs::is_directory(it->symlink_status())) names.push_back(it->path().lexically_relative(directory).generic_string());
    // Directory iteration has no fixed order, and callers compare the result with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Writes text to relativePath below root and commits it; the reason when that failed.
std::string WriteBelow(const std::string& root, const std::string& relativePath, const std::string& text) {
    OutputFile file(root, relativePath, false);
    // The commit is tried only after a complete write. An empty string stands for success, which
    // is why a failure without a reason is reported as an error below: callers would take it for a
    // success.
    if (file.Write(text) && file.Commit()) return std::string();
    EXPECT_FALSE(file.Reason().empty());
    return file.Reason();
}

}  // namespace

TEST(SafeWrite, LinksBelowTheOutputFolderAreNeverFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << "making links needs a privilege on Windows, and Wine makes no reparse points";
#endif
    struct Case {
        const char* what;
        const char* linkAt;       // below out/
        const char* linkTarget;   // below the test's folder
        const char* written;      // the relative path written below out/
    };
    // Links are placed at each position the path passes through. The dangling one matters because
    // a check that follows links would see no file there and might create the target; that target
    // is missing from the listing expected afterwards.
    const Case cases[] = {
        {"a directory component", "sub", "elsewhere", "sub/file.txt"},
        {"a deeper directory component", "a/b", "elsewhere", "a/b/c/file.txt"},
        {"the final name, pointing at a file", "file.txt", "elsewhere/victim.txt", "file.txt"},
        {"the final name, dangling", "file.txt", "elsewhere/absent.txt", "file.txt"},
        {"the final name, pointing at a folder", "file.txt", "elsewhere", "file.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directories(dir / "elsewhere");
        WriteFile(dir / "elsewhere/victim.txt", "VICTIM");
        const std::string link = dir / "out/" + c.linkAt;
        // Creates the real folders above the link, so that for "a/b" only b is a link and a is an
        // ordinary directory.
        fs::create_directories(fs::path(link).parent_path());
        fs::create_symlink(dir / c.linkTarget, link);

        EXPECT_EQ(WriteBelow(dir / "out", c.written, "NEW"), platform::kLinkRefused);
        EXPECT_TRUE(IsLink(link));
        EXPECT_EQ(ReadFile(dir / "elsewhere/victim.txt"), "VICTIM");
        // Nothing landed behind the link, and no temporary stayed in front of it.
        EXPECT_EQ(ListFiles(dir / "elsewhere"), std::vector<std::string>{"victim.txt"});
        // The link has to be the only name left: a temporary beside it would appear as a second
        // entry, and a replaced link is caught by the check above.
        EXPECT_EQ(NamesBelow(dir / "out"), std::vector<std::string>{c.linkAt});
    }
}

TEST(SafeWrite, TheOutputFolderItselfMayBeALink) {
#ifdef _WIN32
    GTEST_SKIP() << "making links needs a privilege on Windows, and Wine makes no reparse points";
#endif
    TempDir dir;
    fs::create_directories(dir / "real");
    // Only what lies below the chosen folder is held to the rule on links; the folder itself is
    // the caller's choice and may lead elsewhere.
    fs::create_symlink(dir / "real", dir / "chosen");
    EXPECT_EQ(WriteBelow(dir / "chosen", "data/file.txt", "NEW"), "");
    EXPECT_EQ(ReadFile(dir / "real/data/file.txt"), "NEW");
    EXPECT_EQ(ListFiles(dir / "real"), std::vector<std::string>{"data/file.txt"});
}

TEST(SafeWrite, KeptDirectoriesSendEveryFileWhereItsPathSays) {
    TempDir dir;
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "out2");
    std::vector<std::string> expected;
    {
        // Folders are kept for the length of this block, so all the writes share them, while the
        // results are read after they have been let go.
        platform::KeepDirectoriesOpen keep;
        // More folders than are kept at once, visited in turn, and paths whose
        // joined forms would collide without their separators.
        std::vector<std::pair<std::string, std::string>> files;
        // The 600 files fall into 300 folders, two in each: f0 and f300 both go to d0, with 299
        // other folders visited in between. The second visit thus comes when a folder may have
        // been dropped to make room.
        for (int i = 0; i < 600; ++i)
            files.push_back({"out", "s/d" + std::to_string(i % 300) + "/f" + std::to_string(i) + ".txt"});
        // Without separators the first four paths all read "abcx.txt", so a lookup by such a
        // joined name would mix up their folders. Each path is also written below both roots,
        // which must be kept apart as well.
        for (const char* path : {"a/bc/x.txt", "a/b/cx.txt", "ab/c/x.txt", "a/b/c/x.txt", "top.txt"}) {
            files.push_back({"out", path});
            files.push_back({"out2", path});
        }
        for (const auto& [root, path] : files) {
            // The text names the place the file was meant for, so one that landed in another
            // folder gives itself away by its content.
            ASSERT_EQ(WriteBelow(dir / root, path, root + ":" + path), "") << root << "/" << path;
            expected.push_back(root + "/" + path);
        }
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> written = ListFiles(dir.Path());
    ASSERT_EQ(written, expected);
    for (const std::string& path : written) {
        // The first slash separates the root from the path: "out2/a/bc/x.txt" must contain
        // "out2:a/bc/x.txt".
        size_t slash = path.find('/');
        EXPECT_EQ(ReadFile(dir / path), path.substr(0, slash) + ":" + path.substr(slash + 1));
    }
}

// A process allowed few descriptors keeps fewer directories open, so that
// files can still be opened; in a child so that the limit stays there.
TEST(SafeWrite, KeptDirectoriesLeaveDescriptorsForTheFiles) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a descriptor limit (setrlimit) in a forked child";
#else
    TempDir dir;
    fs::create_directories(dir / "out");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The 48 descriptors include those the child inherited, and 200 folders are visited, so
        // keeping all of them open would leave none for the next file.
        struct rlimit limit = {48, 48};
        setrlimit(RLIMIT_NOFILE, &limit);
        platform::KeepDirectoriesOpen keep;
        for (int i = 0; i < 200; ++i) {
            OutputFile file(dir / "out", "d" + std::to_string(i) + "/f.txt", false);
            if (!(file.Write("x") && file.Commit())) _exit(3);
        }
        // Ends the child without destructors, so the temporary folder remains for the parent to
        // count the files.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ListFiles(dir / "out").size(), 200u);
#endif
}

TEST(SafeWrite, KeptDirectoriesRemovedOrNeverOpenedAreWalkedAgain) {
#ifdef _WIN32
    GTEST_SKIP() << "making links needs a privilege on Windows, and Wine makes no reparse points";
#endif
    struct Case {
        const char* what;
        const char* first;    // written first, below out/
        const char* remove;   // then removed, below out/ (may be empty)
        const char* link;     // then made a link to elsewhere/, below out/ (may be empty)
        bool afterTheRun;     // the second write after the directories were let go
        const char* second;
        bool refused;
    };
    // A removed folder has to be made again and the file must arrive; a link has to be refused
    // even when the folder around it is already open. The last row changes the folder within the
    // block but writes after it, when the path must be walked anew and the link in the old
    // folder's place noticed.
    const Case cases[] = {
        {"the kept folder removed", "a/f1.txt", "a", "", false, "a/f2.txt", false},
        {"the kept folder's parent removed", "a/b/f1.txt", "a", "", false, "a/b/f2.txt", false},
        {"a new folder below a removed one", "a/b/f1.txt", "a", "", false, "a/b/c/f2.txt", false},
        {"a link beside a kept folder", "a/f1.txt", "", "b", false, "b/f2.txt", true},
        {"a link below a kept folder", "a/f1.txt", "", "a/c", false, "a/c/f2.txt", true},
        {"a kept folder replaced by a link after the run", "a/f1.txt", "a", "a", true, "a/f2.txt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directories(dir / "elsewhere");
        fs::create_directories(dir / "out");
        std::string second;
        {
            platform::KeepDirectoriesOpen keep;
            ASSERT_EQ(WriteBelow(dir / "out", c.first, "1"), "");
            // An empty name means that this step is skipped. On POSIX systems no new file can be
            // made in a deleted directory through a descriptor still open on it, so the next write
            // cannot rely on the kept one.
            if (*c.remove) fs::remove_all(dir / "out/" + c.remove);
            if (*c.link) fs::create_symlink(dir / "elsewhere", dir / "out/" + c.link);
            if (!c.afterTheRun) second = WriteBelow(dir / "out", c.second, "2");
        }
        if (c.afterTheRun) second = WriteBelow(dir / "out", c.second, "2");
        EXPECT_EQ(second, c.refused ? platform::kLinkRefused : "");
        // Checked for every row, refused or not, since no write here has any business behind the
        // link.
        EXPECT_TRUE(ListFiles(dir / "elsewhere").empty());
        if (!c.refused) {
            EXPECT_EQ(ReadFile(dir / "out/" + c.second), "2");
        }
    }
}

// Something put at the final name while the file is written: a file is
// replaced, a link and a directory are not, and no temporary stays.
TEST(SafeWrite, WhatAppearsAtTheNameDuringTheWriteIsSeenAtTheCommit) {
#ifdef _WIN32
    GTEST_SKIP() << "making links needs a privilege on Windows, and Wine makes no reparse points";
#endif
    enum class Put { File, Link, Directory };
    struct Case {
        const char* what;
        Put put;
        const char* reason;   // empty: the commit succeeds
    };
    // "Is a directory" is the system's own text for that error, passed on as the reason.
    const Case cases[] = {
        {"a file", Put::File, ""},
        {"a link", Put::Link, platform::kLinkRefused},
        {"a directory", Put::Directory, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directories(dir / "out");
        fs::create_directories(dir / "elsewhere");
        WriteFile(dir / "elsewhere/victim.txt", "VICTIM");
        OutputFile file(dir / "out", "file.txt", false);
        // Writing comes before anything is put at the name, so only the commit is left to notice
        // it.
        ASSERT_TRUE(file.Write("NEW"));
        switch (c.put) {
            case Put::File: WriteFile(dir / "out/file.txt", "OLD"); break;
            case Put::Link: fs::create_symlink(dir / "elsewhere/victim.txt", dir / "out/file.txt"); break;
            // The inner folder shows afterwards that the directory was neither replaced nor
            // emptied.
            case Put::Directory: fs::create_directories(dir / "out/file.txt/inside"); break;
        }
        EXPECT_EQ(file.Commit(), *c.reason == '\0');
        EXPECT_EQ(file.Reason(), c.reason);
        EXPECT_EQ(ReadFile(dir / "elsewhere/victim.txt"), "VICTIM");
        if (c.put == Put::Link) {
            EXPECT_TRUE(IsLink(dir / "out/file.txt"));
        } else if (c.put == Put::File) {
            EXPECT_EQ(ReadFile(dir / "out/file.txt"), "NEW");
        } else {
            EXPECT_TRUE(fs::is_directory(dir / "out/file.txt/inside"));
        }
        // Nothing but what was put there (NamesBelow leaves folders out).
        std::vector<std::string> left = NamesBelow(dir / "out");
        // The OutputFile is still alive here, so a temporary must be gone once Commit has
        // returned, whether it succeeded or not; its destructor has not run yet.
        EXPECT_EQ(left, c.put == Put::Directory ? std::vector<std::string>{} : std::vector<std::string>{"file.txt"});
    }
}

TEST(SafeWrite, ReplacesOnlyWhenCommitted) {
    TempDir dir;
    WriteFile(dir / "file.txt", "OLD");
    {
        OutputFile abandoned(dir.Path(), "file.txt", false);
        ASSERT_TRUE(abandoned.Write("NEW"));
        // Until the commit, the old file is what stands at the name.
        ASSERT_TRUE(abandoned.Close());
        EXPECT_EQ(ReadFile(dir / "file.txt"), "OLD");
    }
    // Destroying the object without a commit discards the new text; the listing below shows that
    // its temporary went with it.
    EXPECT_EQ(ReadFile(dir / "file.txt"), "OLD");
    EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"file.txt"});

    EXPECT_EQ(WriteBelow(dir.Path(), "file.txt", "NEW"), "");
    EXPECT_EQ(ReadFile(dir / "file.txt"), "NEW");
    EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"file.txt"});
}

TEST(SafeWrite, ExistenceLooksAtTheNameWithoutFollowingLinks) {
#ifdef _WIN32
    GTEST_SKIP() << "making links needs a privilege on Windows, and Wine makes no reparse points";
#endif
    TempDir dir;
    fs::create_directories(dir / "out/data");
    fs::create_directories(dir / "elsewhere");
    WriteFile(dir / "out/data/file.txt", "X");
    WriteFile(dir / "elsewhere/file.txt", "X");
    fs::create_symlink(dir / "elsewhere/absent", dir / "out/dangling");
    fs::create_symlink(dir / "elsewhere", dir / "out/linked");
    struct Case {
        const char* path;
        bool exists;
        const char* reason;
    };
    // A folder missing on the way is not an error but simply means that the file is not there. A
    // link on the way is an error, even though a file exists behind it, whereas a link at the
    // final name counts as existing.
    const Case cases[] = {
        {"data/file.txt", true, ""},
        {"data/other.txt", false, ""},
        {"missing/folder/file.txt", false, ""},
        {"dangling", true, ""},   // a dangling link is something to replace
        {"linked/file.txt", false, platform::kLinkRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Starts as the opposite of the expected answer, so a call that succeeds without setting
        // it fails the test.
        bool exists = !c.exists;
        Status status = platform::OutputExists(dir / "out", c.path, exists);
        EXPECT_EQ(status.Reason(), c.reason);
        if (status.Ok()) {
            EXPECT_EQ(exists, c.exists);
        }
    }
    bool exists = true;
    // An output folder that has not been made yet is an ordinary case: the call succeeds and
    // reports that nothing is there.
    EXPECT_TRUE(platform::OutputExists(dir / "not-yet", "file.txt", exists).Ok());
    EXPECT_FALSE(exists);
}

// A disk that fills up while the new version is written: the file size limit
// makes the write fail as a full disk does, in a child so that the limit
// stays there.
TEST(SafeWrite, AFailedReplacementKeepsTheOldFileAndLeavesNoTemporary) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a file-size limit (setrlimit) in a forked child";
#else
    TempDir dir;
    // The old file, at 1000 bytes, is well under the child's limit of 16384, while the new text of
    // 65536 bytes exceeds it, so the write breaks off partway.
    const std::string old(1000, 'o');
    WriteFile(dir / "file.bin", old);
    const std::string fresh(64 * 1024, 'n');

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process when the limit is hit; ignored, it lets the
        // write return an error as it would on a full disk.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {16 * 1024, 16 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        OutputFile file(dir.Path(), "file.bin", false);
        // The failure may come to light while writing or only at the commit, and either will do.
        bool written = file.Write(fresh) && file.Commit();
        // 3: wrongly succeeded; 4: failed without a reason; 0: failed with one.
        _exit(written ? 3 : file.Reason().empty() ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Every byte of the old version must still be there, as its name is not touched before a
    // successful commit.
    EXPECT_EQ(ReadFile(dir / "file.bin"), old);
    EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"file.bin"});
#endif
}

// What an interrupt does before the process ends: every temporary under way
// is removed, one still open too (on Windows it goes when the process's end
// closes it), and the old file at a final name stays as it was.
TEST(SafeWrite, AnInterruptRemovesTheTemporariesUnderWay) {
    TempDir dir;
    WriteFile(dir / "kept.txt", "OLD");
    auto run = testing_support::RunProgram(INTERRUPT_CHILD, {dir.Path()});
    ASSERT_EQ(run.exitCode, 0) << run.failure << run.err;
    EXPECT_EQ(run.out, "3 temporaries\n");
    EXPECT_EQ(NamesBelow(dir.Path()), std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(ReadFile(dir / "kept.txt"), "OLD");
}

// Linux gives the temporaries no name at all; Windows names them, and
// removes them as the process ends.
TEST(SafeWrite, AKilledProcessLeavesNoTemporary) {
    TempDir dir;
    WriteFile(dir / "kept.txt", "OLD");
    auto run = testing_support::RunProgram(INTERRUPT_CHILD, {dir.Path(), "killed"});
    ASSERT_EQ(run.exitCode, 0) << run.failure << run.err;
#ifdef _WIN32
    EXPECT_EQ(run.out, "3 temporaries\n");
#else
    EXPECT_EQ(run.out, "0 temporaries\n");
#endif
    EXPECT_EQ(NamesBelow(dir.Path()), std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(ReadFile(dir / "kept.txt"), "OLD");
}

}  // namespace arkvane
