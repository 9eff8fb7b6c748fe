/*
 * Keeps a counter of activities and a visibility flag derived from it, both behind one mutex.
 * Increment, decrement and reset change the counter under the lock, release it, and then have the
 * flag recomputed under a second lock.
 */
#include "app/core/ZOVNetworkActivityIndicatorManager.h"

ZOVNetworkActivityIndicatorManager& ZOVNetworkActivityIndicatorManager::sharedManager() {
    static ZOVNetworkActivityIndicatorManager manager;
    return manager;
}

void ZOVNetworkActivityIndicatorManager::incrementActivity() {
    {
        // The inner scope must end before updateActivity, which locks the same non-recursive mutex
        // and would otherwise deadlock.
        std::lock_guard lock(mutex_);
        ++activityCounter_;
    }
    updateActivity();
}

void ZOVNetworkActivityIndicatorManager::decrementActivity() {
    {
        std::lock_guard lock(mutex_);
        // A surplus decrement is dropped; the unsigned counter would otherwise wrap from 0 to
        // 4294967295.
        if (activityCounter_ > 0) --activityCounter_;
    }
    updateActivity();
}

// Under the same lock as the increments, so a reset cannot interleave with a read-modify-write.
void ZOVNetworkActivityIndicatorManager::resetToNoActivity() {
    {
        std::lock_guard lock(mutex_);
        activityCounter_ = 0;
    }
    updateActivity();
}

void ZOVNetworkActivityIndicatorManager::updateActivity() {
    std::lock_guard lock(mutex_);
    // Reads the counter afresh, so when threads overlap, the last one through still leaves the
    // flag matching the count.
    indicatorVisible_ = activityCounter_ != 0;
}

std::uint32_t ZOVNetworkActivityIndicatorManager::activityCounter() const {
    std::lock_guard lock(mutex_);
    return activityCounter_;
}

// Changes the counter alone; the flag follows at the next updateActivity.
void ZOVNetworkActivityIndicatorManager::setActivityCounter(std::uint32_t counter) {
    std::lock_guard lock(mutex_);
    activityCounter_ = counter;
}

bool ZOVNetworkActivityIndicatorManager::isNetworkActivityIndicatorVisible() const {
    std::lock_guard lock(mutex_);
    return indicatorVisible_;
}
