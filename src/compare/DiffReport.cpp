/*
 * Counts the findings of a comparison and writes them through print_, as one JSON object per line
 * or as text. The counters only grow and Summary reads them, so it belongs after the calls that
 * report findings. In text, the indented lines for rows, strings and layouts do not repeat the
 * entry's name, so they have to follow that entry's own line; their JSON records carry the name
 * and stand alone. Within a JSON record one marked flag passes through the JsonString calls and
 * ends in JsonLineText.
 */
#include "compare/DiffReport.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "compare/DiffFindings.h"
#include "export/ListingText.h"
#include "export/TextEscaping.h"

namespace arkvane {

namespace {

// The order in which Summary lists the counts. The counters are indexed by the enum's value, not
// by the position here, so reordering this list changes only the output.
constexpr EntryChange kEntryChanges[] = {EntryChange::Added, EntryChange::Removed, EntryChange::Changed,
                                         EntryChange::Unchanged};
constexpr ItemChange kItemChanges[] = {ItemChange::Added, ItemChange::Removed, ItemChange::Changed};

// The prefix tells row records from string records and from entry records, whose change word
// stands bare: "row-added", "string-added", "added".
std::string RowWord(ItemChange change) { return std::string("row-") + ItemChangeWord(change); }
std::string StringWord(ItemChange change) { return std::string("string-") + ItemChangeWord(change); }

// One version's half of an entry record. entry.archive indexes side.archivePaths, so the entry
// must belong to that same side. marked goes back to the caller, which uses one flag for both
// halves and the name.
nlohmann::ordered_json Side(const VersionSide& side, const VersionEntry& entry, bool& marked) {
    nlohmann::ordered_json record;
    record["archive"] = JsonString(side.archivePaths[entry.archive], marked);
    // MethodName takes a whole FDBEntryInfo; only its compression is filled in from the entry.
    FDBEntryInfo info;
    info.compression = entry.compression;
    record["size"] = entry.unpackedSize;
    record["stored_size"] = entry.storedSize;
    record["method"] = MethodName(info);
    record["crc32"] = Crc32Text(entry.crc);
    return record;
}

}  // namespace

// Counts the entry first, so unchanged ones reach the summary even when no line is printed for
// them. A null old or fresh pointer leaves that side out of the line, as for an added or removed
// entry.
void DiffReport::Entry(EntryChange change, const EntryVersions& entry) {
    ++entryCounts_[int(change)];
    // This comes before the verbose test and does not depend on it: the second receiver gets no
    // unchanged entries, even in a verbose run.
    if (findings_ && change != EntryChange::Unchanged) findings_->Entry(change, entry, versions_);
    if (change == EntryChange::Unchanged && !verbose_) return;
    const char* word = EntryChangeWord(change);
    const std::string& name = entry.name;
    const VersionEntry* old = entry.old;
    const VersionEntry* fresh = entry.fresh;
    const VersionSide& oldSide = versions_.old;
    const VersionSide& newSide = versions_.fresh;
    if (json_) {
        bool marked = false;
        nlohmann::ordered_json record;
        record["change"] = word;
        record["name"] = JsonString(name, marked);
        if (old) record["old"] = Side(oldSide, *old, marked);
        if (fresh) record["new"] = Side(newSide, *fresh, marked);
        print_(JsonLineText(record.dump(), marked));
        return;
    }
    std::string line = word;
    line += ' ';
    AppendQuoted(line, Printable(name));
    line.pop_back();   // the line end
    // The index is into the archives of the entry's own version, so old must go with oldSide and
    // fresh with newSide.
    if (old) line += "  old: " + Printable(oldSide.archivePaths[old->archive]);
    if (fresh) line += "  new: " + Printable(newSide.archivePaths[fresh->archive]);
    print_(line + "\n");
}

// Reports one table's rows, a line for each. A table without differing rows leaves no trace, not
// even in tablesChanged_. That counter goes up once per call, so two sub-tables of one entry that
// both differ count as 2.
void DiffReport::Rows(const std::string& name, const TableDifference& table) {
    if (table.rows.empty()) return;
    ++tablesChanged_;
    // A sub-table's lines say which one they belong to.
    const std::string prefix = table.table.empty() ? "  " : "  [" + Printable(table.table) + "] ";
    // Said once above the rows in text; in JSON each row record says it through matched_by
    // instead.
    if (table.byRowNumber && !json_) print_(prefix + "rows matched by row number\n");
    for (const RowDifference& row : table.rows) {
        ++rowCounts_[int(row.change)];
        if (json_) {
            bool marked = false;
            nlohmann::ordered_json record;
            record["change"] = RowWord(row.change);
            record["name"] = JsonString(name, marked);
            if (!table.table.empty()) record["table"] = JsonString(table.table, marked);
            if (table.byRowNumber) {
                // When rows are matched by number the key is written as a JSON number, so it must
                // hold decimal digits: std::stoull throws on text that does not start with a
                // number.
                record["key"] = std::stoull(row.key);
                record["matched_by"] = "row number";
            } else {
                record["key"] = JsonString(row.key, marked);
            }
            // A changed row lists only its differing fields, each as an array of old and new
            // value, such as "hp": ["5", "7"]. An added or removed row lists its values under
            // "row".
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
            print_(JsonLineText(record.dump(), marked));
            continue;
        }
        std::string line = prefix + RowWord(row.change) + " " + Printable(row.key) + " ";
        // The key already ends in a space, so the first item stands two spaces off and later ones
        // follow "; ". Both loops share the separator. With key 12 and two changed fields:
        // "row-changed 12  hp: 5 -> 7; mp: 1 -> 2".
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
        print_(line + "\n");
    }
}

// Reports string table differences, one line per key. An empty list prints and counts nothing.
void DiffReport::Strings(const std::string& name, const std::vector<StringDifference>& strings) {
    for (const StringDifference& string : strings) {
        ++stringCounts_[int(string.change)];
        const std::string word = StringWord(string.change);
        if (json_) {
            bool marked = false;
            nlohmann::ordered_json record;
            record["change"] = word;
            record["name"] = JsonString(name, marked);
            record["key"] = JsonString(string.key, marked);
            // A text the side does not hold is null.
            record["old"] = nullptr;
            record["new"] = nullptr;
            // Both members were set to null first, which fixes their order in the ordered record;
            // here only the values are replaced.
            if (string.change != ItemChange::Added) record["old"] = JsonString(string.oldText, marked);
            if (string.change != ItemChange::Removed) record["new"] = JsonString(string.newText, marked);
            print_(JsonLineText(record.dump(), marked));
            continue;
        }
        std::string line = "  " + word + " ";
        AppendQuoted(line, Printable(string.key));
        // AppendQuoted leaves a line end behind the key; it becomes a space so that the texts can
        // follow on the same line.
        line.back() = ' ';
        if (string.change != ItemChange::Added) {
            line += ' ';
            AppendQuoted(line, Printable(string.oldText));
            // Only a changed string has a new text to come, so the line end after the old text
            // gives way to an arrow. A removed string keeps it as the end of its line.
            if (string.change == ItemChange::Changed) line.replace(line.size() - 1, 1, " ->");
        }
        if (string.change != ItemChange::Removed) {
            line += ' ';
            AppendQuoted(line, Printable(string.newText));
        }
        // No line end is added, since the last AppendQuoted has left one.
        print_(line);
    }
}

// Reports one carried layout: a single JSON record, or several text lines built up and printed in
// one call. The columns appear in the order of layout.carried, which CarryLayout sorts by new
// offset.
void DiffReport::Carried(const std::string& name, uint32_t oldRowSize, uint32_t newRowSize, const CarriedLayout& layout) {
    ++layoutsCarried_;
    if (json_) {
        bool marked = false;
        nlohmann::ordered_json record;
        record["change"] = "layout-carried";
        record["name"] = JsonString(name, marked);
        record["old_row_size"] = oldRowSize;
        record["new_row_size"] = newRowSize;
        nlohmann::ordered_json columns = nlohmann::ordered_json::array();
        for (const CarriedColumn& column : layout.carried)
            columns.push_back({{"old_name", JsonString(column.oldName, marked)},
                               {"new_offset", column.newOffset},
                               {"match", column.byDescriptor ? "descriptor" : "values"},
                               {"agree", column.agree}});
        record["columns"] = std::move(columns);
        // onlyNew starts as a copy of the empty array, so a side with no leftover columns is
        // written as [] and not as null.
        nlohmann::ordered_json onlyOld = nlohmann::ordered_json::array(), onlyNew = onlyOld;
        for (const std::string& column : layout.onlyOld) onlyOld.push_back(JsonString(column, marked));
        for (const std::string& column : layout.onlyNew) onlyNew.push_back(JsonString(column, marked));
        record["only_old"] = std::move(onlyOld);
        record["only_new"] = std::move(onlyNew);
        print_(JsonLineText(record.dump(), marked));
        return;
    }
    std::string text = "  layout-carried from " + std::to_string(oldRowSize) + " to " +
                       std::to_string(newRowSize) + " bytes a row\n";
    char share[16];
    for (const CarriedColumn& column : layout.carried) {
        // agree is a share from 0 to 1: 0.9876 is shown as "98.8%", while JSON gets the unrounded
        // fraction. The longest result, "100.0%", fits the buffer easily.
        std::snprintf(share, sizeof share, "%.1f%%", 100.0 * column.agree);
        text += "    " + Printable(column.oldName) + " -> " + std::to_string(column.newOffset) + "  " +
                (column.byDescriptor ? "descriptor " : "values ") + share + "\n";
    }
    // Adds one labelled line, such as "only old: a, b", or none at all when the list is empty.
    auto list = [&](const char* label, const std::vector<std::string>& columns) {
        if (columns.empty()) return;
        text += label;
        for (size_t c = 0; c < columns.size(); ++c) text += (c ? ", " : " ") + Printable(columns[c]);
        text += "\n";
    };
    list("    only old:", layout.onlyOld);
    list("    only new:", layout.onlyNew);
    print_(text);
}

// An empty keptName means the catalogue has no column at that offset: null in JSON, "no column" in
// text.
void DiffReport::Conflict(const std::string& name, const CarriedColumn& column, const std::string& keptName) {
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
        print_(JsonLineText(record.dump(), marked));
        return;
    }
    print_("  layout-conflict " + Printable(column.oldName) + "  its values are at " +
             std::to_string(column.newOffset) + ", which the catalogue names " +
             (keptName.empty() ? "no column" : Printable(keptName)) + "\n");
}

