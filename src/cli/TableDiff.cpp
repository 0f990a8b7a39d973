#include "cli/TableDiff.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "tables/RowKey.h"

namespace arkvane {

namespace {

bool IsIntegerKey(const CapturedTable& table) { return IsKeyColumn(table.columns); }

// An empty value disqualifies the column just as a repeated one does. A table without rows passes.
bool ValuesUnique(const CapturedTable& table, size_t column) {
    std::unordered_set<std::string> seen;
    seen.reserve(table.RowCount());
    for (size_t r = 0; r < table.RowCount(); ++r) {
        std::string value = table.Value(r, column);
        if (value.empty() || !seen.insert(std::move(value)).second) return false;
    }
    return true;
}

RowDifference WholeRow(ItemChange change, std::string key, const CapturedTable& table, size_t index) {
    RowDifference difference;
    difference.change = change;
    difference.key = std::move(key);
    for (size_t c = 0; c < table.columns.size(); ++c)
        difference.row.emplace_back(ColumnName(table.columns[c]), table.Value(index, c));
    return difference;
}

}  // namespace

ColumnPairs PairColumnsByName(const CapturedTable& old, const CapturedTable& fresh) {
    std::unordered_map<std::string, size_t> oldByName;
    // Runs backwards so that the first of several columns with one name wins: for old columns A,
    // B, A the name A leads to index 0.
    for (size_t c = old.columns.size(); c-- > 0;) oldByName[ColumnName(old.columns[c])] = c;
    ColumnPairs pairs;
    std::unordered_set<size_t> taken;
    for (size_t c = 0; c < fresh.columns.size(); ++c) {
        auto found = oldByName.find(ColumnName(fresh.columns[c]));
        // An old column is paired once. If the new table has two columns named A, the second finds
        // it taken and stays unpaired.
        if (found != oldByName.end() && taken.insert(found->second).second) pairs.emplace_back(found->second, c);
    }
    return pairs;
}

bool FindKeyColumn(const CapturedTable& old, const CapturedTable& fresh, size_t& oldKey, size_t& newKey) {
    // IsIntegerKey accepts nothing but the first column, so both indexes are 0, even when the
    // result is false.
    oldKey = newKey = 0;
    return IsIntegerKey(old) && IsIntegerKey(fresh) && ValuesUnique(old, 0) && ValuesUnique(fresh, 0);
}

// With old keys 1, 2, 3 and new keys 2, 3, 4, row 4 is added, 2 and 3 are compared field by field,
// and 1 is removed. By row number, a row inserted in the middle shifts those after it, which are
// then compared with different rows.
TableDifference CompareTables(const CapturedTable& old, const CapturedTable& fresh, const ColumnPairs& pairs) {
    TableDifference difference;
    difference.table = fresh.name;
    size_t oldKey = 0, newKey = 0;
    // Must be set before keyOf is first called, as the lambda reads it by reference.
    difference.byRowNumber = !FindKeyColumn(old, fresh, oldKey, newKey);
    auto keyOf = [&](const CapturedTable& table, size_t index, size_t column) {
        return difference.byRowNumber ? std::to_string(index + 1) : table.Value(index, column);
    };
    std::unordered_map<std::string, size_t> oldRows;
    oldRows.reserve(old.RowCount());
    for (size_t r = 0; r < old.RowCount(); ++r) oldRows.emplace(keyOf(old, r, oldKey), r);
    std::vector<bool> matched(old.RowCount(), false);
    for (size_t r = 0; r < fresh.RowCount(); ++r) {
        std::string key = keyOf(fresh, r, newKey);
        auto found = oldRows.find(key);
        if (found == oldRows.end()) {
            difference.rows.push_back(WholeRow(ItemChange::Added, std::move(key), fresh, r));
            continue;
        }
        const size_t before = found->second;
        // Marked before the fields are compared, so that an unchanged row is not reported as
        // removed below.
        matched[before] = true;
        RowDifference changed;
        changed.key = std::move(key);
        // A column without a partner is not compared, so a column new in this version does not by
        // itself make a row changed.
        for (const auto& [o, n] : pairs)
            if (!old.SameValue(before, o, fresh, r, n))
                changed.fields.push_back({ColumnName(fresh.columns[n]), old.Value(before, o), fresh.Value(r, n)});
        if (!changed.fields.empty()) difference.rows.push_back(std::move(changed));
    }
    for (size_t r = 0; r < old.RowCount(); ++r)
        if (!matched[r]) difference.rows.push_back(WholeRow(ItemChange::Removed, keyOf(old, r, oldKey), old, r));
    return difference;
}

std::vector<StringDifference> CompareStrings(const std::vector<StringTableRecord>& old,
                                             const std::vector<StringTableRecord>& fresh) {
    // The last record of a key holds its text; each key is reported once,
    // where it first appears.
    std::unordered_map<std::string_view, std::string_view> oldTexts, newTexts;
    // Later records overwrite earlier ones: a key stored with "a" and then "b" is compared as "b".
    // The maps hold views, not copies, so the records' text must stay in place until the function
    // returns.
    for (const StringTableRecord& record : old) oldTexts[record.key] = record.value;
    for (const StringTableRecord& record : fresh) newTexts[record.key] = record.value;
    std::vector<StringDifference> differences;
    std::unordered_set<std::string_view> told;
    for (const StringTableRecord& record : fresh) {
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
        // Keys still present were dealt with in the loop above; the second test keeps a removed
        // key that occurs twice from being reported twice.
        if (newTexts.count(record.key) || !told.insert(record.key).second) continue;
        differences.push_back({ItemChange::Removed, std::string(record.key), std::string(oldTexts[record.key]), ""});
    }
    return differences;
}

}  // namespace arkvane
