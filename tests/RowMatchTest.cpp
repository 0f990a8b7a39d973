// Rows matched by what they show where no key tells them apart: what the
// rebuild and --diff both take as "which old row is this row".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tables/RowKey.h"

namespace arkvane {

namespace {

using Rows = std::vector<std::vector<std::string>>;

std::vector<uint64_t> Hashes(const Rows& rows) {
    std::vector<uint64_t> hashes;
    for (const auto& row : rows) {
        uint64_t hash = 0;
        for (const std::string& value : row) hash = HashShown(value, hash);
        hashes.push_back(hash);
    }
    return hashes;
}

std::vector<size_t> Match(const Rows& old, const Rows& fresh) {
    const size_t columns = old.empty() ? 0 : old[0].size();
    return MatchRowsByContent(Hashes(old), Hashes(fresh), columns, [&](size_t o, size_t n) {
        size_t alike = 0;
        for (size_t c = 0; c < columns; ++c) alike += old[o][c] == fresh[n][c];
        return alike;
    });
}

constexpr size_t A = kAddedRow, U = kUnclearRow;

}  // namespace

TEST(RowMatch, LinesDeletedInsertedMovedAndChanged) {
    // Rows of a repeated key 7, of three columns: two alike make a row like another.
    const Rows old = {{"7", "1", "a"}, {"7", "2", "b"}, {"7", "3", "c"}, {"7", "4", "d"}, {"7", "5", "e"}};
    const struct {
        const char* what;
        Rows fresh;
        std::vector<size_t> oldOf;
    } cases[] = {
        {"unchanged", old, {0, 1, 2, 3, 4}},
        {"a line deleted", {old[0], old[2], old[3], old[4]}, {0, 2, 3, 4}},
        {"a line inserted", {old[0], {"7", "9", "x"}, old[1], old[2], old[3], old[4]}, {0, A, 1, 2, 3, 4}},
        {"a line moved", {old[3], old[0], old[1], old[2], old[4]}, {3, 0, 1, 2, 4}},
        {"a line changed in place", {old[0], {"7", "0", "b"}, old[2], old[3], old[4]}, {0, 1, 2, 3, 4}},
        {"a line rewritten: a row of its own", {old[0], {"8", "0", "z"}, old[2], old[3], old[4]}, {0, A, 2, 3, 4}},
        {"two lines changed side by side", {old[0], {"7", "0", "b"}, {"7", "0", "c"}, old[3], old[4]}, {0, 1, 2, 3, 4}},
        {"a line changed beside one deleted", {old[0], {"7", "2", "B"}, old[3], old[4]}, {0, 1, 3, 4}},
        {"a line of its own beside one deleted", {old[0], {"8", "0", "z"}, old[3], old[4]}, {0, A, 3, 4}},
        {"a repeated line deleted", {old[0], old[1], old[1], old[2]}, {0, 1, A, 2}},
    };
    for (const auto& c : cases) EXPECT_EQ(Match(old, c.fresh), c.oldOf) << c.what;
}

TEST(RowMatch, AChangedLineAsLikeTwoOldRowsIsUnclear) {
    // b and c differ only in their last column, which the new line changes.
    const Rows old = {{"7", "1", "a"}, {"7", "2", "b"}, {"7", "2", "c"}, {"7", "4", "d"}};
    EXPECT_EQ(Match(old, {old[0], {"7", "2", "x"}, old[3]}), (std::vector<size_t>{0, U, 3}));
    // Two new lines as like one old row: neither takes it.
    EXPECT_EQ(Match(old, {old[0], {"7", "1", "b"}, {"7", "3", "b"}, old[3]}), (std::vector<size_t>{0, U, U, 3}));
}

TEST(RowMatch, ManyEditsOfALargeTable) {
    // Every 10th row deleted, every 7th changed, a row inserted after every 13th.
    constexpr size_t kRows = 100000;
    Rows old, fresh;
    std::vector<size_t> expected;
    for (size_t r = 0; r < kRows; ++r) old.push_back({"7", std::to_string(r), std::to_string(r % 3), "x"});
    for (size_t r = 0; r < kRows; ++r) {
        if (r % 10 == 0) continue;
        fresh.push_back(old[r]);
        if (r % 7 == 0) fresh.back()[2] = "changed";
        expected.push_back(r);
        if (r % 13 == 0) {
            fresh.push_back({"8", "new " + std::to_string(r), "", ""});
            expected.push_back(A);
        }
    }
    const std::vector<size_t> oldOf = Match(old, fresh);
    ASSERT_EQ(oldOf.size(), expected.size());
    for (size_t n = 0; n < oldOf.size(); ++n) ASSERT_EQ(oldOf[n], expected[n]) << "new row " << n;
}

}  // namespace arkvane
