#pragma once
// One output file, complete or absent: written under a temporary name beside
// its final one, every write and the close checked, and renamed into place
// only by Commit. A failed or uncommitted file leaves no trace, and an old
// file of the same name stays exactly as it was until the rename.
//
// The run may send every output elsewhere instead (SetSink): nowhere, for a
// test that does all the work of extraction but the writing, or to standard
// output. Then no file or directory is touched.
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/SafeFile.h"

namespace arkvane {

enum class OutputSink { Files, Discard, StandardOutput };

class OutputFile {
public:
    // A file below root, the folder the user chose: no directory below root
    // and not the final name may be a symbolic link. Text mode only matters
    // on Windows, where it turns line feeds into CR LF pairs.
    OutputFile(const std::string& root, const std::string& relativePath, bool textMode);
    // A file below the output folder (SetOutputFolder) when the path starts
    // with it, or below the working directory when the path is relative and
    // no folder was set; elsewhere a file whose directory is taken as it is,
    // only its final name guarded against links.
    explicit OutputFile(const std::string& path, bool textMode = false);

    // The folder the run writes to, as the user named it (in native form);
    // empty for the working directory.
    static void SetOutputFolder(const std::string& folder);
    // Where the files opened from now on go; Files unless the run says otherwise.
    static void SetSink(OutputSink sink);
    static OutputSink Sink();
    // True once standard output would take no more bytes (the reader of a pipe
    // is gone): the run has nothing left to do.
    static bool StandardOutputClosed();
    ~OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool IsOpen() const { return sink_ != OutputSink::Files || file_.Stream() != nullptr; }
    bool Failed() const { return !reason_.empty(); }
    const std::string& Path() const { return path_; }
    // Why the file failed: a refused link, or the system's text for the
    // failing call (disk full, permission denied...). Empty while all is well.
    const std::string& Reason() const { return reason_; }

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
    void Open(const std::string& root, const std::string& relativePath, bool textMode);
    bool Fail(const std::string& reason);
    // Fail with the reason of the write that just failed.
    bool FailWrite();
    std::FILE* Stream() const;

    std::string path_;
    OutputSink sink_;
    // Declared before the file, so that a stream still open is closed while
    // its buffer exists.
    std::unique_ptr<char[]> buffer_;
    platform::PendingFile file_;
    std::string reason_;
};

}  // namespace arkvane
