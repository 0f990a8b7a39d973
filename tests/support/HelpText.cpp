/*
 * Renders the expected help by filling a Boost option table and streaming it into a string. The
 * table parses nothing here; just its printed form counts. ExpectedHelp puts the banner line on
 * top of ExpectedUsage, and both build their text anew on each call.
 */
#include "support/HelpText.h"

#include <boost/program_options.hpp>
#include <sstream>

namespace arkvane {

namespace po = boost::program_options;

namespace testing_support {

std::string ExpectedUsage() {
    // Lines are 80 characters long and descriptions keep at least 40 of them, so a very long left
    // column pushes its description onto the next line.
    po::options_description options("Options:", 80, 40);
    // Boost prints options in the order they are added, so that order is part of the text.
    // "help,?" comes out as "-? [ --help ]", and a po::value option shows "arg" after its name.
    options.add_options()
        ("help,?", "help message")
        ("verbose,v", "detailed output")
        ("overwrite,y", "always overwrite files")
        ("list,l", "list files only (no extraction)")
        ("list_crc,x", "list files with checksum (no extraction)")
        ("regex,r", "use regex filter instead of filename")
        ("output,o", po::value<std::string>()->default_value(""), "output directory")
        ("fdb_file,i", po::value<std::vector<std::string>>(), "FDB file")
        ("filename", po::value<std::string>(),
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
        ("diff", po::value<std::vector<std::string>>(), "report what changed since the old version's archives")
        ("changed", po::value<std::vector<std::string>>(),
         "act on entries added or changed since the old archives")
        ("workers,j", po::value<int>(), "worker threads (default: one per core; 1: none)")
        ("rebuild", po::value<std::string>(), "write the archive back from the edited files")
        ("add", "with --rebuild: files that are no entry become entries")
        ("pack", po::value<std::string>(), "with --diff, -o or -d: the changes as a mod package")
        ("apply", po::value<std::vector<std::string>>(), "check a mod package; with --rebuild: write it")
        ("force", "with --apply: write over conflicts too");
    // The printed table already ends with a line break; the extra one makes the empty closing
    // line.
    std::ostringstream text;
    text << "Usage: [options] filename fdb_file\n\n" << options << "\n";
    return text.str();
}

std::string ExpectedHelp() { return "arkvane 2.1\n" + ExpectedUsage(); }

}  // namespace testing_support

}  // namespace arkvane
