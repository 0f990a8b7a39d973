#include "cli/ExtractionLoop.h"

#include <cstdio>

#include "archive/FDBArchive.h"
#include "cli/ConsoleText.h"
#include "cli/EntrySelection.h"
#include "cli/ProgramOptions.h"
#include "export/OutputFile.h"
#include "handlers/HandlerFactory.h"
#include "platform/Platform.h"
#include "platform/SafeFile.h"

namespace arkvane {


namespace {

enum class Step { Extract, Skip, Fail };

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The output folder and the directories of an entry's path below it, created
// without following a link below the folder.
bool CreateParentDirectories(const std::string& outputFolder, const std::string& relativePath) {
    size_t separator = relativePath.find_last_of("/\\");
    std::string directories = separator == std::string::npos ? std::string() : relativePath.substr(0, separator);
    return platform::CreateOutputDirectories(outputFolder, directories).Ok();
}

bool IsAnswer(int key) { return key == 'y' || key == 'n' || key == 'a' || key == 's'; }

// Asks before an existing output is replaced, unless a standing answer says
// what to do. Anything at the path counts as existing, a dangling symbolic
// link too; a path through a link is refused.
Step OverwritePolicy(const std::string& name, const std::string& outputFolder, const std::string& relativePath) {
    bool exists = false;
    if (!platform::OutputExists(outputFolder, relativePath, exists).Ok()) return Step::Fail;
    if (!exists) return Step::Extract;
    if (programOptions.skipAll) return Step::Skip;

    ProgressLine::Erase();
    int answer = 0;
    while (!IsAnswer(answer)) {
        PrintOut(name + " exists.\n Overwrite? [y]es,[n]o,[a]lways yes,[s]kip all\n");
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
        if (component == "..") return false;
        if (end == std::string::npos) return !component.empty() && component != ".";
        start = end + 1;
    }
}

bool ExtractArchive(const std::string& archivePath, const EntryFilter& filter) {
    FDBArchive archive(archivePath);
    KindSet kinds = RequestedKinds(programOptions);
    ArchiveProgress progress(archive, archivePath, filter);
    const std::string outputFolder = platform::NativePath(programOptions.outputDir);
    OutputFile::SetOutputFolder(outputFolder);
    bool extracted = false;
    for (uint32_t i = 0; i < archive.EntryCount(); ++i) {
        const char* name = archive.EntryName(i);
        if (!EntryMatches(name, filter)) continue;
        std::string outputPath = EntryOutputPath(name);
        std::string nativePath = platform::NativePath(outputPath);
        const std::string relativePath = platform::NativePath(name);

        Step step = Step::Fail;
        if (IsSafeEntryName(name) && CreateParentDirectories(outputFolder, relativePath))
            step = programOptions.overwrite ? Step::Extract : OverwritePolicy(name, outputFolder, relativePath);
        if (step == Step::Skip) {
            progress.EntryDone(i);
            continue;
        }

        bool ok = step == Step::Extract && ExtractEntry(archive, i, nativePath, kinds);
        if (ok) extracted = true;
        if (programOptions.verbose) PrintOut(std::string(name) + (ok ? "\n" : "-ERROR\n"));
        progress.EntryDone(i);
    }
    return extracted;
}

}  // namespace arkvane
