#pragma once
// The run settings: the command line turned into one process-wide record.
#include <boost/regex.hpp>
#include <functional>
#include <string>
#include <vector>

#include "cli/EntryFilter.h"
#include "platform/Platform.h"

namespace boost {
namespace program_options {
class variables_map;
}
}  // namespace boost

namespace arkvane {

class ProgramOptions {
public:
    std::vector<std::string> archivePatterns;
    std::string outputDir;   // empty, or ending in "/" or "\\"
    bool verbose = false;
    bool overwrite = false;   // -y; the prompt's standing answers belong to the run (RunState)
    bool list = false;
    bool listCrc = false;
    bool raw = false;
    bool sql = false;
    bool lua = false;
    bool csv = false;
    std::string database;   // -d: the SQLite database for tables and string tables; empty for none
    bool png = false;
    bool test = false;          // -t: decode as extraction does, write nothing
    bool longListing = false;   // --long: -l and -x as a table
    bool json = false;          // --json: -l and -x as JSON Lines
    bool toStdout = false;      // --stdout: extracted content to standard output
    // --diff: the old version's archives, compared with these; --changed: the
    // same, selecting only the entries added or changed since.
    std::vector<std::string> diffPatterns;
    std::vector<std::string> changedPatterns;
    unsigned workers = 0;   // -j: the pool's threads; 0 for one per core
    // --rebuild: the archive (or folder of archives) written back from the
    // edited files; --add: files that are no entry become new ones.
    std::string rebuildPath;
    bool rebuild = false;
    bool add = false;
    // --pack: the package written of --diff's changes; --apply: packages laid
    // onto the archives (reported, or written with --rebuild); --force: a
    // conflict is written all the same.
    std::string packPath;
    std::vector<std::string> applyPaths;
    bool force = false;
    arkvane::EntryFilter filter;

    // Where the default archives come from when none is named; tests put
    // their own in place.
    std::function<std::string()> readGameDirectory = platform::ReadGameDirectory;

    // False when the help text or an error was printed and the run ends.
    bool Parse(int argc, const char* const argv[]);
    // Prints the banner, usage line and option table; always false.
    bool ShowHelp();
    // Fills the record from the parsed values. Throws the command-line
    // library's error when no archive is known, and the regular-expression
    // library's error for a malformed filter.
    void ApplyParsedOptions(const boost::program_options::variables_map& values);
    // Why the options chosen cannot go together; null when they can.
    const char* Conflict() const;
};

extern ProgramOptions programOptions;

// Turns a DOS-like filter into a regular expression for a search anywhere in
// an entry name.
std::string ConvertWildcardFilter(const std::string& filter);

}  // namespace arkvane
