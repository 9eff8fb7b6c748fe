// Tiles from a local tile server: the user agent, cache hits without requests, expiry by max-age and
// Expires, revalidation with ETag (304 keeps the bytes), no-store, and a stale tile served when the
// server is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

#include "LocalHttpServer.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/maps/TileCache.h"
#include "support/TestSupport.h"

namespace {

using testsupport::LocalReply;
using testsupport::LocalRequest;

// Gives every test its own empty folder and fake clock, so no tile or expiry time carries over
// from one test to the next.
class TileCacheTest : public ::testing::Test {
protected:
    // Turns the asynchronous tileData into a blocking call by running the loop until the callback
    // has fired. An empty result means the cache had no tile to give.
    std::optional<base::Data> fetch(maps::TileCache& cache, maps::TileKey tile) {
        std::optional<base::Data> result;
        bool done = false;
        cache.tileData(tile, [&](std::optional<base::Data> data) {
            result = std::move(data);
            done = true;
        });
        EXPECT_TRUE(base::RunLoop::runUntil([&] { return done; }, 20));
        return result;
    }
    // The marker keeps a missing tile apart from a tile with no bytes, which would give an empty
    // string.
    static std::string text(const std::optional<base::Data>& data) {
        return data ? std::string(data->begin(), data->end()) : "<none>";
    }
    // The folder is the same for every cache made within one test, so a second cache finds what
    // the first one stored.
    std::shared_ptr<maps::TileCache> cacheFor(testsupport::LocalHttpServer& server) {
        return std::make_shared<maps::TileCache>((folder.path() / "tiles").string(), server.baseURL() + "/{z}/{x}/{y}.png",
                                                 maps::makeCurlHttpFetcher());
    }

    testsupport::TempDir folder;
    // Tiles expire by this clock, so the tests step over a lifetime with advance() instead of
    // sleeping.
    base::ScopedFakeClock clock;
};

TEST_F(TileCacheTest, FreshTilesComeFromDiskUntilMaxAgePasses) {
    int version = 0;
    testsupport::LocalHttpServer server([&](const LocalRequest&) {
        // The number goes up with each request answered, so the text of a tile tells which fetch
        // it came from.
        return LocalReply{200, {{"Cache-Control", "public, max-age=60"}}, "tile-v" + std::to_string(++version)};
    });
    auto cache = cacheFor(server);
    EXPECT_EQ(text(fetch(*cache, {3, 4, 2})), "tile-v1");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/3/4/2.png");
    EXPECT_EQ(server.requests()[0].headers["user-agent"], maps::userAgent());
    EXPECT_NE(maps::userAgent().find("Pixqua"), std::string::npos);

    // One second short of the 60-second lifetime. The later step of 2 brings the age to 61, just
    // past it, so both sides of the limit are covered.
    clock.advance(59);
    EXPECT_EQ(text(fetch(*cache, {3, 4, 2})), "tile-v1");
    EXPECT_EQ(server.requests().size(), 1u) << "a fresh tile is a cache hit";
    // A second cache over the same folder (the next start) hits the disk too.
    auto restarted = cacheFor(server);
    EXPECT_EQ(text(fetch(*restarted, {3, 4, 2})), "tile-v1");
    EXPECT_EQ(server.requests().size(), 1u);

    clock.advance(2);
    EXPECT_EQ(text(fetch(*cache, {3, 4, 2})), "tile-v2");
    EXPECT_EQ(server.requests().size(), 2u) << "an expired tile is fetched again";
}

TEST_F(TileCacheTest, ExpiredTileIsRevalidatedWithItsETag) {
    testsupport::LocalHttpServer server([&](const LocalRequest& request) {
        // The server answers 304 with an empty body only when the stored ETag comes back, quotes
        // included. Any other request gets the full tile, so the text alone would not show a
        // revalidation; the request header is checked as well.
        if (request.headers.count("if-none-match") && request.headers.at("if-none-match") == "\"abc\"")
            return LocalReply{304, {{"Cache-Control", "max-age=100"}}, ""};
        return LocalReply{200, {{"Cache-Control", "max-age=10"}, {"ETag", "\"abc\""}}, "original"};
    });
    auto cache = cacheFor(server);
    EXPECT_EQ(text(fetch(*cache, {1, 0, 1})), "original");
    // 11 seconds is past the first reply's max-age of 10, which makes the cache ask again.
    clock.advance(11);
    EXPECT_EQ(text(fetch(*cache, {1, 0, 1})), "original") << "304 keeps the stored bytes";
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].headers["if-none-match"], "\"abc\"");
    // The 304's max-age renewed the tile.
    clock.advance(90);
    // 90 seconds lies within the 100 granted by the 304. Had the original lifetime of 10 still
    // counted, this would have caused a third request.
    EXPECT_EQ(text(fetch(*cache, {1, 0, 1})), "original");
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(TileCacheTest, CachingHeadersDecideTheLifetime) {
    // The same instant as the Date header in the table below, 22:13:20 GMT on 14 November 2023, so
    // the Expires an hour later comes out as 3600 seconds.
    double now = 1'700'000'000;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        bool store;
        // Seconds from now, compared only for replies that may be stored. An Age header is taken
        // off, 300 - 100 = 200, while 0 means the tile is kept but is due for revalidation at
        // once.
        double lifetime;
    } cases[] = {
        {"max-age", {{"cache-control", "max-age=300"}}, true, 300},
        {"max-age less age", {{"cache-control", "max-age=300"}, {"age", "100"}}, true, 200},
        {"no-store", {{"cache-control", "no-store"}}, false, 0},
        {"no-cache revalidates", {{"cache-control", "no-cache"}}, true, 0},
        {"Expires against Date",
         {{"date", "Tue, 14 Nov 2023 22:13:20 GMT"}, {"expires", "Tue, 14 Nov 2023 23:13:20 GMT"}}, true, 3600},
        {"unreadable Expires", {{"expires", "0"}}, true, 0},
        {"no headers", {}, true, maps::kDefaultTileLifetime},
    };
    for (const auto& c : cases) {
        maps::HttpResponse response;
        for (const auto& [name, value] : c.headers) response.headers[name] = value;
        auto policy = maps::cachePolicyForResponse(response, now);
        EXPECT_EQ(policy.store, c.store) << c.name;
        if (c.store) {
            EXPECT_DOUBLE_EQ(policy.expiresUnixTime - now, c.lifetime) << c.name;
        }
    }
    // The expected value is in Unix seconds. A text that is not a date has to give an empty
    // result, which is how an unreadable Expires can be told from a real time.
    EXPECT_EQ(maps::parseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777.0);
    EXPECT_FALSE(maps::parseHTTPDate("yesterday"));
}

