// Two paths are taken for one file when the file system would take them for
// one: on Windows letter case as NTFS folds it, beyond ASCII; here, as ever,
// ASCII letters. The guard of the entries in flight asks the same question.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <string>

#include "cli/PathsInFlight.h"
#include "platform/Platform.h"

namespace arkvane {

namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// A name as an archive holds it for this system: on Windows in the ANSI code
// page (empty when that code page has no such letters), elsewhere in the
// game's 8-bit code page, Windows-1252.
std::string Ansi(const wchar_t* text, const char* windows1252) {
#ifdef _WIN32
    static_cast<void>(windows1252);
    BOOL lost = FALSE;
    char bytes[64];
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, bytes, sizeof bytes, nullptr, &lost);
    return length > 0 && !lost ? std::string(bytes, size_t(length - 1)) : std::string();
#else
    static_cast<void>(text);
    return windows1252;
#endif
}

struct FoldCase {
    std::string first, second;
    bool sameOnWindows, sameElsewhere;
};

std::vector<FoldCase> FoldCases() {
    return {
        {"out/Items.DB", "OUT\\items.db", true, true},
        {"out/name. ", "out/name", true, true},
        {"out/a.txt", "out/b.txt", false, false},
        {Ansi(L"out/\u00c4.txt", "out/\xc4.txt"), Ansi(L"out/\u00e4.txt", "out/\xe4.txt"), true, false},
        {Ansi(L"\u00d6L/\u0178", "\xd6L/\x9f"), Ansi(L"\u00f6l\\\u00ff", "\xf6l\\\xff"), true, false},
        // A simple upper case letter for one, never a linguistic folding.
        {Ansi(L"stra\u00dfe", "stra\xdf" "e"), "STRASSE", false, false},
        {"caf\xc3\xa9", "CAF\xc3\x89", false, false},   // UTF-8 bytes are no letters of a code page
    };
}

}  // namespace

TEST(FoldedPath, PathsFoldAsTheFileSystemComparesNames) {
    for (const FoldCase& c : FoldCases()) {
        SCOPED_TRACE(c.first + " | " + c.second);
        if (c.first.empty() || c.second.empty()) {
            ADD_FAILURE() << "the ANSI code page has no such letters; the case needs another";
            continue;
        }
        const bool same = platform::FoldedPath(c.first) == platform::FoldedPath(c.second);
        EXPECT_EQ(same, kWindows ? c.sameOnWindows : c.sameElsewhere);
    }
    // A path below another folds to a text that starts with the other's.
    const std::string folder = platform::FoldedPath(Ansi(L"OUT/\u00c4", "OUT/\xc4"));
    const std::string below = platform::FoldedPath(Ansi(L"out/\u00e4/x.txt", "out/\xe4/x.txt"));
    EXPECT_EQ(below.compare(0, folder.size(), folder) == 0, kWindows);
}

// An entry under way at Ä.txt holds back a later one at ä.txt where both are
// one file (Windows), and only there; one in another letter case of ASCII
// everywhere.
TEST(FoldedPath, TheGuardOfTheEntriesInFlightFoldsAsTheFileSystem) {
    const std::string name = Ansi(L"\u00c4.txt", "\xc4.txt");
    ASSERT_FALSE(name.empty());
    const std::string out = "out/";
    PathsInFlight inFlight;
    inFlight.Add(out + name);

    EXPECT_EQ(inFlight.Touches(out + Ansi(L"\u00e4.txt", "\xe4.txt")), kWindows);
    EXPECT_EQ(inFlight.Touches(out + Ansi(L"\u00e4.TXT/below", "\xe4.TXT/below")), kWindows);
    EXPECT_TRUE(inFlight.Touches(out + name));
    EXPECT_TRUE(inFlight.Touches(out + Ansi(L"\u00c4.TXT", "\xc4.TXT")));
    EXPECT_TRUE(inFlight.Touches("OUT"));
    EXPECT_FALSE(inFlight.Touches(out + Ansi(L"\u00d6.txt", "\xd6.txt")));
    inFlight.RemoveOldest();
    EXPECT_TRUE(inFlight.Empty());
    EXPECT_FALSE(inFlight.Touches(out + name));
}

}  // namespace arkvane
