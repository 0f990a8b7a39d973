/*
 * Collects a comparison's findings into package entries and proves each detailed one by replaying
 * it. Entry records a changed entry and must come before Rows or Strings, which look it up by
 * name, ignore unknown names and fill in its details. Check merges those details onto the old
 * bytes, and anything but an exact copy of the new bytes marks the entry whole. End reads what is
 * still needed, drops the details of whole entries and moves them all into the package, so it can
 * run only once.
 */
#include "compare/PackageFindings.h"

#include <boost/filesystem/path.hpp>
#include <cstring>

#include "archive/ByteCursor.h"

#include "edits/PackageMerge.h"
#include "export/TextEscaping.h"

namespace arkvane {

namespace {

// The length is passed explicitly, so zero bytes inside a field are kept. The caller must give an
// offset and width that lie in the row.
std::string FieldBytes(const TableView& view, size_t row, uint32_t offset, uint32_t width) {
    return std::string(reinterpret_cast<const char*>(view.Row(uint32_t(row))) + offset, width);
}

std::string RowBytes(const TableView& view, size_t row) { return FieldBytes(view, row, 0, view.rowSize); }

// On failure the run is told and content and header stay as they were, so the caller only has to
// skip the entry.
bool ReadContent(DiffRun& run, const std::string& name, const VersionSide& side, const VersionEntry& entry,
                 std::vector<uint8_t>& content, PackageHeader* header = nullptr) {
    EntryBuffer data;
    uint32_t length = 0;
    FDBArchive& archive = *side.archives[entry.archive];
    FDBEntryInfo info;
    if (archive.ReadEntryData(entry.index, data, length, &info) != 0) {
        run.Fail("cannot read " + Printable(name), archive.FailureReason());
        return false;
    }
    // An entry without a buffer gives empty content, whatever length was reported.
    content.assign(data.get(), data.get() + (data ? length : 0));
    if (header) *header = {info.type, info.pixelFormat, info.width, info.height, info.mipCount};
    return true;
}

// The old rows the package holds for finding its columns on another row
// size: those it changes or removes, and the first ones up to this many.
constexpr size_t kSampleRows = 256;

// A table entry of those rows: the old header, the rows and the old bytes
// after them (the field descriptors).
std::vector<uint8_t> OldSample(const TableView& old, const TableDifference& difference) {
    // Rows are marked by index first and copied later, which keeps them in their old order and
    // takes a row only once.
    std::vector<bool> taken(old.rowsAvailable, false);
    size_t count = 0;
    // Added rows have no old row and carry SIZE_MAX, which must not be used as an index.
    for (const RowDifference& row : difference.rows)
        if (row.oldRow != SIZE_MAX && !taken[row.oldRow]) {
            taken[row.oldRow] = true;
            ++count;
        }
    // Fills up from the top of the table. With 10 rows changed out of 1000, 246 more are taken;
    // with 300 changed, all 300 stay and none is added, so the limit does not cut changed rows.
    for (size_t r = 0; r < taken.size() && count < kSampleRows; ++r)
        if (!taken[r]) {
            taken[r] = true;
            ++count;
        }
    std::vector<uint8_t> sample(old.data, old.data + kTableHeaderSize);
    for (size_t r = 0; r < taken.size(); ++r)
        if (taken[r]) sample.insert(sample.end(), old.Row(uint32_t(r)), old.Row(uint32_t(r)) + old.rowSize);
    // The copied header still holds the old table's row count, which must match the rows that now
    // follow it.
    StoreU32LE(sample.data() + kRowCountOffset, uint32_t(count));
    sample.insert(sample.end(), old.data + old.DescriptorOffset(), old.data + old.length);
    return sample;
}

}  // namespace

// The pointer leads into found_ and is good only until the next Entry call, which may move the
// vector's elements.
PackageFindings::Found* PackageFindings::Of(const std::string& name) {
    auto found = byName_.find(name);
    return found == byName_.end() ? nullptr : &found_[found->second];
}

void PackageFindings::Entry(EntryChange change, const EntryVersions& entry, const VersionPair& versions) {
    Found found;
    found.entry = entry;
    PackageEntry& kept = found.kept;
    kept.name = entry.name;
    // A removed entry has no new version, so its archive is named from the old side.
    const VersionSide& side = entry.fresh ? versions.fresh : versions.old;
    const VersionEntry& stored = entry.fresh ? *entry.fresh : *entry.old;
    kept.archive = boost::filesystem::path(side.archivePaths[stored.archive]).filename().string();
    kept.change = change == EntryChange::Added     ? PackageChange::Added
                  : change == EntryChange::Removed ? PackageChange::Removed
                                                   : PackageChange::Changed;
    // Taken before the push, the size is the index the new element will get.
    byName_[entry.name] = found_.size();
    found_.push_back(std::move(found));
}

void PackageFindings::Rows(const TableFindings& table) {
    Found* found = Of(table.name);
    if (!found || table.difference.rows.empty()) return;
    const TableView& oldRows = table.oldRows;
    const TableView& newRows = table.newRows;
    // Sub-tables, a new row size and rows not all in their entry are kept whole.
    if (!table.difference.table.empty() || oldRows.rowSize != newRows.rowSize || oldRows.rowSize == 0 ||
        table.old.RowCount() != oldRows.rowsAvailable || table.fresh.RowCount() != newRows.rowsAvailable) {
        // Returning here leaves checked false, so End still reads the old bytes for their size and
        // checksum.
        found->whole = true;
        return;
    }
    PackageEntry& kept = found->kept;
    kept.kind = PackageEntry::Kind::Table;
    kept.rowSize = newRows.rowSize;
    kept.byRowNumber = table.difference.byRowNumber;
    // Only the columns whose bytes lie in the row, as the package names them.
    std::vector<long> packed(table.fresh.columns.size(), -1);
    // packed maps a column of the new table to its place in the package, or -1 when none of its
    // bytes lie in the row. Three columns with the middle one outside give 0, -1, 1.
    for (size_t c = 0; c < table.fresh.columns.size(); ++c) {
        const TableColumn& column = table.fresh.columns[c];
        const uint32_t width = newRows.FieldBytes(column.offset, column.size);
        if (width == 0) continue;
        packed[c] = long(kept.columns.size());
        kept.columns.push_back({column.name, column.offset, width, column.type, {}});
    }
    if (!kept.byRowNumber) {
        // Rows could not be found again by a key whose bytes the package does not hold.
        if (packed[table.difference.keyColumn] < 0) {
            found->whole = true;
            return;
        }
        kept.keyColumn = uint32_t(packed[table.difference.keyColumn]);
    }
    // Points into kept.columns, which must not grow from here on.
    const PackageColumn* key = kept.byRowNumber ? nullptr : &kept.columns[kept.keyColumn];
    for (const RowDifference& difference : table.difference.rows) {
        PackageRow row;
        row.change = difference.change == ItemChange::Added     ? PackageChange::Added
                     : difference.change == ItemChange::Removed ? PackageChange::Removed
                                                                : PackageChange::Changed;
        row.key = difference.key;
        // A removed row exists only on the old side; added and changed rows are read from the new
        // one.
        const bool old = difference.change == ItemChange::Removed;
        const TableView& view = old ? oldRows : newRows;
        const size_t at = old ? difference.oldRow : difference.newRow;
        if (key) row.keyBytes = FieldBytes(view, at, key->offset, key->width);
        if (difference.change != ItemChange::Changed) row.bytes = RowBytes(view, at);
        // Added and removed rows list no fields, so both row indexes are valid inside this loop.
        for (const FieldChange& field : difference.fields) {
            const TableColumn& before = table.old.columns[field.oldColumn];
            const long column = packed[field.newColumn];
            // A field that moved within the row is not a field of one offset.
            if (column < 0 || before.offset != kept.columns[size_t(column)].offset) {
                found->whole = true;
                return;
            }
            const PackageColumn& to = kept.columns[size_t(column)];
            // One offset and width serve both sides, since the offsets were just found equal and
            // the row sizes are the same.
            row.fields.push_back({uint32_t(column), FieldBytes(oldRows, difference.oldRow, to.offset, to.width),
                                  FieldBytes(newRows, difference.newRow, to.offset, to.width), field.oldValue,
                                  field.newValue});
        }
        kept.rows.push_back(std::move(row));
    }
    // Lets CarryPackageTable find the columns by their values when the package later meets a table
    // of another row size.
    kept.oldSample = OldSample(oldRows, table.difference);
    Check(*found, oldRows.data, oldRows.length, newRows.data, newRows.length);
}

// Runs the merge on the old bytes as a trial. Its result must equal the new bytes in length and
// content, without conflicts; whatever the details fail to express, such as changed bytes outside
// the listed fields, shows up here as a difference.
void PackageFindings::Check(Found& found, const uint8_t* old, size_t oldLength, const uint8_t* fresh,
                            size_t newLength) {
    PackageEntry& kept = found.kept;
    kept.oldSize = uint32_t(oldLength);
    kept.oldCrc = ContentCrc(old, oldLength);
    // Set even when the replay fails, because it also tells End that the old size and checksum are
    // already taken.
    found.checked = true;
    const MergedEntry merged = MergeEntry({{&kept, 0}}, old, oldLength, true, false, false);
    const bool edited = merged.edit.state == EntryEdit::State::Edited;
    // A merge that edited nothing stands for the old bytes unchanged.
    const size_t length = edited ? merged.edit.content.size() : oldLength;
    const uint8_t* made = edited ? merged.edit.content.data() : old;
    // An earlier whole mark is kept, and memcmp is not called for empty content, where the
    // pointers may be null.
    found.whole = found.whole || merged.conflicts != 0 || length != newLength ||
                  (length != 0 && std::memcmp(made, fresh, length) != 0);
}

void PackageFindings::Strings(const std::string& name, const std::vector<StringDifference>& strings,
                              const uint8_t* old, size_t oldLength, const uint8_t* fresh, size_t newLength) {
    Found* found = Of(name);
    if (!found) return;
    found->kept.kind = PackageEntry::Kind::Strings;
    for (const StringDifference& string : strings)
        found->kept.strings.push_back({string.change == ItemChange::Added     ? PackageChange::Added
                                       : string.change == ItemChange::Removed ? PackageChange::Removed
                                                                              : PackageChange::Changed,
                                       string.key, string.oldText, string.newText});
    // The list gives one text for each key, so changes in repeated records or in their order are
    // caught only by this replay.
    Check(*found, old, oldLength, fresh, newLength);
}

void PackageFindings::End(const VersionPair& versions) {
    package_.tool = ARKVANE_VERSION;
    for (Found& found : found_) {
        // Detailed entries that passed Check need no further reading; the others are stored with
        // their full new content.
        PackageEntry& kept = found.kept;
        // An entry whose rows or strings give its new bytes back was read already.
        const bool whole = found.whole || kept.kind == PackageEntry::Kind::Whole;
        std::vector<uint8_t> old, fresh;
        if (found.entry.old && !found.checked) {
            // An entry that cannot be read is left out of the package, its failure already told to
            // the run.
            if (!ReadContent(run_, kept.name, versions.old, *found.entry.old, old)) continue;
            kept.oldSize = uint32_t(old.size());
            kept.oldCrc = ContentCrc(old.data(), old.size());
        }
        if (whole) {
            // A removed entry has no new bytes and skips the read, so its content ends up empty.
            if (found.entry.fresh &&
                !ReadContent(run_, kept.name, versions.fresh, *found.entry.fresh, fresh, &kept.header))
                continue;
            // Rows may have stopped halfway, so its partial columns and rows are cleared along
            // with the kind.
            kept.kind = PackageEntry::Kind::Whole;
            kept.rowSize = 0;
            kept.columns.clear();
            kept.rows.clear();
            kept.strings.clear();
            kept.oldSample.clear();
            kept.content = std::move(fresh);
        }
        package_.entries.push_back(std::move(kept));
    }
}

}  // namespace arkvane