TEST_F(TileCacheTest, NoStoreTilesAreFetchedEveryTime) {
    testsupport::LocalHttpServer server([&](const LocalRequest&) { return LocalReply{200, {{"Cache-Control", "no-store"}}, "x"}; });
    auto cache = cacheFor(server);
    EXPECT_EQ(text(fetch(*cache, {0, 0, 0})), "x");
    // The clock has not moved since the first fetch, so only the no-store header can be the reason
    // for the second request.
    EXPECT_EQ(text(fetch(*cache, {0, 0, 0})), "x");
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(TileCacheTest, StaleTileServedWhenTheServerFailsAndBadAddressesAreRefused) {
    bool failing = false;
    testsupport::LocalHttpServer server([&](const LocalRequest&) {
        return failing ? LocalReply{503, {}, "busy"} : LocalReply{200, {{"Cache-Control", "max-age=1"}}, "kept"};
    });
    auto cache = cacheFor(server);
    EXPECT_EQ(text(fetch(*cache, {2, 1, 1})), "kept");
    failing = true;
    // Goes past the max-age of 1, so the next fetch has to ask the server, gets a 503 and falls
    // back to the stored bytes.
    clock.advance(5);
    EXPECT_EQ(text(fetch(*cache, {2, 1, 1})), "kept");
    // This tile was never fetched successfully, so there is nothing stored to fall back on. Its
    // address is valid: zoom 2 has columns and rows 0 to 3.
    EXPECT_EQ(text(fetch(*cache, {2, 3, 3})), "<none>") << "an error page is not a tile";
    // Out of the world: no request at all.
    std::size_t before = server.requests().size();
    // Column 4 does not exist at zoom 2, which has 2^2 = 4 columns numbered from 0. The callback
    // still has to fire with no data, or fetch would wait in vain.
    EXPECT_EQ(text(fetch(*cache, {2, 4, 0})), "<none>");
    EXPECT_EQ(text(fetch(*cache, {-1, 0, 0})), "<none>");
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(TileCacheTest, TwoRequestsForOneTileMakeOneFetch) {
    testsupport::LocalHttpServer server([&](const LocalRequest&) { return LocalReply{200, {}, "once"}; });
    auto cache = cacheFor(server);
    int answers = 0;
    cache->tileData({4, 1, 1}, [&](std::optional<base::Data> data) { answers += data ? 1 : 0; });
    // Asked for before the run loop has turned, so the first request's answer has not been
    // delivered yet. Both callbacks must still receive the tile from a single fetch.
    cache->tileData({4, 1, 1}, [&](std::optional<base::Data> data) { answers += data ? 1 : 0; });
    EXPECT_TRUE(base::RunLoop::runUntil([&] { return answers == 2; }, 20));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpFetcherTest, PlainHttpOnlyToThisMachine) {
    auto fetcher = maps::makeCurlHttpFetcher();
    std::optional<base::Error> error;
    bool done = false;
    maps::HttpRequest request;
    // The .invalid domain is reserved and never resolves, so an attempt to connect would fail too.
    // That is why the exact error code is checked below and not just that there is an error.
    request.url = "http://example.invalid/tile.png";
    fetcher->get(request, [&](std::optional<maps::HttpResponse> response, std::optional<base::Error> e) {
        EXPECT_FALSE(response);
        error = e;
        done = true;
    });
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return done; }, 20));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -3);
}

}  // namespace
