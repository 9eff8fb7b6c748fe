// Reverse geocoding against a local service: the answer's parts, one request a second at most, the
// answer cache, and failures reported as errors.
#include <gtest/gtest.h>

#include "LocalHttpServer.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/maps/Geocoder.h"

namespace {

using testsupport::LocalReply;
using testsupport::LocalRequest;

// Shared by all three tests: parsed directly in the first and served as the body of a 200 answer
// in the other two. It is one object, so it yields one placemark, and its lat and lon are quoted
// strings that the parser has to turn into numbers.
const char* kAnswer = R"({"place_id":1,"lat":"-33.8688","lon":"151.2093","name":"Town Hall",
  "address":{"house_number":"483","road":"George Street","city":"Sydney","county":"Council of the City of Sydney",
             "state":"New South Wales","postcode":"2000","country":"Australia","country_code":"au"}})";

TEST(GeocoderTest, NominatimAnswersBecomePlacemarks) {
    auto placemarks = maps::placemarksFromNominatimJSON(kAnswer);
    ASSERT_TRUE(placemarks);
    ASSERT_EQ(placemarks->size(), 1u);
    const auto& p = placemarks->front();
    EXPECT_EQ(p.subThoroughfare, "483");
    EXPECT_EQ(p.thoroughfare, "George Street");
    EXPECT_EQ(p.locality, "Sydney");
    EXPECT_EQ(p.subAdministrativeArea, "Council of the City of Sydney");
    EXPECT_EQ(p.administrativeArea, "New South Wales");
    EXPECT_EQ(p.name, "Town Hall");
    EXPECT_NEAR(p.coordinate.latitude, -33.8688, 1e-9);

    // With no city in the address, the village becomes the locality. The missing road leaves
    // thoroughfare unset, and the missing lat and lon do not stop the placemark from being made.
    auto village = maps::placemarksFromNominatimJSON(R"({"address":{"village":"Hallstatt","state":"Upper Austria"}})");
    ASSERT_TRUE(village && village->size() == 1);
    EXPECT_EQ(village->front().locality, "Hallstatt");
    EXPECT_FALSE(village->front().thoroughfare);

    // An error object is a valid answer that found no place, so the result holds an empty list.
    // Text that is not JSON, or an array of plain numbers, gives no result at all.
    auto nothing = maps::placemarksFromNominatimJSON(R"({"error":"Unable to geocode"})");
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->empty());
    EXPECT_FALSE(maps::placemarksFromNominatimJSON("<html>"));
    EXPECT_FALSE(maps::placemarksFromNominatimJSON("[1,2]"));
}

TEST(GeocoderTest, RequestsAreSpacedASecondApartAndAnswersCached) {
    // The spacing is measured on this clock, which the test moves by hand, so the real 0.2 seconds
    // run below do not count towards the second.
    base::ScopedFakeClock clock;
    std::vector<double> requestTimes;
    testsupport::LocalHttpServer server([&](const LocalRequest&) { return LocalReply{200, {}, kAnswer}; });
    auto geocoder = std::make_shared<maps::Geocoder>(server.baseURL() + "/", maps::makeCurlHttpFetcher());
    int answered = 0;
    // The time is taken when an answer arrives, not when its request leaves. The callbacks capture
    // locals by reference and need the run loop to turn before they are called.
    auto ask = [&](maps::Coordinate c) {
        geocoder->reverseGeocodeLocation(c, [&](std::vector<maps::Placemark> placemarks, std::optional<base::Error> error) {
            EXPECT_FALSE(error);
            EXPECT_EQ(placemarks.size(), 1u);
            requestTimes.push_back(clock.now());
            ++answered;
        });
    };
    ask({-33.8688, 151.2093});
    ask({48.8584, 2.2945});
    ask({-33.8688, 151.2093});  // the same place: answered from the first answer
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return answered == 1; }, 20));
    EXPECT_EQ(server.requests().size(), 1u);
    // The second request waits for the clock: nothing goes out before a second has passed.
    base::RunLoop::runFor(0.2);
    EXPECT_EQ(server.requests().size(), 1u);
    // Opens the slot for the second request. The third question is answered without one, which is
    // why three answers go with two requests.
    clock.advance(1.0);
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return answered == 3; }, 20));
    EXPECT_EQ(server.requests().size(), 2u);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_NE(server.requests()[0].target.find("/reverse?format=jsonv2"), std::string::npos);
    EXPECT_NE(server.requests()[0].target.find("lat=-33.8688000&lon=151.2093000"), std::string::npos);
    // requests() returns a copy whose header names are in lower case, so the key must be too; a
    // header that was not sent would read as an empty string.
    EXPECT_EQ(server.requests()[0].headers["user-agent"], maps::userAgent());
    // Index 1 is the second answer to arrive, whichever question it belongs to. A cached answer
    // delivered before the advance would make the difference 0 and fail here, so the repeated
    // question has to wait as well.
    EXPECT_GE(requestTimes[1] - requestTimes[0], 1.0);
}

TEST(GeocoderTest, FailuresAreErrorsAndAreNotCached) {
    // The handler reads this by reference for each request, so setting it to 200 later changes the
    // next answer of the same server.
    int status = 500;
    testsupport::LocalHttpServer server([&](const LocalRequest&) { return LocalReply{status, {}, status == 200 ? kAnswer : "oops"}; });
    base::ScopedFakeClock clock;
    auto geocoder = std::make_shared<maps::Geocoder>(server.baseURL(), maps::makeCurlHttpFetcher());
    std::optional<base::Error> error;
    // Starts at a count no answer here gives, so the 0 checked below must come from the callback.
    std::size_t count = 99;
    bool done = false;
    geocoder->reverseGeocodeLocation({1, 1}, [&](std::vector<maps::Placemark> placemarks, std::optional<base::Error> e) {
        error = e;
        count = placemarks.size();
        done = true;
    });
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return done; }, 20));
    EXPECT_TRUE(error);
    EXPECT_EQ(count, 0u);
    status = 200;
    done = false;
    clock.advance(1);
    geocoder->reverseGeocodeLocation({1, 1}, [&](std::vector<maps::Placemark> placemarks, std::optional<base::Error> e) {
        error = e;
        count = placemarks.size();
        done = true;
    });
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return done; }, 20));
    EXPECT_FALSE(error);
    EXPECT_EQ(count, 1u);
    // Both questions name the same coordinate, so a second request shows that the failure was not
    // kept as its answer.
    EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
