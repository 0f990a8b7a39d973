#include "export/OutputFile.h"

#include <cerrno>
#include <cstring>

#include "platform/Platform.h"

namespace arkvane {

namespace {

constexpr size_t kBufferSize = 1 << 20;

std::string& OutputFolder() {
    static std::string folder;
    return folder;
}

OutputSink currentSink = OutputSink::Files;
bool standardOutputClosed = false;

bool IsAbsolute(const std::string& path) {
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() >= 2 && path[1] == ':');
}

}  // namespace

void OutputFile::SetOutputFolder(const std::string& folder) { OutputFolder() = folder; }

void OutputFile::SetSink(OutputSink sink) { currentSink = sink; }
OutputSink OutputFile::Sink() { return currentSink; }
bool OutputFile::StandardOutputClosed() { return standardOutputClosed; }

OutputFile::OutputFile(const std::string& root, const std::string& relativePath, bool textMode)
    : path_(root.empty() || root.back() == '/' || root.back() == '\\' ? root + relativePath : root + "/" + relativePath),
      sink_(currentSink) {
    Open(root, relativePath, textMode);
}

OutputFile::OutputFile(const std::string& path, bool textMode) : path_(path), sink_(currentSink) {
    if (sink_ != OutputSink::Files) {
        Open(std::string(), path, textMode);
        return;
    }
    const std::string& folder = OutputFolder();
    if (folder.empty() ? !IsAbsolute(path) : path.compare(0, folder.size(), folder) == 0) {
        Open(folder, path.substr(folder.size()), textMode);
        return;
    }
    size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) Open(std::string(), path, textMode);
    else Open(path.substr(0, slash + 1), path.substr(slash + 1), textMode);
}

void OutputFile::Open(const std::string& root, const std::string& relativePath, bool textMode) {
    if (sink_ == OutputSink::StandardOutput) {
        // The bytes the file would hold: its line ends too.
        platform::SetStandardOutputText(textMode);
        return;
    }
    if (sink_ == OutputSink::Discard) return;
    Status created = file_.Create(root, relativePath, textMode);
    if (!created) {
        Fail(created.Reason());
        return;
    }
    buffer_.reset(new char[kBufferSize]);
    std::setvbuf(file_.Stream(), buffer_.get(), _IOFBF, kBufferSize);
}

bool OutputFile::Fail(const std::string& reason) {
    if (reason_.empty()) reason_ = reason.empty() ? "write failed" : reason;
    return false;
}

std::FILE* OutputFile::Stream() const { return sink_ == OutputSink::StandardOutput ? stdout : file_.Stream(); }

bool OutputFile::FailWrite() {
    const std::string reason = std::strerror(errno);
    if (sink_ == OutputSink::StandardOutput && platform::StandardOutputPipeClosed()) standardOutputClosed = true;
    return Fail(reason);
}

bool OutputFile::Write(const void* bytes, size_t count) {
    if (!IsOpen() || Failed()) return false;
    if (sink_ == OutputSink::Discard) return true;
    if (count != 0 && std::fwrite(bytes, 1, count, Stream()) != count) return FailWrite();
    return true;
}

bool OutputFile::Put(char c) {
    if (!IsOpen() || Failed()) return false;
    if (sink_ == OutputSink::Discard) return true;
    if (std::fputc(c, Stream()) == EOF) return FailWrite();
    return true;
}

bool OutputFile::Close() {
    if (sink_ == OutputSink::Discard) return !Failed();
    if (sink_ == OutputSink::StandardOutput) return !Failed() && (std::fflush(stdout) == 0 || FailWrite());
    if (Failed()) {
        file_.Discard();
        return false;
    }
    Status closed = file_.Close();
    if (!closed) {
        file_.Discard();
        return Fail(closed.Reason());
    }
    return true;
}

bool OutputFile::Commit() {
    if (!Close()) return false;
    if (sink_ != OutputSink::Files) return true;
    Status committed = file_.Commit();
    return committed ? true : Fail(committed.Reason());
}

void OutputFile::Discard() {
    if (sink_ == OutputSink::Files) file_.Discard();
    Fail("discarded");
}

}  // namespace arkvane
