// base::Clock: the process-wide source of time (monotonic seconds and wall time), replaceable by a
// FakeClock in tests; `Queue::after` and timers are scheduled on it.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/base/Value.h"

namespace base {

class Queue;
class DispatchTimeline;

class Clock {
public:
    virtual ~Clock();

    // Seconds on a monotonic scale (the origin is arbitrary; only differences matter).
    virtual double now() const = 0;
    // The calendar time that corresponds to now().
    virtual Date wallTime() const = 0;

    // Posts `block` to `queue` once now() reaches `dueTime`. Work due at the same time runs in the
    // order it was scheduled. Used by Queue::after and Timer; callers normally use those.
    virtual void scheduleAt(double dueTime, const Queue& queue, std::function<void()> block) = 0;

    // The clock in use, process-wide. By default a real monotonic clock (SystemClock).
    static Clock& current();
    // Installs `clock` as the current clock (tests); nullptr puts the system clock back. The caller
    // keeps `clock` alive while it is installed.
    static void setCurrent(Clock* clock);
    // The real clock, whichever clock is current.
    static Clock& system();
};

// Real time: steady_clock for now(), the system calendar for wallTime(). Work scheduled on it is
// posted by a background thread when due.
class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    double now() const override;
    Date wallTime() const override;
    void scheduleAt(double dueTime, const Queue& queue, std::function<void()> block) override;

private:
    std::unique_ptr<DispatchTimeline> timeline_;
};

// A clock that only moves when told to. advance() runs, in time order, the work that falls due
// (timers, `after` blocks), each with now() equal to its due time. When advance() is called on the
// main thread it also pumps the main queue after each step, and waits (while pumping the main queue)
// for work it posted to other queues to finish, so a test can advance and then check.
// Work still pending when the FakeClock is destroyed never runs.
class FakeClock : public Clock {
public:
    explicit FakeClock(double start = 1000.0, Date wallStart = Date{800000000.0});
    ~FakeClock() override;
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    double now() const override;
    Date wallTime() const override;
    void scheduleAt(double dueTime, const Queue& queue, std::function<void()> block) override;

    // Moves time forward by `seconds` (negative values are ignored), running what falls due.
    void advance(double seconds);
    // Moves time forward to `time` (no effect when `time` is not later than now()).
    void advanceTo(double time);
    // Number of scheduled items not yet due (cancelled `after` blocks count until their time).
    std::size_t pendingCount() const;
    // When the earliest scheduled item falls due; none when nothing is scheduled.
    std::optional<double> nextDueTime() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A FakeClock installed as the current clock for the scope of one test; the previous clock comes back
// when it is destroyed.
class ScopedFakeClock : public FakeClock {
public:
    explicit ScopedFakeClock(double start = 1000.0, Date wallStart = Date{800000000.0});
    ~ScopedFakeClock() override;

private:
    Clock* previous_;
};

}  // namespace base
