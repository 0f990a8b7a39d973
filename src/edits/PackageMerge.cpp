/*
 * Merges the changes of one or more packages into an archive entry and keeps the results for
 * lookup by archive and index. MergeEntry runs the sources in order over one working copy of the
 * entry's bytes, so a later package sees what the earlier ones left. A change is weighed by what
 * the copy holds now: the old value is replaced, the new value is reported as already there, and
 * anything else is a conflict, which force can override in some cases. Finish compares the copy
 * with the original bytes to decide whether there is an edit at all. PackagedEdits then holds the
 * merged entries, with added ones numbered behind the archive's own.
 */
#include "edits/PackageMerge.h"

#include <boost/filesystem/path.hpp>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "archive/ByteCursor.h"
#include "edits/StringTableEditor.h"
#include "export/DBExport_CSV.h"
#include "export/ListingText.h"
#include "tables/StringTableRecords.h"

namespace arkvane {

namespace {

// The hint for a table whose rows a package cannot find by offset.
const char kCarryHint[] =
    "; carry the layout first: --diff of the version the package was made from against this one";

// Uses the CSV output's own formatting, so the game's value can be compared by eye with the
// package's oldText and newText.
std::string FieldText(const PackageColumn& column, const std::string& bytes) {
    std::string text;
    AppendCsvValue(text, column.type, reinterpret_cast<const uint8_t*>(bytes.data()), column.width,
                   uint32_t(bytes.size()));
    return text;
}

std::string WholeText(uint32_t size, uint32_t crc) {
    return std::to_string(size) + " bytes, crc32 " + Crc32Text(crc);
}

// One entry on its way through the packages: its bytes, and which package
// gave which value last (so that a conflict between two names both).
class Merge {
public:
    // An entry that is not present starts as empty bytes, whatever length says.
    Merge(const uint8_t* content, size_t length, bool present, bool addable, bool force)
        : work_(content, content + (present ? length : 0)), present_(present), addable_(addable), force_(force) {}

    void Apply(const PackageSource& source);
    MergedEntry Finish(const uint8_t* content, size_t length);

private:
    // The reference points into events_, so it holds only until the next Tell or Conflict, whose
    // push_back may move the events. Callers fill in the reason and values at once.
    MergeEvent& Tell(MergeOutcome outcome, const std::string& change, const std::string& key) {
        MergeEvent event;
        event.outcome = outcome;
        event.package = package_;
        event.change = change;
        event.key = key;
        if (outcome == MergeOutcome::Conflict) ++conflicts_;
        events_.push_back(std::move(event));
        return events_.back();
    }
    // A conflict about the value at place: its earlier package named.
    MergeEvent& Conflict(const std::string& change, const std::string& key, const std::string& place) {
        // setBy is filled only when a package before this point wrote the same place; otherwise
        // the event keeps its default, and the difference comes from the game's own data.
        MergeEvent& event = Tell(MergeOutcome::Conflict, change, key);
        auto found = setBy_.find(place);
        if (found != setBy_.end()) event.setBy = long(found->second);
        return event;
    }
    // Called only after a value is really written, forced writes included. A later package
    // overwrites the index, so a conflict names the last writer.
    void Set(const std::string& place) { setBy_[place] = package_; }
    void Whole(const PackageEntry& entry);
    void Table(const PackageEntry& entry);
    void Strings(const PackageEntry& entry);

