#include "cli/ExtractionLoop.h"

#include <boost/filesystem/operations.hpp>
#include <cstdio>
#include <vector>

#include "archive/FDBArchive.h"
#include "cli/ConsoleText.h"
#include "cli/EntrySelection.h"
#include "cli/ProgramOptions.h"
#include "export/TextEscaping.h"
#include "handlers/HandlerFactory.h"
#include "platform/Platform.h"

namespace arkvane {

namespace fs = boost::filesystem;

namespace {

enum class Step { Extract, Skip, Fail };

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool CreateParentDirectories(const std::string& nativePath) {
    fs::path parent = fs::path(nativePath).parent_path();
    if (parent.empty()) return true;
    boost::system::error_code error;
    fs::create_directories(parent, error);
    return !error;
}

bool IsAnswer(int key) { return key == 'y' || key == 'n' || key == 'a' || key == 's'; }

// The name shown for an output file: the entry's name as stored with the
// output's own file name in place of its last component.
std::string ShownOutputName(const std::string& name, const std::string& outputPath) {
    size_t separator = name.find_last_of("/\\");
    std::string directory = separator == std::string::npos ? std::string() : name.substr(0, separator + 1);
    return directory + fs::path(outputPath).filename().string();
}

// Asks once before any of the entry's outputs is replaced, naming the first
// that exists, unless a standing answer says what to do. Anything at a path
// counts as existing, a dangling symbolic link too, since writing through it
// would land elsewhere.
Step OverwritePolicy(const std::string& name, const std::vector<std::string>& outputPaths) {
    const std::string* existing = nullptr;
    for (const std::string& path : outputPaths) {
        boost::system::error_code error;
        fs::file_type type = fs::symlink_status(path, error).type();
        if (type == fs::status_error) return Step::Fail;
        if (type != fs::file_not_found) {
            existing = &path;
            break;
        }
    }
    if (!existing) return Step::Extract;
    if (programOptions.skipAll) return Step::Skip;
    const std::string shown = ShownOutputName(name, *existing);

    ProgressLine::Erase();
    int answer = 0;
    while (!IsAnswer(answer)) {
        PrintOut(Printable(shown) + " exists.\n Overwrite? [y]es,[n]o,[a]lways yes,[s]kip all\n");
        std::fflush(stdout);
        int key = platform::ReadKey();
        // At the end of the input nobody is left to answer: "n" keeps the run finite.
        answer = key < 0 ? 'n' : key;
    }
    PrintOut(std::string(1, char(answer)) + "\n");
    switch (answer) {
        case 'a': programOptions.overwrite = true; return Step::Extract;
        case 's': programOptions.skipAll = true; return Step::Skip;
        case 'y': return Step::Extract;
        default: return Step::Skip;
    }
}

}  // namespace

KindSet RequestedKinds(const ProgramOptions& options) {
    KindSet kinds;
    if (options.raw) kinds |= ExportKind::Raw;
    if (options.sql) kinds |= ExportKind::SQL;
    if (options.lua) kinds |= ExportKind::Lua;
    if (options.csv) kinds |= ExportKind::CSV;
    return kinds;
}

bool IsSafeEntryName(const std::string& name) {
    if (name.empty() || IsSeparator(name.front())) return false;
    if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':') return false;
    size_t start = 0;
    for (;;) {
        size_t end = name.find_first_of("/\\", start);
        std::string component = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (component == ".." || platform::IsReservedName(component)) return false;
        if (end == std::string::npos) return !component.empty() && component != ".";
        start = end + 1;
    }
}

bool ExtractArchive(const std::string& archivePath, const boost::regex& filter) {
    FDBArchive archive(archivePath);
    KindSet kinds = RequestedKinds(programOptions);
    ArchiveProgress progress(archive, archivePath, filter);
    bool extracted = false;
    for (uint32_t i = 0; i < archive.EntryCount(); ++i) {
        const char* name = archive.EntryName(i);
        if (!EntryMatches(name, filter)) continue;
        std::string outputPath = EntryOutputPath(name);
        std::string nativePath = platform::NativePath(outputPath);

        Step step = Step::Fail;
        if (IsSafeEntryName(name) && CreateParentDirectories(nativePath)) {
            if (programOptions.overwrite) {
                step = Step::Extract;
            } else {
                std::vector<std::string> outputs = EntryOutputPaths(archive, i, nativePath, kinds);
                // An entry that cannot be read still has its own path.
                if (outputs.empty()) outputs.push_back(nativePath);
                step = OverwritePolicy(name, outputs);
            }
        }
        if (step == Step::Skip) {
            progress.EntryDone(i);
            continue;
        }

        bool ok = step == Step::Extract && ExtractEntry(archive, i, nativePath, kinds);
        if (ok) extracted = true;
        if (programOptions.verbose) PrintOut(Printable(name) + (ok ? "\n" : "-ERROR\n"));
        progress.EntryDone(i);
    }
    return extracted;
}

}  // namespace arkvane
