/*
 * Compares two versions of a set of archives and reports the entries, table rows and strings that
 * differ. Each version is read into a VersionSide, which keeps one entry for each name; RunDiff
 * walks the new side in archive order and then the old side for names that are gone. Entries are
 * compared by their sizes, method and checksum first, and only changed tables and string tables
 * are decoded. DiffReport prints each finding as it comes and keeps the counts for the closing
 * summary, so Summary has to come last.
 */
#include "cli/PatchDiff.h"

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli/ConsoleText.h"
#include "cli/DetailedListing.h"
#include "cli/EntrySelection.h"
#include "cli/LayoutCarry.h"
#include "cli/ProgramOptions.h"
#include "cli/TableDiff.h"
#include "export/TextEscaping.h"
#include "handlers/FDBFileDB.h"
#include "handlers/HandlerFactory.h"
#include "platform/Platform.h"
#include "tables/LayoutInference.h"

namespace arkvane {

namespace fs = boost::filesystem;

namespace {

// These lists are indexed by the numeric values of EntryChange and ItemChange, so their order must
// follow the enums. Summary also uses the first three words here for rows and strings.
const char* const kChangeWords[] = {"added", "removed", "changed", "unchanged"};
const char* const kRowWords[] = {"row-added", "row-removed", "row-changed"};
const char* const kStringWords[] = {"string-added", "string-removed", "string-changed"};

std::string Hex8(uint32_t value) {
    // Eight digits and the terminating zero. Small values keep their leading zeros: 255 gives
    // 000000ff.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", unsigned(value));
    return text;
}

// The report, as text or as JSON Lines, and its counts.
class DiffReport {
public:
    explicit DiffReport(bool json) : json_(json) {}

    void Entry(EntryChange change, const std::string& name, const VersionSide& oldSide, const VersionEntry* old,
               const VersionSide& newSide, const VersionEntry* fresh) {
        // Counted before the return below, so the summary includes unchanged entries that are not
        // printed.
        ++entryCounts_[int(change)];
        if (change == EntryChange::Unchanged && !programOptions.verbose) return;
        const char* word = kChangeWords[int(change)];
        if (json_) {
            bool marked = false;
            nlohmann::ordered_json record;
            record["change"] = word;
            record["name"] = JsonString(name, marked);
            // A null pointer stands for a side without the entry: an added one gets no old part, a
            // removed one no new part.
            if (old) record["old"] = Side(oldSide, *old, marked);
            if (fresh) record["new"] = Side(newSide, *fresh, marked);
            PrintOut(JsonLineText(record.dump(), marked));
            return;
        }
        std::string line = word;
        line += ' ';
        AppendQuoted(line, Printable(name));
        line.pop_back();   // the line end
        if (old) line += "  old: " + Printable(oldSide.archivePaths[old->archive]);
        if (fresh) line += "  new: " + Printable(newSide.archivePaths[fresh->archive]);
        PrintOut(line + "\n");
    }

