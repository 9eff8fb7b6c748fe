// photos::RequestRegistry: the pending requests of one requester, so that every request completes
// exactly once and a cancelled one never delivers. A request is pending from add() until complete()
// or cancel() takes it out; whichever of the two takes it wins, in one step.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/photos/Types.h"

namespace photos {

class RequestRegistry {
public:
    RequestRegistry() = default;
    RequestRegistry(const RequestRegistry&) = delete;
    RequestRegistry& operator=(const RequestRegistry&) = delete;

    // A new identifier (unique in the process, never kInvalidImageRequestID), registered as pending.
    ImageRequestID begin();
    // True while the request is pending (work may stop early when it is not).
    bool isPending(ImageRequestID requestID) const;
    // An intermediate result: runs `handOver` when the request is still pending, and a cancel from
    // another thread waits until it has returned. False (and nothing run) otherwise.
    bool deliver(ImageRequestID requestID, const std::function<void()>& handOver);
    // The final result: takes the request out and runs `handOver` when it was still pending. False
    // (and nothing run) when it was cancelled or completed before.
    bool complete(ImageRequestID requestID, const std::function<void()>& handOver);
    // Takes the request out: true when it was pending, and then nothing of it is delivered after this
    // returns (an intermediate hand-over running on another thread is waited for; one running on this
    // thread, which is cancelling from inside its own handler, ends its request as it returns).
    bool cancel(ImageRequestID requestID);
    // Cancels every pending request.
    void cancelAll();

private:
    struct Pending {
        std::mutex delivering;  // held while an intermediate result is handed over
        std::atomic<std::thread::id> deliveringThread{};
        bool cancelled = false;  // guarded by delivering
    };
    void settle(const std::shared_ptr<Pending>& pending);

    mutable std::mutex mutex_;  // guards pending_
    std::unordered_map<ImageRequestID, std::shared_ptr<Pending>> pending_;
};

}  // namespace photos
