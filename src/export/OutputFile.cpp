/*
 * Sends the bytes of one output to a pending file, to standard output or nowhere, by the sink
 * fixed at construction. The constructors split the path into a root and a remainder for Open,
 * which creates the file and sets its buffering before the first write. Write and Put feed the
 * sink, Close ends the stream, and Commit closes before it renames or sends the held bytes. The
 * first failure stays in reason_: from then on writes are refused and Close and Commit return
 * false.
 */
#include "export/OutputFile.h"

#include <cerrno>
#include <cstring>

#include "platform/Platform.h"

namespace arkvane {

namespace {

constexpr size_t kBufferSize = 1 << 20;

// A drive prefix alone is enough: "C:a.txt" counts as absolute although no slash follows the
// colon.
bool IsAbsolute(const std::string& path) {
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() >= 2 && path[1] == ':');
}

}  // namespace

// path_ serves Path() alone, with a slash put in where root lacks one: "out" and "a.csv" give
// "out/a.csv". Open still gets the two parts separately.
OutputFile::OutputFile(const std::string& root, const std::string& relativePath, bool textMode)
    : path_(root.empty() || root.back() == '/' || root.back() == '\\' ? root + relativePath : root + "/" + relativePath),
      destination_(nullptr),
      sink_(OutputSink::Files) {
    Open(root, relativePath, textMode);
}

OutputFile::OutputFile(OutputDestination* destination, const std::string& path, bool textMode, OutputWrites writes,
                       platform::Replace replace)
    : path_(path), destination_(destination), sink_(destination ? destination->sink : OutputSink::Files) {
    if (sink_ != OutputSink::Files) {
        Open(std::string(), path, textMode, writes, replace);
        return;
    }
    const std::string folder = destination ? destination->folder : std::string();
    // The folder is compared as plain text and cut off: folder "out/" and path "out/x/a.csv" give
    // root "out/" and remainder "x/a.csv".
    if (folder.empty() ? !IsAbsolute(path) : path.compare(0, folder.size(), folder) == 0) {
        Open(folder, path.substr(folder.size()), textMode, writes, replace);
        return;
    }
    // The slash stays with the root: "/tmp/x/a.csv" splits into "/tmp/x/" and "a.csv".
    size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) Open(std::string(), path, textMode, writes, replace);
    else Open(path.substr(0, slash + 1), path.substr(slash + 1), textMode, writes, replace);
}

void OutputFile::Open(const std::string& root, const std::string& relativePath, bool textMode, OutputWrites writes,
                      platform::Replace replace) {
    // Kept before the early return, since WriteOut needs the mode when there is no file.
    textMode_ = textMode;
    if (sink_ != OutputSink::Files) return;
    // One write makes the file whole: what is at its name is left to the
    // rename, and no buffer copies the bytes on their way.
    const bool once = writes == OutputWrites::AllAtOnce;
    Status created = file_.Create(root, relativePath, textMode, !once, replace);
    if (!created) {
        Fail(created.Reason());
        return;
    }
    if (once) {
        std::setvbuf(file_.Stream(), nullptr, _IONBF, 0);
        return;
    }
    buffer_.reset(new char[kBufferSize]);
    // setvbuf must come before any other operation on the stream.
    std::setvbuf(file_.Stream(), buffer_.get(), _IOFBF, kBufferSize);
}

bool OutputFile::Fail(const std::string& reason) {
    // Later failures are mostly consequences, so the first reason stays. An empty one gets a text,
    // because Failed() takes an empty reason_ for success.
    if (reason_.empty()) reason_ = reason.empty() ? "write failed" : reason;
    return false;
}

std::FILE* OutputFile::Stream() const { return file_.Stream(); }

bool OutputFile::FailWrite() {
    // Asked first, while the system's error of the failed write is still there.
    const bool pipeClosed = sink_ == OutputSink::StandardOutput && platform::StandardOutputPipeClosed();
    const std::string reason = std::strerror(errno);
    if (pipeClosed && destination_) destination_->standardOutputClosed = true;
    return Fail(reason);
}

bool OutputFile::WriteOut(const void* bytes, size_t count) {
    // The bytes the file would hold: its line ends too.
    platform::SetStandardOutputText(textMode_);
    if (count != 0 && std::fwrite(bytes, 1, count, stdout) != count) return FailWrite();
    // Flushed at once, so that what was written is what reached the reader.
    if (std::fflush(stdout) != 0) return FailWrite();
    // Counted only after the flush succeeded; a failed write adds nothing, even if part of it got
    // out.
    bytesWritten_ += count;
    return true;
}

bool OutputFile::Write(const void* bytes, size_t count) {
    if (!IsOpen() || Failed()) return false;
    if (sink_ == OutputSink::Discard) return true;
    if (sink_ == OutputSink::StandardOutput) {
        if (writeThrough_) return WriteOut(bytes, count);
        held_.append(static_cast<const char*>(bytes), count);
        return true;
    }
    if (count != 0 && std::fwrite(bytes, 1, count, Stream()) != count) return FailWrite();
    return true;
}

bool OutputFile::Put(char c) {
    if (sink_ != OutputSink::Files) return Write(&c, 1);
    if (!IsOpen() || Failed()) return false;
    if (std::fputc(c, Stream()) == EOF) return FailWrite();
    return true;
}

bool OutputFile::Close() {
    if (sink_ != OutputSink::Files) return !Failed();
    if (Failed()) {
        file_.Discard();
        return false;
    }
    // Buffered bytes may reach the disk only here, so a full disk can show up as a failed close
    // after every Write returned true.
    Status closed = file_.Close();
    if (!closed) {
        file_.Discard();
        return Fail(closed.Reason());
    }
    return true;
}

bool OutputFile::Commit() {
    if (!Close()) return false;
    if (sink_ == OutputSink::StandardOutput) {
        // The whole output at once, now that it is complete.
        std::string held = std::move(held_);
        // A moved-from string has no guaranteed content; clearing it keeps a second Commit from
        // sending anything again.
        held_.clear();
        return WriteOut(held.data(), held.size());
    }
    if (sink_ != OutputSink::Files) return true;
    Status committed = file_.Commit();
    return committed ? true : Fail(committed.Reason());
}

void OutputFile::Discard() {
    if (sink_ == OutputSink::Files) file_.Discard();
    held_.clear();
    // Marks the output as failed even when all went well, so that a later Write or Commit is
    // refused.
    Fail("discarded");
}

}  // namespace arkvane
