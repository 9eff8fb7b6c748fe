// The location pin: its title by hemisphere and altitude, the address text of a placemark, the
// subtitle filled by a scripted geocoding service (and dropped for a place the pin has left), and the
// direction arrow's turns.
#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/maps/Geocoder.h"
#include "platform/maps/HttpFetcher.h"
#include "platform/ui/Window.h"
#include "platform/maps/ScriptedHttp.h"
#include "app/ui/AppUiTestSupport.h"
#include "support/TestSupport.h"
#include "viewer/ui/metadata/ZOVMetadataPhotoAnnotation.h"

namespace {

using apptest::ensureApplication;

// The sign chooses the hemisphere letter and the number is shown without it, rounded to two
// decimals: -33.8688 becomes "33.87° S". Zero counts as north and east. The altitude is shown in
// whole metres, 120.4 as "120 masl" and -12 as "12 mbsl". An altitude of 0.0 still gives "0 masl",
// while an absent one adds nothing.
TEST(LocationPinTest, TitleByHemisphereAndAltitude) {
    struct Case {
        double latitude, longitude;
        std::optional<double> altitude;
        std::string title;
    } cases[] = {
        {-33.8688, 151.2093, std::nullopt, "33.87° S 151.21° E"},
        {0, 0, std::nullopt, "0.00° N 0.00° E"},
        {40.7128, -74.006, 120.4, "40.71° N 74.01° W  120 masl"},
        {31.5, 35.5, -12, "31.50° N 35.50° E  12 mbsl"},
        {-1, -1, 0.0, "1.00° S 1.00° W  0 masl"},
    };
    for (const auto& c : cases) {
        // The second argument is the direction, left out here, and the third is the altitude.
        ZOVMetadataPhotoAnnotation pin({c.latitude, c.longitude}, std::nullopt, c.altitude);
        EXPECT_EQ(pin.title(), c.title);
    }
}

TEST(LocationPinTest, AddressTextFromPlacemarkParts) {
    // Builds a placemark from short part names. Parts that are not named keep their default, which
    // is how the cases below leave them out.
    auto placemark = [](std::initializer_list<std::pair<const char*, const char*>> parts) {
        maps::Placemark p;
        for (const auto& [part, value] : parts) {
            std::string name = part;
            if (name == "number") p.subThoroughfare = value;
            if (name == "street") p.thoroughfare = value;
            if (name == "locality") p.locality = value;
            if (name == "county") p.subAdministrativeArea = value;
            if (name == "state") p.administrativeArea = value;
            if (name == "name") p.name = value;
        }
        return p;
    };
    // The house number joins the street with a space, and the other parts are joined with a comma.
    // Absent parts leave no stray separator. The place's name is used when no address part is
    // there: Louvre gives way to its street, while Mid-Atlantic Ridge stands alone.
    struct Case {
        maps::Placemark placemark;
        std::string text;
    } cases[] = {
        {placemark({{"number", "1"}, {"street", "Main St"}, {"locality", "Springfield"}, {"county", "Sangamon"},
                    {"state", "IL"}}),
         "1 Main St, Springfield, Sangamon, IL"},
        {placemark({{"locality", "Sydney"}, {"state", "NSW"}}), "Sydney, NSW"},
        {placemark({{"street", "Rue de Rivoli"}, {"name", "Louvre"}}), "Rue de Rivoli"},
        {placemark({{"name", "Mid-Atlantic Ridge"}}), "Mid-Atlantic Ridge"},
        {placemark({}), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ZOVMetadataPhotoAnnotation::stringForPlacemark(c.placemark), c.text);
}

// The service's answer: Sydney for a place at 33° south, Paris for any other.
testsupport::LocalReply sydneyOrParis(const testsupport::LocalRequest& request) {
    // The match is on the start of the latitude in the request, so -33.8688 and the slightly moved
    // -33.87 both count as Sydney, and 48.8584 falls to Paris.
    bool sydney = request.target.find("lat=-33.") != std::string::npos;
    return testsupport::LocalReply{200, {},
                                   sydney ? R"({"address":{"city":"Sydney","state":"New South Wales"}})"
                                          : R"({"address":{"city":"Paris","state":"Ile-de-France"}})"};
}

TEST(LocationPinTest, SubtitleFromTheServiceAndDroppedWhenThePinMoved) {
    base::ScopedFakeClock clock;
    testsupport::ScriptedHttpService server(sydneyOrParis);
    auto geocoder = std::make_shared<maps::Geocoder>(server.baseURL(), server.fetcher());
    auto pin = std::make_shared<ZOVMetadataPhotoAnnotation>(maps::Coordinate{-33.8688, 151.2093}, std::nullopt, std::nullopt);
    pin->setGeocoder(geocoder);
    pin->updateSubtitleIfNeeded();
    // The answer is delivered through the run loop, so the loop has to run before the subtitle can
    // appear. The 20 is an upper limit, not a fixed wait.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return pin->subtitle().has_value(); }, 20));
    EXPECT_EQ(pin->subtitle(), "Sydney, New South Wales");
    pin->updateSubtitleIfNeeded();  // already filled: no second request
    EXPECT_EQ(server.requests().size(), 1u);

    // Moving clears the subtitle; an answer for the old place that arrives after a move is dropped.
    pin->setLocation({-33.87, 151.21});
    EXPECT_FALSE(pin->subtitle());
    clock.advance(1);
    pin->updateSubtitleIfNeeded();
    // The pin moves before the run loop has run again, so the Sydney lookup is under way and its
    // answer can't have been delivered yet.
    pin->setLocation({48.8584, 2.2945});
    // Waits for the second request to reach the service, then gives its answer time to come back.
    // Without that pause the empty subtitle would prove nothing.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return server.requests().size() == 2; }, 20));
    base::RunLoop::runFor(0.3);
    EXPECT_FALSE(pin->subtitle()) << "Sydney's address must not label Paris";
    // The dropped answer must not stand in the way of a later lookup: the next call has to fetch
    // the address of the new place.
    clock.advance(1);
    pin->updateSubtitleIfNeeded();
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return pin->subtitle().has_value(); }, 20));
    EXPECT_EQ(pin->subtitle(), "Paris, Ile-de-France");
}

