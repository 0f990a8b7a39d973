#include "export/ProgressLine.h"

#include <algorithm>
#include <cstdio>

#include "platform/Terminal.h"

namespace arkvane {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kDefaultColumns = 80;

// The one line being shown, if any.
ProgressLine* active = nullptr;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string ByteText(double bytes) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

std::string DurationText(double seconds) {
    if (!(seconds >= 0) || seconds > 359999) return "--:--";
    unsigned total = unsigned(seconds + 0.5);
    char text[16];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%u:%02u:%02u", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%u:%02u", total / 60, total % 60);
    return text;
}

}  // namespace

bool ProgressLine::Wanted(bool verbose) { return !verbose && platform::StandardErrorIsTerminal(); }

ProgressLine::ProgressLine(std::string archiveName, uint32_t entries)
    : archiveName_(std::move(archiveName)), entries_(entries), started_(Clock::now()) {
    // A control byte in a file name would move the cursor off the line.
    for (char& c : archiveName_)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    active = this;
    Draw();
}

ProgressLine::~ProgressLine() {
    Clear();
    if (active == this) active = nullptr;
}

void ProgressLine::EntryDone(uint64_t bytes) {
    ++entriesDone_;
    bytesDone_ += bytes;
    if (Clock::now() - lastDrawn_ >= kRedrawInterval) Draw();
}

void ProgressLine::Erase() {
    if (active) active->Clear();
}

void ProgressLine::BeforeStandardOutput() {
    // Asked once: the answer does not change during a run.
    static const bool sameScreen = platform::StandardOutputIsTerminal();
    if (active && sameScreen) active->Clear();
}

void ProgressLine::Draw() {
    lastDrawn_ = Clock::now();
    double seconds = std::chrono::duration<double>(lastDrawn_ - started_).count();
    double speed = seconds > 0 ? double(bytesDone_) / seconds : 0;
    // Entries to come at the pace of those done; unknown before the first.
    double left = entriesDone_ > 0 ? seconds * double(entries_ - std::min(entriesDone_, entries_)) / entriesDone_ : -1;
    std::string counts = ": " + std::to_string(entriesDone_) + "/" + std::to_string(entries_) + " entries, " +
                         ByteText(double(bytesDone_)) + ", " + ByteText(speed) + "/s, " + DurationText(left) +
                         " left";

    // One column short of the width, so that the terminal never wraps the
    // line, which "\r" could not take back. A long archive name gives way
    // first, from its front; a UTF-8 character is never split.
    int columns = platform::StandardErrorColumns();
    size_t width = size_t(columns > 1 ? columns - 1 : kDefaultColumns - 1);
    std::string name = archiveName_;
    if (name.size() + counts.size() > width && width > counts.size() + 3) {
        size_t from = name.size() - (width - counts.size() - 3);
        while (from < name.size() && IsContinuationByte(name[from])) ++from;
        name = "..." + name.substr(from);
    }
    std::string text = name + counts;
    if (text.size() > width) {
        size_t cut = width;
        while (cut > 0 && IsContinuationByte(text[cut])) --cut;
        text.resize(cut);
    }
    if (text.size() < shownWidth_) text.append(shownWidth_ - text.size(), ' ');   // covers a longer line before
    // Standard output first, so that its text stands above the line.
    std::fflush(stdout);
    std::string line = "\r" + text;
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    shownWidth_ = text.size();
}

void ProgressLine::Clear() {
    if (shownWidth_ == 0) return;
    std::string blank = "\r" + std::string(shownWidth_, ' ') + "\r";
    std::fwrite(blank.data(), 1, blank.size(), stderr);
    std::fflush(stderr);
    shownWidth_ = 0;
}

}  // namespace arkvane
