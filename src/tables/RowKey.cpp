#include "tables/RowKey.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace arkvane {

namespace {

// How far from its place in the stretch a changed row's old row is looked
// for, each way.
constexpr size_t kReach = 32;
// The rows the anchoring may look at, as a multiple of the rows of both
// sides, before what is left is matched by likeness alone.
constexpr uint64_t kAnchorWork = 64;

struct Stretch {
    size_t oldBegin, oldEnd, newBegin, newEnd;
};

// splitmix64's finalizer: every bit of value moves about half of the result's.
uint64_t Mix(uint64_t value) {
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9u;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBu;
    return value ^ (value >> 31);
}

// The longest increasing run of values, as indices into values.
std::vector<size_t> IncreasingRun(const std::vector<size_t>& values) {
    std::vector<size_t> tails, previous(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        auto at = std::lower_bound(tails.begin(), tails.end(), values[i],
                                   [&](size_t tail, size_t value) { return values[tail] < value; });
        previous[i] = at == tails.begin() ? SIZE_MAX : *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<size_t> run(tails.size());
    size_t i = tails.empty() ? SIZE_MAX : tails.back();
    for (size_t k = run.size(); k-- > 0; i = previous[i]) run[k] = i;
    return run;
}

}  // namespace

bool IsKeyType(const TableColumn& column) {
    return column.type == ColumnType::Integer || column.type == ColumnType::Unsigned;
}

bool IsKeyColumn(const std::vector<TableColumn>& columns) {
    return !columns.empty() && columns.front().offset == 0 && IsKeyType(columns.front());
}

uint64_t HashShown(std::string_view text, uint64_t seed) {
    // Eight bytes at a time, and the length, so that "a","bc" and "ab","c" differ.
    constexpr uint64_t kOdd = 0x9E3779B97F4A7C15u;
    uint64_t hash = (seed ^ uint64_t(text.size())) * kOdd;
    size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        hash = (hash ^ word ^ (hash >> 29)) * kOdd;
    }
    if (at < text.size()) {
        uint64_t word = 0;
        std::memcpy(&word, text.data() + at, text.size() - at);
        hash = (hash ^ word ^ (hash >> 29)) * kOdd;
    }
    return Mix(hash);
}

