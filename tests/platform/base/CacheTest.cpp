/*
 * Checks that the cache drops its least recently used entries once a count or cost limit is
 * passed, and that the limits hold when several threads use it. Reading or replacing an entry
 * makes it the newest.
 */
#include "platform/base/Cache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using Cache = base::Cache<std::string, int>;

TEST(Cache, EvictsTheLeastRecentlyUsedByCount) {
    Cache cache(3);
    cache.setObject("a", 1);
    cache.setObject("b", 2);
    cache.setObject("c", 3);
    EXPECT_EQ(cache.object("a"), 1);  // "b" is now the oldest
    cache.setObject("d", 4);
    EXPECT_FALSE(cache.object("b"));
    EXPECT_EQ(cache.object("a"), 1);
    EXPECT_EQ(cache.object("c"), 3);
    EXPECT_EQ(cache.object("d"), 4);
    cache.setObject("c", 30);  // replacing refreshes
    // Lowering the limit evicts at once: of the three entries only "c", the last one touched, is
    // left.
    cache.setCountLimit(1);
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.object("c"), 30);
}

TEST(Cache, EvictsByTotalCost) {
    // A count limit of 0 means no limit, so only the cost of 100 applies here.
    Cache cache(0, 100);
    cache.setObject("a", 1, 40);
    cache.setObject("b", 2, 40);
    cache.setObject("a", 10, 50);  // replaced: cost 90
    EXPECT_EQ(cache.totalCost(), 90u);
    cache.setObject("c", 3, 30);  // 120: "b" goes first
    EXPECT_FALSE(cache.object("b"));
    EXPECT_EQ(cache.totalCost(), 80u);
    cache.setObject("huge", 4, 500);  // above the limit on its own: nothing stays
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.totalCost(), 0u);

    cache.setObject("x", 1, 10);
    cache.removeObject("x");
    cache.removeObject("absent");
    EXPECT_EQ(cache.totalCost(), 0u);
    cache.setObject("y", 1, 10);
    cache.removeAllObjects();
    EXPECT_FALSE(cache.object("y"));
}

TEST(Cache, StaysWithinLimitsUnderConcurrentUse) {
    Cache cache(16, 1000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) {
                // Forty keys compete for sixteen places, so the threads keep replacing and
                // evicting each other's entries.
                cache.setObject(std::to_string((t * 7 + i) % 40), i, std::size_t(i % 90));
                cache.object(std::to_string(i % 40));
                if (i % 97 == 0) cache.removeObject(std::to_string(i % 40));
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_LE(cache.count(), 16u);
    EXPECT_LE(cache.totalCost(), 1000u);
}
