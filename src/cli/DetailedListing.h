#pragma once
// The listing of -l and -x in detail: a table for people (--long) or one JSON
// object per line for scripts (--json).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/FDBArchive.h"
#include "export/ListingText.h"

namespace arkvane {

// An entry as the listing shows it: the archive path and the entry name as
// stored, in the strings of ListingText's JsonString.
std::string JsonLine(const std::string& archivePath, const FDBEntryInfo& info, uint64_t storedOffset,
                     const uint32_t* crc);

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
