#include "compare/PatchDiff.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "compare/DiffReport.h"
#include "compare/EntryDiff.h"
#include "compare/LayoutCarry.h"
#include "compare/TableDiff.h"
#include "compare/VersionLayouts.h"
#include "export/ConsoleText.h"
#include "export/TextEscaping.h"
#include "handlers/FDBFileDB.h"
#include "handlers/HandlerFactory.h"

namespace arkvane {

namespace {

void TellUnreadable(DiffRun& run, const std::string& name, const VersionEntry& entry) {
    run.Fail("cannot read " + Printable(name), entry.failure);
}

// The entry's content; told and null when it cannot be decoded.
std::unique_ptr<FDBFile> Decode(DiffRun& run, LayoutSource& layouts, const std::string& name,
                                const VersionSide& side, const VersionEntry& entry) {
    EntryBuffer data;
    uint32_t length = 0;
    FDBEntryInfo info;
    FDBArchive& archive = *side.archives[entry.archive];
    if (archive.ReadEntryData(entry.index, data, length, &info) != 0) {
        run.Fail("cannot read " + Printable(name), archive.FailureReason());
        return nullptr;
    }
    return CreateHandler(info, std::move(data), &layouts);
}

// The entry's kind; its header was read before.
std::string KindOf(const VersionSide& side, const VersionEntry& entry) {
    FDBEntryInfo info;
    return side.archives[entry.archive]->ReadEntryInfo(entry.index, info) ? EntryKind(info) : "";
}

// One comparison under way: the run it tells its failures to, its report
// and the two versions.
struct Comparison {
    DiffRun& run;
    DiffReport& report;
    const VersionPair& versions;
};

// The names of the old columns the carried layout did not find: a named one
// is the user's, and told.
std::string LostNames(const CapturedTable& old, const CarriedLayout& carried) {
    std::vector<bool> found(old.columns.size(), false);
    for (const auto& pair : carried.pairs) found[pair.first] = true;
    std::string lost;
    for (size_t o = 0; o < old.columns.size(); ++o)
        if (!found[o] && !IsUnnamed(old.columns[o])) lost += (lost.empty() ? "" : ", ") + Printable(ColumnName(old.columns[o]));
    return lost;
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

// Tables row by row and string tables key by key; other entries are only
// changed as a whole.
void CompareContent(Comparison& comparison, const EntryVersions& entry) {
    DiffRun& run = comparison.run;
    DiffReport& report = comparison.report;
    const std::string& name = entry.name;
    const VersionSide& oldSide = comparison.versions.old;
    const VersionSide& newSide = comparison.versions.fresh;
    const VersionEntry& old = *entry.old;
    const VersionEntry& fresh = *entry.fresh;
    const std::string kind = KindOf(newSide, fresh);
    if (kind != "table" && kind != "strings") return;
    if (KindOf(oldSide, old) != kind) return;
    VersionLayouts layouts(run.Catalogue());
    std::unique_ptr<FDBFile> before = Decode(run, layouts, name, oldSide, old);
    std::unique_ptr<FDBFile> after = Decode(run, layouts, name, newSide, fresh);
    if (!before || !after) return;
    // An empty entry may come without a buffer.
    const uint32_t oldLength = before->Data() ? before->Length() : 0;
    const uint32_t newLength = after->Data() ? after->Length() : 0;
    if (kind == "strings") {
        report.Strings(name, CompareStrings(ReadStringTable(before->Data(), oldLength),
                                            ReadStringTable(after->Data(), newLength)));
        return;
    }
    // Each side laid out as extraction lays it.
    auto* oldTable = dynamic_cast<FDBFileDB*>(before.get());
    auto* newTable = dynamic_cast<FDBFileDB*>(after.get());
    TableCapture oldTables, newTables;
    if (!oldTable || !newTable || !oldTable->ExportTable(oldTables, nullptr)) return;
    // A row size the catalogue has no layout for: the old layout is carried
    // over by names and values, never by offsets.
    const uint32_t oldRowSize = TableView(before->Data(), oldLength).rowSize;
    const uint32_t newRowSize = TableView(after->Data(), newLength).rowSize;
    const TableLayout* oldStored = layouts.Stored(name, oldRowSize, old.unpackedSize);
    const TableLayout* stored = layouts.Stored(name, newRowSize, fresh.unpackedSize);
    const bool kept = stored && (stored->rowSize == newRowSize || stored->sizeKey == fresh.unpackedSize);
    const bool carry = oldRowSize != newRowSize && !kept;
    layouts.inferOnly = carry;
    if (!newTable->ExportTable(newTables, nullptr)) return;
    std::optional<CarriedLayout> carried;
    std::optional<ColumnPairs> keptPairs;
    if (carry && !oldTables.tables.empty() && !newTables.tables.empty()) {
        CapturedTable& main = newTables.tables.front();
        carried = CarryLayout(oldTables.tables.front(), main);
        main.columns = carried->columns;
        report.Carried(name, oldRowSize, newRowSize, *carried);
        const std::string lost = LostNames(oldTables.tables.front(), *carried);
        if (!lost.empty())
            PrintError("the layout of " + Printable(name) + " could not be carried whole: " + lost +
                       " not found in the new rows\n");
        // The names a user gave are kept for the next extraction of the new
        // version, beside the old version's layout, which is told its row size.
        SchemaCatalogue& catalogue = run.Catalogue();
        if (const TableLayout* any = oldStored ? oldStored : stored ? stored : catalogue.FindAny(name)) {
            TableLayout newLayout{any->name, fresh.unpackedSize, carried->columns, newRowSize};
            if (oldStored && oldStored->rowSize == 0 && oldRowSize != 0) {
                TableLayout oldLayout = *oldStored;
                oldLayout.rowSize = oldRowSize;
                catalogue.Keep(std::move(oldLayout));
            }
            catalogue.Keep(std::move(newLayout));
        }
    } else if (oldRowSize != newRowSize && !oldTables.tables.empty() && !newTables.tables.empty()) {
        // The catalogue's layout for the new size wins; where the values say
        // an old name belongs elsewhere, that is a conflict.
        TableCapture inferred;
        layouts.inferOnly = true;
        if (newTable->ExportTable(inferred, nullptr) && !inferred.tables.empty()) {
            const CapturedTable& oldMain = oldTables.tables.front();
            const CarriedLayout values = CarryLayout(oldMain, inferred.tables.front());
            const std::vector<TableColumn>& keptColumns = newTables.tables.front().columns;
            for (const auto& [o, i] : values.pairs) {
                if (IsUnnamed(oldMain.columns[o])) continue;
                const uint32_t offset = inferred.tables.front().columns[i].offset;
                auto column = std::find_if(values.carried.begin(), values.carried.end(),
                                           [&](const CarriedColumn& c) { return c.newOffset == offset; });
                auto at = std::find_if(keptColumns.begin(), keptColumns.end(),
                                       [&](const TableColumn& c) { return c.offset == offset; });
                const std::string keptName = at == keptColumns.end() ? std::string() : ColumnName(*at);
                if (column != values.carried.end() && keptName != column->oldName)
                    report.Conflict(name, *column, keptName);
            }
            keptPairs = PairKeptColumns(oldMain, newTables.tables.front(), inferred.tables.front(), values);
        }
    }
    for (const CapturedTable& table : newTables.tables) {
        auto found = std::find_if(oldTables.tables.begin(), oldTables.tables.end(),
                                  [&](const CapturedTable& other) { return other.name == table.name; });
        if (found == oldTables.tables.end()) continue;
        const bool main = &table == &newTables.tables.front();
        const ColumnPairs pairs = !main ? PairColumnsByName(*found, table)
                                  : carried ? carried->pairs
                                  : keptPairs ? *keptPairs
                                              : PairColumnsByName(*found, table);
        report.Rows(name, CompareTables(*found, table, pairs));
    }
}

std::vector<std::string> OldPatterns(const std::vector<std::string>& arguments) {
    std::vector<std::string> patterns;
    for (const std::string& argument : arguments) patterns.push_back(OldVersionPattern(argument));
    return patterns;
}

}  // namespace

bool RunDiff(DiffRun& run, const DiffOptions& options) {
    VersionPair versions;
    VersionSide& oldSide = versions.old;
    VersionSide& newSide = versions.fresh;
    const bool oldRead = oldSide.Read(OldPatterns(options.oldArguments), options.selected, &run);
    const bool newRead = newSide.Read(options.newPatterns, options.selected, &run);
    if (!oldRead || !newRead || (oldSide.byName.empty() && newSide.byName.empty())) {
        PrintError("nothing compared\n");
        return false;
    }
    DiffReport report(versions, options.json, options.verbose);
    Comparison comparison{run, report, versions};
    for (std::string_view key : newSide.Order()) {
        EntryVersions entry{std::string(key), nullptr, &newSide.byName.at(key)};
        auto found = oldSide.byName.find(key);
        if (found != oldSide.byName.end()) entry.old = &found->second;
        // An entry that cannot be read is neither added nor removed: it is told.
        if (!entry.fresh->readable || (entry.old && !entry.old->readable)) {
            if (entry.old && !entry.old->readable) TellUnreadable(run, entry.name, *entry.old);
            if (!entry.fresh->readable) TellUnreadable(run, entry.name, *entry.fresh);
            continue;
        }
        if (!entry.old) {
            report.Entry(EntryChange::Added, entry);
            continue;
        }
        const EntryChange change = CompareEntries(*entry.old, *entry.fresh);
        report.Entry(change, entry);
        if (change == EntryChange::Changed) CompareContent(comparison, entry);
    }
    for (std::string_view key : oldSide.Order()) {
        if (newSide.byName.count(key)) continue;
        const EntryVersions entry{std::string(key), &oldSide.byName.at(key), nullptr};
        if (!entry.old->readable) TellUnreadable(run, entry.name, *entry.old);
        else report.Entry(EntryChange::Removed, entry);
    }
    report.Summary();
    return true;
}

bool ChangedEntries(DiffRun& run, const DiffOptions& options, EntrySet& entries) {
    VersionSide oldSide, newSide;
    if (!oldSide.Read(OldPatterns(options.oldArguments), options.selected, &run)) {
        PrintError("nothing compared\n");
        return false;
    }
    // The new version's own failures are told where its entries are used.
    static_cast<void>(newSide.Read(options.newPatterns, options.selected, nullptr));
    // An old entry that cannot be read is told once, whatever copies of its
    // name the new version holds.
    std::unordered_set<std::string_view> told;
    auto select = [&](std::string_view name, const VersionEntry& fresh) {
        auto found = oldSide.byName.find(name);
        const VersionEntry* old = found == oldSide.byName.end() ? nullptr : &found->second;
        if (old && !old->readable && told.insert(name).second)
            run.Fail("cannot read " + Printable(std::string(name)) + " of the old version in " +
                         Printable(oldSide.archivePaths[old->archive]),
                     old->failure);
        // An entry not shown the same on both sides cannot be left out.
        if (!old || !old->readable || !fresh.readable || CompareEntries(*old, fresh) == EntryChange::Changed)
            entries.Add(newSide.archivePaths[fresh.archive], fresh.index);
    };
    for (const auto& [name, fresh] : newSide.byName) select(name, fresh);
    for (const auto& [name, fresh] : newSide.shadowed) select(name, fresh);
    return true;
}

}  // namespace arkvane