    // The entry as merged so far. Each package reads it and replaces it whole when done, so the
    // packages build on each other.
    std::vector<uint8_t> work_;
    bool present_;
    bool addable_;
    bool force_;
    size_t package_ = 0;
    std::vector<MergeEvent> events_;
    unsigned conflicts_ = 0;
    // Place to package index. A place is "entry", "row " and the key, the same followed by a
    // column offset for a single field, or "string " and the key.
    std::map<std::string, size_t> setBy_;
    // Totals over all packages applied. changed_ counts rows or strings, not single fields.
    uint32_t changed_ = 0, added_ = 0, removed_ = 0;
    bool strings_ = false;
    // Set once a package has put whole content in place; header_ has meaning only then.
    bool wholeHeader_ = false;
    PackageHeader header_;
    bool remove_ = false;
};

// Table and string changes need an entry to work on, so an absent one is refused here, even under
// force. Whole handles absence itself, since an added entry is expected to be absent.
void Merge::Apply(const PackageSource& source) {
    package_ = source.package;
    const PackageEntry& entry = *source.entry;
    if (entry.kind == PackageEntry::Kind::Whole) return Whole(entry);
    if (!present_) {
        Tell(MergeOutcome::Conflict, "entry-changed", "").reason = "the archives hold no entry of that name";
        return;
    }
    if (entry.kind == PackageEntry::Kind::Table) Table(entry);
    else Strings(entry);
}

// Compares by size and CRC-32 of the working copy, not of the original entry, so an edit by an
// earlier package counts as a difference here.
void Merge::Whole(const PackageEntry& entry) {
    const std::string change = std::string("entry-") + PackageChangeWord(entry.change);
    const uint32_t size = uint32_t(work_.size());
    const uint32_t crc = ContentCrc(work_.data(), work_.size());
    const uint32_t newCrc = ContentCrc(entry.content.data(), entry.content.size());
    if (entry.change == PackageChange::Removed) {
        if (!present_ || remove_) {
            Tell(MergeOutcome::Already, change, "");
            return;
        }
        if (size != entry.oldSize || crc != entry.oldCrc) {
            MergeEvent& event = Conflict(change, "", "entry");
            event.reason = "the entry is not as the package found it";
            // Without force the entry stays; with it the conflict is still counted and reported,
            // and the removal goes ahead.
            if (!force_) return;
        } else {
            Tell(MergeOutcome::Applied, change, "");
        }
        // Only a flag: the working bytes are left alone, and Finish hands the flag on to the
        // caller.
        remove_ = true;
        Set("entry");
        return;
    }
    if (entry.change == PackageChange::Added && !present_) {
        // The entry can only be created when its archive is among those at hand; force does not
        // change that.
        if (!addable_) {
            Tell(MergeOutcome::Conflict, change, "").reason = "none of the archives named is " + entry.archive + ", where it goes";
            return;
        }
        Tell(MergeOutcome::Applied, change, "");
        work_ = entry.content;
        wholeHeader_ = true;
        header_ = entry.header;
        Set("entry");
        return;
    }
    if (entry.change == PackageChange::Added) {
        // Another package, or the game itself, may already have brought the same content, which is
        // no conflict.
        if (size == entry.content.size() && crc == newCrc) {
            Tell(MergeOutcome::Already, change, "");
            return;
        }
        MergeEvent& event = Conflict(change, "", "entry");
        event.reason = "an entry of that name is there";
        if (!force_) return;
        work_ = entry.content;
        wholeHeader_ = true;
        header_ = entry.header;
        Set("entry");
        return;
    }
    // A changed entry that is absent has nothing to replace, so force is not asked.
    if (!present_) {
        Tell(MergeOutcome::Conflict, change, "").reason = "the archives hold no entry of that name";
        return;
    }
    const bool old = size == entry.oldSize && crc == entry.oldCrc;
    // Tested before the old content is required, so an entry that already has the new content is
    // not reported as a conflict merely because it differs from the old.
    if (size == entry.content.size() && crc == newCrc) {
        Tell(MergeOutcome::Already, change, "");
        return;
    }
    if (!old) {
        MergeEvent& event = Conflict(change, "", "entry");
        event.oldValue = WholeText(entry.oldSize, entry.oldCrc);
        event.gameValue = WholeText(size, crc);
        event.newValue = WholeText(uint32_t(entry.content.size()), newCrc);
        if (!force_) return;
    } else {
        Tell(MergeOutcome::Applied, change, "");
    }
    work_ = entry.content;
    wholeHeader_ = true;
    header_ = entry.header;
    Set("entry");
}

// Splits the table into separate rows, applies the package's rows to them one by one, and joins
// them again only if something was written. The header and the bytes from the descriptor offset on
// are carried over unchanged.
void Merge::Table(const PackageEntry& entry) {
    const TableView view(work_.data(), work_.size());
    // Refuses the table as a whole but reports it row by row, so a package with 5 rows for it adds
    // 5 conflicts.
    auto every = [&](const std::string& reason) {
        for (const PackageRow& row : entry.rows)
            Tell(MergeOutcome::Conflict, std::string("row-") + PackageChangeWord(row.change), row.key).reason = reason;
    };
    // A table that holds fewer rows than its header counts cannot be taken apart and rebuilt
    // without loss.
    if (work_.size() < kTableHeaderSize || view.rowsAvailable != view.rowCount) {
        every("the entry is no table whose rows fit it");
        return;
    }
    // Columns are found by byte offset, which means nothing in rows of another size, so no row is
    // tried, even under force.
    if (view.rowSize != entry.rowSize) {
        every("the table's rows are " + std::to_string(view.rowSize) + " bytes here, " +
              std::to_string(entry.rowSize) + " in the package: its columns were not found" + kCarryHint);
        return;
    }
    const uint32_t rowSize = view.rowSize;
    std::vector<std::string> rows;
    rows.reserve(view.rowCount);
    for (uint32_t r = 0; r < view.rowCount; ++r)
        rows.emplace_back(reinterpret_cast<const char*>(view.Row(r)), rowSize);
    // Removed rows are only marked until the table is rebuilt. Erasing them at once would shift
    // the later rows and make the indexes in byKey and the package's row numbers point at the
    // wrong ones.
    std::vector<bool> gone(rows.size(), false);
    const std::string tail(reinterpret_cast<const char*>(work_.data()) + view.DescriptorOffset(),
                           work_.size() - view.DescriptorOffset());
    const PackageColumn* key = entry.byRowNumber ? nullptr : &entry.columns[entry.keyColumn];
    std::unordered_map<std::string, size_t> byKey;
    if (key) {
        for (size_t r = 0; r < rows.size(); ++r)
            if (!byKey.emplace(rows[r].substr(key->offset, key->width), r).second) {
                every("the key column \"" + ShownName(*key) + "\" holds a key twice here, so rows cannot be matched");
                return;
            }
    }
    if (key && !key->missing.empty()) {
        every(key->missing + kCarryHint);
        return;
    }
    // Gives the row's index in rows, or SIZE_MAX when there is none or it was removed by this
    // package. Row numbers count from 1: key "3" is index 2, and "0" wraps to SIZE_MAX and so is
    // not found.
    auto find = [&](const PackageRow& row) -> size_t {
        if (!key) {
            const size_t index = size_t(std::stoull(row.key)) - 1;
            return index < rows.size() && !gone[index] ? index : SIZE_MAX;
        }
        auto found = byKey.find(row.keyBytes);
        return found == byKey.end() || gone[found->second] ? SIZE_MAX : found->second;
    };
    bool edited = false;
    for (const PackageRow& row : entry.rows) {
        const std::string change = std::string("row-") + PackageChangeWord(row.change);
        const std::string place = "row " + row.key;
        // Looked up afresh for each package row, so rows this package added or removed earlier in
        // the loop are taken into account.
        const size_t at = find(row);
        if (row.change == PackageChange::Changed) {
            if (at == SIZE_MAX) {
                Conflict(change, row.key, place).reason = "the row is no longer there";
                continue;
            }
            bool rowEdited = false;
            // Each field is decided by itself, so one row can have some fields written and others
            // left in conflict. That lets two packages change different columns of one row without
            // a conflict.
            for (const PackageField& field : row.fields) {
                const PackageColumn& column = entry.columns[field.column];
                // This column has no place in the game's rows, so there is nothing to compare or
                // write. The row's other fields still go ahead.
                if (!column.missing.empty()) {
                    MergeEvent& event = Tell(MergeOutcome::Conflict, change, row.key);
                    event.column = ShownName(column);
                    event.reason = column.missing + kCarryHint;
                    continue;
                }
                const std::string fieldPlace = place + " " + std::to_string(column.offset);
                const std::string game = rows[at].substr(column.offset, column.width);
                // With old 10 and new 15, a game value of 10 is applied, 15 is already done, and
                // 12 is a conflict that is written only under force.
                MergeOutcome outcome = game == field.oldBytes   ? MergeOutcome::Applied
                                       : game == field.newBytes ? MergeOutcome::Already
                                                                : MergeOutcome::Conflict;
                MergeEvent& event = outcome == MergeOutcome::Conflict ? Conflict(change, row.key, fieldPlace)
                                                                      : Tell(outcome, change, row.key);
                event.column = ShownName(column);
                event.oldValue = field.oldText;
                event.gameValue = FieldText(column, game);
                event.newValue = field.newText;
                // Skipped only after the event has its column and values, so the report shows them
                // for fields left alone too.
                if (outcome == MergeOutcome::Already || (outcome == MergeOutcome::Conflict && !force_)) continue;
                // newBytes must be exactly the column's width: any other length would shift the
                // columns behind it and change the row's size.
                rows[at].replace(column.offset, column.width, field.newBytes);
                Set(fieldPlace);
                rowEdited = true;
            }
            if (rowEdited) ++changed_;
            edited = edited || rowEdited;
            continue;
        }
        // Added and removed rows carry full row bytes. One of another length would put every row
        // behind it out of step once the table is joined again.
        if (row.bytes.size() != rowSize && row.change != PackageChange::Changed) {
            Tell(MergeOutcome::Conflict, change, row.key).reason =
                "the row is of " + std::to_string(row.bytes.size()) + " bytes, the table's of " + std::to_string(rowSize);
            continue;
        }
        if (row.change == PackageChange::Removed) {
            if (at == SIZE_MAX) {
                Tell(MergeOutcome::Already, change, row.key);
                continue;
            }
            // The whole row is compared, so a change in any column, even by an earlier package,
            // makes the removal a conflict.
            if (rows[at] != row.bytes) {
                Conflict(change, row.key, place).reason = "the row is not as the package found it";
                if (!force_) continue;
            } else {
                Tell(MergeOutcome::Applied, change, row.key);
            }
            gone[at] = true;
            ++removed_;
            edited = true;
            Set(place);
            continue;
        }
        // Added: where its key is free, or, by row number, behind the last row.
        if (at != SIZE_MAX) {
            if (rows[at] == row.bytes) {
                Tell(MergeOutcome::Already, change, row.key);
                continue;
            }
            Conflict(change, row.key, place).reason = "another row of that key is there";
            if (!force_) continue;
            // Forced: the package's row takes the other row's place and position, and is still
            // counted as added.
            rows[at] = row.bytes;
        } else if (!key && size_t(std::stoull(row.key)) != rows.size() + 1) {
            Conflict(change, row.key, place).reason = "the table has " + std::to_string(rows.size()) + " rows";
            continue;
        } else {
            Tell(MergeOutcome::Applied, change, row.key);
            rows.push_back(row.bytes);
            gone.push_back(false);
            // Makes the new row visible to find, so a second added row with the same key in this
            // package meets it instead of being appended again.
            if (key) byKey.emplace(row.keyBytes, rows.size() - 1);
        }
        ++added_;
        edited = true;
        Set(place);
    }
    // Leaves the working bytes exactly as they were when every row was already done or refused.
    if (!edited) return;
    std::vector<uint8_t> content(work_.begin(), work_.begin() + kTableHeaderSize);
    uint32_t count = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (gone[r]) continue;
        content.insert(content.end(), rows[r].begin(), rows[r].end());
        ++count;
    }
    // The header copied above still has the old count. With 10 rows, 1 added and 2 removed, rows
    // holds 11 and the count stored is 9.
    StoreU32LE(content.data() + kRowCountOffset, count);
    content.insert(content.end(), tail.begin(), tail.end());
    work_ = std::move(content);
}

// Decides each change against texts, a running picture of the package's keys, then writes the
// records anew in their old order with added ones behind them. The records give offsets into
// work_, so work_ must stay untouched until the new content is complete.
void Merge::Strings(const PackageEntry& entry) {
    strings_ = true;
    const std::vector<StringTableRecord> records =
        ReadStringTable(work_.data(), uint32_t(std::min<size_t>(work_.size(), UINT32_MAX)));
    // The last record of a key holds its text; only the package's keys are kept.
    std::unordered_map<std::string, std::string> texts;
    {
        std::unordered_map<std::string_view, std::string_view> wanted;
        for (const PackageString& string : entry.strings) wanted.emplace(string.key, std::string_view());
        std::unordered_map<std::string_view, bool> seen;
        for (const StringTableRecord& record : records) {
            auto found = wanted.find(record.key);
            if (found == wanted.end()) continue;
            found->second = record.value;
            // Tells a key with an empty text from a key that is not in the table, since both have
            // an empty view in wanted.
            seen[found->first] = true;
        }
        for (const auto& [key, value] : wanted)
            if (seen.count(key)) texts.emplace(std::string(key), std::string(value));
    }
    std::unordered_map<std::string, std::string> set;   // the new texts
    std::unordered_map<std::string, bool> dropped;
    std::vector<std::string> added;
    for (const PackageString& string : entry.strings) {
        const std::string change = std::string("string-") + PackageChangeWord(string.change);
        const std::string place = "string " + string.key;
        auto found = texts.find(string.key);
        const bool there = found != texts.end();
        const std::string game = there ? found->second : std::string();
        const bool wantThere = string.change != PackageChange::Removed;
        auto tell = [&](MergeOutcome outcome) -> MergeEvent& {
            MergeEvent& event = outcome == MergeOutcome::Conflict ? Conflict(change, string.key, place)
                                                                  : Tell(outcome, change, string.key);
            event.oldValue = string.oldText;
            event.gameValue = game;
            event.newValue = string.newText;
            return event;
        };
        // For an added string the old state is absence; for a changed or removed one it is the
        // package's old text.
        const bool wasOld = string.change == PackageChange::Added ? !there : there && game == string.oldText;
        // For a removal the new state is absence. With "Hi" changed to "Hello", a game text of
        // "Hello" is already done, "Hi" is applied and "Hey" is a conflict.
        const bool isNew = wantThere ? there && game == string.newText : !there;
        if (isNew) {
            tell(MergeOutcome::Already);
            continue;
        }
        if (!wasOld) {
            tell(MergeOutcome::Conflict).reason = !there ? "the string is no longer there" : "";
            // Force cannot change a string that is not there, as no record is left to take the new
            // text.
            if (!force_ || (!there && string.change == PackageChange::Changed)) continue;
        } else {
            tell(MergeOutcome::Applied);
        }
        Set(place);
        if (!wantThere) {
            texts.erase(string.key);
            set.erase(string.key);
            dropped[string.key] = true;
            ++removed_;
        } else if (!there) {
            texts[string.key] = string.newText;
            added.push_back(string.key);
            ++added_;
        } else {
            texts[string.key] = string.newText;
            set[string.key] = string.newText;
            ++changed_;
        }
    }
    if (set.empty() && dropped.empty() && added.empty()) return;
    // Records kept keep their bytes; a changed one keeps its key area.
    std::vector<uint8_t> content;
    std::unordered_set<std::string_view> touched;
    for (const PackageString& string : entry.strings) touched.insert(string.key);
    // A key may have several records. A change rewrites all of them and a removal drops all of
    // them, so no older text is left behind.
    for (const StringTableRecord& record : records) {
        if (!touched.count(record.key)) {
            content.insert(content.end(), work_.begin() + long(record.begin), work_.begin() + long(record.end));
            continue;
        }
        const std::string key(record.key);
        if (dropped.count(key) && !texts.count(key)) continue;
        auto changed = set.find(key);
        // The package names this key but wrote nothing to it, being already done or refused, so
        // its bytes are copied as they are.
        if (changed == set.end()) {
            content.insert(content.end(), work_.begin() + long(record.begin), work_.begin() + long(record.end));
            continue;
        }
        AppendStringRecord(content, work_.data() + record.begin, {}, changed->second);
    }
    // The text is taken from texts rather than from the package's string, so the latest state of
    // the key is what gets written.
    for (const std::string& key : added)
        if (texts.count(key)) AppendStringRecord(content, nullptr, key, texts[key]);
    // Bytes after the last record that reads as one stay.
    const uint64_t end = records.empty() ? 0 : records.back().end;
    content.insert(content.end(), work_.begin() + long(end), work_.end());
    work_ = std::move(content);
}

// Moves the events and bytes out, so it can be called only once. content must be the same original
// bytes the merge began with.
MergedEntry Merge::Finish(const uint8_t* content, size_t length) {
    MergedEntry merged;
    merged.events = std::move(events_);
    merged.conflicts = conflicts_;
    merged.remove = remove_;
    const bool same = work_.size() == length && (length == 0 || std::memcmp(work_.data(), content, length) == 0);
    // A present entry is an edit only if its bytes differ, so packages that undo each other leave
    // none. An absent entry goes by the header flag instead, because an added entry with empty
    // content would look unchanged.
    if (present_ ? same : !wholeHeader_) return merged;
    merged.wholeHeader = wholeHeader_;
    merged.header = header_;
    merged.edit.state = EntryEdit::State::Edited;
    merged.edit.content = std::move(work_);
    merged.edit.strings = strings_;
    merged.edit.changed = changed_;
    merged.edit.added = added_;
    merged.edit.removed = removed_;
    return merged;
}

}  // namespace

