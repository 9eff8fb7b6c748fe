// The gesture overlays driven by touches in a headless window: what each gesture writes through the provider,
// the modal change around gestures (cancelled ones included), the alpha levels of shown, touched and hidden
// overlays, the parameter overlay's mapping, and an image that is not laid out yet.
#include "OverlayTestSupport.h"

#include <functional>
#include <numbers>

#include "tools/ui/overlays/FIOverlayViewFilterParameters.h"
#include "tools/ui/overlays/FIOverlayViewFocusAreas.h"
#include "tools/ui/overlays/FIOverlayViewGradients.h"

using overlaytest::OverlayTest;

namespace {

using std::numbers::pi;
// The provider's display rectangle is (20, 40, 200, 100): its centre is (120, 90).
constexpr base::Point kCentre{120, 90};

class GestureOverlaysTest : public OverlayTest {};

TEST_F(GestureOverlaysTest, EveryOverlayMovesItsOwnPositionAndPinsItAtTheEdges) {
    struct Case {
        const char* path;
        // The overlays have different types, so each case carries a function that installs its own
        // and returns it as the common base. The lambdas are generic, which is why the call needs
        // the template keyword.
        std::function<std::shared_ptr<FIGestureOverlayView>(GestureOverlaysTest&)> make;
    } cases[] = {
        {"Mask.Gradient.Position", [](auto& t) { return t.template install<FIOverlayViewLinearGradient>(); }},
        {"Mask.Gradient.Position",
         [](auto& t) { return t.template install<FIOverlayViewEllipticalGradient>(); }},
        {"Mask.Gradient.Position",
         [](auto& t) { return t.template install<FIOverlayViewCircularGradient>(); }},
        {"Mask.Gradient.Position",
         [](auto& t) { return t.template install<FIOverlayViewLinearGradientMirrored>(); }},
        {"Vignette.Position", [](auto& t) { return t.template install<FIOverlayViewVignette>(); }},
        {"Focus.Position", [](auto& t) { return t.template install<FIOverlayViewDepthOfField>(); }},
        {"Focus.Position", [](auto& t) { return t.template install<FIOverlayViewEllipticalFocus>(); }},
        {"Focus.Position", [](auto& t) { return t.template install<FIOverlayViewTiltShift>(); }},
    };
    for (const Case& c : cases) {
        // A new provider goes in before the overlay is made, so every case starts from the default
        // position and not from the edge the previous one was pinned to.
        provider = std::make_shared<overlaytest::FakeProvider>();
        auto overlay = c.make(*this);
        window->drag(kCentre, {kCentre.x + 50, kCentre.y - 25});
        settle(1);
        // The drag ends at (170, 65), which is 150 of 200 points across and 25 of 100 down the
        // displayed image.
        EXPECT_NEAR(provider->point(c.path).x, 0.75, 1e-6) << c.path;
        EXPECT_NEAR(provider->point(c.path).y, 0.25, 1e-6) << c.path;
        window->drag(kCentre, {kCentre.x - 400, kCentre.y + 400});
        settle(1);
        // The drag ends far to the left of the image and below it. The comparison is exact because
        // a pinned position is the limit itself.
        EXPECT_EQ(provider->point(c.path).x, 0) << c.path;
        EXPECT_EQ(provider->point(c.path).y, 1) << c.path;
        // A drag is not a tap: the overlay stays shown, back at rest.
        EXPECT_FALSE(overlay->overlayIsHidden()) << c.path;
        EXPECT_DOUBLE_EQ(overlay->presentationAlpha(), overlayrules::kRestingAlpha) << c.path;
        // The next case installs its overlay in the same window, so this one must not stay there
        // to take its touches.
        overlay->removeFromSuperview();
    }
}

TEST_F(GestureOverlaysTest, TapHidesAndShowsAndTouchRaisesAShownOverlay) {
    auto overlay = install<FIOverlayViewCircularGradient>();
    EXPECT_DOUBLE_EQ(overlay->alpha(), 0.5);
    window->tap(kCentre);
    settle(1);
    EXPECT_TRUE(overlay->overlayIsHidden());
    // presentationAlpha follows the running animation, so it is read after settling. Hidden means
    // almost transparent, not gone: the next tap still has to reach the overlay to bring it back.
    EXPECT_DOUBLE_EQ(overlay->presentationAlpha(), 0.02);
    window->tap(kCentre);
    settle(1);
    EXPECT_FALSE(overlay->overlayIsHidden());
    EXPECT_DOUBLE_EQ(overlay->presentationAlpha(), 0.5);

    // A finger on the overlay raises it; moved and lifted, it is a pan and the overlay rests again.
    const int finger = window->touchDown(kCentre);
    // The finger stays down while the animation runs out, so full alpha is seen during the touch
    // and not after it.
    settle(1);
    EXPECT_DOUBLE_EQ(overlay->presentationAlpha(), 1.0);
    window->touchMove(finger, {kCentre.x + 40, kCentre.y});
    window->touchUp(finger);
    settle(1);
    EXPECT_FALSE(overlay->overlayIsHidden());
    EXPECT_DOUBLE_EQ(overlay->presentationAlpha(), 0.5);

    // After hideOverlayAnimated a touch brings it up again and the end of a gesture to rest.
    overlay->hideOverlayAnimated(false);
    // Without animation the new alpha is there at once. This dims the overlay but is not the
    // lasting hidden state: the next drag brings it back to 0.5, while an overlay hidden through
    // setOverlayIsHidden stays at 0.02 after one.
    EXPECT_DOUBLE_EQ(overlay->alpha(), 0.02);
    window->drag(kCentre, {kCentre.x + 30, kCentre.y});
    settle(1);
    EXPECT_DOUBLE_EQ(overlay->presentationAlpha(), 0.5);

    // Setting the hidden state it already has changes nothing, not even alpha.
    overlay->setAlpha(0.7);
    // 0.7 is not one of the overlay's own levels, so any reassignment of alpha would show.
    overlay->setOverlayIsHidden(false);
    EXPECT_DOUBLE_EQ(overlay->alpha(), 0.7);
}

TEST_F(GestureOverlaysTest, AHiddenOverlayStillMovesAndStaysDim) {
    auto overlay = install<FIOverlayViewVignette>();
    // Hiding affects the look alone. The pan still writes the position, and the end of the gesture
    // must not lift the overlay to its resting level.
    overlay->setOverlayIsHidden(true);
    window->drag(kCentre, {kCentre.x + 50, kCentre.y});
    settle(1);
    EXPECT_NEAR(provider->point("Vignette.Position").x, 0.75, 1e-6);
    EXPECT_DOUBLE_EQ(overlay->presentationAlpha(), 0.02);
}

TEST_F(GestureOverlaysTest, PinchAndRotationTogetherOpenOneModalChange) {
    auto overlay = install<FIOverlayViewLinearGradient>();
    provider->setNumber("Mask.Gradient.Radius", 0.4);
    // Two fingers spread from 100 to 200 points apart and turn a little, centroid fixed.
    twoFingers({70, 90}, {170, 90}, {kCentre.x - 100 * std::cos(0.3), kCentre.y - 100 * std::sin(0.3)},
               {kCentre.x + 100 * std::cos(0.3), kCentre.y + 100 * std::sin(0.3)});
    settle(1);
    // Pinch and rotation run at the same time, and the provider sees two begins but a single end.
    // Begins and ends therefore do not pair up, and the change closes once no gesture is active.
    EXPECT_EQ(provider->beginCount, 2);
    EXPECT_EQ(provider->endCount, 1);
    // The finger distance doubles from 100 to 200, so the radius goes from 0.4 to 0.8, while the
    // angle grows by the 0.3 radians the fingers turned.
    EXPECT_NEAR(provider->number("Mask.Gradient.Radius"), 0.8, 1e-5);
    EXPECT_NEAR(provider->number("Mask.Gradient.Angle"), 0.3, 1e-6);
    EXPECT_EQ(overlay->activeGestureCount(), 0u);
    EXPECT_DOUBLE_EQ(overlay->presentationAlpha(), 0.5);
}

TEST_F(GestureOverlaysTest, CancelledGesturesEndTheModalChange) {
    struct Case {
        const char* name;
        std::function<void(GestureOverlaysTest&, FIGestureOverlayView&, int finger)> cancel;
    } cases[] = {
        {"touch cancelled", [](auto& t, auto&, int finger) { t.window->touchCancel(finger); }},
        {"recogniser disabled",
         [](auto&, auto& overlay, int) { overlay.panRecognizer()->setEnabled(false); }},
    };
    for (const Case& c : cases) {
        provider = std::make_shared<overlaytest::FakeProvider>();
        auto overlay = install<FIOverlayViewTiltShift>();
        const int finger = window->touchDown(kCentre);
        window->touchMove(finger, {kCentre.x + 40, kCentre.y});
        window->touchMove(finger, {kCentre.x + 60, kCentre.y});
        // The pan must really have begun, otherwise the cancellation below would have nothing to
        // end and the checks would mean little.
        ASSERT_TRUE(provider->inModalChange()) << c.name;
        c.cancel(*this, *overlay, finger);
        // Disabling the recogniser leaves the finger on the screen, so it is lifted here before
        // the next case. A cancelled touch is already gone. Lifting must not add a second end.
        if (window->hasActiveTouches()) window->touchUp(finger);
        settle(1);
        EXPECT_EQ(provider->endCount, 1) << c.name;
        EXPECT_FALSE(provider->inModalChange()) << c.name;
        EXPECT_EQ(overlay->activeGestureCount(), 0u) << c.name;
        EXPECT_DOUBLE_EQ(overlay->presentationAlpha(), 0.5) << c.name;
        overlay->removeFromSuperview();
    }
}

TEST_F(GestureOverlaysTest, EllipsesSplitThePinchByItsDirection) {
    struct Case {
        const char* name;
        double angle;
        base::Point a, b, c, d;  // fingers from a, b to c, d
        // The scale goes to the ellipse's axis that lies along the fingers. The vertical pinch
        // grows from 100 to 150, so RadiusY becomes 0.5 × 1.5 = 0.75. With the ellipse turned a
        // quarter, the same fingers lie along its X axis and RadiusX becomes 0.3 × 1.5 = 0.45.
        double radiusX, radiusY;
    } cases[] = {
        {"horizontal pinch", 0, {70, 90}, {170, 90}, {20, 90}, {220, 90}, 0.6, 0.5},
        {"vertical pinch", 0, {120, 40}, {120, 140}, {120, 15}, {120, 165}, 0.3, 0.75},
        {"vertical pinch, ellipse turned a quarter",
         pi / 2,
         {120, 40},
         {120, 140},
         {120, 15},
         {120, 165},
         0.45,
         0.5},
    };
    for (const Case& c : cases) {
        provider = std::make_shared<overlaytest::FakeProvider>();
        // The two radii start at different values, so a mix-up of the axes cannot go unnoticed.
        provider->setNumber("Mask.Gradient.RadiusX", 0.3);
        provider->setNumber("Mask.Gradient.RadiusY", 0.5);
        provider->setNumber("Mask.Gradient.Angle", c.angle);
        auto overlay = install<FIOverlayViewEllipticalGradient>();
        twoFingers(c.a, c.b, c.c, c.d);
        EXPECT_NEAR(provider->number("Mask.Gradient.RadiusX"), c.radiusX, 1e-4) << c.name;
        EXPECT_NEAR(provider->number("Mask.Gradient.RadiusY"), c.radiusY, 1e-4) << c.name;
        overlay->removeFromSuperview();
    }
}

TEST_F(GestureOverlaysTest, ThreeFingersChangeFeatheringWhereTheOverlayHasIt) {
    provider->setNumber("Mask.Gradient.Feathering", 0.2);
    auto elliptical = install<FIOverlayViewEllipticalGradient>();
    auto threeUp = [&](double dy) {
        // All three fingers go down in one event, so the overlay sees a three-finger gesture from
        // the start and not one that grows from a single finger.
        window->sendTouches({{1, ui::TouchPhase::Began, {100, 120}},
                             {2, ui::TouchPhase::Began, {120, 120}},
                             {3, ui::TouchPhase::Began, {140, 120}}});
        for (int step = 1; step <= 5; ++step)
            window->sendTouches({{1, ui::TouchPhase::Moved, {100, 120 + dy * step / 5}},
                                 {2, ui::TouchPhase::Moved, {120, 120 + dy * step / 5}},
                                 {3, ui::TouchPhase::Moved, {140, 120 + dy * step / 5}}});
        window->sendTouches({{1, ui::TouchPhase::Ended, {100, 120 + dy}},
                             {2, ui::TouchPhase::Ended, {120, 120 + dy}},
                             {3, ui::TouchPhase::Ended, {140, 120 + dy}}});
        settle(1);
    };
    threeUp(-50);  // half the displayed height upwards
    // Feathering changes by the movement as a share of the displayed height, with up as more: 0.2
    // + 50 / 100 = 0.7. The second drag asks for a full 1.0 less and stops at 0.
    EXPECT_NEAR(provider->number("Mask.Gradient.Feathering"), 0.7, 1e-5);
    threeUp(100);
    EXPECT_NEAR(provider->number("Mask.Gradient.Feathering"), 0.0, 1e-6);
    elliptical->removeFromSuperview();

    // The linear overlay's pan takes at most two fingers: three change nothing.
    provider = std::make_shared<overlaytest::FakeProvider>();
    install<FIOverlayViewLinearGradient>();
    threeUp(-50);
    EXPECT_EQ(provider->writeCount, 0);
}

TEST_F(GestureOverlaysTest, FocusAnglesReachAVerticalBandWhileGradientAnglesWrap) {
    auto turn = [&](double radians) {
        // The fingers stay 50 points from the centre at the end, so their distance is still 100
        // and the gesture turns without scaling.
        twoFingers({70, 90}, {170, 90},
                   {kCentre.x - 50 * std::cos(radians), kCentre.y - 50 * std::sin(radians)},
                   {kCentre.x + 50 * std::cos(radians), kCentre.y + 50 * std::sin(radians)});
    };
    provider->setNumber("Focus.Angle", 0.8);
    auto band = install<FIOverlayViewTiltShift>();
    turn(0.5);
    EXPECT_NEAR(provider->number("Focus.Angle"), 1.3, 1e-5);  // past the document's declared 0.9
    // The band already stands at 1.3, so this turns it by just what is missing to a right angle.
    turn(pi / 2 - 1.3);
    // A band at pi / 2 looks the same as one at -pi / 2, and rounding may land on either side, so
    // the sign is ignored.
    EXPECT_NEAR(std::fabs(provider->number("Focus.Angle")), pi / 2, 1e-5);  // a vertical band
    band->removeFromSuperview();

    provider = std::make_shared<overlaytest::FakeProvider>();
    provider->setNumber("Mask.Gradient.Angle", 3.0);
    install<FIOverlayViewLinearGradientMirrored>();
    turn(0.5);
    // 3.0 + 0.5 passes pi, so the angle continues from the negative side, at about -2.78.
    EXPECT_NEAR(provider->number("Mask.Gradient.Angle"), 3.5 - 2 * pi, 1e-5);
}

TEST_F(GestureOverlaysTest, FocusAreasComeUpOnOutsideChangesAndDimAfterTheSlider) {
    auto overlay = install<FIOverlayViewEllipticalFocus>();
    // The overlay is told of the change directly, with no touch involved, as when a slider moves
    // the value.
    overlay->didChangeFilter("Focus", "Feathering", ParameterValue(base::Value(0.3f)));
    settle(1);
    EXPECT_DOUBLE_EQ(overlay->presentationAlpha(), 1.0);
    overlay->didEndModalChangeOfFilter("Focus", "Feathering");
    settle(0.4);
    EXPECT_DOUBLE_EQ(overlay->presentationAlpha(), 1.0);  // waits half a second
    settle(1);
    EXPECT_DOUBLE_EQ(overlay->presentationAlpha(), 0.5);
    // A change to another filter must leave this overlay at rest.
    overlay->didChangeFilter("Vignette", "Radius", ParameterValue(base::Value(0.3f)));
    settle(1);
    EXPECT_DOUBLE_EQ(overlay->presentationAlpha(), 0.5);
}

TEST_F(GestureOverlaysTest, AnImageNotLaidOutYetIsNeitherDrawnNorChanged) {
    provider->displayRect = {0, 0, 0, 0};
    auto overlay = install<FIOverlayViewEllipticalFocus>();
    // Positions are fractions of the displayed size, which is zero here, so both gestures have to
    // be ignored and not turned into a division by zero.
    window->drag(kCentre, {kCentre.x + 60, kCentre.y + 30});
    twoFingers({70, 90}, {170, 90}, {20, 90}, {220, 90});
    settle(1);
    EXPECT_EQ(provider->writeCount, 0);
    EXPECT_FALSE(provider->inModalChange());
    const QImage picture = window->render(1).qimage();
    // Every second pixel in each direction is sampled, and the window must be dark at all of them.
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            ASSERT_LT(qGray(picture.pixel(x, y)), 40) << x << "," << y;
}

TEST_F(GestureOverlaysTest, TheParameterOverlayFollowsItsMapping) {
    auto overlay = install<FIOverlayViewFilterParameters>();
    // With no mapping there is nothing to adjust, so just the tap that hides and shows the overlay
    // is active.
    EXPECT_FALSE(overlay->panRecognizer()->isEnabled());
    EXPECT_FALSE(overlay->pinchRecognizer()->isEnabled());
    EXPECT_TRUE(overlay->tapRecognizer()->isEnabled());

    auto locationOnly = std::make_shared<const FIOverlayViewFilterParameters::ParameterMap>(
        FIOverlayViewFilterParameters::ParameterMap{{"Location", "Mask.Gradient.Position"}});
    overlay->setAdjustableFilterParameterMap(locationOnly);
    // Setting a map switches on the recognisers its keys need. "Location" needs the pan and
    // nothing else.
    EXPECT_TRUE(overlay->panRecognizer()->isEnabled());
    EXPECT_FALSE(overlay->pinchRecognizer()->isEnabled());
    EXPECT_FALSE(overlay->rotateRecognizer()->isEnabled());
    EXPECT_FALSE(overlay->pan3Recognizer()->isEnabled());
    window->drag(kCentre, {kCentre.x + 50, kCentre.y});
    settle(1);
    EXPECT_NEAR(provider->point("Mask.Gradient.Position").x, 0.75, 1e-6);

    // Scale wins over ScaleX: the pinch writes only Scale.
    auto scaled = std::make_shared<const FIOverlayViewFilterParameters::ParameterMap>(
        FIOverlayViewFilterParameters::ParameterMap{{"Scale", "Vignette.Radius"},
                                                    {"ScaleX", "Focus.RadiusX"}});
    overlay->setAdjustableFilterParameterMap(scaled);
    // The drag above wrote the gradient position, which would fail the check on paths below.
    provider->writtenPaths.clear();
    twoFingers({70, 90}, {170, 90}, {45, 90}, {195, 90});
    // The fingers spread from 100 to 150 points, a factor of 1.5.
    EXPECT_NEAR(provider->number("Vignette.Radius"), 0.75, 1e-5);
    for (const auto& path : provider->writtenPaths) EXPECT_EQ(path, "Vignette.Radius");

    struct PathCase {
        const char* path;
        // The name of the filter may itself hold a dot, as in "Mask.Gradient", so the number of
        // dots alone does not decide whether a path is good. A filter without a parameter and a
        // path with an extra part both fail.
        bool readable;
    } paths[] = {{"Mask.Gradient.Radius", true},
                 {"Vignette.Radius", true},
                 {"Vignette", false},
                 {"Mask.Gradient.Radius.Extra", false}};
    for (const PathCase& c : paths) {
        // Earlier gestures have already written, so the count is taken anew and only the
        // difference made by this case is compared. A path that cannot be read must not cause a
        // write either.
        const int writes = provider->writeCount;
        EXPECT_EQ(!overlay->valueOfParameterWithPath(std::string(c.path)).isAbsent(), c.readable) << c.path;
        overlay->setParameterWithPath(std::string(c.path), ParameterValue(base::Value(0.25f)));
        EXPECT_EQ(provider->writeCount - writes, c.readable ? 1 : 0) << c.path;
    }
    // 0.25 is exact as a float, so it survives the conversion to double and can be compared
    // strictly.
    EXPECT_DOUBLE_EQ(provider->number("Mask.Gradient.Radius"), 0.25);
}

}  // namespace
