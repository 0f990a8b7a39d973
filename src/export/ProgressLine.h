#pragma once
// One status line on standard error while an archive is extracted or
// checksummed: archive name, entries done of total, bytes done, speed and the
// time left. Shown only on a terminal, so that pipes, files and CI logs see
// not a byte of it; kept off the screen whenever other text is shown there.
#include <chrono>
#include <cstdint>
#include <string>

namespace arkvane {

class ProgressLine {
public:
    // True when a line would be shown: standard error is a terminal and the
    // run does not report every entry itself (verbose output).
    static bool Wanted(bool verbose);

    // Draws the line at once; `entries` is the total to come.
    ProgressLine(std::string archiveName, uint32_t entries);
    // Erases the line: nothing of it stays on the screen.
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // One more entry done, `bytes` read for it; redraws at most ten times a
    // second.
    void EntryDone(uint64_t bytes);

    // Takes the line being shown off the screen (before a prompt); the next
    // entry draws it again.
    static void Erase();
    // Before text goes to standard output: erases the line when that text
    // would land on the same screen.
    static void BeforeStandardOutput();

private:
    using Clock = std::chrono::steady_clock;
    void Draw();
    void Clear();

    std::string archiveName_;
    uint32_t entries_;
    uint32_t entriesDone_ = 0;
    uint64_t bytesDone_ = 0;
    Clock::time_point started_;
    Clock::time_point lastDrawn_;
    size_t shownWidth_ = 0;   // characters of the line on the screen; 0 when erased
};

}  // namespace arkvane
