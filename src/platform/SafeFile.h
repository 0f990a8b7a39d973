#pragma once
// Writing beneath an output folder without ever going through a link, and
// replacing a file only with a complete one. The folder the user named is
// taken as it is (it may be a link); below it no directory and no final name
// may be a symbolic link (on Windows: a reparse point). A file is written
// under a unique temporary name beside its final one and renamed over it
// only when complete, so an old file survives every failure. Where the
// system allows it the temporary has no name until it is complete (Linux:
// O_TMPFILE; Windows: a file deleted when its last handle closes), so that
// even a killed process leaves none behind; elsewhere an interrupt the
// process can catch removes the temporaries under way before it ends
// (platform/Interrupt.h).
#include <cstdio>
#include <memory>
#include <string>

#include "platform/Status.h"

namespace arkvane {
namespace platform {

// The reason given for a path that a link would redirect.
extern const char kLinkRefused[];
// The reason a durable replacement gives for a read-only file at its name.
extern const char kReadOnlyRefused[];

// How a complete file takes its final name.
enum class Replace {
    // Renamed into place; what a crash of the machine keeps is the system's
    // affair. For what can be made again, as extraction's outputs.
    Quickly,
    // For what holds the user's work: flushed to the disk before the rename
    // and its folder after it. A file it replaces keeps its mode (on Windows
    // its attributes); a read-only one is refused.
    Durably,
};

// For tests: the steps of every commit from now on, in the order taken, are
// handed to the recorder on the committing thread; null stops it.
enum class CommitStep { FlushFile, Publish, FlushFolder };
using CommitStepRecorder = void (*)(CommitStep);
void RecordCommitSteps(CommitStepRecorder recorder);
// For tests: whether temporaries may be unnamed where the system allows it
// (they may unless told otherwise), so that the named ones can be tried.
void AllowUnnamedTemporaries(bool allow);

namespace detail {
void TookCommitStep(CommitStep step);
bool UnnamedTemporariesAllowed();
}  // namespace detail

// Creates the missing directories of relativeDirectory below root (empty
// root: the working directory). The relative path uses the native separator.
Status CreateOutputDirectories(const std::string& root, const std::string& relativeDirectory);

// Whether anything (a link included) stands at relativePath below root,
// looked up by the same rules as a write. A missing directory on the way
// means nothing is there.
Status OutputExists(const std::string& root, const std::string& relativePath, bool& exists);

// While one exists, the directories opened for files stay open (a few
// hundred at most), and a later path starts from the deepest of them on its
// way instead of from the root: a directory once opened without following a
// link stays that directory. For one run of many files; not nested.
class KeepDirectoriesOpen {
public:
    KeepDirectoriesOpen();
    ~KeepDirectoriesOpen();
    KeepDirectoriesOpen(const KeepDirectoriesOpen&) = delete;
    KeepDirectoriesOpen& operator=(const KeepDirectoriesOpen&) = delete;
};

// One file being written: created exclusively under a temporary name, handed
// out as a C stream, renamed into place by Commit and removed otherwise.
class PendingFile {
public:
    PendingFile();
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the directories on the way and the temporary file. Text mode
    // turns line feeds into CR LF pairs where the system has text files.
    // A link or a directory at the final name is refused here, before
    // anything is written; without lookFirst, where the rename refuses both
    // by itself, only Commit does: enough for a file that is an output on
    // its own, which saves a lookup.
    Status Create(const std::string& root, const std::string& relativePath, bool textMode, bool lookFirst = true,
                  Replace replace = Replace::Quickly);
    std::FILE* Stream() const { return stream_; }
    // Flushes and closes the stream, keeping the temporary (durably: flushed
    // to the disk).
    Status Close();
    // Closes when still open, then renames the temporary over the final name.
    Status Commit();
    // Closes and removes the temporary; the final name is left as it was.
    void Discard();

private:
    struct Native;
    // Gives the complete temporary its final name.
    Status Publish();
    // The temporary has its final name: nothing is left to remove.
    void Renamed();
    std::FILE* stream_ = nullptr;
    std::unique_ptr<Native> native_;
};

}  // namespace platform
}  // namespace arkvane
