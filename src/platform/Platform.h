#pragma once
// The few operations that differ between Windows and other systems. Each has
// one implementation per OS (Platform_posix.cpp, Platform_win.cpp); nothing
// else in the tree includes an OS header.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace arkvane {

namespace platform {

// Expands an archive pattern whose last component may hold "*" and "?"
// (matched case-insensitively, as Windows does). Reports bare names, sorted as
// NTFS lists a directory, directories included, "." and ".." never. A pattern
// without wildcards reports its own last component when that exists. Empty
// when nothing matches or the directory does not exist.
std::vector<std::string> FindFiles(const std::string& pattern);

// The game's installation directory, or empty text when it is not known: the
// registry on Windows, the registry file of the Wine prefix elsewhere.
std::string ReadGameDirectory();

// The native file-system form of a path text: entry names separate their
// directories with backslashes, which are separators on every system.
std::string NativePath(const std::string& text);

// True for a path component the file system would not store under that name:
// on Windows a device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with or
// without an extension) or a name ending in a dot or a space. "." and ".."
// are left to the caller.
bool IsReservedName(const std::string& component);

// A path as this system's file system tells files apart, for the question
// whether two paths could name one file, or one lie below the other: both
// separators alike, dots and spaces dropped (Windows ignores a name's final
// ones), and letter case folded as the file system folds it: on Windows as
// NTFS compares names, the name read in the ANSI code page; elsewhere ASCII
// letters. Two paths the file system would take for one fold alike.
std::string FoldedPath(const std::string& path);

// Runs start with the signals that interrupt a run (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) held back in the calling thread: the threads it starts keep them
// held back, so that an interrupt always reaches the thread that runs the
// prompt and the clean-up, never a worker. On Windows the console's handler
// has a thread of its own: start alone.
void WithInterruptsHeldBack(const std::function<void()>& start);

// Reads one key press without echo and without waiting for Enter; from a
// non-terminal, one byte. Returns -1 at end of input.
int ReadKey();

// Standard output in text mode (line feeds become CR LF pairs where the
// system has text files) or in binary mode, its bytes as they are written.
// Flushes what was written in the mode before.
void SetStandardOutputText(bool text);

// A write to a pipe whose reader is gone fails (EPIPE) instead of ending the
// process, so that the run can end as it chooses.
void IgnoreBrokenPipe();
// Right after a write to standard output failed: true when it failed because
// standard output is a pipe whose reader is gone.
bool StandardOutputPipeClosed();

// Shows an error to the user (a message box on Windows, standard error here).
void ShowErrorMessage(const std::string& title, const std::string& text);

// The folder that holds the running executable, with a trailing separator;
// empty when it cannot be told.
std::string ExecutableDirectory();

// A loaded shared library and lookups of its exports.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary() { Unload(); }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Loads the file at path; a bare file name, which the system would search
    // for along its library path, is refused. A missing file is only reported
    // by the result (on Windows the system's own message box is suppressed
    // with error mode 0x8000 for the load).
    bool Load(const std::string& path);
    bool IsLoaded() const { return handle_ != nullptr; }
    void* Symbol(const char* name) const;
    void Unload();

private:
    void* handle_ = nullptr;
};

// Large-file positioning for C streams (archives may exceed 2 GiB).
bool SeekFile(std::FILE* file, uint64_t offset);
bool FileSize(std::FILE* file, uint64_t& size);
// Exactly count bytes at offset, read past the stream's buffer and leaving
// its position undefined; false when fewer could be read.
bool ReadFileAt(std::FILE* file, uint64_t offset, void* buffer, size_t count);
// Copies count bytes of from, starting at fromOffset, into to at toOffset
// and leaves to positioned after them: inside the kernel where the system
// can (copy_file_range), else read and written through a buffer.
bool CopyFileBytes(std::FILE* from, uint64_t fromOffset, std::FILE* to, uint64_t toOffset, uint64_t count);

}  // namespace platform

}  // namespace arkvane
