// Counts running network activities; the network-activity indicator is visible while any runs.
#pragma once

#include <cstdint>
#include <mutex>

class ZOVNetworkActivityIndicatorManager {
public:
    static ZOVNetworkActivityIndicatorManager& sharedManager();

    void incrementActivity();
    // Never goes below 0.
    void decrementActivity();
    void resetToNoActivity();
    // Shows the indicator exactly when the counter is not 0 (on the calling thread).
    void updateActivity();

    std::uint32_t activityCounter() const;
    void setActivityCounter(std::uint32_t counter);

    // The application's network-activity indicator as last set by updateActivity.
    bool isNetworkActivityIndicatorVisible() const;

private:
    ZOVNetworkActivityIndicatorManager() = default;

    mutable std::mutex mutex_;  // guards activityCounter_ and indicatorVisible_
    std::uint32_t activityCounter_ = 0;
    bool indicatorVisible_ = false;
};
