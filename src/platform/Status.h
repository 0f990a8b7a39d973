#pragma once
// The outcome of a step that can fail: success, or the reason it failed. The
// place that knows why says why; whoever reports the failure prints it once.
#include <string>
#include <utility>

namespace arkvane {

class [[nodiscard]] Status {
public:
    Status() = default;   // success

    static Status Failure(std::string reason) {
        Status status;
        status.failed_ = true;
        status.reason_ = std::move(reason);
        return status;
    }

    bool Ok() const { return !failed_; }
    explicit operator bool() const { return !failed_; }
    const std::string& Reason() const { return reason_; }

private:
    bool failed_ = false;
    std::string reason_;
};

}  // namespace arkvane
