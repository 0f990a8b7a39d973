#include "cli/BatchDriver.h"

#include <boost/filesystem/path.hpp>
#include <cstdio>
#include <cstring>
#include <functional>

#include "archive/FDBArchive.h"
#include "cli/ConsoleText.h"
#include "cli/EntrySelection.h"
#include "cli/ExtractionLoop.h"
#include "cli/ProgramOptions.h"
#include "export/TextEscaping.h"
#include "platform/Platform.h"

namespace arkvane {

namespace fs = boost::filesystem;

namespace {

// Runs process on every file the pattern names, with the found name and its
// path (the pattern's directory part joined with the name); true when any
// run returned true.
bool ForEachArchive(const std::string& pattern,
                    const std::function<bool(const std::string& name, const std::string& path)>& process) {
    fs::path directory = fs::path(pattern).remove_filename();
    bool done = false;
    for (const std::string& name : platform::FindFiles(pattern))
        if (process(name, (directory / name).string())) done = true;
    return done;
}

// Appends the text in double quotes, with an ampersand before each double
// quote and ampersand inside, and the line end. Runs without either are
// copied whole: a listing of many entries spends its time here. The text
// holds no NUL, since it ends in an entry name.
void AppendQuoted(std::string& line, const std::string& text) {
    line += '"';
    const char* from = text.c_str();
    for (const char* at; (at = std::strpbrk(from, "\"&")) != nullptr; from = at) {
        line.append(from, at).append(1, '&');
        line += *at++;
    }
    line.append(from).append("\"\n");
}

}  // namespace

bool ListAll(bool withCrc) {
    bool allDone = true;
    for (const std::string& pattern : programOptions.archivePatterns)
        if (!ListPattern(pattern, programOptions.filter, withCrc)) allDone = false;
    return allDone;
}

bool ExtractAll() {
    bool allDone = true;
    for (const std::string& pattern : programOptions.archivePatterns)
        if (!ExtractPattern(pattern, programOptions.filter)) allDone = false;
    return allDone;
}

bool ListPattern(const std::string& pattern, const boost::regex& filter, bool withCrc) {
    return ForEachArchive(pattern, [&](const std::string&, const std::string& path) {
        return ListArchive(path, filter, withCrc);
    });
}

bool ExtractPattern(const std::string& pattern, const boost::regex& filter) {
    return ForEachArchive(pattern, [&](const std::string& name, const std::string& path) {
        PrintOut("processing " + name + "\n");
        return ExtractArchive(path, filter);
    });
}

bool ListArchive(const std::string& archivePath, const boost::regex& filter, bool withCrc) {
    FDBArchive archive(archivePath);
    // Only the checksums take long enough to need one.
    std::optional<ArchiveProgress> progress;
    if (withCrc) progress.emplace(archive, archivePath, filter);
    bool listed = false;
    std::string line;   // one buffer for every line of the archive
    std::string shown;
    for (uint32_t i = 0; i < archive.EntryCount(); ++i) {
        const char* name = archive.EntryName(i);
        if (!EntryMatches(name, filter)) continue;
        std::string path = EntryOutputPath(name);
        line.clear();
        if (withCrc) {
            uint32_t crc = 0;
            // Stored bytes that lie outside the file have no checksum: the
            // entry is an error, not listed and not counted.
            bool summed = archive.EntryCRC(i, crc);
            progress->EntryDone(i);
            if (!summed) continue;
            char text[16];
            std::snprintf(text, sizeof text, "\t%08x\n", unsigned(crc));
            AppendPrintable(line, path);
            line.append(text);
        } else {
            shown.clear();
            AppendPrintable(shown, path);
            AppendQuoted(line, shown);
        }
        PrintOut(line);
        listed = true;
    }
    return listed;
}

}  // namespace arkvane
