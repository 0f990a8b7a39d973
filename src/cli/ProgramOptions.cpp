/*
 * Turns a command line into the fields of ProgramOptions and returns whether the program should go
 * on. Boost first collects the values and, when notified, fills the fields bound to an option.
 * ApplyParsedOptions then derives the flags, the worker count, the default archives and the entry
 * filter, and Conflict refuses combinations that cannot work together. Each step reads what the
 * one before it set, so their order must stay. Help, a parse error, a bad regular expression and a
 * conflict print their own text and return false.
 */
#include "cli/ProgramOptions.h"

#include <boost/program_options.hpp>
#include <cstdio>
#include <sstream>

#include "export/ConsoleText.h"
#include "export/TextEscaping.h"

namespace arkvane {

namespace po = boost::program_options;

ProgramOptions programOptions;

namespace {

const char kBanner[] = "arkvane " ARKVANE_VERSION "\n";
const char kUsage[] = "Usage: [options] filename fdb_file\n\n";
constexpr unsigned kLineLength = 80;
// At least half of the 80 columns stay with the descriptions, however long the option names get.
constexpr unsigned kMinDescriptionWidth = 40;
constexpr int kMostWorkers = 1024;

// Flushed at once, so that the text does not come out after later lines on standard error.
void Print(const std::string& text) {
    PrintOut(text);
    std::fflush(stdout);
}

std::string Render(const po::options_description& options) {
    std::ostringstream text;
    text << options;
    return text.str();
}

}  // namespace

bool ProgramOptions::Parse(int argc, const char* const argv[]) {
    po::options_description options("Options:", kLineLength, kMinDescriptionWidth);
    options.add_options()
        ("help,?", "help message")
        ("verbose,v", "detailed output")
        ("overwrite,y", "always overwrite files")
        ("list,l", "list files only (no extraction)")
        ("list_crc,x", "list files with checksum (no extraction)")
        ("regex,r", "use regex filter instead of filename")
        ("output,o", po::value<std::string>(&outputDir)->default_value(""), "output directory")
        ("fdb_file,i", po::value<std::vector<std::string>>(&archivePatterns), "FDB file")
        ("filename", po::value<std::string>()->required(),
         "file/filter to extract\nyou can use a dos-like filter or (if '-r') a regular expression")
        ("sql,s", "generate SQL-Scripts for DB files")
        ("csv,c", "generate CSV-Files for DB files")
        ("raw,p", "write unconverted raw-data (for developers)")
        ("lua,a", "write lua")
        ("database,d", po::value<std::string>(), "write DB files and string tables to one SQLite database")
        ("png", "write images as PNG files too")
        ("test,t", "test: decode as extraction would, write nothing")
        ("long", "with -l or -x: sizes, method, kind, image details")
        ("json", "with -l or -x: one JSON object per entry and line")
        ("stdout", "extract to standard output, nothing to disk")
        ("diff", po::value<std::vector<std::string>>(&diffPatterns),
         "report what changed since the old version's archives")
        ("changed", po::value<std::vector<std::string>>(&changedPatterns),
         "act on entries added or changed since the old archives")
        ("workers,j", po::value<int>(), "worker threads (default: one per core; 1: none)")
        ("rebuild", po::value<std::string>(&rebuildPath), "write the archive back from the edited files")
        ("add", "with --rebuild: files that are no entry become entries")
        ("pack", po::value<std::string>(&packPath), "with --diff, -o or -d: the changes as a mod package")
        ("apply", po::value<std::vector<std::string>>(&applyPaths), "check a mod package; with --rebuild: write it")
        ("force", "with --apply: write over conflicts too");
    // The first bare argument is the filter and all later ones are archives: "*.db a.fdb b.fdb"
    // gives the filter *.db and two archive patterns.
    po::positional_options_description positional;
    positional.add("filename", 1).add("fdb_file", -1);

    try {
        po::variables_map values;
        // Only collects the values. The bound fields are untouched and a missing filter is not
        // noticed until notify.
        po::store(po::command_line_parser(argc, argv).options(options).positional(positional).run(), values);
        // Before the check for the required filter, so that -? alone works.
        if (values.count("help")) {
            // The inner parentheses are needed: two character arrays cannot be added, so kUsage
            // has to join the std::string from Render first.
            Print(kBanner + (kUsage + Render(options)) + "\n");
            return false;
        }
        // Throws when the filter is missing, so ApplyParsedOptions can read "filename" without
        // checking. It also fills archivePatterns, which decides there whether the game directory
        // is asked for.
        po::notify(values);
        ApplyParsedOptions(values);
        if (const char* conflict = Conflict()) {
            std::fprintf(stderr, "%s\n", conflict);
            std::fflush(stderr);
            return false;
        }
        return true;
    } catch (const po::error&) {
        // An unknown option, a missing filter, a worker count out of range and a missing archive
        // all end here, with the usage text on standard output.
        Print(kUsage + Render(options) + "\n");
    } catch (const boost::regex_error& error) {
        std::fprintf(stderr, "not a valid regular expression: \"%s\"\n", error.what());
        std::fflush(stderr);
    }
    return false;
}

// Runs Parse on a made-up command line, whose first element stands for the program name and is
// skipped. The result is false, as for any request for help.
bool ProgramOptions::ShowHelp() {
    const char* const arguments[] = {"", "-?"};
    return Parse(2, arguments);
}

// Sets each flag from whether its option was given, so one left from an earlier call is cleared
// too. Throws po::error or boost::regex_error, which Parse catches.
void ProgramOptions::ApplyParsedOptions(const po::variables_map& values) {
    verbose = values.count("verbose") != 0;
    overwrite = values.count("overwrite") != 0;
    list = values.count("list") != 0;
    listCrc = values.count("list_crc") != 0;
    raw = values.count("raw") != 0;
    sql = values.count("sql") != 0;
    lua = values.count("lua") != 0;
    csv = values.count("csv") != 0;
    database = values.count("database") ? values["database"].as<std::string>() : std::string();
    png = values.count("png") != 0;
    test = values.count("test") != 0;
    longListing = values.count("long") != 0;
    json = values.count("json") != 0;
    toStdout = values.count("stdout") != 0;
    // 0 means that no count was given; a given one lies between 1 and kMostWorkers.
    workers = 0;
    if (values.count("workers")) {
        const int count = values["workers"].as<int>();
        // More threads than any machine has cores would only cost memory.
        if (count < 1 || count > kMostWorkers)
            throw po::invalid_option_value(std::to_string(count));
        workers = unsigned(count);
    }
    rebuild = values.count("rebuild") != 0;
    add = values.count("add") != 0;
    force = values.count("force") != 0;

    if (archivePatterns.empty()) {
        // Without a reader for the game directory the result is the same as when it finds none: an
        // empty string, and the parse fails.
        std::string directory = readGameDirectory ? readGameDirectory() : std::string();
        if (directory.empty()) {
            std::fputs("no FDB File set\n", stderr);
            throw po::invalid_command_line_syntax(po::invalid_command_line_syntax::missing_parameter, "fdb_file");
        }
        // Plain concatenation, as the installation directory ends in its separator.
        archivePatterns.push_back(directory + "fdb/*.fdb");
        const std::string found = "using RoM-Dir: " + directory + "\n";
        // Standard output that is data (a listing for a program, or the
        // entry itself) carries nothing else.
        if (json || longListing || toStdout) PrintError(found);
        else Print(found);
    }

    // Ends in a separator from here on, so that "out" becomes "out/" and a name can be appended
    // directly. An empty one stays empty and does not turn into the root directory.
    if (!outputDir.empty() && outputDir.back() != '\\' && outputDir.back() != '/') outputDir += '/';

    std::string text = values["filename"].as<std::string>();
    // With -r no wildcard matcher may remain from an earlier call, as the text is then a regular
    // expression.
    filter.wildcard.reset();
    if (!values.count("regex")) {
        // Takes the filter as typed, so it has to come before the conversion replaces the text.
        filter.wildcard = arkvane::WildcardMatcher::FromFilter(text);
        text = ConvertWildcardFilter(text);
    }
    // Compiled in every case: a filter the regular expression cannot take is
    // reported as such.
    filter.regex = boost::regex(text, boost::regex::perl | boost::regex::icase);
}

// Returns the message for the first rule broken, or nullptr when there is none. Needs the fields
// as ApplyParsedOptions leaves them.
const char* ProgramOptions::Conflict() const {
    const bool listing = list || listCrc;
    if (longListing && json) return "--long and --json cannot be combined";
    const bool diff = !diffPatterns.empty();
    const bool apply = !applyPaths.empty();
    // A package takes its changes from a comparison or from edited files, so one of --diff, -o and
    // -d has to name the source.
    if (!packPath.empty() && !diff && outputDir.empty() && database.empty())
        return "--pack needs --diff and the old version, or the edits of -o or -d";
    if (!packPath.empty() && (listing || test || toStdout || png || longListing || !changedPatterns.empty()))
        return "--pack cannot be combined with -l, -x, -t, --stdout, --png, --long or --changed";
    if (!packPath.empty() && (rebuild || apply)) return "--pack cannot be combined with --rebuild or --apply";
    if (force && !apply) return "--force needs --apply";
    if (apply && (!outputDir.empty() || !database.empty() || listing || test || toStdout || png || diff))
        return "--apply cannot be combined with -o, -d, -l, -x, -t, --stdout, --png or --diff";
    if (add && !rebuild) return "--add needs --rebuild";
    // The flag comes from the option being given, which tells an empty name from no --rebuild at
    // all.
    if (rebuild && rebuildPath.empty()) return "--rebuild needs the name of the new archive";
    if (rebuild && (listing || test || toStdout || diff || !changedPatterns.empty() || png || longListing))
        return "--rebuild cannot be combined with -l, -x, -t, --stdout, --diff, --changed, --png or --long";
    if (diff && (listing || test || toStdout || longListing || !database.empty() || !changedPatterns.empty()))
        return "--diff cannot be combined with -l, -x, -t, --stdout, --long, -d or --changed";
    if (diff && (!outputDir.empty() || csv || sql || raw || lua || png))
        return "--diff writes no files and cannot be combined with -o, -c, -s, -p, -a or --png";
    // --long needs a listing in every case, while --json is also accepted with --diff, --rebuild
    // or --apply.
    if ((longListing || (json && !diff && !rebuild && !apply)) && !listing) return "--long and --json need -l or -x";
    if (test && listing) return "-t cannot be combined with -l or -x";
    if (toStdout && listing) return "--stdout cannot be combined with -l or -x";
    if (test && toStdout) return "-t cannot be combined with --stdout";
    // The database is a file on disk.
    if ((test || toStdout) && !database.empty()) return "-d cannot be combined with -t or --stdout";
    return nullptr;
}

std::string ConvertWildcardFilter(const std::string& filter) {
    std::string text = ReplaceAll(filter, "/", "\\");
    // Has to precede the other escapes, or the backslashes they add would be doubled as well.
    text = ReplaceAll(text, "\\", "\\\\");
    text = ReplaceAll(text, "^", "\\^");
    if (text.compare(0, 2, "\\^") == 0) {
        // A leading caret stays a start anchor: the text begins with ^^.
        text[0] = '^';
    } else if (text.compare(0, 2, "\\\\") == 0) {
        // A leading separator means "from the top of the archive": entry names
        // never begin with one, so it anchors at the start and is dropped.
        text.replace(0, 2, "^");
    }
    // Dots are escaped before * and ? are replaced, as those bring in dots that must keep their
    // meaning of any character.
    text = ReplaceAll(text, ".", "\\.");
    text = ReplaceAll(text, "$", "\\$");
    text = ReplaceAll(text, "*", ".*");
    // Matches one character or none, so a?.txt takes a.txt as well as ab.txt.
    text = ReplaceAll(text, "?", ".?");
    return text;
}

}  // namespace arkvane
