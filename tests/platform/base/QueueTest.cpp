// Queues: serial FIFO order, main-queue pumping, delayed work and cancellation, groups, semaphores, sync,
// the global and the serial queues' idleness that the end of a process waits for.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "support/HeldLibraryLoad.h"

namespace {

using base::Queue;
using base::RunLoop;

TEST(QueueTest, SerialQueueRunsOneAtATimeInOrderForEachProducer) {
    Queue queue("test.serial");
    constexpr int kProducers = 8;
    constexpr int kItems = 400;
    std::vector<std::vector<int>> seen(kProducers);  // touched only on `queue`
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kItems; ++i) {
                queue.async([&, p, i] {
                    if (inside.fetch_add(1) != 0) overlapped = true;
                    seen[p].push_back(i);
                    inside.fetch_sub(1);
                });
            }
        });
    }
    for (auto& producer : producers) producer.join();
    queue.sync([] {});

    EXPECT_FALSE(overlapped);
    for (int p = 0; p < kProducers; ++p) {
        ASSERT_EQ(seen[p].size(), std::size_t(kItems));
        for (int i = 0; i < kItems; ++i) ASSERT_EQ(seen[p][i], i) << "producer " << p;
    }
}

TEST(QueueTest, SyncNeverDeadlocksOnTheQueueItIsRunningOn) {
    Queue a("test.a");
    Queue b("test.b");
    std::vector<std::string> steps;
    a.sync([&] {
        EXPECT_TRUE(a.isCurrent());
        a.sync([&] { steps.push_back("a inline"); });
        b.sync([&] {
            EXPECT_TRUE(b.isCurrent());
            ASSERT_TRUE(Queue::current().has_value());
            EXPECT_EQ(Queue::current()->label(), "test.b");
            // `a` is blocked waiting for this block: going back to it runs inline.
            a.sync([&] { steps.push_back("a from b"); });
        });
        Queue::global().sync([&] { steps.push_back("global inline"); });
    });
    EXPECT_EQ(steps, (std::vector<std::string>{"a inline", "a from b", "global inline"}));
    EXPECT_FALSE(a.isCurrent());
}

TEST(QueueTest, ConcurrentPerformRunsEveryIndexOnceEvenFromBusyWorkers) {
    std::vector<std::atomic<int>> runs(1000);
    base::concurrentPerform(runs.size(), [&](std::size_t index) { ++runs[index]; });
    for (const auto& count : runs) ASSERT_EQ(count.load(), 1);
    // Every worker of the pool inside a nested loop: the callers take the iterations themselves.
    constexpr int kOuter = 64;
    std::atomic<int> inner{0};
    base::concurrentPerform(kOuter,
                            [&](std::size_t) { base::concurrentPerform(16, [&](std::size_t) { ++inner; }); });
    EXPECT_EQ(inner.load(), kOuter * 16);
}

