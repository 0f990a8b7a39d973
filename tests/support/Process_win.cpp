#include "support/Process.h"

#include <windows.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace arkvane {
namespace testing_support {
namespace {

// One argument as the child's C runtime splits its command line again.
std::string Quote(const std::string& argument) {
    // An empty argument needs its quotes too, or it would vanish from the command line and shift
    // the ones after it.
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes act as escapes only before a quote, so only there are they doubled, with one
        // more for the quote itself: a\"b has one and gets three. Before other characters the run
        // is written as it was.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

std::string CommandLine(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) line += (line.empty() ? "" : " ") + Quote(word);
    return line;
}

std::string SystemMessage(DWORD error) {
    char* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in text, hence the
    // cast. The text is copied before LocalFree releases it.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length ? std::string(text, length) : "unknown error";
    LocalFree(text);
    while (!message.empty() && std::strchr(" \r\n.", message.back())) message.pop_back();
    return message + " (error " + std::to_string(error) + ")";
}

// Closes a handle at the end of its scope. Null and INVALID_HANDLE_VALUE both count as no handle:
// CreateFile fails with the second, and a started Linux program leaves the first. Two owners would
// close a handle twice, so it cannot be copied.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
    ~OwnedHandle() {
        if (handle_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// Inheritable, so that the child's handle list may name it; nothing else
// of ours reaches the child.
HANDLE OpenForChild(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The search starts at 1 because Windows keeps entries whose name begins with an equals sign:
// =C:=C:\tmp has the name =C:.
std::string NameOf(const std::string& setting) { return setting.substr(0, setting.find('=', 1)); }

bool SameName(const std::string& a, const std::string& b) {
    // Windows ignores case in these names, so Path and PATH are one. The sizes are compared first,
    // since std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// Ours with the extra settings, which replace ours of the same name.
std::string EnvironmentBlock(const std::vector<std::string>& extra) {
    std::vector<std::string> settings;
    for (char** e = _environ; e && *e; ++e) settings.push_back(*e);
    for (const std::string& setting : extra) {
        // The search also covers settings added earlier in this loop, so of two extra ones with
        // the same name the later wins.
        auto same = std::find_if(settings.begin(), settings.end(),
                                 [&](const std::string& s) { return SameName(NameOf(s), NameOf(setting)); });
        if (same != settings.end()) *same = setting;
        else settings.push_back(setting);
    }
    std::string block;
    for (const std::string& s : settings) block += s + '\0';
    // Each setting ends in a zero and one more ends the block: A=1 and B=2 give A=1\0B=2\0\0. An
    // empty block still needs two.
    return block + (block.empty() ? std::string(2, '\0') : std::string(1, '\0'));
}

// The file descriptors a child's C runtime takes over: their count, one
// flag byte each and the handles, as the runtime's own spawn passes them.
// Open and not in text mode: the child writes "\n" as the Linux build does.
std::vector<unsigned char> RuntimeDescriptors(const HANDLE (&handles)[3]) {
    constexpr unsigned char kOpen = 0x01;
    const int count = 3;
    // With 8-byte handles this is 4 + 3 + 24 = 31 bytes. The handles begin at offset 7, which is
    // not aligned for them, so they are copied with memcpy.
    std::vector<unsigned char> block(sizeof count + count + count * sizeof(HANDLE));
    std::memcpy(block.data(), &count, sizeof count);
    for (int fd = 0; fd < count; ++fd) {
        block[sizeof count + fd] = kOpen;
        std::memcpy(&block[sizeof count + count + fd * sizeof(HANDLE)], &handles[fd], sizeof(HANDLE));
    }
    return block;
}

bool IsDriveAbsolute(const std::string& text) {
    return text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
           (text[2] == '\\' || text[2] == '/');
}

// Under Wine a Linux program (the sqlite3 shell, ImageMagick) reads Linux
// paths: drive Z: is the root, drive C: the prefix's drive_c.
std::string LinuxPath(const std::string& text) {
    // Z:\tmp\a becomes /tmp/a and, with WINEPREFIX set, C:\a becomes $WINEPREFIX/drive_c/a.
    // Options, relative paths and other drives come back unchanged, backslashes included.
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

// Wine starts a Linux program without a process handle to wait for:
// CreateProcess succeeds with none. So a shell runs it with its streams in
// files and writes the exit code last, under a name that appears in one rename.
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
    std::string commandLine = CommandLine(words);

    ProcessResult result;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessA("Z:/bin/sh", &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
        result.failure = "cannot start /bin/sh: " + SystemMessage(GetLastError());
        return result;
    }
    // Wine gives a Linux program no process handle and leaves a stale number
    // in the thread handle: closing that once closed a database journal the
    // test still had open.
    OwnedHandle process(started.hProcess), thread(started.hProcess ? started.hThread : nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!FileExists(io / "code")) {
        if (std::chrono::steady_clock::now() > deadline) {
            result.failure = program + " gave no exit code within 5 minutes";
            return result;
        }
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
    // Declared before the handles, so it is destroyed after they have closed the files inside it.
    TempDir io;
    std::string inPath = io / "stdin", outPath = io / "stdout", errPath = io / "stderr";
    WriteFile(inPath, options.input);
    if (!IsWindowsProgram(program)) return RunLinuxProgram(program, args, options, io);
    ProcessResult result;

    OwnedHandle in(OpenForChild(inPath, GENERIC_READ, OPEN_EXISTING));
    OwnedHandle out(OpenForChild(outPath, GENERIC_WRITE, CREATE_ALWAYS));
    OwnedHandle err(OpenForChild(errPath, GENERIC_WRITE, CREATE_ALWAYS));
    if (!in.Valid() || !out.Valid() || !err.Valid()) {
        result.failure = "cannot open the child's standard streams: " + SystemMessage(GetLastError());
        return result;
    }
    // The attribute list keeps a pointer to this array, not a copy, so the array must live until
    // the list is deleted.
    const HANDLE streams[3] = {in.Get(), out.Get(), err.Get()};

    // Only the three streams are inherited, whatever else of ours is
    // inheritable: a handle left open in a child kept its reader waiting.
    SIZE_T listSize = 0;
    // This first call is expected to fail; it only stores the needed size.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<char> listStorage(listSize);
    auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listStorage.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize)) {
        result.failure = "cannot make the child's handle list: " + SystemMessage(GetLastError());
        return result;
    }
    // Made only once the list is initialized, and destroyed before listStorage, whose memory the
    // list uses.
    struct ListEnd {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListEnd() { DeleteProcThreadAttributeList(list); }
    } listEnd{list};
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, const_cast<HANDLE*>(streams),
                                   sizeof streams, nullptr, nullptr)) {
        result.failure = "cannot make the child's handle list: " + SystemMessage(GetLastError());
        return result;
    }

    std::vector<unsigned char> descriptors = RuntimeDescriptors(streams);
    STARTUPINFOEXA startup{};
    // The size of the extended structure, together with EXTENDED_STARTUPINFO_PRESENT below, makes
    // CreateProcess read the attribute list.
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in.Get();
    startup.StartupInfo.hStdOutput = out.Get();
    startup.StartupInfo.hStdError = err.Get();
    startup.StartupInfo.cbReserved2 = WORD(descriptors.size());
    startup.StartupInfo.lpReserved2 = descriptors.data();
    startup.lpAttributeList = list;

    // A relative program is found from the working directory, as on Linux.
    boost::filesystem::path application(program);
    if (application.is_relative() && !options.workingDirectory.empty())
        application = boost::filesystem::path(options.workingDirectory) / application;
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::string commandLine = CommandLine(words);
    std::string environment = EnvironmentBlock(options.environment);

    PROCESS_INFORMATION started{};
    // Inheritance must be TRUE for a handle list to be accepted; the list then narrows what is
    // passed on.
    if (!CreateProcessA(application.string().c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT, &environment[0],
                        options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str(),
                        &startup.StartupInfo, &started)) {
        result.failure = "cannot start " + program + ": " + SystemMessage(GetLastError());
        return result;
    }
    OwnedHandle process(started.hProcess), thread(started.hThread);
    DWORD code = 0;
    if (WaitForSingleObject(process.Get(), INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.Get(), &code)) {
        result.failure = "cannot wait for " + program + ": " + SystemMessage(GetLastError());
        return result;
    }
    // Exit codes above 255 (-1 is 0xFFFFFFFF here) keep their low byte, as on Linux.
    result.exitCode = int(code & 0xFF);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

}  // namespace testing_support
}  // namespace arkvane
