#pragma once
// A second receiver of what a comparison finds, beside its report: the same
// findings, with where each changed row and field lies in both versions'
// bytes, for whoever keeps the changes (a package).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compare/EntryDiff.h"
#include "compare/TableDiff.h"
#include "export/TableCapture.h"
#include "tables/TableModel.h"

namespace arkvane {

// One table's differences and both sides they were found in; the views are
// the entries' rows, which the captured tables' rows and columns index.
struct TableFindings {
    const std::string& name;
    const TableDifference& difference;
    const CapturedTable& old;
    const CapturedTable& fresh;
    TableView oldRows;
    TableView newRows;
};

class DiffFindings {
public:
    // Every entry but the unchanged, in the report's order.
    virtual void Entry(EntryChange change, const EntryVersions& entry, const VersionPair& versions) = 0;
    virtual void Rows(const TableFindings& table) = 0;
    // With both versions' bytes of the string table.
    virtual void Strings(const std::string& name, const std::vector<StringDifference>& strings, const uint8_t* old,
                         size_t oldLength, const uint8_t* fresh, size_t newLength) = 0;
    // After the last entry, while both versions are open.
    virtual void End(const VersionPair& versions) = 0;

protected:
    ~DiffFindings() = default;
};

}  // namespace arkvane
