#include "compare/LayoutCarry.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <set>
#include <tuple>
#include <unordered_map>

namespace arkvane {

namespace {

// For each pair of columns (old, new), the share of the rows on which they
// agree, counted in one pass down the rows: a column at a time would walk
// every row's memory once per column.
std::vector<double> Agreements(const CapturedTable& old, const CapturedTable& fresh,
                               const std::vector<std::pair<size_t, size_t>>& rows,
                               const std::vector<std::pair<size_t, size_t>>& columns) {
    std::vector<double> shares(columns.size(), 0);
    if (rows.empty()) return shares;
    std::vector<size_t> disagree(columns.size(), 0);
    for (const auto& [o, n] : rows)
        for (size_t i = 0; i < columns.size(); ++i)
            if (!old.SameValue(o, columns[i].first, fresh, n, columns[i].second)) ++disagree[i];
    for (size_t i = 0; i < columns.size(); ++i) shares[i] = double(rows.size() - disagree[i]) / double(rows.size());
    return shares;
}

uint32_t Distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

using RowPairs = std::vector<std::pair<size_t, size_t>>;

uint64_t Mix(uint64_t value) {
    value ^= value >> 30;
    value *= 0xbf58476d1ce4e5b9ULL;
    value ^= value >> 27;
    value *= 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

// One side of the matched rows: its table, and which of a row pair is its row.
struct Side {
    const CapturedTable& table;
    bool isNew;
    size_t Row(const RowPairs& rows, size_t i) const { return isNew ? rows[i].second : rows[i].first; }
};

// The rows on which a column of one side and one of the other (or the same)
// read differently, counted until there are more than limit.
size_t Disagreements(const Side& a, size_t columnA, const Side& b, size_t columnB, const RowPairs& rows,
                     size_t limit) {
    size_t disagree = 0;
    for (size_t i = 0; i < rows.size() && disagree <= limit; ++i)
        if (!a.table.SameValue(a.Row(rows, i), columnA, b.table, b.Row(rows, i), columnB)) ++disagree;
    return disagree;
}

// The value step of the carry. A new column can be taken for an old one
// only when both have the same width and type and their values differ on at
// most `limit` of the matched rows. Columns whose values read the same on
// every row form a class, compared once for all its columns (a wide table's
// many constant columns would otherwise be compared pair by pair). A class of
// the other side that agrees on every row is found by the fingerprint of
// all its values. One that differs on at most `limit` rows agrees on every
// row of at least one of `limit` + 1 blocks of rows, so it is found by the
// fingerprints of the blocks, looked up only for a class left without a
// column that agrees on every row.
class ValueMatcher {
public:
    ValueMatcher(const CapturedTable& old, const CapturedTable& fresh, const RowPairs& rows,
                 const std::vector<bool>& carried, const std::vector<bool>& claimed, size_t& compared)
        : old_{old, false}, fresh_{fresh, true}, rows_(rows), compared_(compared),
          oldClassOf_(old.columns.size(), kNone), newClassOf_(fresh.columns.size(), kNone) {
        // No matched rows: no column agrees with another on enough of them.
        if (rows.empty()) return;
        while (double(rows.size() - (limit_ + 1)) / double(rows.size()) >= kMinimumAgreement) ++limit_;
        std::unordered_map<uint64_t, size_t> groups;
        auto groupKey = [](const TableColumn& column) { return uint64_t(column.size) << 32 | uint32_t(column.type); };
        std::vector<size_t> newColumns, newGroups, oldColumns, oldGroups;
        for (size_t n = 0; n < fresh.columns.size(); ++n) {
            if (claimed[n]) continue;
            newColumns.push_back(n);
            newGroups.push_back(groups.emplace(groupKey(fresh.columns[n]), groups.size()).first->second);
        }
        for (size_t o = 0; o < old.columns.size(); ++o) {
            if (carried[o]) continue;
            auto group = groups.find(groupKey(old.columns[o]));
            if (group == groups.end()) continue;
            oldColumns.push_back(o);
            oldGroups.push_back(group->second);
        }
        if (oldColumns.empty()) return;
        Classify(fresh_, newColumns, newGroups, newClasses_, newClassOf_, newByFingerprint_, newClassBlocks_);
        std::unordered_multimap<uint64_t, size_t> oldByFingerprint;
        Classify(old_, oldColumns, oldGroups, oldClasses_, oldClassOf_, oldByFingerprint, oldClassBlocks_);
        for (size_t n : newColumns) newClasses_[newClassOf_[n]].unclaimed.emplace(fresh.columns[n].offset, n);
        for (OldClass& c : oldClasses_) {
            auto [first, last] = newByFingerprint_.equal_range(Key(c.group, c.fingerprint));
            for (auto it = first; it != last && c.exact == kNone; ++it) {
                const NewClass& candidate = newClasses_[it->second];
                if (candidate.group == c.group && Compare(c, candidate, 0) == 0) c.exact = it->second;
            }
        }
    }

    // The unclaimed new column that agrees best with old column o, with its
    // share of the rows; none when no column agrees on kMinimumAgreement.
    size_t Best(size_t o, double& agree) {
        if (oldClassOf_[o] == kNone) return kNone;
        OldClass& c = oldClasses_[oldClassOf_[o]];
        const uint32_t offset = old_.table.columns[o].offset;
        if (c.exact != kNone && !newClasses_[c.exact].unclaimed.empty()) {
            agree = Share(0);
            return Nearest(newClasses_[c.exact], offset).second;
        }
        if (limit_ == 0) return kNone;
        if (!c.nearFound) FindNear(oldClassOf_[o]);
        // The fewest disagreements first; of equals, the nearest to the old
        // offset. The candidates are taken in the order of their bounds and
        // nearest columns, and each is counted row by row only while it could
        // still beat the best so far.
        auto& near = c.near;
        near.erase(std::remove_if(near.begin(), near.end(),
                                  [&](const Candidate& x) { return newClasses_[x.index].unclaimed.empty(); }),
                   near.end());
        struct Ranked {
            size_t bound;
            std::pair<uint32_t, size_t> nearest;   // distance, column
            size_t candidate;
            bool operator<(const Ranked& other) const {
                return std::tie(bound, nearest) < std::tie(other.bound, other.nearest);
            }
        };
        std::vector<Ranked> order;
        order.reserve(near.size());
        for (size_t i = 0; i < near.size(); ++i)
            order.push_back({near[i].disagree, Nearest(newClasses_[near[i].index], offset), i});
        std::sort(order.begin(), order.end());
        std::pair<uint32_t, size_t> best{UINT32_MAX, kNone};
        size_t bestDisagree = 0;
        bool tooFar = false;
        for (const Ranked& ranked : order) {
            Candidate& candidate = near[ranked.candidate];
            const std::pair<uint32_t, size_t>& nearest = ranked.nearest;
            if (best.second != kNone && (candidate.disagree > bestDisagree ||
                                         (candidate.disagree == bestDisagree && best < nearest)))
                break;
            if (!candidate.counted) {
                candidate.disagree = Compare(c, newClasses_[candidate.index], limit_);
                candidate.counted = true;
                if (candidate.disagree > limit_) {
                    tooFar = true;
                    continue;
                }
            }
            if (best.second == kNone || candidate.disagree < bestDisagree ||
                (candidate.disagree == bestDisagree && nearest < best)) {
                best = nearest;
                bestDisagree = candidate.disagree;
            }
        }
        if (tooFar)
            near.erase(std::remove_if(near.begin(), near.end(),
                                      [&](const Candidate& x) { return x.disagree > limit_; }),
                       near.end());
        if (best.second != kNone) agree = Share(bestDisagree);
        return best.second;
    }

    void Claim(size_t n) { newClasses_[newClassOf_[n]].unclaimed.erase({fresh_.table.columns[n].offset, n}); }

private:
    static constexpr size_t kNone = SIZE_MAX;

    struct Class {
        size_t group = 0;
        uint64_t fingerprint = 0;   // of all its values
        size_t column = 0;          // the one compared for all
    };
    struct NewClass : Class {
        std::set<std::pair<uint32_t, size_t>> unclaimed;   // offset, column
    };
    // A new class that may differ from an old one on 1 to limit_ rows: on at
    // least as many as there are blocks whose fingerprints differ, on exactly
    // disagree once counted.
    struct Candidate {
        size_t disagree = 0;
        bool counted = false;
        size_t index = 0;
    };
    struct OldClass : Class {
        size_t exact = kNone;   // the new class that agrees on every row
        bool nearFound = false;
        std::vector<Candidate> near;
    };

    double Share(size_t disagree) const { return double(rows_.size() - disagree) / double(rows_.size()); }
    static uint64_t Key(size_t group, uint64_t fingerprint) { return Mix(fingerprint ^ Mix(group + 1)); }
    // That of the value's text: SameValue takes two values as equal exactly when their texts are.
    uint64_t ValueFingerprint(const Side& side, size_t i, size_t column) const {
        return Mix(std::hash<std::string>()(side.table.Value(side.Row(rows_, i), column)));
    }

    size_t Compare(const OldClass& c, const NewClass& candidate, size_t limit) {
        ++compared_;
        return Disagreements(old_, c.column, fresh_, candidate.column, rows_, limit);
    }

    // The unclaimed column of a class nearest to offset; of two as near, the first.
    static std::pair<uint32_t, size_t> Nearest(const NewClass& c, uint32_t offset) {
        const auto& columns = c.unclaimed;
        auto after = columns.lower_bound({offset, 0});
        std::pair<uint32_t, size_t> best{UINT32_MAX, kNone};
        if (after != columns.end()) best = {Distance(after->first, offset), after->second};
        if (after != columns.begin()) {
            // The first column at the greatest offset below.
            const uint32_t below = std::prev(after)->first;
            const std::pair<uint32_t, size_t> candidate{offset - below, columns.lower_bound({below, 0})->second};
            if (candidate < best) best = candidate;
        }
        return best;
    }

    // Puts each column into the class of its values, made when none holds
    // them yet, and keeps each class's fingerprints of its blocks of rows.
    template <typename ClassType>
    void Classify(const Side& side, const std::vector<size_t>& columns, const std::vector<size_t>& groups,
                  std::vector<ClassType>& classes, std::vector<size_t>& classOf,
                  std::unordered_multimap<uint64_t, size_t>& byFingerprint, std::vector<uint32_t>& classBlocks) {
        const size_t blocks = Blocks();
        std::vector<uint64_t> fingerprints(columns.size(), 0), block(columns.size(), 0);
        std::vector<uint32_t> columnBlocks(columns.size() * blocks);
        auto endBlock = [&](size_t b) {
            for (size_t j = 0; j < columns.size(); ++j) {
                columnBlocks[j * blocks + b] = uint32_t(Key(groups[j], block[j]));
                block[j] = 0;
            }
        };
        // A row at a time, as the rows lie in memory.
        size_t b = 0;
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (blocks > 0 && i == BlockStart(b + 1)) endBlock(b++);
            for (size_t j = 0; j < columns.size(); ++j) {
                const uint64_t value = ValueFingerprint(side, i, columns[j]);
                fingerprints[j] = Mix(fingerprints[j] ^ value);
                block[j] = Mix(block[j] ^ value);
            }
        }
        if (blocks > 0) endBlock(b);
        for (size_t j = 0; j < columns.size(); ++j) {
            const uint64_t key = Key(groups[j], fingerprints[j]);
            auto [first, last] = byFingerprint.equal_range(key);
            size_t found = kNone;
            for (auto it = first; it != last && found == kNone; ++it) {
                const ClassType& c = classes[it->second];
                if (c.group != groups[j]) continue;
                ++compared_;
                if (Disagreements(side, c.column, side, columns[j], rows_, 0) == 0) found = it->second;
            }
            if (found == kNone) {
                found = classes.size();
                classes.emplace_back();
                classes.back().group = groups[j];
                classes.back().fingerprint = fingerprints[j];
                classes.back().column = columns[j];
                byFingerprint.emplace(key, found);
                classBlocks.insert(classBlocks.end(), columnBlocks.begin() + std::ptrdiff_t(j * blocks),
                                   columnBlocks.begin() + std::ptrdiff_t((j + 1) * blocks));
            }
            classOf[columns[j]] = found;
        }
    }

    // The new classes' fingerprints by block, each block's sorted for looking up.
    void IndexBlocks() {
        const size_t blocks = Blocks(), news = newClasses_.size();
        newBlocks_.resize(blocks * news);
        for (size_t b = 0; b < blocks; ++b) {
            auto segment = newBlocks_.begin() + std::ptrdiff_t(b * news);
            for (size_t x = 0; x < news; ++x)
                segment[std::ptrdiff_t(x)] = {newClassBlocks_[x * blocks + b], uint32_t(x)};
            std::sort(segment, segment + std::ptrdiff_t(news));
        }
        blocksAlike_.assign(news, 0);
    }

    // A pair that disagrees on at most limit_ rows agrees on every row of at
    // least one of limit_ + 1 blocks; none are needed when it must agree on all.
    size_t Blocks() const { return limit_ == 0 ? 0 : limit_ + 1; }
    size_t BlockStart(size_t b) const { return size_t(uint64_t(b) * rows_.size() / (limit_ + 1)); }

    // The new classes that may differ from old class c on 1 to limit_ rows:
    // those whose fingerprints equal its own on at least one block.
    void FindNear(size_t index) {
        OldClass& c = oldClasses_[index];
        c.nearFound = true;
        if (newClasses_.empty()) return;
        if (newBlocks_.empty()) IndexBlocks();
        const size_t news = newClasses_.size();
        std::vector<size_t> found;
        for (size_t b = 0; b <= limit_; ++b) {
            const auto segment = newBlocks_.begin() + std::ptrdiff_t(b * news);
            const auto end = segment + std::ptrdiff_t(news);
            const uint32_t key = oldClassBlocks_[index * Blocks() + b];
            for (auto it = std::lower_bound(segment, end, std::pair<uint32_t, uint32_t>{key, 0});
                 it != end && it->first == key; ++it) {
                const size_t x = it->second;
                if (x == c.exact || newClasses_[x].group != c.group) continue;
                if (blocksAlike_[x]++ == 0) found.push_back(x);
            }
        }
        for (size_t x : found) {
            Candidate candidate;
            // Equal fingerprints may hide unequal values, never the other way round.
            candidate.disagree = limit_ + 1 - blocksAlike_[x];
            candidate.index = x;
            c.near.push_back(candidate);
            blocksAlike_[x] = 0;
        }
    }

    Side old_, fresh_;
    const RowPairs& rows_;
    size_t& compared_;
    size_t limit_ = 0;   // the most rows on which a carried column may disagree
    // Each class's fingerprints of its blocks, class by class; the new ones
    // by block, with their class, sorted.
    std::vector<uint32_t> oldClassBlocks_, newClassBlocks_;
    std::vector<std::pair<uint32_t, uint32_t>> newBlocks_;
    std::vector<size_t> blocksAlike_;   // of each new class, the blocks found alike, while looking
    std::vector<size_t> oldClassOf_, newClassOf_;
    std::vector<OldClass> oldClasses_;
    std::vector<NewClass> newClasses_;
    std::unordered_multimap<uint64_t, size_t> newByFingerprint_;
};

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
    // Names the new table gives its own columns come first; of a name held
    // twice, the first column not yet taken.
    std::unordered_map<std::string, std::vector<size_t>> newByName;
    for (size_t n = fresh.columns.size(); n-- > 0;)
        if (!IsUnnamed(fresh.columns[n])) newByName[fresh.columns[n].name].push_back(n);
    std::vector<std::pair<size_t, size_t>> named;
    for (size_t o = 0; o < old.columns.size(); ++o) {
        if (IsUnnamed(old.columns[o])) continue;
        auto found = newByName.find(old.columns[o].name);
        if (found == newByName.end() || found->second.empty()) continue;
        named.emplace_back(o, found->second.back());
        claimed[found->second.back()] = true;
        found->second.pop_back();
    }
    result.columnPairsCompared += named.size();
    const std::vector<double> namedShares = Agreements(old, fresh, rows, named);
    for (size_t i = 0; i < named.size(); ++i) carry(named[i].first, named[i].second, true, namedShares[i]);
    // The rest by their values.
    ValueMatcher matcher(old, fresh, rows, carried, claimed, result.columnPairsCompared);
    // Named columns before unnamed ones, which could otherwise claim their place.
    for (bool wanted : {true, false})
    for (size_t o = 0; o < old.columns.size(); ++o) {
        if (carried[o] || IsUnnamed(old.columns[o]) == wanted) continue;
        double agree = 0;
        const size_t best = matcher.Best(o, agree);
        if (best == SIZE_MAX) continue;
        matcher.Claim(best);
        carry(o, best, false, agree);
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
