#pragma once
// The report of --rebuild: a line (or a JSON object) for every entry
// rebuilt, added or, verbosely, copied, and a summary; held until the
// archives are in place, so that a run that writes nothing reports no entry
// as rebuilt.
#include <string>

#include "archive/FDBArchive.h"
#include "edits/EntryEdit.h"

namespace arkvane {

class RebuildReport {
public:
    RebuildReport(bool json, bool verbose) : json_(json), verbose_(verbose) {}

    void Archive(const std::string& archivePath);
    void Copied(const std::string& newPath, const std::string& name);
    // old is null for an added entry.
    void Rebuilt(const std::string& newPath, const std::string& name, const FDBEntryInfo* old,
                 const FDBEntryInfo& fresh, const EntryEdit& edit);
    // An entry a package removes.
    void Removed(const std::string& newPath, const std::string& name);
    // The summary, and everything held, on standard output.
    void Print();

private:
    bool json_;
    bool verbose_;
    std::string lines_;
    unsigned rebuilt_ = 0, added_ = 0, copied_ = 0, removed_ = 0;
};

}  // namespace arkvane
