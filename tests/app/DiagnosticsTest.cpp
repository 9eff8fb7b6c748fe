/*
 * Checks the text an event timer writes to the log and the counter behind the network activity
 * indicator. The timer tests use a fake clock and a log observer, so times are exact and no test
 * has to wait. The counter tests work on one shared manager and reset it first, since it keeps its
 * count from test to test.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/core/TimeLogger.h"
#include "app/core/ZOVNetworkActivityIndicatorManager.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"

namespace {

// Captures the device log's lines for one test.
class CapturedLog {
public:
    // The observer keeps a pointer to this object, so the destructor has to remove it. Each line
    // is copied into a string, as a view need not outlive the call.
    CapturedLog() {
        base::setLogObserver([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~CapturedLog() { base::setLogObserver({}); }
    std::vector<std::string> lines;
};

}  // namespace

TEST(TimeLogger, PrintsEventsThenOnlyOnce) {
    // The clock and the log are declared outside the inner block, so they are still there when the
    // logger's destructor runs.
    base::ScopedFakeClock clock;
    CapturedLog log;
    {
        TimeLogger logger("Load");
        clock.advance(0.25);
        logger.addEventWithName("decode");
        clock.advance(0.5);
        logger.addEventWithName("filter");
        logger.print();
        // Time passes after print(), yet the destructor adds nothing because the events are
        // already printed.
        clock.advance(1);
    }
    // The first number is the time since the start, the one in brackets the step since the
    // previous event: 0.25 + 0.5 = 0.750 (+0.500).
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Load - decode: 0.250 (+0.250)",
                                                   "Load - filter: 0.750 (+0.500)", "---"}));
}

TEST(TimeLogger, DestroyedWithoutEventsWritesOneLine) {
    base::ScopedFakeClock clock;
    CapturedLog log;
    {
        TimeLogger logger("Idle");
        // With no events and no print(), the destructor itself writes the total time.
        clock.advance(1.5);
    }
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Idle - 1.500 (+1.500)"}));
}

TEST(TimeLogger, StartResetsTheOriginAndUnnamedEventsUseTheShortForm) {
    base::ScopedFakeClock clock;
    CapturedLog log;
    TimeLogger logger;
    clock.advance(3);
    // Moves the origin, so the 3 seconds before it do not count and the event shows 0.125.
    logger.start();
    clock.advance(0.125);
    logger.addEventWithName("");
    logger.print();
    EXPECT_EQ(log.lines, (std::vector<std::string>{" - 0.125 (+0.125)"}));
    EXPECT_TRUE(logger.printed());
}

TEST(ZOVNetworkActivityIndicatorManager, CounterDrivesTheIndicator) {
    auto& manager = ZOVNetworkActivityIndicatorManager::sharedManager();
    manager.resetToNoActivity();
    manager.incrementActivity();
    manager.incrementActivity();
    manager.decrementActivity();
    // Two up and one down leave 1, and the indicator stays on until the counter reaches 0.
    EXPECT_TRUE(manager.isNetworkActivityIndicatorVisible());
    manager.decrementActivity();
    EXPECT_FALSE(manager.isNetworkActivityIndicatorVisible());
    // One decrement too many stays at 0; an unsigned counter that wrapped around would turn the
    // indicator on.
    manager.decrementActivity();
    EXPECT_EQ(manager.activityCounter(), 0u);
    EXPECT_FALSE(manager.isNetworkActivityIndicatorVisible());

    manager.setActivityCounter(3);
    // Brings the indicator in line with a counter that was set directly.
    manager.updateActivity();
    EXPECT_TRUE(manager.isNetworkActivityIndicatorVisible());
    manager.resetToNoActivity();
    EXPECT_EQ(manager.activityCounter(), 0u);
    EXPECT_FALSE(manager.isNetworkActivityIndicatorVisible());
}

TEST(ZOVNetworkActivityIndicatorManager, ConcurrentChangesAreNotLost) {
    auto& manager = ZOVNetworkActivityIndicatorManager::sharedManager();
    manager.resetToNoActivity();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) manager.incrementActivity();
        });
    for (auto& thread : threads) thread.join();
    // 4 threads × 2000 increments; a lost update would leave less than 8000.
    EXPECT_EQ(manager.activityCounter(), 8000u);
    // The joined threads must go before the vector is reused, since joining them a second time
    // below would throw.
    threads.clear();
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) manager.decrementActivity();
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(manager.activityCounter(), 0u);
    EXPECT_FALSE(manager.isNetworkActivityIndicatorVisible());
}
