/*
 * Runs the program under test and handles the files around it: fresh folders, whole-file reads and
 * writes, sorted listings. Reads are binary, and ReadTextFile then has FromTextMode undo the line
 * ends that Windows writes in text mode. Listed paths are relative to the folder asked about, with
 * forward slashes.
 */
#include "support/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tables/SchemaCatalogue.h"

namespace arkvane {

namespace fs = boost::filesystem;

namespace testing_support {

// A run that did not start is recorded as a non-fatal failure, so the caller still gets the
// result.
ProcessResult RunArkvane(const std::vector<std::string>& args, const RunOptions& options) {
    ProcessResult result = RunProgram(ARKVANE_BINARY, args, options);
    // Otherwise a test sees only an exit code of -1 and empty output.
    if (!result.failure.empty()) ADD_FAILURE() << "arkvane did not run: " << result.failure;
    return result;
}

TempDir::TempDir() {
    fs::path base = fs::temp_directory_path() / fs::unique_path("arkvane-test-%%%%-%%%%-%%%%");
    fs::create_directories(base);
    path_ = base.string();
}

TempDir::~TempDir() {
    // With an error code a failed removal does not throw out of the destructor; the folder stays
    // behind.
    boost::system::error_code ec;
    fs::remove_all(path_, ec);
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string FromTextMode(const std::string& text) {
#ifdef _WIN32
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            // The carriage return before a line break is dropped; where there is none, a marker
            // makes the text differ. "a\r\nb\n" becomes "a\nb[LF without CR]\n".
            if (lines.empty() || lines.back() != '\r') lines += "[LF without CR]";
            else lines.pop_back();
        }
        lines += text[i];
    }
    return lines;
#else
    return text;
#endif
}

std::string ReadTextFile(const std::string& path) { return FromTextMode(ReadFile(path)); }

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::string text = ReadFile(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Parent folders are not created: a path in a missing folder throws.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, const std::string& text) {
    WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

bool FileExists(const std::string& path) { return fs::exists(path); }

std::vector<std::string> ListFiles(const std::string& directory) {
    std::vector<std::string> files;
    if (!fs::exists(directory)) return files;
    for (fs::recursive_directory_iterator it(directory), end; it != end; ++it)
        if (fs::is_regular_file(it->status()))
            files.push_back(fs::relative(it->path(), directory).generic_string());
    // Directory iteration has no set order, so sorting makes lists comparable.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> TemporariesBelow(const std::string& directory) {
    std::vector<std::string> found;
    boost::system::error_code error;
    // Unlike in ListFiles, an error ends the walk without throwing, and what was found so far is
    // returned. Folders are matched as well as files.
    for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The catalogue's lock file holds nothing: one a killed run left is
        // no temporary, and the next run that saves the catalogue removes it.
        if (name.compare(0, 9, ".arkvane-") == 0 && name != kLockFile)
            found.push_back(fs::relative(it->path(), directory).generic_string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace testing_support

}  // namespace arkvane
