#pragma once
// The listing of -l and -x in detail: a table for people (--long) or one JSON
// object per line for scripts (--json).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/FDBArchive.h"

namespace arkvane {

// Appends the text in double quotes, with an ampersand before each double
// quote and ampersand inside, and the line end: a name as -l shows it.
void AppendQuoted(std::string& line, std::string_view text);

// An entry as the listing shows it. The strings of a JSON line: the archive
// path and the entry name as stored, a byte that is not part of valid UTF-8
// written as \udcXX, the lone surrogate that stands for the byte XX (Python
// reads it back with the "surrogateescape" error handler), and the
// characters the console shows escaped (delete, C1 controls, bidirectional
// marks, overrides and isolates, line and paragraph separators) as \u escapes.
std::string JsonLine(const std::string& archivePath, const FDBEntryInfo& info, uint64_t storedOffset,
                     const uint32_t* crc);

// For other JSON Lines: a string as the listing puts it into a JSON object
// (marked notes a byte outside UTF-8), and the object's dumped text made final.
std::string JsonString(const std::string& text, bool& marked);
std::string JsonLineText(const std::string& dumped, bool marked);
// The listing's word for the entry's compression method.
std::string MethodName(const FDBEntryInfo& info);

class DetailedListing {
public:
    enum class Form { Table, Json };
    DetailedListing(Form form, bool withCrc) : form_(form), withCrc_(withCrc) {}

    // A JSON line is printed at once; a table row waits for the widths. The
    // table shows the entry as -l does (shownPath), JSON its stored name.
    void Add(const std::string& archivePath, const std::string& shownPath, const FDBEntryInfo& info,
             uint64_t storedOffset, uint32_t crc);
    // Prints the table, its header and totals line, when it has a row. Rows of
    // several archives come under a line naming each archive.
    void Finish();

private:
    Form form_;
    bool withCrc_;
    std::vector<std::vector<std::string>> rows_;
    // The archives of the rows, in order, and where each one's rows begin.
    std::vector<std::string> archives_;
    std::vector<size_t> archiveStarts_;
    uint64_t storedTotal_ = 0;
    uint64_t sizeTotal_ = 0;
};

}  // namespace arkvane
