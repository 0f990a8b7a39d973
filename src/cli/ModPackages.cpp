/*
 * Writes mod packages from a comparison and lays packages onto archives. Packing runs the diff
 * with a collector attached and writes what was collected; packing from edits first rebuilds into
 * a temporary folder and compares the archives with that. Applying groups the packages' entries by
 * name, merges each group with the entry's present content and reports every event. The merged
 * edits go to a rebuild only when nothing failed and no unforced conflict was met, so the failure
 * count of the shared RunState decides whether anything is written.
 */
#include "cli/ModPackages.h"

#include <boost/filesystem/operations.hpp>
#include <deque>
#include <memory>
#include <string_view>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "cli/EntrySelection.h"
#include "cli/ProgramOptions.h"
#include "compare/PackageCarry.h"
#include "compare/PackageFindings.h"
#include "compare/PatchDiff.h"
#include "archive/FDBArchive.h"
#include "edits/ModPackage.h"
#include "edits/PackageMerge.h"
#include "export/ConsoleText.h"
#include "export/ListingText.h"
#include "export/TextEscaping.h"

namespace arkvane {

namespace {

std::string Quoted(const std::string& text) {
    std::string line;
    AppendQuoted(line, Printable(text));
    line.pop_back();   // the line end
    return line;
}

// The report of --apply: a line (or JSON object) per entry touched and per
// change, and each package's counts.
class ApplyReport {
public:
    ApplyReport(const std::vector<std::string>& packages, bool json)
        : packages_(packages), json_(json), counts_(packages.size()) {}

    void Entry(const std::string& name, const std::vector<MergeEvent>& events) {
        // The text form gives the name once as a heading, even when no events follow; in JSON each
        // event's record repeats it.
        if (!json_) PrintOut(Quoted(name) + "\n");
        for (const MergeEvent& event : events) Event(name, event);
    }
    void Summary() {
        for (size_t p = 0; p < packages_.size(); ++p) {
            // Event indexes this array by the numeric value of the outcome, so the order printed
            // here must be the order of MergeOutcome.
            const unsigned* counts = counts_[p].counts;
            if (json_) {
                bool marked = false;
                nlohmann::ordered_json record;
                record["kind"] = "summary";
                record["package"] = JsonString(packages_[p], marked);
                record["applied"] = counts[0];
                record["already"] = counts[1];
                record["conflicts"] = counts[2];
                PrintOut(JsonLineText(record.dump(), marked));
                continue;
            }
            PrintOut("summary " + Quoted(packages_[p]) + ": " + std::to_string(counts[0]) + " applied, " +
                     std::to_string(counts[1]) + " already, " + std::to_string(counts[2]) + " conflicts\n");
        }
    }

private:
    void Event(const std::string& name, const MergeEvent& event) {
        ++counts_[event.package].counts[int(event.outcome)];
        const std::string& package = packages_[event.package];
        if (json_) {
            // One flag goes through every JsonString of the record and then to JsonLineText, so it
            // starts afresh with each record.
            bool marked = false;
            nlohmann::ordered_json record;
            record["kind"] = MergeOutcomeWord(event.outcome);
            record["package"] = JsonString(package, marked);
            record["name"] = JsonString(name, marked);
            record["change"] = event.change;
            if (!event.key.empty()) record["key"] = JsonString(event.key, marked);
            if (!event.column.empty()) record["column"] = JsonString(event.column, marked);
            // Once one of the three values is set all three are written, so an empty one shows as
            // an empty string and not as a missing field.
            if (!event.oldValue.empty() || !event.newValue.empty() || !event.gameValue.empty()) {
                record["old"] = JsonString(event.oldValue, marked);
                record["game"] = JsonString(event.gameValue, marked);
                record["new"] = JsonString(event.newValue, marked);
            }
            // Zero and above is the index of a package in packages_; a negative value must not
            // reach the cast, which would make it a huge index.
            if (event.setBy >= 0) record["game_from"] = JsonString(packages_[size_t(event.setBy)], marked);
            if (!event.reason.empty()) record["reason"] = JsonString(event.reason, marked);
            PrintOut(JsonLineText(record.dump(), marked));
            return;
        }
        std::string line = std::string("  ") + MergeOutcomeWord(event.outcome) + " " + Quoted(package) + " " +
                           event.change;
        // A string's key and texts are quoted, as --diff quotes them.
        const bool quoted = event.change.compare(0, 7, "string-") == 0;
        auto shown = [quoted](const std::string& text) { return quoted ? Quoted(text) : Printable(text); };
        if (!event.key.empty()) line += " " + shown(event.key);
        if (!event.column.empty()) line += " " + Printable(event.column);
        // The outcome chooses the form. With old 10, game 12 and new 15, an applied change reads
        // "10 -> 15", one already there reads "15", and a conflict reads "old 10, game 12, package
        // 15", with the package behind the game's value in brackets when setBy names one.
        const bool values = !event.oldValue.empty() || !event.newValue.empty() || !event.gameValue.empty();
        if (values && event.outcome == MergeOutcome::Applied)
            line += ": " + shown(event.oldValue) + " -> " + shown(event.newValue);
        else if (values && event.outcome == MergeOutcome::Already)
            line += ": " + shown(event.newValue);
        else if (values) {
            const std::string from = event.setBy >= 0 ? " (" + Quoted(packages_[size_t(event.setBy)]) + ")" : "";
            line += ": old " + shown(event.oldValue) + ", game" + from + " " + shown(event.gameValue) + ", package " +
                    shown(event.newValue);
        }
        // The reason follows the values after a semicolon, or takes the colon itself when no
        // values were printed.
        if (!event.reason.empty()) line += (values ? "; " : ": ") + Printable(event.reason);
        PrintOut(line + "\n");
    }

