#include "handlers/WriteBehind.h"

#include <exception>
#include <new>
#include <system_error>
#include <utility>

#include "archive/Decompress.h"
#include "export/OutputFile.h"
#include "platform/Platform.h"

namespace arkvane {

namespace {

// Stored entries up to this size are held whole to be written behind;
// larger ones are written as they are read, on the caller's thread.
constexpr uint32_t kMostStoredBehind = 1u << 20;
// Compressed entries up to this size, packed and decoded together: their
// time is mostly decoding, which two threads share.
constexpr uint64_t kMostDecodedBehind = 16u << 20;
// Entries under way at once: enough that the caller seldom waits. An entry
// holds its content only while a thread writes it.
constexpr size_t kMostUnderWay = 64;
constexpr size_t kThreads = 2;

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

}  // namespace

struct WriteBehind::Write {
    uint32_t entryIndex = 0;
    std::string path;
    std::string folded;
    FDBEntryInfo info;
    uint64_t storedOffset = 0;
    EntryOutcome outcome;
    uint64_t sequence = 0;   // from 1, in the order handed over
    bool done = false;       // guarded by the mutex
};

WriteBehind::WriteBehind(const FDBArchive& archive, OutputDestination* destination, Tell tell)
    : archive_(archive), destination_(destination), tell_(std::move(tell)) {}

WriteBehind::~WriteBehind() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

bool WriteBehind::Takes(const FDBEntryInfo& info) const {
    // The redux runtime is the game's own code, called from one thread only.
    // Standard output takes the entries one after another, whole.
    if (!destination_ || destination_->sink == OutputSink::StandardOutput ||
        info.compression == uint32_t(FDBCompression::Redux))
        return false;
    if (info.compression == uint32_t(FDBCompression::Stored))
        return info.storedSize <= kMostStoredBehind && info.unpackedSize <= kMostStoredBehind;
    return uint64_t(info.storedSize) + info.unpackedSize <= kMostDecodedBehind;
}

bool WriteBehind::Submit(uint32_t entryIndex, const std::string& path, const FDBEntryInfo& info,
                         uint64_t storedOffset) {
    if (threads_.size() < kThreads) {
        try {
            threads_.emplace_back(&WriteBehind::Work, this);
        } catch (const std::system_error&) {
            if (threads_.empty()) return false;
        }
    }
    // Waiting for half of them at once lets the caller sleep once for many.
    if (underWay_.size() >= kMostUnderWay) TellDownTo(kMostUnderWay / 2);
    auto write = std::make_unique<Write>();
    write->sequence = ++submitted_;
    write->entryIndex = entryIndex;
    write->path = path;
    write->folded = platform::FoldedPath(path);
    write->info = info;
    write->storedOffset = storedOffset;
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
            EntryBuffer data;
            Status decoded = archive_.Decode(write->info, write->storedOffset, data);
            if (decoded) {
                // A plain entry's one output is its content.
                OutputFile file(destination_, write->path, false, OutputWrites::AllAtOnce);
                if (file.Write(data.get(), write->info.unpackedSize) && file.Commit()) outcome.anyWritten = true;
                else outcome.failedOutputs.push_back({file.Path(), file.Reason()});
            } else {
                outcome.entry = decoded;
            }
        } catch (const std::bad_alloc&) {
            outcome = EntryOutcome();
            outcome.entry = Status::Failure("out of memory");
        } catch (const std::exception& failure) {
            outcome = EntryOutcome();
            outcome.failedOutputs.push_back({write->path, failure.what()});
        }
        write->outcome = std::move(outcome);
        lock.lock();
        write->done = true;
        if (write->sequence <= lastAwaited_ && --awaited_ == 0) written_.notify_one();
    }
}

void WriteBehind::TellDownTo(size_t left) {
    if (underWay_.size() <= left) return;
    const size_t count = underWay_.size() - left;
    {
        // One wake-up for the lot, not one for each write.
        std::unique_lock<std::mutex> lock(mutex_);
        awaited_ = 0;
        for (size_t i = 0; i < count; ++i)
            if (!underWay_[i]->done) ++awaited_;
        lastAwaited_ = underWay_[count - 1]->sequence;
        written_.wait(lock, [this] { return awaited_ == 0; });
        lastAwaited_ = 0;
    }
    for (size_t i = 0; i < count; ++i) {
        std::unique_ptr<Write> oldest = std::move(underWay_.front());
        underWay_.pop_front();
        tell_(oldest->entryIndex, oldest->outcome);
    }
}

void WriteBehind::TellAll() { TellDownTo(0); }

bool WriteBehind::Touches(const std::string& path) const {
    if (underWay_.empty()) return false;
    const std::string folded = platform::FoldedPath(path);
    for (const auto& write : underWay_)
        if (StartsWith(folded, write->folded) || StartsWith(write->folded, folded)) return true;
    return false;
}

}  // namespace arkvane
