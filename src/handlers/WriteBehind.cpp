#include "handlers/WriteBehind.h"

#include <cctype>
#include <exception>
#include <system_error>
#include <utility>

#include "archive/Decompress.h"
#include "export/OutputFile.h"

namespace arkvane {

namespace {

// Stored content up to this size is held whole to be written behind; larger
// plain entries are written as they are read, on the caller's thread.
constexpr uint32_t kMostWrittenBehind = 1u << 20;
// Entries under way at once: enough that the threads seldom wait for each
// other, few enough to hold.
constexpr size_t kMostUnderWay = 8;
constexpr size_t kThreads = 2;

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
    uint32_t entryIndex = 0;
    std::string path;
    std::string folded;
    FDBEntryInfo info;
    EntryBuffer data;
    EntryOutcome outcome;
    bool done = false;   // guarded by the mutex
};

WriteBehind::WriteBehind(OutputDestination* destination, Tell tell)
    : destination_(destination), tell_(std::move(tell)) {}

WriteBehind::~WriteBehind() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

bool WriteBehind::Suits(const FDBEntryInfo& info, const OutputDestination* destination) {
    // A compressed entry's decoding already has a thread of its own, and
    // handing its writing on as well made small zlib entries slower.
    return destination && destination->sink == OutputSink::Files &&
           info.compression == uint32_t(FDBCompression::Stored) && info.unpackedSize <= kMostWrittenBehind;
}

bool WriteBehind::Submit(uint32_t entryIndex, const std::string& path, const FDBEntryInfo& info, EntryBuffer& data) {
    if (threads_.size() < kThreads) {
        try {
            threads_.emplace_back(&WriteBehind::Work, this);
        } catch (const std::system_error&) {
            if (threads_.empty()) return false;
        }
    }
    // Waiting for half of them at once lets the caller sleep once for several.
    if (underWay_.size() >= kMostUnderWay)
        while (underWay_.size() > kMostUnderWay / 2) TellOldest();
    auto write = std::make_unique<Write>();
    write->entryIndex = entryIndex;
    write->path = path;
    write->folded = Folded(path);
    write->info = info;
    write->data = std::move(data);
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.push_back(write.get());
        wake = idle_ > 0;
    }
    // A thread at work takes the next write by itself.
    if (wake) work_.notify_one();
    underWay_.push_back(std::move(write));
    return true;
}

void WriteBehind::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (waiting_.empty()) {
            if (stopping_) return;
            ++idle_;
            work_.wait(lock, [this] { return !waiting_.empty() || stopping_; });
            --idle_;
            continue;
        }
        Write* write = waiting_.front();
        waiting_.pop_front();
        lock.unlock();
        EntryOutcome outcome;
        try {
            FDBFile handler(write->info, std::move(write->data));
            outcome = ExportKinds(handler, write->path, KindSet(), nullptr, destination_);
        } catch (const std::exception& failure) {
            outcome = EntryOutcome();
            outcome.failedOutputs.push_back({write->path, failure.what()});
        }
        write->outcome = std::move(outcome);
        lock.lock();
        write->done = true;
        if (write == awaited_) written_.notify_one();
    }
}

void WriteBehind::TellOldest() {
    std::unique_ptr<Write> oldest = std::move(underWay_.front());
    underWay_.pop_front();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        awaited_ = oldest.get();
        written_.wait(lock, [&] { return oldest->done; });
        awaited_ = nullptr;
    }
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
