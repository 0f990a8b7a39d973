#include "cli/ExtractionLoop.h"

#include <boost/filesystem/path.hpp>
#include <cstdio>
#include <vector>

#include "archive/FDBArchive.h"
#include "cli/ConsoleText.h"
#include "cli/EntrySelection.h"
#include "cli/ProgramOptions.h"
#include "export/OutputFile.h"
#include "export/SqliteDatabase.h"
#include "export/TextEscaping.h"
#include "handlers/HandlerFactory.h"
#include "platform/Platform.h"
#include "platform/SafeFile.h"

namespace arkvane {

namespace fs = boost::filesystem;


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

// The name shown for an output file: the entry's name as stored with the
// output's own file name in place of its last component.
std::string ShownOutputName(const std::string& name, const std::string& outputPath) {
    size_t separator = name.find_last_of("/\\");
    std::string directory = separator == std::string::npos ? std::string() : name.substr(0, separator + 1);
    return directory + fs::path(outputPath).filename().string();
}

// Asks once before any of the entry's outputs is replaced, naming the first
// that exists, unless a standing answer says what to do. Anything at a path
// counts as existing, a dangling symbolic link too; a path through a link
// below the output folder is refused.
Step OverwritePolicy(const std::string& name, const std::string& outputFolder,
                     const std::vector<std::string>& outputPaths) {
    const std::string* existing = nullptr;
    for (const std::string& path : outputPaths) {
        bool exists = false;
        if (!platform::OutputExists(outputFolder, path.substr(outputFolder.size()), exists).Ok()) return Step::Fail;
        if (exists) {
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
    if (!options.database.empty()) kinds |= ExportKind::Database;
    if (options.png) kinds |= ExportKind::Png;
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

void ReportDatabaseFailure(const std::string& databasePath, const Status& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", databasePath.c_str(), failure.Reason().c_str());
}

bool ExtractArchive(const std::string& archivePath, const EntryFilter& filter, SqliteDatabase* database) {
    FDBArchive archive(archivePath);
    KindSet kinds = RequestedKinds(programOptions);
    const std::string outputFolder = platform::NativePath(programOptions.outputDir);
    OutputFile::SetOutputFolder(outputFolder);
    bool extracted = false;
    if (database) {
        Status begun = database->Begin();
        if (!begun) {
            ReportDatabaseFailure(database->Path(), begun);
            database = nullptr;
        }
    }
    // The status line is gone before the database's verdict is told.
    {
    ArchiveProgress progress(archive, archivePath, filter);
    for (uint32_t i = 0; i < archive.EntryCount(); ++i) {
        const char* name = archive.EntryName(i);
        if (!EntryMatches(name, filter)) continue;
        std::string outputPath = EntryOutputPath(name);
        std::string nativePath = platform::NativePath(outputPath);
        const std::string relativePath = platform::NativePath(name);

        Step step = Step::Fail;
        if (IsSafeEntryName(name) && CreateParentDirectories(outputFolder, relativePath)) {
            if (programOptions.overwrite) {
                step = Step::Extract;
            } else {
                std::vector<std::string> outputs = EntryOutputPaths(archive, i, nativePath, kinds);
                // An entry that cannot be read still has its own path.
                if (outputs.empty()) outputs.push_back(nativePath);
                step = OverwritePolicy(name, outputFolder, outputs);
            }
        }
        if (step == Step::Skip) {
            progress.EntryDone(i);
            continue;
        }

        bool ok = step == Step::Extract && ExtractEntry(archive, i, nativePath, kinds, database);
        if (ok) extracted = true;
        if (programOptions.verbose) PrintOut(Printable(name) + (ok ? "\n" : "-ERROR\n"));
        progress.EntryDone(i);
    }
    }
    if (database) {
        Status committed = database->Commit();
        if (!committed) ReportDatabaseFailure(database->Path(), committed);
    }
    return extracted;
}

}  // namespace arkvane