TEST(LocationPinTest, GeocodingFailureLeavesTheSubtitleUnsetForTheNextTry) {
    base::ScopedFakeClock clock;
    // Captured by reference in the service's handler, so the test can turn failure into success
    // between two requests. The body stays the same, so the status alone decides.
    int status = 503;
    testsupport::ScriptedHttpService server([&](const testsupport::LocalRequest&) {
        // The address has a town and no city. The expected subtitle shows that the town is taken
        // as the locality.
        return testsupport::LocalReply{status, {}, R"({"address":{"town":"Hallstatt"}})"};
    });
    auto pin = std::make_shared<ZOVMetadataPhotoAnnotation>(maps::Coordinate{47.56, 13.65}, std::nullopt, std::nullopt);
    pin->setGeocoder(std::make_shared<maps::Geocoder>(server.baseURL(), server.fetcher()));
    pin->updateSubtitleIfNeeded();
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return server.requests().size() == 1; }, 20));
    base::RunLoop::runFor(0.3);
    EXPECT_FALSE(pin->subtitle());
    status = 200;
    clock.advance(1);
    // The pin has not moved since the failure, so this call succeeds only if a failed lookup does
    // not count as a finished one.
    pin->updateSubtitleIfNeeded();
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return pin->subtitle().has_value(); }, 20));
    EXPECT_EQ(pin->subtitle(), "Hallstatt");
}

// Answers that wait until the test lets them go, in the order they were asked for.
class HeldAnswers : public maps::HttpFetcher {
public:
    explicit HeldAnswers(std::shared_ptr<maps::HttpFetcher> service) : service_(std::move(service)) {}
    // The request goes to the wrapped service at once, and its answer is what gets held back. The
    // callback keeps the shared list and not this object, so an answer that comes after the
    // fetcher is gone still has somewhere to go.
    void get(const maps::HttpRequest& request, maps::HttpCompletion completion) override {
        service_->get(request, [held = held_, completion](std::optional<maps::HttpResponse> response,
                                                          std::optional<base::Error> error) {
            held->push_back([completion, response, error] { completion(response, error); });
        });
    }
    std::size_t count() const { return held_->size(); }
    // Needs count() > 0, as front() of an empty vector is undefined. The answer is taken off the
    // list before it runs, because running it may start a new request that adds to the same list.
    void releaseOldest() {
        auto answer = std::move(held_->front());
        held_->erase(held_->begin());
        answer();
    }

private:
    std::shared_ptr<maps::HttpFetcher> service_;
    std::shared_ptr<std::vector<std::function<void()>>> held_ = std::make_shared<std::vector<std::function<void()>>>();
};