    struct Counts {
        unsigned counts[3] = {0, 0, 0};
    };
    // A reference, not a copy: the list must outlive the report. An event's package number indexes
    // both this list and counts_.
    const std::vector<std::string>& packages_;
    bool json_;
    std::vector<Counts> counts_;
};

// Takes the place of the print function where a comparison is run for its findings alone.
void Discard(std::string_view) {}

using Sources = std::unordered_map<std::string, std::vector<PackageSource>>;

// The archives packages are laid onto, and in them the entries of the names
// the packages have: the last entry of a name counts.
class Targets {
public:
    struct Place {
        size_t archive;
        uint32_t index;
    };

    // Each archive that cannot be opened is told.
    void Open(RunState& run, const std::vector<std::string>& patterns, const Sources& wanted) {
        for (const std::string& path : ArchivesOf(run, patterns)) {
            auto archive = std::make_unique<FDBArchive>();
            // An archive that does not open takes no slot, so archives_ and paths_ stay parallel
            // and one index serves both.
            if (!archive->Open(path)) {
                run.Fail("cannot open archive " + Printable(path), archive->FailureReason());
                continue;
            }
            for (uint32_t i = 0; i < archive->EntryCount(); ++i) {
                const char* name = archive->EntryName(i);
                // archives_.size() is the slot this archive gets below, so the places must be
                // noted before it is pushed. A later entry overwrites an earlier one: a name at
                // entry 3 of slot 0 and entry 1 of slot 1 ends as {1, 1}.
                if (wanted.count(name)) places_[name] = {archives_.size(), i};
            }
            archives_.push_back(std::move(archive));
            paths_.push_back(path);
        }
    }
    bool Empty() const { return archives_.empty(); }
    const Place* Find(const std::string& name) const {
        auto found = places_.find(name);
        return found == places_.end() ? nullptr : &found->second;
    }
    // Where a new entry of the package's archive goes: the archive of that
    // file name, else the one archive named; SIZE_MAX for none.
    size_t Into(const std::string& archiveName) const {
        // Folders are ignored in the comparison, and of two archives with the same file name the
        // first opened is taken.
        for (size_t a = 0; a < paths_.size(); ++a)
            if (boost::filesystem::path(paths_[a]).filename().string() == archiveName) return a;
        return archives_.size() == 1 ? 0 : SIZE_MAX;
    }
    FDBArchive& Archive(size_t archive) { return *archives_[archive]; }
    const std::string& Path(size_t archive) const { return paths_[archive]; }
    // Only the archives go. Path still answers afterwards, but Archive must not be called any
    // more.
    void Close() { archives_.clear(); }

private:
    std::vector<std::unique_ptr<FDBArchive>> archives_;
    std::vector<std::string> paths_;
    std::unordered_map<std::string, Place> places_;
};

// The sources, a table's changes carried onto the entry where its row size
// is another (kept in store); the package's columns are looked for there.
std::vector<PackageSource> Carried(std::vector<PackageSource> sources, const uint8_t* content, uint32_t length,
                                   std::deque<PackageEntry>& store) {
    // The list came by value, so pointing a source at a carried copy leaves the caller's list on
    // the package's own entries. A row size of 0 in the content leaves every source as it is.
    const TableView view(content, length);
    for (PackageSource& source : sources)
        if (source.entry->kind == PackageEntry::Kind::Table && view.rowSize != 0 &&
            view.rowSize != source.entry->rowSize) {
            // A deque does not move its elements when more are added at the end, so pointers given
            // to earlier sources stay valid; a vector could leave them dangling.
            store.push_back(CarryPackageTable(*source.entry, content, length));
            source.entry = &store.back();
        }
    return sources;
}

}  // namespace

int RunPack(RunState& run, DiffOptions options, const std::string& packagePath) {
    PackageFindings findings(run);
    // The diff fills the collector through this pointer, so the package below has its content only
    // after RunDiff returns.
    options.findings = &findings;
    if (!RunDiff(run, options)) return -1;
    const ModPackage& package = findings.Package();
    // An empty package is a failure of its own only when nothing else failed; otherwise the
    // earlier reasons stand alone.
    if (run.failures == 0 && package.entries.empty()) run.Fail("no package written", "nothing changed");
    if (run.failures) {
        PrintError("not written: " + Printable(packagePath) + "\n");
        return 1;
    }
    Status written = WritePackage(packagePath, package);
    if (!written) {
        run.Fail("cannot write " + Printable(packagePath), written.Reason());
        return 1;
    }
    boost::system::error_code error;
    // The package is already written here, so the form with an error code is used: a size that
    // cannot be read does not throw.
    const uint64_t size = boost::filesystem::file_size(platform::NativePath(packagePath), error);
    if (options.json) {
        bool marked = false;
        nlohmann::ordered_json record;
        record["change"] = "package";
        record["package"] = JsonString(packagePath, marked);
        record["size"] = size;
        PrintOut(JsonLineText(record.dump(), marked));
    } else {
        PrintOut("package " + Quoted(packagePath) + ": " + std::to_string(size) + " bytes\n");
    }
    // Reached only after the package was written; the failing paths return before the catalogue is
    // saved.
    run.SaveCatalogue();
    return 0;
}

int RunPackEdits(RunState& run, RebuildOptions options, const std::string& packagePath) {
    namespace fs = boost::filesystem;
    boost::system::error_code error;
    // Beside the package, not in the system's temporary folder (often held
    // in memory), with the name of a temporary, which no walk of edits takes
    // for a file of the user's.
    const fs::path folder = fs::path(platform::NativePath(packagePath)).parent_path() /
                            fs::unique_path(".arkvane-pack-%%%%-%%%%-%%%%");
    // Also false when the folder already exists, so the folder deleted at the end is one made by
    // this call.
    if (!fs::create_directory(folder, error)) {
        run.Fail("cannot write " + Printable(packagePath), error.message());
        return 1;
    }
    DiffOptions diff;
    // The archives as they are form the old side and the rebuilt ones the new side, so the package
    // leads from the first to the second.
    diff.oldArguments = options.archivePatterns;
    diff.newPatterns = {(folder / "*").string()};
    diff.selected = options.selected;
    diff.json = options.json;
    // The comparison is with the temporary version: only the package is told.
    diff.print = Discard;
    options.newPath = folder.string();
    options.tellUnwritten = false;
    int code = RunRebuild(run, options);
    // RunPack compares what the rebuild left in the folder, so it runs only after a rebuild that
    // returned 0; any other code is passed on unchanged.
    if (code == 0) code = RunPack(run, diff, packagePath);
    else PrintError("not written: " + Printable(packagePath) + "\n");
    // Done after success and failure alike, before the code is returned. A removal that fails does
    // not change the code.
    fs::remove_all(folder, error);
    return code;
}

ApplyOptions ApplyOptionsOf(const ProgramOptions& given) {
    ApplyOptions options;
    options.packages = given.applyPaths;
    options.archivePatterns = given.archivePatterns;
    options.selected = Selector(given.filter);
    options.force = given.force;
    options.json = given.json;
    options.rebuild = given.rebuild;
    // Filled only for a rebuild; RunApply does not read these options otherwise.
    if (given.rebuild) options.rebuildOptions = RebuildOptionsOf(given);
    return options;
}

int RunApply(RunState& run, const ApplyOptions& options) {
    // Sized once and left alone afterwards: the sources hold pointers to entries inside these
    // packages.
    std::vector<ModPackage> packages(options.packages.size());
    for (size_t p = 0; p < packages.size(); ++p) {
        Status read = ReadPackageFile(platform::NativePath(options.packages[p]), packages[p]);
        // Reading goes on after a bad package, and the archives are still opened, so one run tells
        // all that is wrong before it stops.
        if (!read) run.Fail("cannot read package " + Quoted(options.packages[p]), read.Reason());
    }
    // Only the entries the packages name are looked for: the last of each name.
    std::vector<std::string> names;
    Sources sources;
    for (size_t p = 0; p < packages.size(); ++p)
        for (const PackageEntry& entry : packages[p].entries) {
            if (!options.selected(entry.name.c_str())) continue;
            auto& list = sources[entry.name];
            // An empty list means the name is new. names keeps the order of first mention, which
            // the unordered map would lose, while each list keeps the order in which packages
            // apply.
            if (list.empty()) names.push_back(entry.name);
            list.push_back({&entry, p});
        }
    Targets targets;
    targets.Open(run, options.archivePatterns, sources);
    if (targets.Empty() || run.failures) {
        PrintError("nothing applied\n");
        return targets.Empty() ? -1 : 1;
    }
    ApplyReport report(options.packages, options.json);
    PackagedEdits edits;
    unsigned conflicts = 0;
    for (const std::string& name : names) {
        const Targets::Place* place = targets.Find(name);
        EntryBuffer data;
        uint32_t length = 0;
        // A name no archive holds skips the read and goes to the merge as absent, with no data and
        // a length of 0.
        if (place && targets.Archive(place->archive).ReadEntryData(place->index, data, length) != 0) {
            run.Fail("cannot read " + Printable(name), targets.Archive(place->archive).FailureReason());
            continue;
        }
        // Owns the entries that Carried converts and that laid then points to, so it must live
        // until the merge is done.
        std::deque<PackageEntry> carried;
        const std::vector<PackageSource> laid =
            place ? Carried(sources[name], data.get(), data ? length : 0, carried) : sources[name];
        // The first package that has the name decides where a new entry goes. Path and Archive
        // need a real index, so MergeEntry is told whether there is one.
        const size_t into = targets.Into(laid.front().entry->archive);
        MergedEntry merged =
            MergeEntry(laid, data.get(), data ? length : 0, place != nullptr, into != SIZE_MAX, options.force);
        // Events and conflicts are read before merged is moved into the edits below.
        report.Entry(name, merged.events);
        conflicts += merged.conflicts;
        if (place && merged.remove) edits.Remove(targets.Path(place->archive), place->index);
        if (merged.edit.state != EntryEdit::State::Edited) continue;
        if (place) edits.Add(targets.Path(place->archive), place->index, std::move(merged));
        else edits.AddNew(targets.Path(into), targets.Archive(into).EntryCount(), name, std::move(merged));
    }
    report.Summary();
    // Force overrules conflicts but not failures: two conflicts with force may be written, one
    // unreadable entry may not.
    const bool clean = run.failures == 0 && (conflicts == 0 || options.force);
    if (!options.rebuild) return clean ? 0 : 1;
    if (!clean) {
        PrintError("not written: " + Printable(options.rebuildOptions.newPath) + "\n");
        return 1;
    }
    // NEW may be an archive read here: none stays open while it is replaced.
    targets.Close();
    // A copy, as the given options are const. It points to the local edits, which stay alive until
    // RunRebuild returns.
    RebuildOptions rebuild = options.rebuildOptions;
    rebuild.packaged = &edits;
    return RunRebuild(run, rebuild);
}

}  // namespace arkvane