TEST(QueueTest, MainQueueRunsInOrderOnlyWhenPumped) {
    RunLoop::drain();  // also makes this thread the main thread
    ASSERT_TRUE(Queue::isMain());
    std::atomic<int> wakeUps{0};
    Queue::setMainQueueWakeUp([&] { ++wakeUps; });

    std::vector<int> order;
    int turnEnds = 0;
    int observer = RunLoop::addEndOfTurnObserver([&] { ++turnEnds; });
    Queue::main().async([&] {
        order.push_back(1);
        Queue::main().async([&] { order.push_back(4); });  // posted during a turn: a later turn
    });
    std::thread([&] { Queue::main().async([&] { order.push_back(2); }); }).join();
    Queue::main().async([&] { order.push_back(3); });
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(wakeUps, 1);  // once for the idle queue becoming busy

    EXPECT_EQ(RunLoop::drain(), 4u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(turnEnds, 2);

    RunLoop::removeEndOfTurnObserver(observer);
    Queue::setMainQueueWakeUp(nullptr);
}

TEST(QueueTest, SyncToMainFromAnotherThreadWhileMainPumps) {
    RunLoop::drain();
    int value = 0;  // main-queue state
    std::atomic<bool> done{false};
    std::thread worker([&] {
        Queue::main().sync([&] {
            EXPECT_TRUE(Queue::isMain());
            value = 42;
        });
        done = true;
    });
    EXPECT_TRUE(RunLoop::runUntil([&] { return done.load(); }, 10.0));
    worker.join();
    EXPECT_EQ(value, 42);

    bool inline_ = false;
    Queue::main().sync([&] { inline_ = true; });  // from the main thread: runs at once
    EXPECT_TRUE(inline_);
}

TEST(QueueTest, AfterRunsByDueTimeAndCancelledBlocksNeverRun) {
    base::ScopedFakeClock clock;
    const double start = clock.now();
    std::vector<std::pair<std::string, double>> ran;
    auto record = [&](std::string name) {
        return [&, name] { ran.emplace_back(name, clock.now() - start); };
    };

    Queue::main().after(3, record("c"));
    Queue::main().after(1, record("a"));
    auto cancelled = Queue::main().after(2, record("never"));
    Queue::main().after(2, record("b1"));
    Queue::main().after(2, record("b2"));  // same time: scheduling order
    cancelled.cancel();

    clock.advance(1.5);
    EXPECT_EQ(ran, (std::vector<std::pair<std::string, double>>{{"a", 1.0}}));
    clock.advance(10);
    EXPECT_EQ(
        ran, (std::vector<std::pair<std::string, double>>{{"a", 1.0}, {"b1", 2.0}, {"b2", 2.0}, {"c", 3.0}}));
    EXPECT_TRUE(cancelled.isCancelled());
    EXPECT_FALSE(cancelled.hasRun());

    auto done = Queue::main().after(0, record("now"));
    RunLoop::drain();
    EXPECT_TRUE(done.hasRun());
    done.cancel();  // after it ran: harmless
    EXPECT_FALSE(done.isCancelled());
    EXPECT_EQ(ran.back().first, "now");
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(QueueTest, AfterOnOtherQueuesKeepsTimeOrderUnderFakeClock) {
    base::ScopedFakeClock clock;
    Queue serial("test.after");
    std::mutex mutex;  // guards order
    std::vector<std::string> order;
    auto record = [&](std::string name) {
        return [&, name] {
            std::lock_guard lock(mutex);
            order.push_back(name);
        };
    };
    Queue::main().after(2, record("main 2"));
    serial.after(1, record("serial 1"));
    Queue::global(Queue::Priority::Low).after(3, record("global 3"));
    auto cancelled = serial.after(1.5, record("never"));
    cancelled.cancel();

    clock.advance(5);
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<std::string>{"serial 1", "main 2", "global 3"}));
}

TEST(QueueTest, CancelFromAnotherThreadRacingTheRun) {
    // Either the block runs or it is cancelled, never both, and never twice.
    base::ScopedFakeClock clock;
    Queue serial("test.race");
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> runs{0};
        auto handle = serial.after(0.5, [&] { ++runs; });
        std::thread canceller([&] { handle.cancel(); });
        clock.advance(1);
        canceller.join();
        serial.sync([] {});
        EXPECT_EQ(runs.load() + (handle.isCancelled() ? 1 : 0), 1) << "round " << round;
    }
}

TEST(QueueTest, GroupNotifiesAfterAllWorkAndWaitTimesOut) {
    RunLoop::drain();
    base::Group group;
    std::atomic<int> finished{0};
    constexpr int kWork = 64;
    for (int i = 0; i < kWork; ++i) {
        group.async(Queue::global(i % 2 ? Queue::Priority::High : Queue::Priority::Background),
                    [&] { ++finished; });
    }
    int seenAtNotify = -1;
    group.notify(Queue::main(), [&] { seenAtNotify = finished.load(); });
    EXPECT_TRUE(RunLoop::runUntil([&] { return seenAtNotify >= 0; }, 10.0));
    EXPECT_EQ(seenAtNotify, kWork);
    EXPECT_TRUE(group.wait(1.0));

    group.enter();
    EXPECT_FALSE(group.wait(0.01));
    bool notified = false;
    group.notify(Queue::main(), [&] { notified = true; });
    RunLoop::drain();
    EXPECT_FALSE(notified);
    group.leave();
    RunLoop::drain();
    EXPECT_TRUE(notified);
    group.leave();  // unbalanced: logged, no effect
    EXPECT_TRUE(group.wait(0));
}

