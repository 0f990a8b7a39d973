#pragma once
// Inside one changed entry: a table row by row, its layout carried to a new
// row size, and a string table key by key.
#include <string>

#include "archive/FDBArchive.h"
#include "compare/DiffReport.h"
#include "compare/DiffRun.h"

namespace arkvane {

// One entry's bytes in one version, as its archive gives them.
struct EntryContent {
    FDBEntryInfo info;
    EntryBuffer data;
};

// The content of one entry name in both versions.
struct ContentPair {
    std::string name;
    EntryContent old;
    EntryContent fresh;
};

// Both tables laid out as an extraction of each version alone lays it (a
// row size the catalogue has no layout for gets the old layout carried over
// and kept in run's catalogue), or both string tables read: the differences
// go into report. Anything else is left alone.
void CompareContent(DiffRun& run, DiffReport& report, ContentPair content);

}  // namespace arkvane
