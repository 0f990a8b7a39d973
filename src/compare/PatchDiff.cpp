#include "compare/PatchDiff.h"

#include <string_view>
#include <unordered_set>

#include "compare/ContentDiff.h"
#include "compare/DiffFindings.h"
#include "compare/DiffReport.h"
#include "compare/EntryDiff.h"
#include "export/ConsoleText.h"
#include "export/TextEscaping.h"
#include "handlers/HandlerFactory.h"

namespace arkvane {

namespace {

void TellUnreadable(DiffRun& run, const std::string& name, const VersionEntry& entry) {
    run.Fail("cannot read " + Printable(name), entry.failure);
}

// The entry's bytes; told and false when they cannot be read.
bool ReadContent(DiffRun& run, const std::string& name, const VersionSide& side, const VersionEntry& entry,
                 EntryContent& content) {
    uint32_t length = 0;
    FDBArchive& archive = *side.archives[entry.archive];
    if (archive.ReadEntryData(entry.index, content.data, length, &content.info) != 0) {
        run.Fail("cannot read " + Printable(name), archive.FailureReason());
        return false;
    }
    return true;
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

// Tables row by row and string tables key by key; other entries are only
// changed as a whole, and only those two are read.
void CompareChanged(Comparison& comparison, const EntryVersions& entry) {
    const VersionSide& oldSide = comparison.versions.old;
    const VersionSide& newSide = comparison.versions.fresh;
    const std::string kind = KindOf(newSide, *entry.fresh);
    if (kind != "table" && kind != "strings") return;
    if (KindOf(oldSide, *entry.old) != kind) return;
    ContentPair content;
    content.name = entry.name;
    const bool oldRead = ReadContent(comparison.run, entry.name, oldSide, *entry.old, content.old);
    const bool newRead = ReadContent(comparison.run, entry.name, newSide, *entry.fresh, content.fresh);
    if (oldRead && newRead) CompareContent(comparison.run, comparison.report, std::move(content));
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
    DiffReport report(versions, options);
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
        if (change == EntryChange::Changed) CompareChanged(comparison, entry);
    }
    for (std::string_view key : oldSide.Order()) {
        if (newSide.byName.count(key)) continue;
        const EntryVersions entry{std::string(key), &oldSide.byName.at(key), nullptr};
        if (!entry.old->readable) TellUnreadable(run, entry.name, *entry.old);
        else report.Entry(EntryChange::Removed, entry);
    }
    if (options.findings) options.findings->End(versions);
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
