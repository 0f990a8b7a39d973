#pragma once
// The changes a comparison finds, kept as a package: a table's changed rows
// by key with only their changed fields (old and new bytes), its added and
// removed rows whole, a string table's keys, and every other changed entry
// whole. A table or string table whose changes do not give back the new
// version's bytes exactly is kept whole too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "compare/DiffFindings.h"
#include "compare/DiffRun.h"
#include "edits/ModPackage.h"

namespace arkvane {

class PackageFindings : public DiffFindings {
public:
    explicit PackageFindings(DiffRun& run) : run_(run) {}

    void Entry(EntryChange change, const EntryVersions& entry, const VersionPair& versions) override;
    void Rows(const TableFindings& table) override;
    void Strings(const std::string& name, const std::vector<StringDifference>& strings, const uint8_t* old,
                 size_t oldLength, const uint8_t* fresh, size_t newLength) override;
    void End(const VersionPair& versions) override;

    // The package, complete after End.
    ModPackage& Package() { return package_; }

private:
    struct Found {
        EntryVersions entry;
        PackageEntry kept;
        bool whole = false;     // details found that a package cannot keep
        bool checked = false;   // the details give the new bytes back; the old ones' checksum taken
    };
    // Whether the details give fresh back from old; the old checksum kept.
    void Check(Found& found, const uint8_t* old, size_t oldLength, const uint8_t* fresh, size_t newLength);
    Found* Of(const std::string& name);

    DiffRun& run_;
    ModPackage package_;
    std::vector<Found> found_;
    std::unordered_map<std::string, size_t> byName_;
};

}  // namespace arkvane
