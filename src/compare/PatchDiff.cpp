#include "compare/PatchDiff.h"

#include <algorithm>
#include <memory>
#include <optional>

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

// Tables row by row and string tables key by key; other entries are only
// changed as a whole.
void CompareContent(DiffRun& run, DiffReport& report, const std::string& name, const VersionSide& oldSide,
                    const VersionEntry& old, const VersionSide& newSide, const VersionEntry& fresh) {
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
    const TableLayout* stored = layouts.Stored(name);
    const bool carry = oldRowSize != newRowSize && !(stored && stored->sizeKey == fresh.unpackedSize);
    layouts.inferOnly = carry;
    if (!newTable->ExportTable(newTables, nullptr)) return;
    std::optional<CarriedLayout> carried;
    if (carry && !oldTables.tables.empty() && !newTables.tables.empty()) {
        CapturedTable& main = newTables.tables.front();
        carried = CarryLayout(oldTables.tables.front(), main);
        main.columns = carried->columns;
        report.Carried(name, oldRowSize, newRowSize, *carried);
        std::string lost;
        for (const std::string& column : carried->onlyOld)
            if (column.compare(0, 3, "unk") != 0) lost += (lost.empty() ? "" : ", ") + Printable(column);
        if (!lost.empty())
            PrintError("the layout of " + Printable(name) + " could not be carried whole: " + lost +
                       " not found in the new rows\n");
        // The names a user gave are kept for the next extraction of the new version.
        if (stored) run.Catalogue().Keep({stored->name, fresh.unpackedSize, carried->columns});
    } else if (oldRowSize != newRowSize && !oldTables.tables.empty() && !newTables.tables.empty()) {
        // The catalogue's layout for the new size wins; where the values say
        // an old name belongs elsewhere, that is a conflict.
        TableCapture inferred;
        layouts.inferOnly = true;
        if (newTable->ExportTable(inferred, nullptr) && !inferred.tables.empty()) {
            const CarriedLayout values = CarryLayout(oldTables.tables.front(), inferred.tables.front());
            const std::vector<TableColumn>& kept = newTables.tables.front().columns;
            for (const CarriedColumn& column : values.carried) {
                if (column.oldName.compare(0, 3, "unk") == 0) continue;
                auto at = std::find_if(kept.begin(), kept.end(),
                                       [&](const TableColumn& c) { return c.offset == column.newOffset; });
                const std::string keptName = at == kept.end() ? std::string() : ColumnName(*at);
                if (keptName != column.oldName) report.Conflict(name, column, keptName);
            }
        }
    }
    for (const CapturedTable& table : newTables.tables) {
        auto found = std::find_if(oldTables.tables.begin(), oldTables.tables.end(),
                                  [&](const CapturedTable& other) { return other.name == table.name; });
        if (found == oldTables.tables.end()) continue;
        const bool main = &table == &newTables.tables.front();
        report.Rows(name, CompareTables(*found, table, carried && main ? carried->pairs : PairColumnsByName(*found, table)));
    }
}

std::vector<std::string> OldPatterns(const std::vector<std::string>& arguments) {
    std::vector<std::string> patterns;
    for (const std::string& argument : arguments) patterns.push_back(OldVersionPattern(argument));
    return patterns;
}

}  // namespace

bool RunDiff(DiffRun& run, const DiffOptions& options) {
    VersionSide oldSide, newSide;
    const bool oldRead = oldSide.Read(OldPatterns(options.oldArguments), options.selected, &run);
    const bool newRead = newSide.Read(options.newPatterns, options.selected, &run);
    if (!oldRead || !newRead || (oldSide.byName.empty() && newSide.byName.empty())) {
        PrintError("nothing compared\n");
        return false;
    }
    DiffReport report(options.json, options.verbose);
    for (std::string_view key : newSide.Order()) {
        const std::string name(key);
        const VersionEntry& fresh = newSide.byName.at(key);
        auto found = oldSide.byName.find(key);
        const VersionEntry* old = found == oldSide.byName.end() ? nullptr : &found->second;
        // An entry that cannot be read is neither added nor removed: it is told.
        if (!fresh.readable || (old && !old->readable)) {
            if (old && !old->readable) TellUnreadable(run, name, *old);
            if (!fresh.readable) TellUnreadable(run, name, fresh);
            continue;
        }
        if (!old) {
            report.Entry(EntryChange::Added, name, oldSide, nullptr, newSide, &fresh);
            continue;
        }
        const EntryChange change = CompareEntries(*old, fresh);
        report.Entry(change, name, oldSide, old, newSide, &fresh);
        if (change == EntryChange::Changed) CompareContent(run, report, name, oldSide, *old, newSide, fresh);
    }
    for (std::string_view key : oldSide.Order()) {
        if (newSide.byName.count(key)) continue;
        const std::string name(key);
        const VersionEntry& old = oldSide.byName.at(key);
        if (!old.readable) TellUnreadable(run, name, old);
        else report.Entry(EntryChange::Removed, name, oldSide, &old, newSide, nullptr);
    }
    report.Summary();
    return true;
}

bool ChangedNames(DiffRun& run, const DiffOptions& options, std::unordered_set<std::string>& names) {
    VersionSide oldSide, newSide;
    if (!oldSide.Read(OldPatterns(options.oldArguments), options.selected, &run)) {
        PrintError("nothing compared\n");
        return false;
    }
    // The new version's own failures are told where its entries are used.
    static_cast<void>(newSide.Read(options.newPatterns, options.selected, nullptr));
    for (const auto& [name, fresh] : newSide.byName) {
        auto found = oldSide.byName.find(name);
        if (found != oldSide.byName.end() && !found->second.readable) {
            TellUnreadable(run, std::string(name), found->second);
            continue;
        }
        if (!fresh.readable || found == oldSide.byName.end() ||
            CompareEntries(found->second, fresh) == EntryChange::Changed)
            names.emplace(name);
    }
    return true;
}

}  // namespace arkvane
