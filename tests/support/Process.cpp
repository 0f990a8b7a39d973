#include "support/Process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace arkvane {

namespace fs = boost::filesystem;

namespace testing_support {

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options) {
    TempDir io;
    std::string inPath = io / "stdin", outPath = io / "stdout", errPath = io / "stderr";
    WriteFile(inPath, options.input);
    ProcessResult result;
    pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        int in = open(inPath.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(127);
        for (const std::string& setting : options.environment) putenv(const_cast<char*>(setting.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

ProcessResult RunArkvane(const std::vector<std::string>& args, const RunOptions& options) {
    return RunProgram(ARKVANE_BINARY, args, options);
}

TempDir::TempDir() {
    fs::path base = fs::temp_directory_path() / fs::unique_path("arkvane-test-%%%%-%%%%-%%%%");
    fs::create_directories(base);
    path_ = base.string();
}

TempDir::~TempDir() {
    boost::system::error_code ec;
    fs::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::string text = ReadFile(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, const std::string& text) {
    WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

bool FileExists(const std::string& path) { return fs::exists(path); }

std::vector<std::string> ListFiles(const std::string& directory) {
    std::vector<std::string> files;
    if (!fs::exists(directory)) return files;
    for (fs::recursive_directory_iterator it(directory), end; it != end; ++it)
        if (fs::is_regular_file(it->status()))
            files.push_back(fs::relative(it->path(), directory).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace testing_support

}  // namespace arkvane
