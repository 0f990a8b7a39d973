#pragma once
// One output file, complete or absent: written under a temporary name beside
// its final one, every write and the close checked, and renamed into place
// only by Commit. A failed or uncommitted file leaves no trace, and an old
// file of the same name stays exactly as it was until the rename.
//
// A run may send the outputs of its entries elsewhere (OutputDestination):
// nowhere, for a test that does all the work of extraction but the writing,
// or to standard output. Then no file or directory is touched.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/SafeFile.h"

namespace arkvane {

enum class OutputSink { Files, Discard, StandardOutput };

// How an output file's bytes come: in many small writes, buffered, or
// whole in one write, which goes straight to the file.
enum class OutputWrites { InPieces, AllAtOnce };

// Where one run's entry outputs go; the run owns it and hands it to the
// handlers and exporters that write them. Other files (the catalogue) are
// always files.
struct OutputDestination {
    OutputSink sink = OutputSink::Files;
    // The folder the run writes to, as the user named it (in native form);
    // empty for the working directory.
    std::string folder;
    // Set once standard output would take no more bytes (the reader of a
    // pipe is gone): the run has nothing left to do.
    bool standardOutputClosed = false;
};

class OutputFile {
public:
    // A file below root, the folder the user chose: no directory below root
    // and not the final name may be a symbolic link. Text mode only matters
    // on Windows, where it turns line feeds into CR LF pairs.
    OutputFile(const std::string& root, const std::string& relativePath, bool textMode);
    // An output of the run's entries, sent where the destination says: a
    // file below its folder when the path starts with it, or below the
    // working directory when the path is relative and no folder was set;
    // elsewhere a file whose directory is taken as it is, only its final name
    // guarded against links. A null destination is a file.
    OutputFile(OutputDestination* destination, const std::string& path, bool textMode = false,
               OutputWrites writes = OutputWrites::InPieces, platform::Replace replace = platform::Replace::Quickly);
    // A file at path, whatever the run does with its entries' outputs; one
    // that holds the user's work is replaced durably.
    explicit OutputFile(const std::string& path, bool textMode = false,
                        platform::Replace replace = platform::Replace::Quickly)
        : OutputFile(static_cast<OutputDestination*>(nullptr), path, textMode, OutputWrites::InPieces, replace) {}
    ~OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool IsOpen() const { return sink_ != OutputSink::Files || file_.Stream() != nullptr; }
    bool Failed() const { return !reason_.empty(); }
    const std::string& Path() const { return path_; }
    // Why the file failed: a refused link, or the system's text for the
    // failing call (disk full, permission denied...). Empty while all is well.
    const std::string& Reason() const { return reason_; }

    // On standard output the bytes are held until Commit, so that a failure
    // of the output never leaves part of it there. An output too large to
    // hold is sent piece by piece instead, as each is written.
    void WriteThrough() { writeThrough_ = true; }
    // The bytes that reached standard output so far.
    uint64_t BytesWritten() const { return bytesWritten_; }

    bool Write(const void* bytes, size_t count);
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    bool Put(char c);

    // Flushes and closes, keeping the file under its temporary name; true
    // when every byte reached it. Lets several files be finished before any
    // of them replaces its old version.
    bool Close();
    // Closes if still open and renames the file over its final name; true
    // when it is in place. A failure removes the temporary.
    bool Commit();
    // Removes the temporary; the final name is left as it was.
    void Discard();

private:
    void Open(const std::string& root, const std::string& relativePath, bool textMode,
              OutputWrites writes = OutputWrites::InPieces, platform::Replace replace = platform::Replace::Quickly);
    bool Fail(const std::string& reason);
    // Fail with the reason of the write that just failed.
    bool FailWrite();
    std::FILE* Stream() const;

    // Sends bytes to standard output at once.
    bool WriteOut(const void* bytes, size_t count);

    std::string path_;
    OutputDestination* destination_;
    OutputSink sink_;
    bool textMode_ = false;
    bool writeThrough_ = false;
    std::string held_;
    uint64_t bytesWritten_ = 0;
    // Declared before the file, so that a stream still open is closed while
    // its buffer exists.
    std::unique_ptr<char[]> buffer_;
    platform::PendingFile file_;
    std::string reason_;
};

}  // namespace arkvane