    void Rows(const std::string& name, const TableDifference& table) {
        // A table without differing rows leaves no trace. Each table and sub-table that has some
        // counts for itself, so one entry can add more than one to tables_changed.
        if (table.rows.empty()) return;
        ++tablesChanged_;
        // A sub-table's lines say which one they belong to.
        const std::string prefix = table.table.empty() ? "  " : "  [" + Printable(table.table) + "] ";
        if (table.byRowNumber && !json_) PrintOut(prefix + "rows matched by row number\n");
        for (const RowDifference& row : table.rows) {
            ++rowCounts_[int(row.change)];
            if (json_) {
                bool marked = false;
                nlohmann::ordered_json record;
                record["change"] = kRowWords[int(row.change)];
                record["name"] = JsonString(name, marked);
                if (!table.table.empty()) record["table"] = JsonString(table.table, marked);
                if (table.byRowNumber) {
                    // Row numbers become JSON numbers. stoull throws on text that does not start
                    // with a number, so byRowNumber may be set only when the keys are digits.
                    record["key"] = std::stoull(row.key);
                    record["matched_by"] = "row number";
                } else {
                    record["key"] = JsonString(row.key, marked);
                }
                // A changed row lists only its changed columns, each with an old and new value,
                // such as "hp": ["10", "12"]; an added or removed row lists its values whole.
                if (row.change == ItemChange::Changed) {
                    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
                    for (const FieldChange& field : row.fields)
                        fields[JsonString(field.column, marked)] = {JsonString(field.oldValue, marked),
                                                                    JsonString(field.newValue, marked)};
                    record["fields"] = std::move(fields);
                } else {
                    nlohmann::ordered_json values = nlohmann::ordered_json::object();
                    for (const auto& [column, value] : row.row)
                        values[JsonString(column, marked)] = JsonString(value, marked);
                    record["row"] = std::move(values);
                }
                PrintOut(JsonLineText(record.dump(), marked));
                continue;
            }
            std::string line = prefix + kRowWords[int(row.change)] + " " + Printable(row.key) + " ";
            // The first item follows the key after two spaces, the later ones after a semicolon.
            // Both loops share the separator. Key 7 with hp going from 10 to 12 ends as
            // "row-changed 7  hp: 10 -> 12".
            const char* separator = " ";
            for (const auto& [column, value] : row.row) {
                line += separator + Printable(column) + "=" + Printable(value);
                separator = "; ";
            }
            for (const FieldChange& field : row.fields) {
                line += separator + Printable(field.column) + ": " + Printable(field.oldValue) + " -> " +
                        Printable(field.newValue);
                separator = "; ";
            }
            PrintOut(line + "\n");
        }
    }

    void Strings(const std::string& name, const std::vector<StringDifference>& strings) {
        for (const StringDifference& string : strings) {
            ++stringCounts_[int(string.change)];
            const char* word = kStringWords[int(string.change)];
            if (json_) {
                bool marked = false;
                nlohmann::ordered_json record;
                record["change"] = word;
                record["name"] = JsonString(name, marked);
                record["key"] = JsonString(string.key, marked);
                // A text the side does not hold is null.
                record["old"] = nullptr;
                record["new"] = nullptr;
                if (string.change != ItemChange::Added) record["old"] = JsonString(string.oldText, marked);
                if (string.change != ItemChange::Removed) record["new"] = JsonString(string.newText, marked);
                PrintOut(JsonLineText(record.dump(), marked));
                continue;
            }
            std::string line = std::string("  ") + word + " ";
            AppendQuoted(line, Printable(string.key));
            // AppendQuoted closes with a line end. Here it becomes a space, and for a changed
            // string the one after the old text becomes an arrow; the last one stays and ends the
            // printed line. Key a going from x to y gives "a"  "x" -> "y".
            line.back() = ' ';
            if (string.change != ItemChange::Added) {
                line += ' ';
                AppendQuoted(line, Printable(string.oldText));
                if (string.change == ItemChange::Changed) line.replace(line.size() - 1, 1, " ->");
            }
            if (string.change != ItemChange::Removed) {
                line += ' ';
                AppendQuoted(line, Printable(string.newText));
            }
            PrintOut(line);
        }
    }

    void Carried(const std::string& name, uint32_t oldRowSize, uint32_t newRowSize, const CarriedLayout& layout) {
        ++layoutsCarried_;
        if (json_) {
            bool marked = false;
            nlohmann::ordered_json record;
            record["change"] = "layout-carried";
            record["name"] = JsonString(name, marked);
            record["old_row_size"] = oldRowSize;
            record["new_row_size"] = newRowSize;
            // Made as an array from the start, so a layout with no carried columns prints [] and
            // not null. The two name lists below are made so for the same reason.
            nlohmann::ordered_json columns = nlohmann::ordered_json::array();
            for (const CarriedColumn& column : layout.carried)
                columns.push_back({{"old_name", JsonString(column.oldName, marked)},
                                   {"new_offset", column.newOffset},
                                   {"match", column.byDescriptor ? "descriptor" : "values"},
                                   {"agree", column.agree}});
            record["columns"] = std::move(columns);
            nlohmann::ordered_json onlyOld = nlohmann::ordered_json::array(), onlyNew = onlyOld;
            for (const std::string& column : layout.onlyOld) onlyOld.push_back(JsonString(column, marked));
            for (const std::string& column : layout.onlyNew) onlyNew.push_back(JsonString(column, marked));
            record["only_old"] = std::move(onlyOld);
            record["only_new"] = std::move(onlyNew);
            PrintOut(JsonLineText(record.dump(), marked));
            return;
        }
        std::string text = "  layout-carried from " + std::to_string(oldRowSize) + " to " +
                           std::to_string(newRowSize) + " bytes a row\n";
        char share[16];
        for (const CarriedColumn& column : layout.carried) {
            // The share lies between 0 and 1 and is shown as a percentage here, 0.875 as 87.5%,
            // while JSON keeps the fraction. The longest text, 100.0%, fits the buffer easily.
            std::snprintf(share, sizeof share, "%.1f%%", 100.0 * column.agree);
            text += "    " + Printable(column.oldName) + " -> " + std::to_string(column.newOffset) + "  " +
                    (column.byDescriptor ? "descriptor " : "values ") + share + "\n";
        }
        auto list = [&](const char* label, const std::vector<std::string>& columns) {
            // An empty list leaves no line in the text form, while JSON writes it as an empty
            // array.
            if (columns.empty()) return;
            text += label;
            for (size_t c = 0; c < columns.size(); ++c) text += (c ? ", " : " ") + Printable(columns[c]);
            text += "\n";
        };
        list("    only old:", layout.onlyOld);
        list("    only new:", layout.onlyNew);
        PrintOut(text);
    }

