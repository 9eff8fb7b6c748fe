/*
 * Exercises observer registration, delivery and removal, with a separate center in each test.
 * Handlers registered without a dispatcher have run by the time post returns, so the tests compare
 * results right after posting. An observer added with a dispatcher instead hands over a closure,
 * which the test keeps and runs by hand.
 */
#include "platform/base/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using base::Notification;
using base::NotificationCenter;
using base::Value;

TEST(NotificationCenter, DeliversByNameAndSenderInOrder) {
    NotificationCenter center;
    int sender = 0, otherSender = 0;
    std::vector<std::string> calls;
    center.addObserver("ZOVAssetsChanged", [&](const Notification& n) {
        calls.push_back("first " + n.userInfo["count"].toString());
    });
    center.addObserver("ZOVAssetsChanged", &sender, [&](const Notification& n) {
        EXPECT_EQ(n.object, &sender);
        calls.push_back("sender only");
    });
    center.addObserver("", [&](const Notification& n) { calls.push_back("all " + n.name); });

    // The sender is matched by address. The first post reaches all three observers in the order
    // they were added, the second skips the one bound to &sender, and the third reaches only the
    // last.
    center.post("ZOVAssetsChanged", &sender, Value::dictionary({{"count", 3}}));
    center.post("ZOVAssetsChanged", &otherSender, Value::dictionary({{"count", 4}}));
    center.post("Other");
    EXPECT_EQ(calls, (std::vector<std::string>{"first 3", "sender only", "all ZOVAssetsChanged", "first 4",
                                               "all ZOVAssetsChanged", "all Other"}));
}

TEST(NotificationCenter, ObserversMayRemoveThemselvesAndOthersDuringDelivery) {
    NotificationCenter center;
    std::vector<int> calls;
    // The tokens are declared ahead because the handlers capture them by reference and read them
    // during the post, after addObserver has filled them in.
    NotificationCenter::Token first = 0, second = 0, third = 0;
    first = center.addObserver("Tick", [&](const Notification&) {
        calls.push_back(1);
        center.removeObserver(first);   // itself
        center.removeObserver(second);  // one still waiting for this delivery
    });
    second = center.addObserver("Tick", [&](const Notification&) { calls.push_back(2); });
    third = center.addObserver("Tick", [&](const Notification&) {
        calls.push_back(3);
        center.addObserver("Tick",
                           [&](const Notification&) { calls.push_back(4); });  // joins from the next post
    });
    center.post("Tick");
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
    // With the third observer gone as well, only the one it added remains, so the next post
    // appends a single 4.
    center.removeObserver(third);
    center.post("Tick");
    EXPECT_EQ(calls, (std::vector<int>{1, 3, 4}));
}

TEST(NotificationCenter, ScopedObserverAndDispatcher) {
    NotificationCenter center;
    int count = 0;
    std::vector<std::function<void()>> pending;
    {
        base::ScopedObserver scoped(center,
                                    center.addObserver("Tick", [&](const Notification&) { ++count; }));
        center.post("Tick");
        EXPECT_EQ(count, 1);
    }
    center.post("Tick");
    EXPECT_EQ(count, 1);

    // Delivery through a dispatcher happens when the dispatcher runs it, unless removed in between.
    auto token = center.addObserver(
        "Tick", nullptr, [&](const Notification&) { ++count; },
        [&](std::function<void()> delivery) { pending.push_back(std::move(delivery)); });
    center.post("Tick");
    center.post("Tick");
    EXPECT_EQ(count, 1);
    // Each post queued its own delivery. The first runs while the observer is registered; the
    // second was queued before the removal but runs after it, and must do nothing.
    pending[0]();
    EXPECT_EQ(count, 2);
    center.removeObserver(token);
    pending[1]();
    EXPECT_EQ(count, 2);
}

TEST(NotificationCenter, PostingAndObservingFromManyThreads) {
    NotificationCenter center;
    std::atomic<int> received{0};
    std::atomic<bool> stop{false};
    center.addObserver("Tick", [&](const Notification&) { ++received; });
    // The churn thread keeps changing the observer list while others post. Its handler is empty,
    // so it cannot disturb the count.
    std::thread churn([&] {
        while (!stop) center.removeObserver(center.addObserver("Tick", [](const Notification&) {}));
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 500; ++i) center.post("Tick");
        });
    // The posters are joined before stop is set, so the churn lasts through the posting. Four
    // threads of 500 posts give 2000, with none lost or doubled.
    for (auto& poster : posters) poster.join();
    stop = true;
    churn.join();
    EXPECT_EQ(received, 2000);
}
