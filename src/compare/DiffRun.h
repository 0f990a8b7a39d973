#pragma once
// What a comparison of two versions needs of the run that asks for it: the
// options it runs with, failures told and counted where the run counts them,
// and the run's catalogue of table layouts.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/WorkerPool.h"
#include "export/ConsoleText.h"
#include "tables/SchemaCatalogue.h"

namespace arkvane {

class DiffFindings;

// True for the names the run's entry filter selects.
using EntrySelector = std::function<bool(const char* name)>;

// The run's options a comparison needs, handed in by the command line.
struct DiffOptions {
    // The old version: archives, patterns or a game folder (OldVersionPattern).
    std::vector<std::string> oldArguments;
    std::vector<std::string> newPatterns;
    EntrySelector selected;
    bool json = false;      // JSON Lines instead of text
    bool verbose = false;   // unchanged entries reported too
    // Where the report goes, and the notes beside it (a layout not carried
    // whole).
    void (*print)(std::string_view) = PrintOut;
    void (*note)(std::string_view) = PrintError;
    // Where the findings go as well, when anywhere.
    DiffFindings* findings = nullptr;
};

class DiffRun {
public:
    // Tells one failure on standard error, "<what>: <reason>", and counts it.
    virtual void Fail(const std::string& what, const std::string& reason) = 0;
    // The run's catalogue, its files not read yet when no table asked.
    virtual SchemaCatalogue& Catalogue() = 0;
    // The run's workers, for the pieces of large entries and tables.
    virtual WorkerPool& Pool() = 0;

protected:
    ~DiffRun() = default;
};

}  // namespace arkvane