    void Conflict(const std::string& name, const CarriedColumn& column, const std::string& keptName) {
        // Conflicts are counted by column, so one table can add several. An empty keptName means
        // that no catalogue column starts at that offset, which JSON gives as null.
        ++conflicts_;
        if (json_) {
            bool marked = false;
            nlohmann::ordered_json record;
            record["change"] = "layout-conflict";
            record["name"] = JsonString(name, marked);
            record["old_name"] = JsonString(column.oldName, marked);
            record["new_offset"] = column.newOffset;
            record["catalogue_name"] = nullptr;
            if (!keptName.empty()) record["catalogue_name"] = JsonString(keptName, marked);
            PrintOut(JsonLineText(record.dump(), marked));
            return;
        }
        PrintOut("  layout-conflict " + Printable(column.oldName) + "  its values are at " +
                 std::to_string(column.newOffset) + ", which the catalogue names " +
                 (keptName.empty() ? "no column" : Printable(keptName)) + "\n");
    }

    void Summary() {
        const unsigned* counts = entryCounts_;
        if (json_) {
            // The record holds only fixed words and numbers, so it is printed without the marking
            // that names and values go through.
            nlohmann::ordered_json record;
            record["change"] = "summary";
            for (int c = 0; c < 4; ++c) record[std::string("entries_") + kChangeWords[c]] = counts[c];
            for (int c = 0; c < 3; ++c) record[std::string("rows_") + kChangeWords[c]] = rowCounts_[c];
            record["tables_changed"] = tablesChanged_;
            for (int c = 0; c < 3; ++c) record[std::string("strings_") + kChangeWords[c]] = stringCounts_[c];
            record["layouts_carried"] = layoutsCarried_;
            record["layout_conflicts"] = conflicts_;
            PrintOut(record.dump() + "\n");
            return;
        }
        std::string line = "summary: entries";
        for (int c = 0; c < 4; ++c) line += (c ? ", " : " ") + std::to_string(counts[c]) + " " + kChangeWords[c];
        line += "; rows";
        for (int c = 0; c < 3; ++c) line += (c ? ", " : " ") + std::to_string(rowCounts_[c]) + " " + kChangeWords[c];
        line += " in " + std::to_string(tablesChanged_) + (tablesChanged_ == 1 ? " table" : " tables");
        line += "; strings";
        for (int c = 0; c < 3; ++c)
            line += (c ? ", " : " ") + std::to_string(stringCounts_[c]) + " " + kChangeWords[c];
        line += "; layouts carried " + std::to_string(layoutsCarried_);
        // The text form mentions conflicts only when there are some; the JSON summary always has
        // the field.
        if (conflicts_) line += ", layout conflicts " + std::to_string(conflicts_);
        PrintOut(line + "\n");
    }

private:
    static nlohmann::ordered_json Side(const VersionSide& side, const VersionEntry& entry, bool& marked) {
        nlohmann::ordered_json record;
        record["archive"] = JsonString(side.archivePaths[entry.archive], marked);
        // MethodName takes a whole entry info, so one is made with just the compression filled in
        // from the stored entry.
        FDBEntryInfo info;
        info.compression = entry.compression;
        record["size"] = entry.unpackedSize;
        record["stored_size"] = entry.storedSize;
        record["method"] = MethodName(info);
        record["crc32"] = Hex8(entry.crc);
        return record;
    }