// Moved and shown again while the old place's address is still on its way: the new place is asked for
// too, and its address, not the old one's, labels the pin.
TEST(LocationPinTest, APinMovedWhileItsAddressIsOnItsWayIsLookedUpAtItsNewPlace) {
    base::ScopedFakeClock clock;
    testsupport::ScriptedHttpService server(sydneyOrParis);
    auto answers = std::make_shared<HeldAnswers>(server.fetcher());
    auto pin = std::make_shared<ZOVMetadataPhotoAnnotation>(maps::Coordinate{-33.8688, 151.2093}, std::nullopt,
                                                            std::nullopt);
    pin->setGeocoder(std::make_shared<maps::Geocoder>(server.baseURL(), answers));
    pin->updateSubtitleIfNeeded();
    // One held answer means the service has replied for Sydney, but the geocoder has not seen the
    // reply.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return answers->count() == 1; }, 20));
    pin->setLocation({48.8584, 2.2945});
    clock.advance(1);
    // Asks again while the first lookup is still open. The request for the new place must not be
    // lost because another one is unfinished.
    pin->updateSubtitleIfNeeded();
    answers->releaseOldest();  // Sydney's
    // Sydney's answer has left the list, so a count of 1 now stands for the second place's answer.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return answers->count() == 1; }, 20)) << "Paris was not asked for";
    EXPECT_FALSE(pin->subtitle()) << "Sydney's address must not label Paris";
    answers->releaseOldest();
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return pin->subtitle().has_value(); }, 20));
    EXPECT_EQ(pin->subtitle(), "Paris, Ile-de-France");
    // One request for each place: releasing the outdated answer caused no further lookup.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(LocationPinTest, ArrowTurnsAtOnceFromHiddenAndAnimatedOtherwise) {
    ensureApplication();
    base::ScopedFakeClock clock;
    auto pin = std::make_shared<ZOVMetadataPhotoAnnotation>(maps::Coordinate{0, 0}, 90.0, std::nullopt);
    auto view = std::make_shared<ZOVMetadataPhotoAnnotationView>(pin, "");
    auto window = std::make_shared<ui::Window>(base::Rect{0, 0, 100, 100});
    window->addSubview(view);
    // The arrow is there from the start, as the pin was made with a direction of 90.
    ASSERT_FALSE(view->imageView()->image().isNull());
    EXPECT_TRUE(view->rightCalloutAccessoryView());
    EXPECT_TRUE(view->canShowCallout());

    // The time that follows is longer than the turn measured further down, so no animation is
    // running when the direction is cleared.
    view->setDirection(90.0);
    clock.advance(0.4);
    view->setDirection(std::nullopt);
    EXPECT_TRUE(view->imageView()->image().isNull()) << "a cleared direction hides the arrow";
    // b is the sine part of the rotation, so 0 means the hidden arrow has been turned back to its
    // neutral position.
    EXPECT_EQ(view->imageView()->transform().b, 0);
    view->setDirection(90.0);
    EXPECT_FALSE(view->imageView()->image().isNull());
    // The presentation transform is what is drawn at this moment, not the target. The clock has
    // not moved since setDirection, so a full quarter turn here can't come from an animation.
    // atan2(b, a) recovers the angle.
    auto turned = view->imageView()->presentationTransform();
    EXPECT_NEAR(std::atan2(turned.b, turned.a), M_PI / 2, 1e-9) << "from hidden the arrow shows turned at once";

    // This time the arrow is visible, so the turn from 90 to 180 degrees takes time. After 0.15
    // seconds the angle must have left the start without having reached the end.
    view->setDirection(180.0);
    clock.advance(0.15);
    auto halfway = view->imageView()->presentationTransform();
    double angle = std::atan2(halfway.b, halfway.a);
    EXPECT_GT(angle, M_PI / 2 + 0.01);
    EXPECT_LT(std::abs(angle), M_PI - 0.01) << "the turn to 180 is animated";
    clock.advance(0.2);
    auto done = view->imageView()->presentationTransform();
    // Half a turn can come out as plus or minus pi, depending on the rounding of b, so the
    // absolute value is compared.
    EXPECT_NEAR(std::abs(std::atan2(done.b, done.a)), M_PI, 1e-6);
}

}  // namespace
