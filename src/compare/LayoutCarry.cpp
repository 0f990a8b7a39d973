#include "compare/LayoutCarry.h"

#include <algorithm>
#include <cstdint>

namespace arkvane {

namespace {

// For each pair of columns (old, new), the share of the rows on which they
// agree, counted in one pass down the rows: a column at a time would walk
// every row's memory once per column. With atLeast, a pair that can no longer
// reach it is dropped and told as below it.
std::vector<double> Agreements(const CapturedTable& old, const CapturedTable& fresh,
                               const std::vector<std::pair<size_t, size_t>>& rows,
                               const std::vector<std::pair<size_t, size_t>>& columns, double atLeast) {
    std::vector<double> shares(columns.size(), 0);
    if (rows.empty()) return shares;
    const double total = double(rows.size());
    std::vector<size_t> disagree(columns.size(), 0);
    std::vector<size_t> active(columns.size());
    for (size_t i = 0; i < active.size(); ++i) active[i] = i;
    for (const auto& [o, n] : rows) {
        bool dropped = false;
        for (size_t& i : active) {
            if (old.SameValue(o, columns[i].first, fresh, n, columns[i].second)) continue;
            if (double(rows.size() - ++disagree[i]) / total < atLeast) {
                shares[i] = double(rows.size() - disagree[i]) / total;
                i = SIZE_MAX;
                dropped = true;
            }
        }
        if (dropped) active.erase(std::remove(active.begin(), active.end(), SIZE_MAX), active.end());
        if (active.empty()) break;
    }
    for (size_t i : active) shares[i] = double(rows.size() - disagree[i]) / total;
    return shares;
}

uint32_t Distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

CarriedLayout CarryLayout(const CapturedTable& old, const CapturedTable& fresh) {
    CarriedLayout result;
    result.columns = fresh.columns;
    const auto rows = MatchRows(old, fresh, FindRowKeys(old, fresh, nullptr));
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
    std::vector<std::pair<size_t, size_t>> named;
    for (size_t o = 0; o < old.columns.size(); ++o) {
        if (IsUnnamed(old.columns[o])) continue;
        for (size_t n = 0; n < fresh.columns.size(); ++n)
            if (!claimed[n] && fresh.columns[n].name == old.columns[o].name) {
                named.emplace_back(o, n);
                claimed[n] = true;
                break;
            }
    }
    const std::vector<double> namedShares = Agreements(old, fresh, rows, named, 0);
    for (size_t i = 0; i < named.size(); ++i) carry(named[i].first, named[i].second, true, namedShares[i]);
    // The rest by their values, each against every unclaimed new column of its width and type.
    std::vector<std::pair<size_t, size_t>> candidates;
    for (size_t o = 0; o < old.columns.size(); ++o) {
        if (carried[o]) continue;
        for (size_t n = 0; n < fresh.columns.size(); ++n)
            if (!claimed[n] && fresh.columns[n].size == old.columns[o].size && fresh.columns[n].type == old.columns[o].type)
                candidates.emplace_back(o, n);
    }
    const std::vector<double> shares = Agreements(old, fresh, rows, candidates, kMinimumAgreement);
    // Named columns before unnamed ones, which could otherwise claim their place.
    for (bool wanted : {true, false})
    for (size_t o = 0; o < old.columns.size(); ++o) {
        if (carried[o] || IsUnnamed(old.columns[o]) == wanted) continue;
        const TableColumn& from = old.columns[o];
        size_t best = SIZE_MAX;
        double bestAgree = 0;
        for (size_t i = 0; i < candidates.size(); ++i) {
            if (candidates[i].first != o) continue;
            const size_t n = candidates[i].second;
            const double agree = shares[i];
            if (claimed[n] || agree < kMinimumAgreement) continue;
            if (best == SIZE_MAX || agree > bestAgree ||
                (agree == bestAgree && Distance(fresh.columns[n].offset, from.offset) < Distance(fresh.columns[best].offset, from.offset))) {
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