const char* MergeOutcomeWord(MergeOutcome outcome) {
    switch (outcome) {
        case MergeOutcome::Applied: return "applied";
        case MergeOutcome::Already: return "already";
        case MergeOutcome::Conflict: return "conflict";
    }
    return "";
}

namespace {

// Only the file name counts, not the folder, so the same archive is found under another path. The
// newline keeps name and number apart: without it "data1" with 2 and "data" with 12 would give the
// same key.
std::string EditKey(const std::string& archivePath, uint32_t index) {
    return boost::filesystem::path(archivePath).filename().string() + '\n' + std::to_string(index);
}

}  // namespace

// Replaces an earlier result for the same entry. The events are dropped because Find does not use
// them, and merged.remove has no effect here: a removal must be recorded through Remove.
void PackagedEdits::Add(const std::string& archivePath, uint32_t index, MergedEntry merged) {
    merged.events.clear();
    edits_[EditKey(archivePath, index)] = std::move(merged);
}

// Gives added entries the indexes behind the archive's own: with an entryCount of 100 the first
// gets 100 and the second 101. entryCount must be the same in each call for an archive, or the
// indexes would collide or leave gaps.
void PackagedEdits::AddNew(const std::string& archivePath, uint32_t entryCount, const std::string& name,
                           MergedEntry merged) {
    std::vector<std::string>& names = added_[boost::filesystem::path(archivePath).filename().string()];
    Add(archivePath, entryCount + uint32_t(names.size()), std::move(merged));
    names.push_back(name);
}

