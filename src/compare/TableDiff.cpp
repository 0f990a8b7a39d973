/*
 * Compares two captured tables row by row and two string tables key by key. CompareTables asks
 * FindRowKeys for a key column that is unique on both sides, matches rows by its values, or by
 * their shown content when there is none, and then compares the paired columns of each matched
 * row. The column pairs come from the caller, for instance from PairColumnsByName, and both sides
 * of the work rely on them. CompareStrings stands apart and works on records alone.
 */
#include "compare/TableDiff.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "tables/RowKey.h"

namespace arkvane {

namespace {

// The share of both sides' rows a key column found by its values must hold
// of the old key's values.
constexpr double kKeyAgreement = 0.95;

// One empty or repeated value is enough to refuse the column, as a key must point to a single row.
// A table without rows passes.
bool ValuesUnique(const CapturedTable& table, size_t column) {
    std::unordered_set<std::string> seen;
    seen.reserve(table.RowCount());
    for (size_t r = 0; r < table.RowCount(); ++r) {
        std::string value = table.Value(r, column);
        if (value.empty() || !seen.insert(std::move(value)).second) return false;
    }
    return true;
}

// Every column is listed with its shown value. The caller sets oldRow or newRow afterwards, for
// the side the row came from.
RowDifference WholeRow(ItemChange change, std::string key, const CapturedTable& table, size_t index) {
    RowDifference difference;
    difference.change = change;
    difference.key = std::move(key);
    for (size_t c = 0; c < table.columns.size(); ++c)
        difference.row.emplace_back(ColumnName(table.columns[c]), table.Value(index, c));
    return difference;
}

}  // namespace

const char* ItemChangeWord(ItemChange change) {
    switch (change) {
        case ItemChange::Added: return "added";
        case ItemChange::Removed: return "removed";
        case ItemChange::Changed: return "changed";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

ColumnPairs PairColumnsByName(const CapturedTable& old, const CapturedTable& fresh) {
    std::unordered_map<std::string, size_t> oldByName;
    // Walking backwards lets the first column of a repeated name win, since later writes replace
    // earlier ones.
    for (size_t c = old.columns.size(); c-- > 0;) oldByName[ColumnName(old.columns[c])] = c;
    ColumnPairs pairs;
    std::unordered_set<size_t> taken;
    for (size_t c = 0; c < fresh.columns.size(); ++c) {
        auto found = oldByName.find(ColumnName(fresh.columns[c]));
        // Each old column is paired at most once. Old columns A, B, A against new A, A give the
        // single pair 0, 0; the second new A stays unpaired.
        if (found != oldByName.end() && taken.insert(found->second).second) pairs.emplace_back(found->second, c);
    }
    return pairs;
}

namespace {

// The new side's key may have moved from offset 0; the old side's is there.
bool IsKey(const CapturedTable& table, size_t column) {
    return column < table.columns.size() && IsKeyType(table.columns[column]) && ValuesUnique(table, column);
}

// The new column that holds the old key's values in nearly all rows of the
// smaller side, the one at offset 0 tried first; SIZE_MAX for none.
size_t KeyByValues(const CapturedTable& old, const CapturedTable& fresh) {
    const TableColumn& key = old.columns.front();
    std::unordered_set<std::string> oldValues;
    oldValues.reserve(old.RowCount());
    // Column 0 is the old key, which FindRowKeys has already checked.
    for (size_t r = 0; r < old.RowCount(); ++r) oldValues.insert(old.Value(r, 0));
    const size_t rows = std::min(old.RowCount(), fresh.RowCount());
    // Rounding up makes small tables strict: with 10 rows, 9.5 becomes 10 and no miss is allowed,
    // while 100 rows allow 5.
    const size_t allowed = rows - size_t(std::ceil(kKeyAgreement * double(rows)));
    auto holds = [&](size_t column) {
        size_t missing = 0;
        // Rows the new side has beyond the smaller count may be additions and are forgiven as
        // well. With 100 old and 120 new rows up to 5 + 20 = 25 values may be unknown; the 26th
        // ends the scan.
        for (size_t r = 0; r < fresh.RowCount(); ++r)
            if (!oldValues.count(fresh.Value(r, column)) && ++missing > allowed + (fresh.RowCount() - rows)) return false;
        return true;
    };
    std::vector<size_t> candidates;
    for (size_t c = 0; c < fresh.columns.size(); ++c)
        if (fresh.columns[c].size == key.size && fresh.columns[c].type == key.type) candidates.push_back(c);
    // Most patches leave the key where it was.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](size_t a, size_t b) { return fresh.columns[a].offset < fresh.columns[b].offset; });
    // The first column that passes is taken, so the lowest offset wins when several hold the key's
    // values.
    for (size_t c : candidates)
        if (holds(c) && ValuesUnique(fresh, c)) return c;
    return SIZE_MAX;
}

}  // namespace

// Returns keys as constructed, meaning matching by row number, unless both sides have a usable
// key. Given pairs decide alone which new column is the key, so rows and fields follow the same
// pairing; without them the name is tried first, then the values.
RowKeys FindRowKeys(const CapturedTable& old, const CapturedTable& fresh, const ColumnPairs* pairs) {
    RowKeys keys;
    if (!IsKeyColumn(old.columns) || !IsKey(old, 0)) return keys;
    size_t column = SIZE_MAX;
    if (pairs) {
        for (const auto& [o, n] : *pairs)
            if (o == 0) column = n;
    } else {
        // An unnamed old key is not looked up by name and goes straight to the search by values.
        for (size_t c = 0; c < fresh.columns.size() && column == SIZE_MAX; ++c)
            if (!IsUnnamed(old.columns.front()) && fresh.columns[c].name == old.columns.front().name) column = c;
        if (column == SIZE_MAX) column = KeyByValues(old, fresh);
    }
    // The new column must pass the key test too: a column of the right name with repeated values
    // would match several rows to one.
    if (column == SIZE_MAX || !IsKey(fresh, column)) return keys;
    keys.byRowNumber = false;
    keys.newColumn = column;
    return keys;
}

std::vector<std::pair<size_t, size_t>> MatchRows(const CapturedTable& old, const CapturedTable& fresh,
                                                 const RowKeys& keys) {
    std::vector<std::pair<size_t, size_t>> matched;
    if (keys.byRowNumber) {
        // Rows past the end of the shorter table stay unmatched.
        for (size_t r = 0; r < old.RowCount() && r < fresh.RowCount(); ++r) matched.emplace_back(r, r);
        return matched;
    }
    std::unordered_map<std::string, size_t> oldRows;
    oldRows.reserve(old.RowCount());
    // emplace keeps the first row of a repeated value; keys from FindRowKeys have none.
    for (size_t r = 0; r < old.RowCount(); ++r) oldRows.emplace(old.Value(r, keys.oldColumn), r);
    for (size_t r = 0; r < fresh.RowCount(); ++r) {
        auto found = oldRows.find(fresh.Value(r, keys.newColumn));
        if (found != oldRows.end()) matched.emplace_back(found->second, r);
    }
    return matched;
}

// Matches rows of tables without a key, so that an inserted row does not shift all those after it.
// Only paired columns count, as the others have nothing to be compared with.
std::vector<std::pair<size_t, size_t>> MatchRowsByShownValues(const CapturedTable& old, const CapturedTable& fresh,
                                                              const ColumnPairs& pairs) {
    auto hashes = [&](const CapturedTable& table, bool oldSide) {
        std::vector<uint64_t> rows(table.RowCount());
        for (size_t r = 0; r < rows.size(); ++r) {
            uint64_t hash = 0;
            // Each hash is seeded with the one before, so the order of columns matters; both sides
            // walk the pairs in the same order.
            for (const auto& [o, n] : pairs) hash = HashShown(table.Value(r, oldSide ? o : n), hash);
            rows[r] = hash;
        }
        return rows;
    };
    const std::vector<size_t> oldOf =
        MatchRowsByContent(hashes(old, true), hashes(fresh, false), pairs.size(), [&](size_t o, size_t n) {
            // Counts the paired columns on which two rows agree, at most pairs.size().
            size_t count = 0;
            for (const auto& [oc, nc] : pairs) count += old.SameValue(o, oc, fresh, n, nc);
            return count;
        });
    // A row that cannot be told from another is reported as added, its old one as removed.
    std::vector<std::pair<size_t, size_t>> matched;
    // An index outside the old table means that no old row was found.
    for (size_t n = 0; n < oldOf.size(); ++n)
        if (oldOf[n] < old.RowCount()) matched.emplace_back(oldOf[n], n);
    return matched;
}

// Lists added and changed rows in the order of the new table, then removed rows in the order of
// the old one. Matched rows without a differing field are left out.
TableDifference CompareTables(const CapturedTable& old, const CapturedTable& fresh, const ColumnPairs& pairs) {
    TableDifference difference;
    difference.table = fresh.name;
    const RowKeys keys = FindRowKeys(old, fresh, &pairs);
    difference.byRowNumber = keys.byRowNumber;
    difference.keyColumn = keys.newColumn;
    auto keyOf = [&](const CapturedTable& table, size_t index, size_t column) {
        // Row numbers are told from 1, so index 0 gives "1". They count on the row's own side: an
        // added "3" and a removed "3" are separate rows.
        return keys.byRowNumber ? std::to_string(index + 1) : table.Value(index, column);
    };
    std::vector<size_t> oldOf(fresh.RowCount(), SIZE_MAX);
    std::vector<bool> matched(old.RowCount(), false);
    // Without a key, rows are matched by content here, not by equal index as MatchRows would do.
    const auto rows = keys.byRowNumber ? MatchRowsByShownValues(old, fresh, pairs) : MatchRows(old, fresh, keys);
    for (const auto& [o, n] : rows) {
        oldOf[n] = o;
        matched[o] = true;
    }
    for (size_t r = 0; r < fresh.RowCount(); ++r) {
        std::string key = keyOf(fresh, r, keys.newColumn);
        const size_t before = oldOf[r];
        if (before == SIZE_MAX) {
            difference.rows.push_back(WholeRow(ItemChange::Added, std::move(key), fresh, r));
            difference.rows.back().newRow = r;
            continue;
        }
        RowDifference changed;
        changed.key = std::move(key);
        changed.oldRow = before;
        changed.newRow = r;
        // Columns without a partner are not looked at, so a column that exists on one side only
        // does not make a row changed.
        for (const auto& [o, n] : pairs)
            if (!old.SameValue(before, o, fresh, r, n))
                changed.fields.push_back({ColumnName(fresh.columns[n]), old.Value(before, o), fresh.Value(r, n), o, n});
        if (!changed.fields.empty()) difference.rows.push_back(std::move(changed));
    }
    // Old rows that no new row claimed are the removed ones.
    for (size_t r = 0; r < old.RowCount(); ++r)
        if (!matched[r]) {
            difference.rows.push_back(WholeRow(ItemChange::Removed, keyOf(old, r, keys.oldColumn), old, r));
            difference.rows.back().oldRow = r;
        }
    return difference;
}

// The maps hold views into the two record lists, which must stay unchanged during the call; the
// results are copies and do not depend on them.
std::vector<StringDifference> CompareStrings(const std::vector<StringTableRecord>& old,
                                             const std::vector<StringTableRecord>& fresh) {
    // The last record of a key holds its text; each key is reported once,
    // where it first appears.
    std::unordered_map<std::string_view, std::string_view> oldTexts, newTexts;
    for (const StringTableRecord& record : old) oldTexts[record.key] = record.value;
    for (const StringTableRecord& record : fresh) newTexts[record.key] = record.value;
    std::vector<StringDifference> differences;
    std::unordered_set<std::string_view> told;
    for (const StringTableRecord& record : fresh) {
        // Later records of a key are skipped, but the text compared is its last one. New records
        // k=a, k=b against an old k=b therefore report nothing.
        if (!told.insert(record.key).second) continue;
        const std::string_view text = newTexts[record.key];
        auto found = oldTexts.find(record.key);
        if (found == oldTexts.end())
            differences.push_back({ItemChange::Added, std::string(record.key), "", std::string(text)});
        else if (found->second != text)
            differences.push_back(
                {ItemChange::Changed, std::string(record.key), std::string(found->second), std::string(text)});
    }
    for (const StringTableRecord& record : old) {
        // Keys still present were handled above; told keeps a removed key that the old table
        // repeats from being listed twice.
        if (newTexts.count(record.key) || !told.insert(record.key).second) continue;
        differences.push_back({ItemChange::Removed, std::string(record.key), std::string(oldTexts[record.key]), ""});
    }
    return differences;
}

}  // namespace arkvane
