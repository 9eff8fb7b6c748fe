// Timers and the display link, stepped with a fake clock.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Timer.h"

namespace {

using base::DisplayLink;
using base::Queue;
using base::Timer;

class TimerTest : public ::testing::Test {
protected:
    // Time starts at zero for each test, so the times a callback records are also the seconds
    // advanced so far.
    base::ScopedFakeClock clock{0};
};

TEST_F(TimerTest, RepeatingTimerFiresEveryIntervalUntilInvalidated) {
    std::vector<double> fires;
    auto timer = Timer::scheduled(0.25, true, [&](Timer&) { fires.push_back(clock.now()); });
    clock.advance(0.2);
    EXPECT_TRUE(fires.empty());
    // Going from 0.2 to 1.05 crosses four due times, and the callback reads each due time from the
    // clock, not 1.05. Multiples of 0.25 are exact in binary, so the vectors can be compared for
    // equality.
    clock.advance(0.85);
    EXPECT_EQ(fires, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
    EXPECT_DOUBLE_EQ(timer->fireTime(), 1.25);

    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
    clock.advance(5);
    EXPECT_EQ(fires.size(), 4u);
}

TEST_F(TimerTest, TimerCanInvalidateItselfFromItsCallback) {
    int fires = 0;
    // The returned handle dies with this statement, so the weak pointer shows whether anything
    // else still owns the timer.
    std::weak_ptr<Timer> watched = Timer::scheduled(1, true, [&](Timer& timer) {
        if (++fires == 3) timer.invalidate();
    });
    EXPECT_FALSE(watched.expired());  // kept alive while scheduled, without a handle
    clock.advance(10);
    EXPECT_EQ(fires, 3);
    EXPECT_TRUE(watched.expired());  // and released once invalidated
}

TEST_F(TimerTest, OneShotTimerFiresOnceAndFireRunsItEarly) {
    int fires = 0;
    auto timer = Timer::scheduled(2, false, [&] { ++fires; });
    clock.advance(3);
    EXPECT_EQ(fires, 1);
    EXPECT_FALSE(timer->isValid());
    clock.advance(3);
    timer->fire();  // invalid: nothing
    EXPECT_EQ(fires, 1);

    auto early = Timer::scheduled(2, false, [&] { ++fires; });
    early->fire();
    EXPECT_EQ(fires, 2);
    EXPECT_FALSE(early->isValid());
    clock.advance(3);
    EXPECT_EQ(fires, 2);  // the scheduled tick was dropped

    auto repeating = Timer::scheduled(1, true, [&] { ++fires; });
    repeating->fire();  // keeps its schedule
    clock.advance(1);
    // Two earlier fires, one by hand and one from the tick a second later make four.
    EXPECT_EQ(fires, 4);
    repeating->invalidate();
}

TEST_F(TimerTest, TimerOnASerialQueue) {
    Queue queue("test.timer");
    std::atomic<int> fires{0};
    std::atomic<bool> onQueue{true};
    auto timer = Timer::scheduled(0.5, true, queue, [&] {
        if (!queue.isCurrent()) onQueue = false;
        ++fires;
    });
    clock.advance(2);
    // Due at 0.5, 1, 1.5 and 2: a tick exactly on the end of the advance counts, and its callback
    // has run by the time advance returns.
    EXPECT_EQ(fires.load(), 4);
    EXPECT_TRUE(onQueue);
    timer->invalidate();
}

TEST_F(TimerTest, DisplayLinkDeliversFramesUntilPausedOrInvalidated) {
    std::vector<double> frames;
    auto link = std::make_unique<DisplayLink>([&](double timestamp) { frames.push_back(timestamp); });
    // Thirty frames in half a second put the last one right at 0.5; the extra nanosecond keeps
    // rounding from pushing it out.
    clock.advance(0.5 + 1e-9);
    ASSERT_EQ(frames.size(), 30u);
    EXPECT_NEAR(frames[1] - frames[0], DisplayLink::kFrameInterval, 1e-9);
    EXPECT_DOUBLE_EQ(link->timestamp(), frames.back());

    link->setPaused(true);
    clock.advance(1);
    EXPECT_EQ(frames.size(), 30u);
    link->setPaused(false);
    clock.advance(0.1 + 1e-9);
    // Six frames for 0.1 seconds on top of 30: the paused second is not made up.
    EXPECT_EQ(frames.size(), 36u);

    link.reset();  // destroying stops it
    clock.advance(1);
    EXPECT_EQ(frames.size(), 36u);
}

TEST_F(TimerTest, DisplayLinkMayBeDestroyedFromItsOwnCallback) {
    std::unique_ptr<DisplayLink> link;
    int frames = 0;
    link = std::make_unique<DisplayLink>([&](double) {
        ++frames;
        // Destroys the object whose callback is running; the rest of the second must then bring no
        // further frame.
        link.reset();
    });
    clock.advance(1);
    EXPECT_EQ(frames, 1);
}

}  // namespace
