#include "handlers/WriteBehind.h"

#include <cctype>
#include <exception>
#include <iterator>
#include <utility>

#include "export/OutputFile.h"

namespace arkvane {

namespace {

// Content up to this size is held whole to be written behind; larger plain
// entries are written as they are decoded, on the caller's thread.
constexpr uint32_t kMostWrittenBehind = 1u << 20;

// A path as a file system that ignores letter case, and the final dots and
// spaces of a name, would see it; both separators alike.
std::string Folded(const std::string& path) {
    std::string folded;
    folded.reserve(path.size());
    for (char c : path) {
        if (c == '.' || c == ' ') continue;
        folded += c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
    }
    return folded;
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

}  // namespace

struct WriteBehind::Write {
    uint32_t entryIndex;
    size_t thread;
    std::string folded;
    FDBEntryInfo info;
    EntryBuffer data;
    EntryOutcome outcome;
};

WriteBehind::WriteBehind(OutputDestination* destination, Tell tell)
    : destination_(destination), tell_(std::move(tell)) {}

WriteBehind::~WriteBehind() {
    for (HelperThread& thread : threads_) thread.Wait();
}

bool WriteBehind::Suits(const FDBEntryInfo& info, const OutputDestination* destination) {
    return destination && destination->sink == OutputSink::Files && info.unpackedSize <= kMostWrittenBehind;
}

bool WriteBehind::Submit(uint32_t entryIndex, const std::string& path, const FDBEntryInfo& info, EntryBuffer& data) {
    if (underWay_.size() == std::size(threads_)) TellOldest();
    auto write = std::make_unique<Write>();
    write->entryIndex = entryIndex;
    write->thread = next_;
    write->folded = Folded(path);
    write->info = info;
    write->data = std::move(data);
    Write* w = write.get();
    OutputDestination* destination = destination_;
    bool started = threads_[next_].Start([w, path, destination] {
        try {
            FDBFile handler(w->info, std::move(w->data));
            w->outcome = ExportKinds(handler, path, KindSet(), nullptr, destination);
        } catch (const std::exception& failure) {
            w->outcome = EntryOutcome();
            w->outcome.failedOutputs.push_back({path, failure.what()});
        }
    });
    if (!started) {
        data = std::move(write->data);
        return false;
    }
    next_ = (next_ + 1) % std::size(threads_);
    underWay_.push_back(std::move(write));
    return true;
}

void WriteBehind::TellOldest() {
    std::unique_ptr<Write> oldest = std::move(underWay_.front());
    underWay_.pop_front();
    threads_[oldest->thread].Wait();
    tell_(oldest->entryIndex, oldest->outcome);
}

void WriteBehind::TellAll() {
    while (!underWay_.empty()) TellOldest();
}

bool WriteBehind::Touches(const std::string& path) const {
    if (underWay_.empty()) return false;
    const std::string folded = Folded(path);
    for (const auto& write : underWay_)
        if (StartsWith(folded, write->folded) || StartsWith(write->folded, folded)) return true;
    return false;
}

}  // namespace arkvane
