// A table layout carried across a patch that changed the row size: the same
// columns chosen as by the plain rule, at a cost that grows with the columns,
// not with their pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compare/LayoutCarry.h"
#include "compare/TableDiff.h"
#include "export/TableCapture.h"

namespace arkvane {

namespace {

constexpr int kMissing = -1;

// A table as values by column, laid out one column after another; a value
// of kMissing is one the row does not hold.
struct TestTable {
    std::vector<TableColumn> columns;
    std::vector<std::vector<int>> values;   // by column, then row
    size_t rows = 0;

    void Add(ColumnType type, uint32_t size, std::string name, std::vector<int> column) {
        TableColumn added;
        added.name = std::move(name);
        added.type = type;
        added.size = size;
        added.offset = columns.empty() ? 0 : columns.back().offset + columns.back().size;
        columns.push_back(added);
        values.push_back(std::move(column));
    }

    // The captured table reads its values from bytes, which must outlive it.
    CapturedTable Capture(std::vector<std::vector<uint8_t>>& bytes) const {
        uint32_t rowSize = 0;
        for (const TableColumn& column : columns) rowSize = std::max(rowSize, column.offset + column.size);
        bytes.assign(rows, std::vector<uint8_t>(rowSize + 1, 0));
        TableCapture capture;
        capture.Open(nullptr);
        for (const TableColumn& column : columns) capture.WriteColumn(column, column.offset, column.type, column.size);
        capture.EndColumns();
        for (size_t r = 0; r < rows; ++r) {
            capture.BeginRow();
            for (size_t c = 0; c < columns.size(); ++c) {
                const TableColumn& column = columns[c];
                const int value = values[c][r];
                uint8_t* field = bytes[r].data() + column.offset;
                if (value == kMissing) {
                    capture.WriteValue(column.type, nullptr, column.size, 0);
                    continue;
                }
                if (column.type == ColumnType::Char) {
                    // Text that ends at its first zero: the first two read the same.
                    static const char kTexts[][5] = {"ab\0x", "ab\0y", "", "1", "ab", "7"};
                    std::memcpy(field, kTexts[value % 6], std::min<size_t>(column.size, 4));
                } else {
                    for (uint32_t i = 0; i < column.size; ++i) field[i] = uint8_t(uint32_t(value) >> (8 * i));
                }
                capture.WriteValue(column.type, field, column.size, column.size);
            }
            capture.EndRow();
        }
        return std::move(capture.tables.front());
    }
};

// The rule a layout is carried by, as plainly as it can be written: every
// pair of columns compared on every matched row.
CarriedLayout PlainCarry(const CapturedTable& old, const CapturedTable& fresh, size_t& compared) {
    // The rows are matched as for comparing them; what is carried is the rule below.
    const std::vector<std::pair<size_t, size_t>> rows = MatchRows(old, fresh, FindRowKeys(old, fresh, nullptr));
    auto share = [&](size_t o, size_t n) {
        ++compared;
        size_t agree = 0;
        for (const auto& [a, b] : rows) agree += old.SameValue(a, o, fresh, b, n);
        return rows.empty() ? 0.0 : double(agree) / double(rows.size());
    };
    CarriedLayout result;
    result.columns = fresh.columns;
    std::vector<bool> claimed(fresh.columns.size(), false), carried(old.columns.size(), false);
    auto carry = [&](size_t o, size_t n, bool byDescriptor, double agree) {
        result.columns[n].name = old.columns[o].name;
        result.columns[n].type = old.columns[o].type;
        result.columns[n].comment = old.columns[o].comment;
        claimed[n] = carried[o] = true;
        result.carried.push_back({ColumnName(old.columns[o]), fresh.columns[n].offset, byDescriptor, agree});
        result.pairs.emplace_back(o, n);
    };
    for (size_t o = 0; o < old.columns.size(); ++o)
        for (size_t n = 0; n < fresh.columns.size() && !IsUnnamed(old.columns[o]); ++n)
            if (!claimed[n] && fresh.columns[n].name == old.columns[o].name) {
                carry(o, n, true, share(o, n));
                break;
            }
    auto distance = [](uint32_t a, uint32_t b) { return a > b ? a - b : b - a; };
    for (bool named : {true, false})
        for (size_t o = 0; o < old.columns.size(); ++o) {
            if (carried[o] || IsUnnamed(old.columns[o]) == named) continue;
            const TableColumn& from = old.columns[o];
            size_t best = SIZE_MAX;
            double bestAgree = 0;
            for (size_t n = 0; n < fresh.columns.size(); ++n) {
                const TableColumn& to = fresh.columns[n];
                if (claimed[n] || to.size != from.size || to.type != from.type) continue;
                const double agree = share(o, n);
                if (agree < kMinimumAgreement) continue;
                if (best == SIZE_MAX || agree > bestAgree ||
                    (agree == bestAgree &&
                     distance(to.offset, from.offset) < distance(fresh.columns[best].offset, from.offset))) {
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

void ExpectSameLayout(const CarriedLayout& got, const CarriedLayout& expected) {
    ASSERT_EQ(got.carried.size(), expected.carried.size());
    for (size_t i = 0; i < got.carried.size(); ++i) {
        SCOPED_TRACE("carried column " + std::to_string(i));
        EXPECT_EQ(got.carried[i].oldName, expected.carried[i].oldName);
        EXPECT_EQ(got.carried[i].newOffset, expected.carried[i].newOffset);
        EXPECT_EQ(got.carried[i].byDescriptor, expected.carried[i].byDescriptor);
        EXPECT_EQ(got.carried[i].agree, expected.carried[i].agree);
    }
    EXPECT_EQ(got.onlyOld, expected.onlyOld);
    EXPECT_EQ(got.onlyNew, expected.onlyNew);
    EXPECT_EQ(got.pairs, expected.pairs);
    ASSERT_EQ(got.columns.size(), expected.columns.size());
    for (size_t i = 0; i < got.columns.size(); ++i) {
        EXPECT_EQ(got.columns[i].name, expected.columns[i].name);
        EXPECT_EQ(got.columns[i].type, expected.columns[i].type);
        EXPECT_EQ(got.columns[i].offset, expected.columns[i].offset);
        EXPECT_EQ(got.columns[i].size, expected.columns[i].size);
        EXPECT_EQ(got.columns[i].comment, expected.columns[i].comment);
    }
}

struct ColumnKind {
    ColumnType type;
    uint32_t size;
};
constexpr ColumnKind kKinds[] = {{ColumnType::Integer, 4}, {ColumnType::Unsigned, 4}, {ColumnType::TinyInt, 1},
                                 {ColumnType::Char, 4}};

// An old version and a patched one: columns kept, moved, doubled, dropped
// and added, a few of their values changed, rows kept, reordered, dropped
// and added; from a few values, so that many columns agree or nearly agree.
void RandomVersions(std::mt19937& random, TestTable& old, TestTable& fresh) {
    auto below = [&](int n) { return int(random() % uint32_t(n)); };
    const char* const kNames[] = {"", "", "", "hp", "mp", "id"};
    old.rows = size_t(below(61));
    const bool keyed = below(4) != 0;
    std::vector<int> ids(old.rows);
    for (size_t r = 0; r < old.rows; ++r) ids[r] = int(100 + 3 * r);
    if (keyed) old.Add(ColumnType::Integer, 4, below(2) ? "id" : "", ids);
    const int columns = 1 + below(7);
    const int alphabet = std::vector<int>{1, 2, 3, 50}[size_t(below(4))];
    for (int c = 0; c < columns; ++c) {
        const ColumnKind kind = kKinds[below(4)];
        std::vector<int> values(old.rows);
        for (int& v : values) v = below(50) == 0 ? kMissing : below(alphabet);
        old.Add(kind.type, kind.size, kNames[below(6)], values);
    }
    // The new rows: each an old row's (by position without a key), or new.
    std::vector<int> from;
    for (size_t r = 0; r < old.rows; ++r)
        if (below(10) != 0) from.push_back(int(r));
    if (keyed) std::shuffle(from.begin(), from.end(), random);
    for (int extra = below(3); extra > 0; --extra) from.push_back(-1);
    fresh.rows = from.size();
    std::vector<int> newIds(fresh.rows);
    for (size_t r = 0; r < fresh.rows; ++r) newIds[r] = from[r] >= 0 ? ids[size_t(from[r])] : int(5000 + r);
    // Now and then the new rows have no key column.
    if (keyed && below(5) != 0) fresh.Add(ColumnType::Integer, 4, below(2) ? "id" : "", newIds);
    const double changed = std::vector<double>{0, 0.02, 0.05, 0.2}[size_t(below(4))];
    std::vector<size_t> order;
    for (size_t c = keyed ? 1 : 0; c < old.columns.size(); ++c)
        for (int copies = below(5) == 0 ? 2 : 1; copies > 0; --copies)
            if (below(8) != 0) order.push_back(c);
    std::shuffle(order.begin(), order.end(), random);
    for (int added = below(3); added > 0; --added) order.insert(order.begin() + below(int(order.size()) + 1), SIZE_MAX);
    for (size_t c : order) {
        std::vector<int> values(fresh.rows);
        for (size_t r = 0; r < fresh.rows; ++r) {
            const bool copied = c != SIZE_MAX && from[r] >= 0 && random() % 1000 >= changed * 1000;
            values[r] = copied ? old.values[c][size_t(from[r])] : below(alphabet);
        }
        const ColumnKind kind = c == SIZE_MAX || below(10) == 0 ? kKinds[below(4)]
                                                               : ColumnKind{old.columns[c].type, old.columns[c].size};
        fresh.Add(kind.type, kind.size, kNames[below(6)], values);
    }
}

// A layout need not list its columns by offset, and two may read the same bytes.
void Scramble(std::mt19937& random, TestTable& table) {
    if (table.columns.empty() || random() % 3 != 0) return;
    const size_t doubled = random() % table.columns.size();
    table.columns.push_back(table.columns[doubled]);
    table.values.push_back(table.values[doubled]);
    std::vector<size_t> order(table.columns.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    TestTable shuffled;
    shuffled.rows = table.rows;
    for (size_t i : order) {
        shuffled.columns.push_back(table.columns[i]);
        shuffled.values.push_back(table.values[i]);
    }
    table = shuffled;
}

}  // namespace

// The carry looks its candidates up by their values; whatever it looks at,
// it chooses what comparing every pair of columns chooses.
TEST(LayoutCarry, ChoosesAsComparingEveryPairOfColumns) {
    std::mt19937 random(35);
    for (int i = 0; i < 3000; ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        TestTable old, fresh;
        RandomVersions(random, old, fresh);
        Scramble(random, old);
        Scramble(random, fresh);
        std::vector<std::vector<uint8_t>> oldBytes, newBytes;
        const CapturedTable before = old.Capture(oldBytes), after = fresh.Capture(newBytes);
        size_t plainPairs = 0;
        ExpectSameLayout(CarryLayout(before, after), PlainCarry(before, after, plainPairs));
        if (HasFailure()) break;
    }
}

// 1,024 columns of one width and type, a quarter of them zero and a quarter
// zero but on one row; the patch inserts a column and changes values. The
// plain rule compares about a million pairs of columns; the carry, a few for
// each column, also when no column keeps all its values.
TEST(LayoutCarry, WideTableComparesAFewPairsForEachColumn) {
    constexpr size_t kRows = 40, kColumns = 1024;
    struct WideCase {
        const char* patch;
        bool everyColumnChanged;   // else one zero column dropped and one value changed
        size_t carried;
    };
    const WideCase cases[] = {{"a zero column dropped, one value changed", false, kColumns - 1},
                              {"a value of every column changed", true, kColumns}};
    for (const WideCase& wide : cases) {
        SCOPED_TRACE(wide.patch);
        TestTable old, fresh;
        old.rows = fresh.rows = kRows;
        std::mt19937 random(10);
        for (size_t c = 0; c < kColumns; ++c) {
            std::vector<int> values(kRows, 0);
            for (size_t r = 0; r < kRows; ++r) {
                if (c == 0) values[r] = int(r + 1);
                else if (c % 4 == 1 || c % 4 == 3) values[r] = int(random() % 1000000);
                else if (c % 4 == 2 && r == c % kRows) values[r] = int(c);
            }
            old.Add(ColumnType::Integer, 4, "", values);
            if (wide.everyColumnChanged ? c != 0 : c == 9) values[3] += 1;
            if (!wide.everyColumnChanged && c == 4) continue;
            if (c == kColumns / 2) {
                std::vector<int> inserted(kRows);
                for (int& v : inserted) v = int(random() % 1000000);
                fresh.Add(ColumnType::Integer, 4, "", inserted);
            }
            fresh.Add(ColumnType::Integer, 4, "", values);
        }
        std::vector<std::vector<uint8_t>> oldBytes, newBytes;
        const CapturedTable before = old.Capture(oldBytes), after = fresh.Capture(newBytes);
        const CarriedLayout carried = CarryLayout(before, after);
        size_t plainPairs = 0;
        ExpectSameLayout(carried, PlainCarry(before, after, plainPairs));
        EXPECT_EQ(carried.carried.size(), wide.carried);
        EXPECT_GT(plainPairs, kColumns * kColumns / 2);
        EXPECT_LE(carried.columnPairsCompared, 3 * kColumns) << "the plain rule compared " << plainPairs;
    }
}

}  // namespace arkvane
