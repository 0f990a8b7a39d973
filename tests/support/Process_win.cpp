#include "support/Process.h"

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace arkvane {
namespace testing_support {
namespace {

// One argument as the child's C runtime splits its command line again:
// spawn joins the arguments with spaces and quotes nothing itself.
std::string Quote(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

bool IsDriveAbsolute(const std::string& text) {
    return text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
           (text[2] == '\\' || text[2] == '/');
}

// Under Wine a Linux program (the sqlite3 shell, ImageMagick) reads Linux
// paths: drive Z: is the root, drive C: the prefix's drive_c.
std::string LinuxPath(const std::string& text) {
    if (!IsDriveAbsolute(text)) return text;
    std::string rest = text.substr(2);
    for (char& c : rest)
        if (c == '\\') c = '/';
    char drive = char(std::toupper(static_cast<unsigned char>(text[0])));
    if (drive == 'Z') return rest;
    const char* prefix = std::getenv("WINEPREFIX");
    if (drive == 'C' && prefix) return std::string(prefix) + "/drive_c" + rest;
    return text;
}

bool IsWindowsProgram(const std::string& program) {
    return program.size() > 4 && boost::filesystem::path(program).extension() == ".exe";
}

// Wine starts a Linux program without a process handle to wait for, and
// spawn returns at once. So a shell runs it with its streams in files and
// writes the exit code last, under a name that appears in one rename.
ProcessResult RunLinuxProgram(const std::string& program, const std::vector<std::string>& args,
                              const RunOptions& options, const TempDir& io) {
    static const char* const kScript =
        "dir=$1 io=$2; shift 2; (if [ -n \"$dir\" ]; then cd \"$dir\" || exit 126; fi; "
        "exec \"$@\" <\"$io/stdin\" >\"$io/stdout\" 2>\"$io/stderr\"); "
        "echo $? >\"$io/code.part\" && mv \"$io/code.part\" \"$io/code\"";
    std::vector<std::string> words = {"Z:/bin/sh", "-c", kScript, "sh", LinuxPath(options.workingDirectory),
                                      LinuxPath(io.Path()), "/usr/bin/env"};
    words.insert(words.end(), options.environment.begin(), options.environment.end());
    words.push_back(program);
    for (const std::string& a : args) words.push_back(LinuxPath(a));
    for (std::string& w : words) w = Quote(w);
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);

    ProcessResult result;
    if (_spawnv(_P_NOWAIT, "Z:/bin/sh", argv.data()) == -1) return result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!FileExists(io / "code")) {
        if (std::chrono::steady_clock::now() > deadline) return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.exitCode = std::atoi(ReadFile(io / "code").c_str());
    result.out = ReadFile(io / "stdout");
    result.err = ReadFile(io / "stderr");
    return result;
}

}  // namespace

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options) {
    TempDir io;
    std::string inPath = io / "stdin", outPath = io / "stdout", errPath = io / "stderr";
    WriteFile(inPath, options.input);
    if (!IsWindowsProgram(program)) return RunLinuxProgram(program, args, options, io);
    ProcessResult result;

    const std::string& executable = program;
    std::vector<std::string> words{Quote(executable)};
    for (const std::string& a : args) words.push_back(Quote(a));
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    std::vector<std::string> settings;
    for (char** e = _environ; *e; ++e) settings.push_back(*e);
    settings.insert(settings.end(), options.environment.begin(), options.environment.end());
    std::vector<const char*> environment;
    for (const std::string& s : settings) environment.push_back(s.c_str());
    environment.push_back(nullptr);

    // The child takes its standard streams from ours: point them at the files
    // for the time of the run, and its working directory likewise. Its C
    // runtime takes their binary mode from ours too, so console text arrives
    // with the Linux line ends (the wine checks see a console run's CR LF).
    int in = _open(inPath.c_str(), _O_RDONLY | _O_BINARY);
    int out = _open(outPath.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    int err = _open(errPath.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (in < 0 || out < 0 || err < 0) return result;
    std::fflush(nullptr);
    int saved[3] = {_dup(0), _dup(1), _dup(2)};
    _dup2(in, 0);
    _dup2(out, 1);
    _dup2(err, 2);
    boost::filesystem::path here = boost::filesystem::current_path();
    bool moved = options.workingDirectory.empty() || _chdir(options.workingDirectory.c_str()) == 0;
    errno = 0;
    intptr_t code = moved ? _spawnve(_P_WAIT, executable.c_str(), argv.data(), environment.data()) : -1;
    int spawnError = errno;
    boost::filesystem::current_path(here);
    for (int fd = 0; fd < 3; ++fd) {
        if (saved[fd] >= 0) {
            _dup2(saved[fd], fd);
            _close(saved[fd]);
        }
    }
    _close(in);
    _close(out);
    _close(err);

    // Exit codes above 255 (-1 is 0xFFFFFFFF here) keep their low byte, as on
    // Linux. In a 32-bit build a child that exited with -1 gives the same -1 as
    // a failed start, with errno left set: there only a missing program fails.
    bool failedStart = code == -1 && spawnError != 0 &&
                       (sizeof(intptr_t) > 4 || !boost::filesystem::exists(executable));
    result.exitCode = !moved || failedStart ? -1 : int(code & 0xFF);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

}  // namespace testing_support
}  // namespace arkvane