// The end of a process waits for the global queues: idle only once every block, and what a block
// starts before it ends, has run and let go of what it holds.
TEST(QueueTest, TheGlobalQueuesAreIdleOnlyWhenNoBlockRunsOrWaits) {
    EXPECT_TRUE(Queue::waitForGlobalWork(10.0));  // whatever earlier tests left
    base::Semaphore release(0);
    std::atomic<bool> chainedRan{false}, payloadGone{false};
    auto payload = std::shared_ptr<int>(new int(1), [&](int* value) {
        delete value;
        payloadGone = true;
    });
    Queue::global(Queue::Priority::Background).async([release, payload, &chainedRan]() mutable {
        release.wait(60.0);
        Queue::global().async([&chainedRan] { chainedRan = true; });
    });
    payload.reset();
    EXPECT_FALSE(Queue::globalWorkIdle());
    EXPECT_FALSE(Queue::waitForGlobalWork(0.01)) << "a held block counted as done";
    release.signal();
    ASSERT_TRUE(Queue::waitForGlobalWork(10.0));
    EXPECT_TRUE(Queue::globalWorkIdle());
    EXPECT_TRUE(chainedRan) << "the block the held one started was not waited for";
    EXPECT_TRUE(payloadGone) << "the block's captures outlived it";
}

// The end of a process waits for the serial queues too: a block held on one counts as work under way
// however its queue is held (by a static that goes only with the statics, or by nothing once its last
// handle went in one of its own blocks), and a block that waits for the main thread in sync() is run
// by the main thread's wait instead of holding it to its end.
enum class HeldSerial { ByAStatic, ByItsOwnThread, WaitingForTheMainThread };

class SerialWorkAtTheEnd : public ::testing::TestWithParam<HeldSerial> {};

TEST_P(SerialWorkAtTheEnd, TheEndOfAProcessWaitsForIt) {
    RunLoop::drain();  // this thread is the main one
    ASSERT_TRUE(Queue::waitForBackgroundWork(10.0));  // whatever earlier tests left
    base::Semaphore release(0);
    std::atomic<bool> ran{false};
    auto held = [release, &ran]() mutable {
        release.wait(60.0);
        ran = true;
    };
    std::optional<Queue> kept;
    switch (GetParam()) {
        case HeldSerial::ByAStatic:
            kept.emplace("test.held-by-a-static");
            kept->async(held);
            break;
        case HeldSerial::ByItsOwnThread: {
            base::Semaphore handedOver(0);
            {
                Queue queue("test.let-go-in-its-own-block");
                // Its block keeps the last handle, which goes as the block ends, on the queue's thread.
                queue.async([last = queue, handedOver]() mutable { handedOver.wait(60.0); });
                queue.async(held);
            }
            handedOver.signal();
            break;
        }
        case HeldSerial::WaitingForTheMainThread:
            kept.emplace("test.waiting-for-the-main-thread");
            kept->async([&ran] { Queue::main().sync([&ran] { ran = true; }); });
            release.signal();  // nothing else holds it
            break;
    }
    if (GetParam() != HeldSerial::WaitingForTheMainThread) {
        EXPECT_FALSE(Queue::backgroundWorkIdle()) << "a held serial block counted as done";
        EXPECT_FALSE(Queue::waitForBackgroundWork(0.05)) << "a held serial block counted as done";
        release.signal();
    }
    ASSERT_TRUE(Queue::waitForBackgroundWork(30.0));
    EXPECT_TRUE(ran) << "the wait ended before the serial block had run";
    EXPECT_TRUE(Queue::backgroundWorkIdle());
}

