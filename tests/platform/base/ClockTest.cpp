// Clocks: the current clock, the fake clock's time and scheduling, and the run loop driving them.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "platform/base/Clock.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"

namespace {

using base::Clock;
using base::FakeClock;
using base::Queue;
using base::RunLoop;

TEST(ClockTest, SystemClockIsMonotonicAndTracksTheCalendar) {
    Clock& clock = Clock::current();
    EXPECT_EQ(&clock, &Clock::system());
    double first = clock.now();
    EXPECT_LE(first, clock.now());
    EXPECT_NEAR(clock.wallTime().secondsSinceReferenceDate, base::Date::now().secondsSinceReferenceDate, 5.0);
}

TEST(ClockTest, ScopedFakeClockReplacesTheCurrentClockForItsScope) {
    {
        base::ScopedFakeClock fake(50.0, base::Date{1000.0});
        EXPECT_EQ(&Clock::current(), &fake);
        fake.advance(2.5);
        fake.advance(-10);  // time never goes back
        EXPECT_DOUBLE_EQ(Clock::current().now(), 52.5);
        EXPECT_DOUBLE_EQ(fake.wallTime().secondsSinceReferenceDate, 1002.5);
        fake.advanceTo(40);
        EXPECT_DOUBLE_EQ(fake.now(), 52.5);
        RunLoop::runFor(0.5);  // clock time: advances the fake clock
        EXPECT_DOUBLE_EQ(fake.now(), 53.0);
    }
    EXPECT_EQ(&Clock::current(), &Clock::system());
}

TEST(ClockTest, AdvanceRunsWorkWithNowAtItsDueTime) {
    base::ScopedFakeClock clock(0);
    std::vector<double> times;
    // Work that schedules more work inside the same advance still runs in time order.
    Queue::main().after(1, [&] {
        times.push_back(clock.now());
        Queue::main().after(0.5, [&] { times.push_back(clock.now()); });
        Queue::main().after(5, [&] { times.push_back(clock.now()); });
    });
    Queue::main().after(2, [&] { times.push_back(clock.now()); });
    clock.advance(3);
    EXPECT_EQ(times, (std::vector<double>{1, 1.5, 2}));
    EXPECT_DOUBLE_EQ(clock.now(), 3);
    EXPECT_EQ(clock.pendingCount(), 1u);
}

TEST(ClockTest, WorkPendingOnADestroyedFakeClockNeverRuns) {
    bool ran = false;
    {
        FakeClock clock;
        clock.scheduleAt(clock.now() + 1, Queue::main(), [&] { ran = true; });
        EXPECT_EQ(clock.pendingCount(), 1u);
    }
    RunLoop::drain();
    EXPECT_FALSE(ran);
}

TEST(ClockTest, RealClockAfterAndRunUntil) {
    RunLoop::drain();
    bool ran = false;
    Queue::main().after(0.01, [&] { ran = true; });
    EXPECT_TRUE(RunLoop::runUntil([&] { return ran; }, 10.0));

    std::atomic<bool> flag{false};
    std::thread([&] { flag = true; }).detach();  // changes state without posting to the main queue
    EXPECT_TRUE(RunLoop::runUntil([&] { return flag.load(); }, 10.0));
    EXPECT_FALSE(RunLoop::runUntil([] { return false; }, 0.02));
}

}  // namespace