    bool json_;
    unsigned entryCounts_[4] = {0, 0, 0, 0};
    unsigned rowCounts_[3] = {0, 0, 0};
    unsigned stringCounts_[3] = {0, 0, 0};
    unsigned tablesChanged_ = 0;
    unsigned layoutsCarried_ = 0;
    unsigned conflicts_ = 0;
};

void TellUnreadable(RunState& run, const std::string& name, const VersionEntry& entry) {
    // The reason was stored when the side was read, as the archive has been used for other entries
    // since.
    run.Fail("cannot read " + Printable(name), entry.failure);
}

// The layouts each side is laid out with, as an extraction of that version
// alone would lay it, without changing the run's catalogue: comparing an old
// version must not replace the layout a user keeps for the new one.
class VersionLayouts : public LayoutSource {
public:
    explicit VersionLayouts(RunState& run) : run_(run) {}

    const std::vector<TableColumn>& Lookup(const FDBEntryInfo& info, const uint8_t* data) override {
        // Three cases follow. A stored layout of exactly this size is returned as it is; one of
        // another size is merged into a layout inferred from the data; with none stored, or with
        // inferOnly set, the inferred layout stands alone.
        const TableLayout* stored = Stored(info.name ? info.name : "");
        // The reference leads into the catalogue's own table list, so it holds only as long as
        // that list is not changed.
        if (stored && stored->sizeKey == info.unpackedSize && !inferOnly) return stored->columns;
        TableLayout fresh;
        fresh.name = stored ? stored->name : "";
        fresh.sizeKey = info.unpackedSize;
        fresh.columns = InferLayout(data, info.unpackedSize, &run_.pool);
        if (stored && !inferOnly) MergeLayout(fresh, *stored);
        // A deque leaves its elements in place when it grows at the end, so the layout returned
        // for the old side stays valid while the new side's is added.
        inferred_.push_back(std::move(fresh.columns));
        return inferred_.back();
    }

    // The catalogue's layout of the name, whatever its size; null for none.
    const TableLayout* Stored(const std::string& name) {
        // The catalogue is loaded at the first question, so a comparison that needs no layout does
        // not load it here.
        if (run_.catalogue.State() == CatalogueState::NotLoaded) run_.catalogue.LoadCatalogue();
        const std::vector<TableLayout>& tables = run_.catalogue.Tables();
        auto stored = std::find_if(tables.begin(), tables.end(), [&](const TableLayout& t) { return t.name == name; });
        return stored == tables.end() ? nullptr : &*stored;
    }

