#pragma once
// Runs the real arkvane binary (or any program) and captures what it prints,
// for tests that check a whole run: output, errors and exit code.
#include <cstdint>
#include <string>
#include <vector>

namespace arkvane {

namespace testing_support {

struct ProcessResult {
    int exitCode = -1;   // 0..255, or -1 when the program could not be run
    std::string failure;   // why there is no exit code (the start failed, ...); empty when there is one
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string workingDirectory;   // empty: the test's own
    std::string input;              // standard input, from a file
    std::vector<std::string> environment;   // extra NAME=value settings
};

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options = {});
ProcessResult RunArkvane(const std::vector<std::string>& args, const RunOptions& options = {});
// The tool run from the working directory given, as a user runs it in a folder.
inline ProcessResult RunArkvaneIn(const std::string& directory, const std::vector<std::string>& args) {
    RunOptions options;
    options.workingDirectory = directory;
    return RunArkvane(args, options);
}

#ifndef _WIN32
// Starts the tool in the directory given, its standard streams on /dev/null
// (standard error into errorPath when one is given), and returns its process
// id at once; the caller waits for it.
int StartArkvaneIn(const std::string& directory, const std::vector<std::string>& args,
                   const std::string& errorPath = "");
// Whether the process holds one of the tool's temporaries open below folder,
// named or not (an unnamed file shows in /proc as "#inode (deleted)").
bool WritesTemporaryBelow(int pid, const std::string& folder);
#endif

// A fresh directory removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
// A file the tool writes in text mode, with Linux line ends. On Windows each
// "\n" must follow a "\r", which is dropped; a bare "\n" comes back marked,
// so that a file written in binary mode there fails the comparison.
std::string ReadTextFile(const std::string& path);
std::string FromTextMode(const std::string& text);
std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteFile(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
// Every regular file below a directory, as paths relative to it, sorted.
std::vector<std::string> ListFiles(const std::string& directory);
// The tool's named temporaries below a directory (".arkvane-..."), as paths
// relative to it, sorted.
std::vector<std::string> TemporariesBelow(const std::string& directory);

}  // namespace testing_support

}  // namespace arkvane
