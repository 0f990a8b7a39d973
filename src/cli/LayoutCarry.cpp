/*
 * Moves the names, types and comments of an old table's columns onto the columns of a fresh one
 * whose layout may differ. CarryLayout first pairs the rows of both sides, then pairs columns by
 * equal name, then by how often their values agree over those rows. Both stages mark what they
 * take in the same two flag lists, so a column is used at most once on either side. Offsets and
 * sizes in the result stay those of the fresh table.
 */
#include "cli/LayoutCarry.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace arkvane {

namespace {

// Rows of both sides with the same key (or row number): old row, new row.
std::vector<std::pair<size_t, size_t>> MatchRows(const CapturedTable& old, const CapturedTable& fresh) {
    std::vector<std::pair<size_t, size_t>> matched;
    size_t oldKey = 0, newKey = 0;
    // Without a key column rows pair by position, and the surplus of the longer side stays
    // unmatched.
    if (!FindKeyColumn(old, fresh, oldKey, newKey)) {
        for (size_t r = 0; r < old.rows.size() && r < fresh.rows.size(); ++r) matched.emplace_back(r, r);
        return matched;
    }
    std::unordered_map<std::string, size_t> oldRows;
    // emplace keeps the first row of a repeated key: with old keys 5, 5, 7 a fresh 5 pairs with
    // row 0.
    for (size_t r = 0; r < old.rows.size(); ++r) oldRows.emplace(old.rows[r][oldKey], r);
    for (size_t r = 0; r < fresh.rows.size(); ++r) {
        auto found = oldRows.find(fresh.rows[r][newKey]);
        if (found != oldRows.end()) matched.emplace_back(found->second, r);
    }
    return matched;
}

double Agreement(const CapturedTable& old, size_t oldColumn, const CapturedTable& fresh, size_t newColumn,
                 const std::vector<std::pair<size_t, size_t>>& rows) {
    // Without matched rows there is no evidence, and the division below would be by zero.
    if (rows.empty()) return 0;
    size_t agree = 0;
    for (const auto& [o, n] : rows) {
        const auto& before = old.rows[o];
        const auto& after = fresh.rows[n];
        // A row too short for its column counts as a disagreement, as it stays in the divisor.
        if (oldColumn < before.size() && newColumn < after.size() && before[oldColumn] == after[newColumn]) ++agree;
    }
    return double(agree) / double(rows.size());
}

// The smaller is taken from the larger, as an unsigned difference would wrap.
uint32_t Distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

CarriedLayout CarryLayout(const CapturedTable& old, const CapturedTable& fresh) {
    CarriedLayout result;
    result.columns = fresh.columns;
    const auto rows = MatchRows(old, fresh);
    std::vector<bool> claimed(fresh.columns.size(), false);
    std::vector<bool> carried(old.columns.size(), false);
    auto carry = [&](size_t o, size_t n, bool byDescriptor, double agree) {
        const TableColumn& from = old.columns[o];
        TableColumn& to = result.columns[n];
        to.name = from.name;
        to.type = from.type;
        to.comment = from.comment;
        claimed[n] = carried[o] = true;
        result.carried.push_back({ColumnName(from), to.offset, byDescriptor, agree});
        result.pairs.emplace_back(o, n);
    };
    // Names the new table gives its own columns come first.
    for (size_t o = 0; o < old.columns.size(); ++o) {
        if (old.columns[o].name.empty()) continue;
        for (size_t n = 0; n < fresh.columns.size(); ++n)
            if (!claimed[n] && fresh.columns[n].name == old.columns[o].name) {
                // The share is only reported here: an equal name is taken however low it is.
                carry(o, n, true, Agreement(old, o, fresh, n, rows));
                break;
            }
    }
    // Named columns before unnamed ones, which could otherwise claim their place.
    for (bool named : {true, false})
    for (size_t o = 0; o < old.columns.size(); ++o) {
        if (carried[o] || old.columns[o].name.empty() == named) continue;
        const TableColumn& from = old.columns[o];
        size_t best = SIZE_MAX;
        double bestAgree = 0;
        for (size_t n = 0; n < fresh.columns.size(); ++n) {
            const TableColumn& to = fresh.columns[n];
            if (claimed[n] || to.size != from.size || to.type != from.type) continue;
            const double agree = Agreement(old, o, fresh, n, rows);
            if (agree < kMinimumAgreement) continue;
            // The highest share wins and a tie goes to the nearer offset: for old offset 8, equal
            // candidates at 4 and 20 are 4 and 12 away, so 4 is taken.
            if (best == SIZE_MAX || agree > bestAgree ||
                (agree == bestAgree && Distance(to.offset, from.offset) < Distance(fresh.columns[best].offset, from.offset))) {
                best = n;
                bestAgree = agree;
            }
        }
        if (best != SIZE_MAX) carry(o, best, false, bestAgree);
    }
    std::sort(result.carried.begin(), result.carried.end(),
              [](const CarriedColumn& a, const CarriedColumn& b) { return a.newOffset < b.newOffset; });
    std::sort(result.pairs.begin(), result.pairs.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    for (size_t o = 0; o < old.columns.size(); ++o)
        if (!carried[o]) result.onlyOld.push_back(ColumnName(old.columns[o]));
    for (size_t n = 0; n < fresh.columns.size(); ++n)
        if (!claimed[n]) result.onlyNew.push_back(ColumnName(fresh.columns[n]));
    return result;
}

}  // namespace arkvane