// Goes through note_ in both formats and touches no counter, so it is neither a report record nor
// part of the summary. columns arrives ready for display and is not passed through Printable
// again.
void DiffReport::Lost(const std::string& name, const std::string& columns) {
    note_("the layout of " + Printable(name) + " could not be carried whole: " + columns + " not found in the new rows\n");
}

// The JSON record has all the counters, zeros included; the text line leaves out layout conflicts
// when there are none.
void DiffReport::Summary() {
    if (json_) {
        nlohmann::ordered_json record;
        record["change"] = "summary";
        for (EntryChange c : kEntryChanges)
            record[std::string("entries_") + EntryChangeWord(c)] = entryCounts_[int(c)];
        for (ItemChange c : kItemChanges) record[std::string("rows_") + ItemChangeWord(c)] = rowCounts_[int(c)];
        record["tables_changed"] = tablesChanged_;
        for (ItemChange c : kItemChanges) record[std::string("strings_") + ItemChangeWord(c)] = stringCounts_[int(c)];
        record["layouts_carried"] = layoutsCarried_;
        record["layout_conflicts"] = conflicts_;
        // The record holds only fixed words and numbers, so it needs no marked flag and is dumped
        // directly.
        print_(record.dump() + "\n");
        return;
    }
    // Counts of 2, 0 and 5 give " 2 added, 0 removed, 5 changed"; the leading space separates them
    // from the label before.
    auto counts = [](const unsigned* count, const auto& changes, auto word) {
        std::string text;
        for (auto c : changes)
            text += (text.empty() ? " " : ", ") + std::to_string(count[int(c)]) + " " + word(c);
        return text;
    };
    std::string line = "summary: entries" + counts(entryCounts_, kEntryChanges, EntryChangeWord);
    line += "; rows" + counts(rowCounts_, kItemChanges, ItemChangeWord);
    line += " in " + std::to_string(tablesChanged_) + (tablesChanged_ == 1 ? " table" : " tables");
    line += "; strings" + counts(stringCounts_, kItemChanges, ItemChangeWord);
    line += "; layouts carried " + std::to_string(layoutsCarried_);
    if (conflicts_) line += ", layout conflicts " + std::to_string(conflicts_);
    print_(line + "\n");
}

}  // namespace arkvane
