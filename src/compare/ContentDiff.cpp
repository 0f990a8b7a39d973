#include "compare/ContentDiff.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "compare/DiffFindings.h"
#include "compare/LayoutCarry.h"
#include "compare/TableDiff.h"
#include "compare/VersionLayouts.h"
#include "export/TextEscaping.h"
#include "handlers/FDBFileDB.h"
#include "handlers/HandlerFactory.h"

namespace arkvane {

namespace {

// Both sides of a table entry, laid out and captured.
struct TableSides {
    const std::string& name;
    const CapturedTable& old;
    CapturedTable& fresh;
    uint32_t oldRowSize;
    uint32_t newRowSize;
};

// The names of the old columns the carried layout did not find: a named one
// is the user's, and told.
std::string LostNames(const CapturedTable& old, const CarriedLayout& carried) {
    std::vector<bool> found(old.columns.size(), false);
    for (const auto& pair : carried.pairs) found[pair.first] = true;
    std::string lost;
    for (size_t o = 0; o < old.columns.size(); ++o)
        if (!found[o] && !IsUnnamed(old.columns[o]))
            lost += (lost.empty() ? "" : ", ") + Printable(ColumnName(old.columns[o]));
    return lost;
}

// Carries the old layout onto the new rows (laid out as inferred) and keeps
// it in the catalogue for the next extraction of the new version, beside the
// old version's layout, which is told its row size.
CarriedLayout CarryAndKeep(DiffReport& report, SchemaCatalogue& catalogue, const TableSides& sides,
                           const TableLayout* oldStored, const TableLayout* stored, uint32_t newEntrySize) {
    CarriedLayout carried = CarryLayout(sides.old, sides.fresh);
    sides.fresh.columns = carried.columns;
    report.Carried(sides.name, sides.oldRowSize, sides.newRowSize, carried);
    const std::string lost = LostNames(sides.old, carried);
    if (!lost.empty()) report.Lost(sides.name, lost);
    // Only the names a user gave are worth keeping.
    const TableLayout* any = oldStored ? oldStored : stored ? stored : catalogue.FindAny(sides.name);
    if (!any) return carried;
    TableLayout newLayout{any->name, newEntrySize, carried.columns, sides.newRowSize};
    if (oldStored && oldStored->rowSize == 0 && sides.oldRowSize != 0) {
        TableLayout oldLayout = *oldStored;
        oldLayout.rowSize = sides.oldRowSize;
        catalogue.Keep(std::move(oldLayout));
    }
    catalogue.Keep(std::move(newLayout));
    return carried;
}

// Both versions' layouts were kept: the names pair the columns, the named
// ones across row sizes; an unnamed old column is paired with the unnamed
// column of its width that its values were carried to (inferred: the new
// rows under their inferred layout, values: the old layout carried there).
ColumnPairs PairKeptColumns(const CapturedTable& old, const CapturedTable& fresh, const CapturedTable& inferred,
                            const CarriedLayout& values) {
    ColumnPairs pairs;
    for (const auto& [o, n] : PairColumnsByName(old, fresh))
        if (!IsUnnamed(old.columns[o]) && !IsUnnamed(fresh.columns[n])) pairs.emplace_back(o, n);
    for (const auto& [o, i] : values.pairs) {
        if (!IsUnnamed(old.columns[o])) continue;
        const TableColumn& to = inferred.columns[i];
        for (size_t n = 0; n < fresh.columns.size(); ++n)
            if (fresh.columns[n].offset == to.offset && fresh.columns[n].size == to.size && IsUnnamed(fresh.columns[n]))
                pairs.emplace_back(o, n);
    }
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return pairs;
}

// The catalogue's layout for the new row size wins; where the values say an
// old name belongs elsewhere, that is a conflict. Gives the columns paired.
ColumnPairs ReportConflicts(DiffReport& report, const TableSides& sides, const CapturedTable& inferred) {
    const CarriedLayout values = CarryLayout(sides.old, inferred);
    const std::vector<TableColumn>& kept = sides.fresh.columns;
    for (const auto& [o, i] : values.pairs) {
        if (IsUnnamed(sides.old.columns[o])) continue;
        const uint32_t offset = inferred.columns[i].offset;
        auto column = std::find_if(values.carried.begin(), values.carried.end(),
                                   [&](const CarriedColumn& c) { return c.newOffset == offset; });
        auto at = std::find_if(kept.begin(), kept.end(), [&](const TableColumn& c) { return c.offset == offset; });
        const std::string keptName = at == kept.end() ? std::string() : ColumnName(*at);
        if (column != values.carried.end() && keptName != column->oldName) report.Conflict(sides.name, *column, keptName);
    }
    return PairKeptColumns(sides.old, sides.fresh, inferred, values);
}

void CompareTableContent(DiffRun& run, DiffReport& report, const ContentPair& content, FDBFileDB& oldTable,
                         FDBFileDB& newTable, VersionLayouts& layouts) {
    TableCapture oldTables, newTables;
    if (!oldTable.ExportTable(oldTables, nullptr)) return;
    // A row size the catalogue has no layout for: the old layout is carried
    // over by names and values, never by offsets.
    const uint32_t oldRowSize = TableView(oldTable.Data(), oldTable.Data() ? oldTable.Length() : 0).rowSize;
    const uint32_t newRowSize = TableView(newTable.Data(), newTable.Data() ? newTable.Length() : 0).rowSize;
    const uint32_t newEntrySize = content.fresh.info.unpackedSize;
    const TableLayout* oldStored = layouts.Stored(content.name, oldRowSize, content.old.info.unpackedSize);
    const TableLayout* stored = layouts.Stored(content.name, newRowSize, newEntrySize);
    const bool kept = stored && (stored->rowSize == newRowSize || stored->sizeKey == newEntrySize);
    const bool carry = oldRowSize != newRowSize && !kept;
    layouts.inferOnly = carry;
    if (!newTable.ExportTable(newTables, nullptr)) return;
    const bool both = !oldTables.tables.empty() && !newTables.tables.empty();
    std::optional<ColumnPairs> mainPairs;
    if (both && oldRowSize != newRowSize) {
        TableSides sides{content.name, oldTables.tables.front(), newTables.tables.front(), oldRowSize, newRowSize};
        if (carry) {
            mainPairs = CarryAndKeep(report, run.Catalogue(), sides, oldStored, stored, newEntrySize).pairs;
        } else {
            TableCapture inferred;
            layouts.inferOnly = true;
            if (newTable.ExportTable(inferred, nullptr) && !inferred.tables.empty())
                mainPairs = ReportConflicts(report, sides, inferred.tables.front());
        }
    }
    for (const CapturedTable& table : newTables.tables) {
        auto found = std::find_if(oldTables.tables.begin(), oldTables.tables.end(),
                                  [&](const CapturedTable& other) { return other.name == table.name; });
        if (found == oldTables.tables.end()) continue;
        const bool main = &table == &newTables.tables.front();
        const TableDifference difference =
            CompareTables(*found, table, main && mainPairs ? *mainPairs : PairColumnsByName(*found, table));
        report.Rows(content.name, difference);
        if (report.Findings())
            report.Findings()->Rows({content.name, difference, *found, table,
                                     TableView(oldTable.Data(), oldTable.Data() ? oldTable.Length() : 0),
                                     TableView(newTable.Data(), newTable.Data() ? newTable.Length() : 0)});
    }
}

}  // namespace

void CompareContent(DiffRun& run, DiffReport& report, ContentPair content) {
    VersionLayouts layouts(run.Catalogue(), &run.Pool());
    const FDBEntryInfo oldInfo = content.old.info, newInfo = content.fresh.info;
    std::unique_ptr<FDBFile> before = CreateHandler(oldInfo, std::move(content.old.data), &layouts);
    std::unique_ptr<FDBFile> after = CreateHandler(newInfo, std::move(content.fresh.data), &layouts);
    if (!before || !after) return;
    auto* oldStrings = dynamic_cast<FDBFileStringDB*>(before.get());
    auto* newStrings = dynamic_cast<FDBFileStringDB*>(after.get());
    if (oldStrings && newStrings) {
        // An empty entry may come without a buffer.
        const uint32_t oldLength = before->Data() ? before->Length() : 0;
        const uint32_t newLength = after->Data() ? after->Length() : 0;
        const std::vector<StringDifference> strings = CompareStrings(ReadStringTable(before->Data(), oldLength),
                                                                     ReadStringTable(after->Data(), newLength));
        report.Strings(content.name, strings);
        if (report.Findings())
            report.Findings()->Strings(content.name, strings, before->Data(), oldLength, after->Data(), newLength);
        return;
    }
    auto* oldTable = dynamic_cast<FDBFileDB*>(before.get());
    auto* newTable = dynamic_cast<FDBFileDB*>(after.get());
    if (oldTable && newTable) CompareTableContent(run, report, content, *oldTable, *newTable, layouts);
}

}  // namespace arkvane