std::vector<size_t> MatchRowsByContent(const std::vector<uint64_t>& oldRows, const std::vector<uint64_t>& newRows,
                                       size_t columns, const std::function<size_t(size_t, size_t)>& alike) {
    std::vector<size_t> oldOf(newRows.size(), kAddedRow);
    std::vector<bool> taken(oldRows.size(), false);
    auto match = [&](size_t o, size_t n) {
        oldOf[n] = o;
        taken[o] = true;
    };

    // Rows alike at both ends of a stretch are matched; of the rest, those
    // that stand once on each side and keep their order anchor it, and the
    // stretches between are matched in turn.
    std::vector<Stretch> stretches{{0, oldRows.size(), 0, newRows.size()}}, left;
    uint64_t work = kAnchorWork * (uint64_t(oldRows.size()) + newRows.size() + 1);
    while (!stretches.empty()) {
        Stretch s = stretches.back();
        stretches.pop_back();
        while (s.oldBegin < s.oldEnd && s.newBegin < s.newEnd && oldRows[s.oldBegin] == newRows[s.newBegin])
            match(s.oldBegin++, s.newBegin++);
        while (s.oldBegin < s.oldEnd && s.newBegin < s.newEnd && oldRows[s.oldEnd - 1] == newRows[s.newEnd - 1])
            match(--s.oldEnd, --s.newEnd);
        const uint64_t size = uint64_t(s.oldEnd - s.oldBegin) + (s.newEnd - s.newBegin);
        if (s.oldBegin == s.oldEnd || s.newBegin == s.newEnd || size > work) {
            if (size) left.push_back(s);
            continue;
        }
        work -= size;
        struct Count {
            uint32_t old = 0, fresh = 0;
            size_t oldAt = 0;
        };
        std::unordered_map<uint64_t, Count> counts;
        counts.reserve(size_t(size));
        for (size_t o = s.oldBegin; o < s.oldEnd; ++o) {
            Count& count = counts[oldRows[o]];
            ++count.old;
            count.oldAt = o;
        }
        for (size_t n = s.newBegin; n < s.newEnd; ++n) ++counts[newRows[n]].fresh;
        std::vector<size_t> anchorOld, anchorNew;
        for (size_t n = s.newBegin; n < s.newEnd; ++n) {
            const Count& count = counts[newRows[n]];
            if (count.old == 1 && count.fresh == 1) {
                anchorOld.push_back(count.oldAt);
                anchorNew.push_back(n);
            }
        }
        const std::vector<size_t> run = IncreasingRun(anchorOld);
        if (run.empty()) {
            left.push_back(s);
            continue;
        }
        size_t o = s.oldBegin, n = s.newBegin;
        for (size_t k : run) {
            stretches.push_back({o, anchorOld[k], n, anchorNew[k]});
            match(anchorOld[k], anchorNew[k]);
            o = anchorOld[k] + 1;
            n = anchorNew[k] + 1;
        }
        stretches.push_back({o, s.oldEnd, n, s.newEnd});
    }

    // A line moved: the one old and the one new row left that show it.
    {
        std::unordered_map<uint64_t, std::pair<uint32_t, size_t>> oldLeft, newLeft;
        for (const Stretch& s : left) {
            for (size_t o = s.oldBegin; o < s.oldEnd; ++o) {
                auto& entry = oldLeft[oldRows[o]];
                ++entry.first;
                entry.second = o;
            }
            for (size_t n = s.newBegin; n < s.newEnd; ++n) {
                auto& entry = newLeft[newRows[n]];
                ++entry.first;
                entry.second = n;
            }
        }
        for (const auto& [hash, fresh] : newLeft) {
            auto old = oldLeft.find(hash);
            if (fresh.first == 1 && old != oldLeft.end() && old->second.first == 1)
                match(old->second.second, fresh.second);
        }
    }

    // What is left of each stretch: changed, added and removed rows.
    struct Best {
        size_t alike = 0, at = SIZE_MAX;
        bool tie = false;
        void Offer(size_t count, size_t index) {
            if (at == SIZE_MAX || count > alike) {
                *this = {count, index, false};
            } else if (count == alike) {
                tie = true;
            }
        }
    };
    std::vector<size_t> olds, news;
    std::vector<Best> bestOfOld, bestOfNew;
    for (const Stretch& s : left) {
        olds.clear();
        news.clear();
        for (size_t o = s.oldBegin; o < s.oldEnd; ++o)
            if (!taken[o]) olds.push_back(o);
        for (size_t n = s.newBegin; n < s.newEnd; ++n)
            if (oldOf[n] == kAddedRow) news.push_back(n);
        if (olds.empty() || news.empty()) continue;
        bestOfOld.assign(olds.size(), Best());
        bestOfNew.assign(news.size(), Best());
        for (size_t j = 0; j < news.size(); ++j) {
            // The old row at the same share of the stretch, and those in reach of it.
            const size_t place = size_t(uint64_t(j) * olds.size() / news.size());
            const size_t first = place > kReach ? place - kReach : 0;
            const size_t end = std::min(olds.size(), place + kReach + 1);
            for (size_t i = first; i < end; ++i) {
                const size_t count = alike(olds[i], news[j]);
                bestOfNew[j].Offer(count, i);
                bestOfOld[i].Offer(count, j);
            }
        }
        for (size_t j = 0; j < news.size(); ++j) {
            const Best& best = bestOfNew[j];
            if (best.at == SIZE_MAX || 2 * best.alike < columns) continue;   // a row of its own: added
            const Best& back = bestOfOld[best.at];
            if (!best.tie && !back.tie && back.at == j)
                match(olds[best.at], news[j]);
            else
                oldOf[news[j]] = kUnclearRow;
        }
    }
    return oldOf;
}

}  // namespace arkvane
