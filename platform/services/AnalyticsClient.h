// services::AnalyticsClient: queues screen-view and event hits and sends them in batches, by HTTPS
// POST with a timeout, to the endpoint of the setting "Analytics.Endpoint". Without an endpoint, with
// the client opted out (by its owner or by the user's setting "Analytics.OptOut") or in a dry run,
// nothing is sent and queued hits are dropped.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Queue.h"

namespace services {

struct AnalyticsHit {
    enum class Type { ScreenView, Event };
    Type type = Type::Event;
    std::string screenName;
    std::string category, action, label;
    std::optional<std::int64_t> value;
    bool operator==(const AnalyticsHit&) const = default;
};

class AnalyticsClient;

class AnalyticsTracker {
public:
    const std::string& trackingIdentifier() const { return trackingIdentifier_; }
    void setScreenName(std::string name) { screenName_ = std::move(name); }
    const std::string& screenName() const { return screenName_; }
    AnalyticsHit screenViewHit() const;
    static AnalyticsHit eventHit(std::string category, std::string action, std::string label,
                                 std::optional<std::int64_t> value = std::nullopt);
    void send(AnalyticsHit hit);

private:
    friend class AnalyticsClient;
    AnalyticsTracker(AnalyticsClient& client, std::string identifier)
        : client_(client), trackingIdentifier_(std::move(identifier)) {}
    AnalyticsClient& client_;
    std::string trackingIdentifier_;
    std::string screenName_;
};

class AnalyticsClient {
public:
    static AnalyticsClient& shared();
    AnalyticsClient();
    ~AnalyticsClient();

    void setTrackUncaughtExceptions(bool track) { trackUncaughtExceptions_ = track; }
    bool trackUncaughtExceptions() const { return trackUncaughtExceptions_; }
    // Seconds between automatic dispatches; 0 or less: only on dispatch().
    void setDispatchInterval(double seconds);
    double dispatchInterval() const { return dispatchInterval_; }
    void setDryRun(bool dryRun) { dryRun_ = dryRun; }
    bool dryRun() const { return dryRun_; }
    void setOptOut(bool optOut) { optOut_ = optOut; }
    // The owner's opt-out or the user's setting "Analytics.OptOut".
    bool optOut() const;

    // Makes the tracker for an identifier; the first one made becomes the default tracker.
    AnalyticsTracker& trackerWithTrackingId(const std::string& identifier);
    AnalyticsTracker* defaultTracker();

    // Sends the queued hits now (on a background queue); `done` (optional, main queue) tells whether
    // they were delivered.
    void dispatch(std::function<void(bool delivered)> done = nullptr);

    // The endpoint setting, empty when none; tests set it.
    static std::string endpoint();
    static constexpr const char* kEndpointKey = "Analytics.Endpoint";
    static constexpr const char* kOptOutKey = "Analytics.OptOut";
    static constexpr double kRequestTimeout = 10;
    static constexpr std::size_t kMaximumQueuedHits = 2000;
    std::vector<AnalyticsHit> queuedHits() const;

private:
    friend class AnalyticsTracker;
    void enqueue(const std::string& trackingIdentifier, AnalyticsHit hit);
    void scheduleDispatch();

    mutable std::mutex mutex_;  // guards the queue and the trackers
    std::deque<std::pair<std::string, AnalyticsHit>> queue_;
    std::vector<std::unique_ptr<AnalyticsTracker>> trackers_;
    bool trackUncaughtExceptions_ = false;
    double dispatchInterval_ = 0;
    bool dryRun_ = false;
    bool optOut_ = false;
    bool sending_ = false;
    base::AfterHandle timer_;
    base::Queue sendQueue_{"services.analytics"};
};

}  // namespace services