INSTANTIATE_TEST_SUITE_P(Held, SerialWorkAtTheEnd,
                         ::testing::Values(HeldSerial::ByAStatic, HeldSerial::ByItsOwnThread,
                                           HeldSerial::WaitingForTheMainThread),
                         [](const auto& info) {
                             switch (info.param) {
                                 case HeldSerial::ByAStatic: return std::string("ByAStatic");
                                 case HeldSerial::ByItsOwnThread: return std::string("ByItsOwnThread");
                                 case HeldSerial::WaitingForTheMainThread: return std::string("WaitingForTheMainThread");
                             }
                             return std::string();
                         });

TEST(QueueTest, SemaphoreCountsAndTimesOut) {
    base::Semaphore semaphore(1);
    EXPECT_TRUE(semaphore.wait(0));
    EXPECT_FALSE(semaphore.wait(0.01));
    Queue("test.signal").async([semaphore]() mutable { semaphore.signal(); });
    EXPECT_TRUE(semaphore.wait(10.0));
    EXPECT_FALSE(semaphore.wait(0));
}

TEST(QueueTest, ReleasedQueueStillRunsItsWork) {
    std::atomic<int> count{0};
    {
        Queue queue("test.released");
        for (int i = 0; i < 100; ++i) queue.async([&count] { ++count; });
    }
    EXPECT_EQ(count.load(), 100);

    // The last handle going away inside one of the queue's own blocks.
    base::Semaphore done;
    {
        auto queue = std::make_shared<Queue>("test.self-release");
        queue->async([queue, done]() mutable { done.signal(); });
    }
    EXPECT_TRUE(done.wait(10.0));
}

TEST(QueueTest, ReleasingOnTheMainThreadRunsOnlyTheMainWorkItsQueueWaitsFor) {
    RunLoop::drain();                // also makes this thread the main thread
    std::vector<std::string> order;  // touched on the main thread only
    Queue::main().async([&order] { order.push_back("unrelated before"); });
    {
        Queue queue("test.release-on-main");
        // The queue's work hops to the main queue synchronously: the release must run that hop (or
        // wait forever) and only that.
        queue.async([&order] {
            Queue::main().async([&order] { order.push_back("unrelated from the queue"); });
            Queue::main().sync([&order] { order.push_back("hop"); });
        });
    }
    EXPECT_EQ(order, std::vector<std::string>{"hop"});
    RunLoop::drain();
    EXPECT_EQ(order, (std::vector<std::string>{"hop", "unrelated before", "unrelated from the queue"}));
}

// A serial queue let go without waiting ends on its own thread after the work queued before: the caller
// goes on while that work still runs, and the work runs to its end.
TEST(QueueTest, AQueueReleasedWithoutWaitingFinishesItsWorkOnItsOwnThread) {
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false, letGo = false, finished = false;
    auto queue = std::make_unique<base::Queue>("released");
    queue->async([&] {
        std::unique_lock lock(mutex);
        running = true;
        changed.notify_all();
        changed.wait(lock, [&] { return letGo; });
        finished = true;
        changed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return running; });
    }
    base::Queue::releaseWithoutWaiting(std::move(*queue));
    queue.reset();  // the caller's handle goes while the work still runs
    std::unique_lock lock(mutex);
    EXPECT_FALSE(finished);
    letGo = true;
    changed.notify_all();
    changed.wait(lock, [&] { return finished; });
}

// A serial queue made on the main thread while another thread loads a library (the GL driver's load
// holds the dynamic loader, and making a thread waits for it): the main thread goes on at once, and the
// queue runs the work it was given once the load has ended.
TEST(QueueTest, ASerialQueueMadeOnTheMainThreadWhileALibraryLoadsKeepsTheMainThreadFree) {
    RunLoop::drain();  // also makes this thread the main thread
    ASSERT_TRUE(Queue::isMain());
    testsupport::HeldLibraryLoad load;
    ASSERT_TRUE(load.held());
    std::atomic<bool> ran{false};
    {
        Queue queue("test.made-during-a-load");
        queue.async([&] { ran = true; });
        EXPECT_FALSE(load.letGoByItself()) << "making the queue waited for the library's load";
        EXPECT_FALSE(load.loaded());
        EXPECT_FALSE(ran.load());
        load.letGo();
        queue.sync([] {});
        EXPECT_TRUE(ran.load());
    }
    EXPECT_FALSE(load.letGoByItself());
}

}  // namespace