    // Lays the next tables out as inferred from their rows alone.
    bool inferOnly = false;

private:
    RunState& run_;
    std::deque<std::vector<TableColumn>> inferred_;
};

// The entry's content; told and null when it cannot be decoded.
std::unique_ptr<FDBFile> Decode(RunState& run, LayoutSource& layouts, const std::string& name,
                                const VersionSide& side, const VersionEntry& entry) {
    EntryBuffer data;
    uint32_t length = 0;
    FDBEntryInfo info;
    FDBArchive& archive = *side.archives[entry.archive];
    // The read also fills info, from which CreateHandler then chooses the handler for the content.
    if (archive.ReadEntryData(entry.index, data, length, &info) != 0) {
        run.Fail("cannot read " + Printable(name), archive.FailureReason());
        return nullptr;
    }
    return CreateHandler(info, std::move(data), &layouts);
}

// The entry's kind; its header was read before.
std::string KindOf(const VersionSide& side, const VersionEntry& entry) {
    FDBEntryInfo info;
    // A header that cannot be read gives an empty kind, which is neither a table nor strings, so
    // CompareContent leaves the entry at its changed line.
    return side.archives[entry.archive]->ReadEntryInfo(entry.index, info) ? EntryKind(info) : "";
}

// Tables row by row and string tables key by key; other entries are only
// changed as a whole.
void CompareContent(RunState& run, DiffReport& report, const std::string& name, const VersionSide& oldSide,
                    const VersionEntry& old, const VersionSide& newSide, const VersionEntry& fresh) {
    const std::string kind = KindOf(newSide, fresh);
    if (kind != "table" && kind != "strings") return;
    // When the kind itself changed, say from strings to a table, there are no rows or keys to
    // pair, and the changed line is all that is told.
    if (KindOf(oldSide, old) != kind) return;
    // The handlers are given the address of this object. Declared before them, it is destroyed
    // after them.
    VersionLayouts layouts(run);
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
    // The old side is exported while inferOnly is still false, and the flag is set before the new
    // side's turn. Swapping the two exports would lay the old table out without its stored names.
    if (!oldTable || !newTable || !oldTable->ExportTable(oldTables, nullptr)) return;
    // A row size the catalogue has no layout for: the old layout is carried
    // over by names and values, never by offsets.
    const uint32_t oldRowSize = TableView(before->Data(), oldLength).rowSize;
    const uint32_t newRowSize = TableView(after->Data(), newLength).rowSize;
    const TableLayout* stored = layouts.Stored(name);
    // True when the rows changed size and the catalogue has no layout for the new entry's exact
    // size. With rows growing from 40 to 44 bytes and a layout stored for the old entry's size,
    // the layout is carried; were it stored for the new size, the conflict branch below would run.
    const bool carry = oldRowSize != newRowSize && !(stored && stored->sizeKey == fresh.unpackedSize);
    layouts.inferOnly = carry;
    if (!newTable->ExportTable(newTables, nullptr)) return;
    std::optional<CarriedLayout> carried;
    if (carry && !oldTables.tables.empty() && !newTables.tables.empty()) {
        // Only the first table's layout is carried; the other tables are paired by column names
        // further down.
        CapturedTable& main = newTables.tables.front();
        carried = CarryLayout(oldTables.tables.front(), main);
        // Replaced before the rows are compared, so the row lines speak of the new columns by
        // their old names. Their number and order do not change, which keeps the carried index
        // pairs valid.
        main.columns = carried->columns;
        report.Carried(name, oldRowSize, newRowSize, *carried);
        std::string lost;
        // Columns whose names start with unk stay out of this warning, though the report's own
        // list has them.
        for (const std::string& column : carried->onlyOld)
            if (column.compare(0, 3, "unk") != 0) lost += (lost.empty() ? "" : ", ") + Printable(column);
        if (!lost.empty())
            PrintError("the layout of " + Printable(name) + " could not be carried whole: " + lost +
                       " not found in the new rows\n");
        // The names a user gave are kept for the next extraction of the new version.
        if (stored) run.catalogue.Keep({stored->name, fresh.unpackedSize, carried->columns});
    } else if (oldRowSize != newRowSize && !oldTables.tables.empty() && !newTables.tables.empty()) {
        // The catalogue's layout for the new size wins; where the values say
        // an old name belongs elsewhere, that is a conflict.
        TableCapture inferred;
        // The new table is exported a second time from its rows alone, so the catalogue's names
        // have no say in where the old values are found. The first export stays the one whose rows
        // are compared.
        layouts.inferOnly = true;
        if (newTable->ExportTable(inferred, nullptr) && !inferred.tables.empty()) {
            const CarriedLayout values = CarryLayout(oldTables.tables.front(), inferred.tables.front());
            const std::vector<TableColumn>& kept = newTables.tables.front().columns;
            for (const CarriedColumn& column : values.carried) {
                // Names starting with unk are passed over, as in the warning above: such a column
                // moving is no conflict.
                if (column.oldName.compare(0, 3, "unk") == 0) continue;
                auto at = std::find_if(kept.begin(), kept.end(),
                                       [&](const TableColumn& c) { return c.offset == column.newOffset; });
                // When the catalogue has no column at that offset the name stays empty, and
                // Conflict tells it as no column.
                const std::string keptName = at == kept.end() ? std::string() : ColumnName(*at);
                if (keptName != column.oldName) report.Conflict(name, column, keptName);
            }
        }
    }
    // Tables are matched by name, and one that only a single side has is passed over without a
    // line.
    for (const CapturedTable& table : newTables.tables) {
        auto found = std::find_if(oldTables.tables.begin(), oldTables.tables.end(),
                                  [&](const CapturedTable& other) { return other.name == table.name; });
        if (found == oldTables.tables.end()) continue;
        // Told by address, as the carried pairs are column indexes of the two first tables and
        // would point at wrong columns in any other.
        const bool main = &table == &newTables.tables.front();
        report.Rows(name, CompareTables(*found, table, carried && main ? carried->pairs : PairColumnsByName(*found, table)));
    }
}

}  // namespace

bool VersionSide::Read(const std::vector<std::string>& patterns, const EntryFilter& filter, RunState* run) {
    // With a run, failures are told and the archives use its thread pool; with null the same
    // reading is done silently. The result is true as soon as one archive was opened, even when
    // others failed.
    for (const std::string& pattern : patterns) {
        std::vector<std::string> names = platform::FindFiles(pattern);
        if (names.empty() && run) {
            // Only the last part of the path is searched for wildcards, to choose the reason: a
            // pattern matched nothing, or a plain file does not exist.
            bool wildcard = fs::path(pattern).filename().string().find_first_of("*?") != std::string::npos;
            run->Fail("cannot open archive " + Printable(pattern),
                      wildcard ? "no file matches the pattern" : std::strerror(ENOENT));
        }
        // The found names are joined to the pattern's own folder to make paths that can be opened.
        const fs::path directory = fs::path(pattern).remove_filename();
        for (const std::string& found : names) {
            const std::string path = (directory / found).string();
            auto archive = std::make_unique<FDBArchive>();
            if (!archive->Open(path)) {
                if (run) run->Fail("cannot open archive " + Printable(path), archive->FailureReason());
                continue;
            }
            if (run) archive->UsePool(&run->pool);
            // The slot this archive will take in both lists. Archives that did not open are not
            // counted: if the first of three fails, the second gets 0.
            const uint32_t ordinal = uint32_t(archives.size());
            for (uint32_t i = 0; i < archive->EntryCount(); ++i) {
                const char* name = archive->EntryName(i);
                if (!EntryMatches(name, filter)) continue;
                VersionEntry entry;
                entry.archive = ordinal;
                entry.index = i;
                FDBEntryInfo info;
                // The checksum is asked for only when the header was read, and a failure's reason
                // is fetched at once, before the next entry's read. An unreadable entry is still
                // stored, so it replaces an earlier readable one of the same name instead of
                // letting that one pass for the current version.
                entry.readable = archive->ReadEntryInfo(i, info) && archive->EntryCRC(i, entry.crc);
                entry.unpackedSize = info.unpackedSize;
                entry.storedSize = info.storedSize;
                entry.compression = info.compression;
                if (!entry.readable) entry.failure = archive->FailureReason();
                // The last entry of a name in processing order counts.
                byName[name] = std::move(entry);
            }
            // The archive stays open, as changed entries are decoded from it later by slot and
            // index.
            archives.push_back(std::move(archive));
            archivePaths.push_back(path);
        }
    }
    return !archives.empty();
}

// Gives the names in the order of their archives and of the entries within them, which the map
// does not keep: places (0,7), (1,2), (0,3) come out as (0,3), (0,7), (1,2). The views do not own
// their text, so the side must stay alive and unchanged while they are used.
std::vector<std::string_view> VersionSide::Order() const {
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::string_view>> keyed;
    keyed.reserve(byName.size());
    for (const auto& [name, entry] : byName) keyed.push_back({{entry.archive, entry.index}, name});
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string_view> names;
    names.reserve(keyed.size());
    for (const auto& item : keyed) names.push_back(item.second);
    return names;
}

std::string OldVersionPattern(const std::string& argument) {
    boost::system::error_code error;
    if (!fs::is_directory(fs::path(argument), error)) return argument;
    const bool separated = !argument.empty() && (argument.back() == '/' || argument.back() == '\\');
    return argument + (separated ? "" : "/") + "fdb/*.fdb";
}

// Compares the figures only and decodes nothing, so an entry packed by another method counts as
// changed even when no row or string differs. Both entries must be readable, which the callers
// check first.
EntryChange CompareEntries(const VersionEntry& old, const VersionEntry& fresh) {
    const bool same = old.storedSize == fresh.storedSize && old.unpackedSize == fresh.unpackedSize &&
                      old.compression == fresh.compression && old.crc == fresh.crc;
    return same ? EntryChange::Unchanged : EntryChange::Changed;
}

namespace {

std::vector<std::string> OldPatterns(const std::vector<std::string>& arguments) {
    std::vector<std::string> patterns;
    for (const std::string& argument : arguments) patterns.push_back(OldVersionPattern(argument));
    return patterns;
}

}  // namespace

int RunDiff(RunState& run) {
    VersionSide oldSide, newSide;
    // Both sides are read before either result is looked at, so the failures of both are told in
    // one run.
    const bool oldRead = oldSide.Read(OldPatterns(programOptions.diffPatterns), programOptions.filter, &run);
    const bool newRead = newSide.Read(programOptions.archivePatterns, programOptions.filter, &run);
    // One side without entries is still compared, and everything is then added or removed; only
    // two empty sides, or a side with no archive opened, end it here.
    if (!oldRead || !newRead || (oldSide.byName.empty() && newSide.byName.empty())) {
        PrintError("nothing compared\n");
        return -1;
    }
    DiffReport report(programOptions.json);
    for (std::string_view key : newSide.Order()) {
        const std::string name(key);
        const VersionEntry& fresh = newSide.byName.at(key);
        auto found = oldSide.byName.find(key);
        const VersionEntry* old = found == oldSide.byName.end() ? nullptr : &found->second;
        // An entry that cannot be read is neither added nor removed: it is told.
        if (!fresh.readable || (old && !old->readable)) {
            // When both versions are unreadable, each is told with its own reason.
            if (old && !old->readable) TellUnreadable(run, name, *old);
            if (!fresh.readable) TellUnreadable(run, name, fresh);
            continue;
        }
        if (!old) {
            report.Entry(EntryChange::Added, name, oldSide, nullptr, newSide, &fresh);
            continue;
        }
        const EntryChange change = CompareEntries(*old, fresh);
        // Printed before the content is compared, so the row, string and layout lines stand below
        // the entry they belong to.
        report.Entry(change, name, oldSide, old, newSide, &fresh);
        if (change == EntryChange::Changed) CompareContent(run, report, name, oldSide, *old, newSide, fresh);
    }
    for (std::string_view key : oldSide.Order()) {
        // Names on both sides were dealt with above; what remains is gone from the new version.
        if (newSide.byName.count(key)) continue;
        const std::string name(key);
        const VersionEntry& old = oldSide.byName.at(key);
        if (!old.readable) TellUnreadable(run, name, old);
        else report.Entry(EntryChange::Removed, name, oldSide, &old, newSide, nullptr);
    }
    report.Summary();
    // Layouts carried to a new row size are kept.
    run.SaveCatalogue();
    // Differences do not affect the result: only failures make it 1.
    return run.failures == 0 ? 0 : 1;
}

bool ChangedNames(RunState& run, std::unordered_set<std::string>& names) {
    // Reads both versions as RunDiff does, but collects names instead of reporting, and stops at
    // the entries' figures without decoding them.
    VersionSide oldSide, newSide;
    if (!oldSide.Read(OldPatterns(programOptions.changedPatterns), programOptions.filter, &run)) {
        PrintError("nothing compared\n");
        return false;
    }
    // The new version's own failures are told where its entries are used.
    static_cast<void>(newSide.Read(programOptions.archivePatterns, programOptions.filter, nullptr));
    // The map's own order will do here, as the names go into a set.
    for (const auto& [name, fresh] : newSide.byName) {
        auto found = oldSide.byName.find(name);
        // Without a readable old version there is no telling whether the entry changed, so it is
        // told as a failure and left out of the names.
        if (found != oldSide.byName.end() && !found->second.readable) {
            TellUnreadable(run, std::string(name), found->second);
            continue;
        }
        // New entries and unreadable new ones count as changed; the latter must stay in the set
        // for their failure to be told later. The test for a missing old entry has to come before
        // the comparison, which uses it.
        if (!fresh.readable || found == oldSide.byName.end() ||
            CompareEntries(found->second, fresh) == EntryChange::Changed)
            names.emplace(name);
    }
    // True even when no name was collected; false means that no archive of the old version could
    // be opened.
    return true;
}

}  // namespace arkvane
