/*
 * Runs programs with fork and execv, and looks into a running one through /proc. The waiting run
 * keeps the child's standard streams in files of a temporary directory, so much output cannot fill
 * a pipe and block the child; they are read back once it has ended. The other start returns right
 * after fork, and its process id can be given to the descriptor check while the child works.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstring>

namespace arkvane {
namespace testing_support {

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options) {
    TempDir io;
    std::string inPath = io / "stdin", outPath = io / "stdout", errPath = io / "stderr";
    WriteFile(inPath, options.input);
    ProcessResult result;
    // A child that cannot start reports why through this pipe; a successful
    // exec closes it empty.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        result.failure = std::string("cannot make a pipe: ") + std::strerror(errno);
        return result;
    }
    pid_t pid = fork();
    if (pid < 0) {
        result.failure = std::string("cannot fork: ") + std::strerror(errno);
        close(report[0]);
        close(report[1]);
        return result;
    }
    if (pid == 0) {
        auto fail = [&](int error) {
            ssize_t written = write(report[1], &error, sizeof error);
            (void)written;
            // Ends the child without flushing the stdio buffers copied from the parent, which
            // could print the test's own output twice.
            _exit(127);
        };
        int in = open(inPath.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) fail(errno);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) fail(errno);
        for (const std::string& setting : options.environment) putenv(const_cast<char*>(setting.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // No PATH search; a relative program is resolved after the chdir above, so from the
        // working directory. Returns only on failure.
        execv(program.c_str(), argv.data());
        fail(errno);
    }
    // While the parent held this write end, the read below would never see the end of the pipe.
    close(report[1]);
    int error = 0;
    ssize_t got;
    // Blocks until the exec or the child's end: 0 bytes mean nothing was reported, a whole int is
    // the child's errno.
    while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (got == sizeof error) {
        result.failure = "cannot start " + program + ": " + std::strerror(error);
        return result;
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!WIFEXITED(status)) result.failure = program + " ended by signal " + std::to_string(WTERMSIG(status));
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

int StartArkvaneIn(const std::string& directory, const std::vector<std::string>& args, const std::string& errorPath) {
    pid_t pid = fork();
    // A failed fork also leaves here, as -1.
    if (pid != 0) return pid;
    int null = open("/dev/null", O_RDWR);
    // Opened before the chdir, so a relative errorPath counts from the test's own directory.
    int err = errorPath.empty() ? null : open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null < 0 || err < 0 || chdir(directory.c_str()) != 0) _exit(127);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(ARKVANE_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ARKVANE_BINARY, argv.data());
    _exit(127);
}

bool WritesTemporaryBelow(int pid, const std::string& folder) {
    namespace fs = boost::filesystem;
    boost::system::error_code error;
    const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
    // A process that is gone sets the error, which ends the loop with false.
    for (fs::directory_iterator it(descriptors, error), end; !error && it != end; it.increment(error)) {
        char target[4096];
        const ssize_t length = readlink(it->path().c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        const std::string path(target, size_t(length));
        // The added slash keeps /tmp/ab from matching folder /tmp/a. The links are absolute, so
        // folder must be too, without a trailing slash.
        if (path.compare(0, folder.size() + 1, folder + "/") != 0) continue;
        const std::string name = path.substr(path.find_last_of('/') + 1);
        if (name.compare(0, 9, ".arkvane-") == 0 || (name[0] == '#' && path.find(" (deleted)") != std::string::npos))
            return true;
    }
    return false;
}

}  // namespace testing_support
}  // namespace arkvane