// The names come in index order: the one at position i belongs to index entryCount + i.
std::vector<std::string> PackagedEdits::AddedTo(const std::string& archivePath) const {
    auto found = added_.find(boost::filesystem::path(archivePath).filename().string());
    return found == added_.end() ? std::vector<std::string>() : found->second;
}

void PackagedEdits::Remove(const std::string& archivePath, uint32_t index) {
    removed_.insert(EditKey(archivePath, index));
}

bool PackagedEdits::Removes(const std::string& archivePath, uint32_t index) const {
    return removed_.count(EditKey(archivePath, index)) != 0;
}

// Returns a default EntryEdit when nothing is stored. fresh is overwritten only for an entry
// replaced or added whole; for table and string edits the caller's header fields stay.
EntryEdit PackagedEdits::Find(const std::string& archivePath, uint32_t index, FDBEntryInfo& fresh) const {
    auto found = edits_.find(EditKey(archivePath, index));
    if (found == edits_.end()) return EntryEdit();
    const MergedEntry& merged = found->second;
    if (merged.wholeHeader) {
        fresh.type = merged.header.type;
        fresh.pixelFormat = merged.header.pixelFormat;
        fresh.width = merged.header.width;
        fresh.height = merged.header.height;
        fresh.mipCount = merged.header.mipCount;
    }
    return merged.edit;
}

// The order of sources matters: a later package is compared with the result of the earlier ones.
// content must stay valid throughout, as Finish reads it again.
MergedEntry MergeEntry(const std::vector<PackageSource>& sources, const uint8_t* content, size_t length,
                       bool present, bool addable, bool force) {
    Merge merge(content, length, present, addable, force);
    for (const PackageSource& source : sources) merge.Apply(source);
    return merge.Finish(content, length);
}

}  // namespace arkvane
