#pragma once
// The report of a comparison on standard output, as text or as JSON Lines,
// and its counts for the summary.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compare/DiffRun.h"
#include "compare/EntryDiff.h"
#include "compare/LayoutCarry.h"
#include "compare/TableDiff.h"
#include "compare/VersionSide.h"

namespace arkvane {

class DiffReport {
public:
    // versions: those the entries come from.
    DiffReport(const VersionPair& versions, const DiffOptions& options)
        : versions_(versions), json_(options.json), verbose_(options.verbose), print_(options.print),
          note_(options.note), findings_(options.findings) {}

    void Entry(EntryChange change, const EntryVersions& entry);
    void Rows(const std::string& name, const TableDifference& table);
    void Strings(const std::string& name, const std::vector<StringDifference>& strings);
    void Carried(const std::string& name, uint32_t oldRowSize, uint32_t newRowSize, const CarriedLayout& layout);
    void Conflict(const std::string& name, const CarriedColumn& column, const std::string& keptName);
    // Named old columns a carried layout did not find (their names, as shown).
    void Lost(const std::string& name, const std::string& columns);
    void Summary();
    // The second receiver of the findings, or null.
    DiffFindings* Findings() const { return findings_; }

private:
    const VersionPair& versions_;
    bool json_;
    bool verbose_;
    void (*print_)(std::string_view);
    void (*note_)(std::string_view);
    DiffFindings* findings_;
    unsigned entryCounts_[4] = {0, 0, 0, 0};
    unsigned rowCounts_[3] = {0, 0, 0};
    unsigned stringCounts_[3] = {0, 0, 0};
    unsigned tablesChanged_ = 0;
    unsigned layoutsCarried_ = 0;
    unsigned conflicts_ = 0;
};

}  // namespace arkvane
