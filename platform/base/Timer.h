// base::Timer (one-shot and repeating timers on the Clock) and base::DisplayLink (a 60 Hz frame
// callback on the main queue for animations).
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/base/Queue.h"

namespace base {

// A scheduled timer. It stays alive and scheduled until invalidated (or, for a one-shot timer, until
// it has fired), even without a handle held by the caller. Repeating timers fire at start + n *
// interval; ticks missed while the queue was busy are skipped, not bunched. Thread-safe.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;
    using SimpleCallback = std::function<void()>;

    // Schedules a timer on Clock::current() that runs `callback` on `queue` (the main queue by
    // default) after `interval` seconds, and then every `interval` seconds when `repeats` is set.
    // A repeating timer's interval is at least 0.1 ms.
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Callback callback);
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, SimpleCallback callback);
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, const Queue& queue,
                                            Callback callback);
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, const Queue& queue,
                                            SimpleCallback callback);

    // Stops the timer; its callback will not run again (a tick already running completes).
    void invalidate();
    bool isValid() const;
    // Runs the callback now, on the calling thread. A one-shot timer is invalidated by it; a
    // repeating timer keeps its schedule. Does nothing once invalidated.
    void fire();

    double interval() const { return interval_; }
    bool repeats() const { return repeats_; }
    // Clock time of the next tick (meaningless once invalidated).
    double fireTime() const;

    // Use scheduled(); public for make_shared.
    struct Private {};
    Timer(Private, double interval, bool repeats, Queue queue, Callback callback);

private:
    void scheduleTick(double dueTime);
    void tick(double dueTime);

    const double interval_;
    const bool repeats_;
    const Queue queue_;
    const Callback callback_;
    mutable std::mutex mutex_;  // guards valid_, nextFire_, pending_
    bool valid_ = true;
    double nextFire_ = 0;
    AfterHandle pending_;
};

// Calls back on the main queue at 60 Hz with the frame's Clock time, from construction until paused
// or invalidated; destroying it invalidates it. Main thread only.
class DisplayLink {
public:
    static constexpr double kFrameInterval = 1.0 / 60.0;
    using Callback = std::function<void(double timestamp)>;

    explicit DisplayLink(Callback callback);
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    // A paused link does not call back; resuming starts a frame one interval later.
    void setPaused(bool paused);
    bool isPaused() const { return paused_; }
    void invalidate();
    bool isValid() const { return valid_; }
    // Clock time of the latest frame delivered (0 before the first).
    double timestamp() const { return timestamp_; }

private:
    void start();
    void stop();

    std::shared_ptr<Callback> callback_;
    std::shared_ptr<Timer> timer_;
    bool paused_ = false;
    bool valid_ = true;
    double timestamp_ = 0;
};

}  // namespace base
