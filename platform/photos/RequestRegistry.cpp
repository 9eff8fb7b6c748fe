/*
 * Tracks pending requests in a map under mutex_, while a separate lock per request covers its
 * intermediate hand-overs. Removing the map entry decides whether complete() or cancel() wins.
 * Handlers run with mutex_ released, so they may call back into the registry.
 */
#include "platform/photos/RequestRegistry.h"

#include "platform/photos/PhotoLibrary.h"

namespace photos {

ImageRequestID RequestRegistry::begin() {
    std::lock_guard lock(mutex_);
    ImageRequestID requestID = PhotoLibrary::nextRequestID();
    while (pending_.count(requestID)) requestID = PhotoLibrary::nextRequestID();  // after a wrap
    pending_.emplace(requestID, std::make_shared<Pending>());
    return requestID;
}

bool RequestRegistry::isPending(ImageRequestID requestID) const {
    std::lock_guard lock(mutex_);
    return pending_.count(requestID) > 0;
}

bool RequestRegistry::deliver(ImageRequestID requestID, const std::function<void()>& handOver) {
    // The shared pointer keeps the entry alive if cancel() erases it from the map meanwhile.
    std::shared_ptr<Pending> pending;
    {
        std::lock_guard lock(mutex_);
        auto found = pending_.find(requestID);
        if (found == pending_.end()) return false;
        pending = found->second;
    }
    std::lock_guard delivering(pending->delivering);
    // A cancel may have slipped in between the lookup and this lock, so the flag is tested again.
    if (pending->cancelled) return false;
    pending->deliveringThread = std::this_thread::get_id();
    if (handOver) handOver();
    pending->deliveringThread = std::thread::id();
    return true;
}

bool RequestRegistry::complete(ImageRequestID requestID, const std::function<void()>& handOver) {
    {
        std::lock_guard lock(mutex_);
        if (pending_.erase(requestID) == 0) return false;
    }
    if (handOver) handOver();
    return true;
}

void RequestRegistry::settle(const std::shared_ptr<Pending>& pending) {
    // Locking delivering again on the thread that already holds it would be undefined for a
    // std::mutex, typically a deadlock.
    if (pending->deliveringThread.load() == std::this_thread::get_id()) {
        // Cancelled from inside its own hand-over, which holds the lock on this thread.
        pending->cancelled = true;
        return;
    }
    std::lock_guard delivering(pending->delivering);
    pending->cancelled = true;
}

bool RequestRegistry::cancel(ImageRequestID requestID) {
    std::shared_ptr<Pending> pending;
    {
        std::lock_guard lock(mutex_);
        auto found = pending_.find(requestID);
        if (found == pending_.end()) return false;
        pending = std::move(found->second);
        pending_.erase(found);
    }
    settle(pending);
    return true;
}

void RequestRegistry::cancelAll() {
    // Swapping the map out lets settle() wait for running handlers without holding mutex_, which
    // those handlers may need. Requests begun after the swap are unaffected.
    std::unordered_map<ImageRequestID, std::shared_ptr<Pending>> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(pending_);
    }
    for (auto& entry : taken) settle(entry.second);
}

}  // namespace photos
