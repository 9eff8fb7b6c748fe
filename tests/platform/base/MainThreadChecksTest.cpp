// The main thread's checks: the watchdog names the main-queue block that held the thread (by the name
// given where it was posted, else by the place that posted it, also through `after`), and a blocking
// wait is noted where it runs on the main thread and nowhere else.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Log.h"
#include "platform/base/MainThreadChecks.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"

namespace {

using base::Queue;
using base::RunLoop;
namespace mainthread = base::mainthread;

// Holds the calling thread for at least `seconds` of real time (the stall under test).
void holdTheThread(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
    }
}

class TaskTimings {
public:
    TaskTimings() {
        token_ = mainthread::addTaskObserver([this](const mainthread::TaskTiming& timing) {
            timings_.push_back(timing);
        });
    }
    ~TaskTimings() { mainthread::removeTaskObserver(token_); }
    std::optional<double> secondsOf(const std::string& name) const {
        for (const auto& timing : timings_)
            if (timing.name == name) return timing.seconds;
        return std::nullopt;
    }

private:
    int token_ = 0;
    std::vector<mainthread::TaskTiming> timings_;  // main thread only
};

class MainThreadChecksTest : public ::testing::Test {
protected:
    void SetUp() override {
        wasEnabled_ = mainthread::checksEnabled();
        mainthread::setChecksEnabled(true);
        RunLoop::drain();  // this thread is the main thread
        base::setLogObserver([this](std::string_view line) {
            std::lock_guard lock(logMutex_);
            log_.emplace_back(line);
        });
    }
    void TearDown() override {
        base::setLogObserver({});
        mainthread::setChecksEnabled(wasEnabled_);
    }
    bool logged(const std::string& fragment) {
        std::lock_guard lock(logMutex_);
        for (const auto& line : log_)
            if (line.find(fragment) != std::string::npos) return true;
        return false;
    }

private:
    bool wasEnabled_ = false;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

TEST_F(MainThreadChecksTest, AStallIsLoggedWithTheBlocksNameOrWhereItWasPosted) {
    TaskTimings timings;
    bool ran = false;
    Queue::main().async([] { holdTheThread(mainthread::kStallSeconds * 1.5); }, "collage: render");
    const int unnamedLine = __LINE__ + 1;
    Queue::main().async([] { holdTheThread(mainthread::kStallSeconds * 1.5); });
    Queue::main().after(0, [&ran] { ran = true; }, "delayed step");
    ASSERT_TRUE(RunLoop::runUntil([&] { return ran; }, 30));

    EXPECT_TRUE(logged("main thread: collage: render held the thread for"));
    const std::string origin = "tests/platform/base/MainThreadChecksTest.cpp:" + std::to_string(unnamedLine);
    EXPECT_TRUE(logged("main thread: " + origin + " held the thread for")) << origin;
    ASSERT_TRUE(timings.secondsOf("collage: render"));
    EXPECT_GE(*timings.secondsOf("collage: render"), mainthread::kStallSeconds * 1.5);
    // A delayed block is posted by the clock, and still named by the `after` that scheduled it.
    EXPECT_TRUE(timings.secondsOf("delayed step"));
}

TEST_F(MainThreadChecksTest, WatchedStretchesNestAndRestoreTheOuterOne) {
    TaskTimings timings;
    {
        mainthread::WatchedTask outer("outer step");
        {
            mainthread::WatchedTask inner("inner step");
            EXPECT_EQ(mainthread::WatchedTask::current(), &inner);
        }
        EXPECT_EQ(mainthread::WatchedTask::current(), &outer);
    }
    EXPECT_EQ(mainthread::WatchedTask::current(), nullptr);
    EXPECT_TRUE(timings.secondsOf("outer step"));
    EXPECT_TRUE(timings.secondsOf("inner step"));
}

// A blocking wait of each kind, planted on the main thread or on a worker.
struct WaitCase {
    const char* name;
    const char* kind;  // what the check names, or null where nothing is to be noted
    bool onMain;
    std::function<void()> wait;
};

std::vector<WaitCase> waitCases() {
    return {
        {"SemaphoreOnMain", "Semaphore::wait", true, [] { base::Semaphore(1).wait(1); }},
        {"GroupOnMain", "Group::wait", true, [] { base::Group().wait(1); }},
        {"SemaphorePollOnMain", nullptr, true, [] { base::Semaphore(0).wait(0); }},
        {"SemaphoreOnWorker", nullptr, false, [] { base::Semaphore(1).wait(1); }},
        {"GroupOnWorker", nullptr, false, [] { base::Group().wait(1); }},
    };
}

class WaitCaseTest : public MainThreadChecksTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitCaseTest, IsNotedOnlyOnTheMainThread) {
    const WaitCase& plant = GetParam();
    mainthread::WaitRecorder recorder;
    if (plant.onMain) {
        bool done = false;
        Queue::main().async(
            [&] {
                plant.wait();
                done = true;
            },
            "planted wait");
        ASSERT_TRUE(RunLoop::runUntil([&] { return done; }, 30));
    } else {
        std::atomic<bool> done{false};
        Queue::global().async([&] {
            plant.wait();
            done = true;
        });
        ASSERT_TRUE(RunLoop::runUntil([&] { return done.load(); }, 30));
    }
    auto waits = recorder.waits();
    if (!plant.kind) {
        EXPECT_TRUE(waits.empty()) << recorder.summary();
        return;
    }
    ASSERT_EQ(waits.size(), 1u) << recorder.summary();
    EXPECT_EQ(waits[0].kind, plant.kind);
    // The caller's place (the case's lambda in this file), and the main-queue block it ran in.
    EXPECT_TRUE(waits[0].where.starts_with("tests/platform/base/MainThreadChecksTest.cpp:")) << waits[0].where;
    EXPECT_EQ(waits[0].task, "planted wait");
}

INSTANTIATE_TEST_SUITE_P(Waits, WaitCaseTest, ::testing::ValuesIn(waitCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainThreadChecksTest, NothingIsNotedWhileTheChecksAreOff) {
    mainthread::setChecksEnabled(false);
    mainthread::WaitRecorder recorder;
    base::Semaphore(1).wait(1);
    EXPECT_TRUE(recorder.waits().empty()) << recorder.summary();
}

using MainThreadChecksDeathTest = MainThreadChecksTest;

TEST_F(MainThreadChecksDeathTest, AWaitOnTheMainThreadIsFatalUnderTheStrictCheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            mainthread::setChecksEnabled(true);
            RunLoop::drain();
            mainthread::WaitCheck strict(mainthread::WaitCheck::Mode::Fatal);
            base::Semaphore(1).wait(1);
        },
        "a blocking wait on the main thread \\(Semaphore::wait at tests/platform/base/MainThreadChecksTest");
    // Off the main thread the strict check lets a wait through.
    mainthread::WaitCheck strict(mainthread::WaitCheck::Mode::Fatal);
    std::atomic<bool> done{false};
    Queue::global().async([&] {
        base::Semaphore(1).wait(1);
        done = true;
    });
    EXPECT_TRUE(RunLoop::runUntil([&] { return done.load(); }, 30));
}

}  // namespace
