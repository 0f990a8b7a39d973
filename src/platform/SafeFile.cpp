/*
 * Keeps two process-wide atomic settings for tests, set through the public functions and read
 * through detail while files are written.
 */
#include <atomic>

#include "platform/SafeFile.h"

namespace arkvane {
namespace platform {

const char kReadOnlyRefused[] = "file is read-only";

namespace {

std::atomic<CommitStepRecorder> recorder{nullptr};
std::atomic<bool> unnamedAllowed{true};

}  // namespace

void RecordCommitSteps(CommitStepRecorder stepRecorder) { recorder = stepRecorder; }

void AllowUnnamedTemporaries(bool allow) { unnamedAllowed = allow; }

namespace detail {

void TookCommitStep(CommitStep step) {
    // Loaded once into a local, so a reset to null between the test and the call does no harm.
    if (CommitStepRecorder record = recorder.load(std::memory_order_relaxed)) record(step);
}

bool UnnamedTemporariesAllowed() { return unnamedAllowed.load(std::memory_order_relaxed); }

}  // namespace detail

}  // namespace platform
}  // namespace arkvane
