// Points of interest on a synthetic camera: where a tap meters and focuses for each orientation and
// camera side, the modes that taps, touches and releases move between, merging and splitting.
#include "camera/core/ZOVCapturePOIController.h"

#include <gtest/gtest.h>

#include "camera/core/AVCamCaptureManager.h"
#include "platform/capture/synthetic/SyntheticCamera.h"

namespace {

using capture::Position;

// Stands in for the screen that the controller queries and steers. Setters write the same fields
// that the getters read, so a test changes a field to set the scene and reads it afterwards to see
// what the controller did. The controller keeps asking this object, so a field changed between two
// touches takes effect at the next one.
class RecordingPOIHost : public ZOVCapturePOIHost {
public:
    base::Rect videoPreviewRect() const override { return preview; }
    // The panel edges at 44 and 600 leave a gap on both sides of the preview, which spans y 60 to
    // 460. A point can therefore miss the preview without lying on a panel.
    double topPanelMaxY() const override { return 44; }
    double bottomPanelMinY() const override { return 600; }
    bool isPhone() const override { return phone; }
    int statusBarOrientation() const override { return orientation; }
    bool manualFocus() const override { return focusManual; }
    bool exposureLocked() const override { return locked; }
    bool pinchEnabled() const override { return pinch; }
    void setPinchEnabled(bool enabled) override { pinch = enabled; }
    void setPanEnabled(bool enabled) override { pan = enabled; }
    void poiAnalyticsEvent(const std::string& label) override { events.push_back(label); }
    bool exposureWarningGestureEnabled() const override { return warningGesture; }
    bool preExposureWarning() const override { return warning; }
    void setPreExposureWarning(bool on) override { warning = on; }
    void cancelPinchAndOneFingerTap() override { ++cancels; }

    // The origin is not zero and the sides differ, so a conversion that drops the offset or swaps
    // width and height gives a wrong number.
    base::Rect preview{0, 60, 300, 400};
    bool phone = true;
    int orientation = 1;
    bool focusManual = false, locked = false, pinch = true, pan = true;
    bool warningGesture = false, warning = false;
    int cancels = 0;
    std::vector<std::string> events;
};

class ZOVCapturePOIControllerTest : public ::testing::Test {
protected:
    // Releases the controller before the manager it was built on, and the shared device manager
    // last. Tests that loop over cases also call this by hand, so it has to work on a fixture that
    // has not been set up yet; resetting null pointers is harmless.
    void TearDown() override {
        controller.reset();
        manager.reset();
        capture::DeviceManager::setShared(nullptr);
    }
    // Builds a one-camera world on the requested side. Until this has run, the manager and
    // controller are null, so each test calls it before its first touch.
    void setUpCamera(Position position) {
        capture::SyntheticCameraOptions options;
        options.position = position;
        options.uniqueID = position == Position::Front ? "poi-front" : "poi-back";
        options.frameRate = 0;
        options.adjustmentFrames = 0;
        options.videoDimensions = {320, 240};
        options.stillDimensions = {640, 480};
        auto provider =
            std::make_shared<capture::SyntheticDeviceProvider>(std::vector<std::shared_ptr<capture::Driver>>{
                std::make_shared<capture::SyntheticCameraDriver>(options)});
        // The capture manager is created with nothing but a motion source, so the synthetic camera
        // has to be published as the shared device manager before the session is set up.
        capture::DeviceManager::setShared(std::make_shared<capture::DeviceManager>(
            std::vector<std::shared_ptr<capture::DeviceProvider>>{provider}));
        manager = AVCamCaptureManager::create(std::make_shared<sensors::ScriptedMotionSource>());
        ASSERT_TRUE(manager->setupSessionWithInitialCameraPosition(
            position, capture::kDeviceTypeBuiltInWideAngleCamera));
        controller = std::make_unique<ZOVCapturePOIController>(manager, host);
    }
    // Both helpers read the device rather than the controller, so they show what really reached
    // the camera.
    capture::PointOfInterest focusPoint() const { return manager->currentDevice()->focusPointOfInterest(); }
    capture::PointOfInterest exposurePoint() const {
        return manager->currentDevice()->exposurePointOfInterest();
    }

    // Declared before the controller so that it is destroyed after it. Looping tests assign a new
    // value to this same object instead of replacing it.
    RecordingPOIHost host;
    std::shared_ptr<AVCamCaptureManager> manager;
    std::unique_ptr<ZOVCapturePOIController> controller;
};

// A tap a quarter across and a tenth down the preview (fractions u = 0.25, v = 0.1).
TEST_F(ZOVCapturePOIControllerTest, ATapMetersAndFocusesAtTheDevicePointOfItsOrientationAndSide) {
    // One row per combination of device kind, status bar orientation and camera side, with the
    // device point expected for the same relative tap.
    struct Case {
        bool phone;
        int orientation;
        Position position;
        capture::PointOfInterest expected;
    };
    // With u = 0.25 and v = 0.1, the back camera gives (v, 1 - u) in portrait, (1 - v, u) for
    // orientation 2, (u, v) for 3 and (1 - u, 1 - v) for 4. The front camera mirrors the second
    // coordinate: portrait (0.1, 0.75) becomes (0.1, 0.25).
    const Case cases[] = {
        // A phone converts in portrait whatever its status bar says.
        {true, 3, Position::Back, {0.1, 0.75}},  {true, 1, Position::Front, {0.1, 0.25}},
        {false, 2, Position::Back, {0.9, 0.25}}, {false, 2, Position::Front, {0.9, 0.75}},
        {false, 3, Position::Back, {0.25, 0.1}}, {false, 3, Position::Front, {0.25, 0.9}},
        {false, 4, Position::Back, {0.75, 0.9}}, {false, 4, Position::Front, {0.75, 0.1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "orientation " << c.orientation << (c.phone ? " phone" : " pad")
                                          << (c.position == Position::Front ? " front" : " back"));
        // The framework tears down once per test, not once per row, so the old controller is
        // dropped here before its host is overwritten.
        TearDown();
        host = RecordingPOIHost{};
        host.phone = c.phone;
        host.orientation = c.orientation;
        setUpCamera(c.position);
        // With the preview at (0, 60) and 300 by 400 in size, this is the point (75, 100).
        const base::Point tap{host.preview.minX() + 0.25 * host.preview.width(),
                              host.preview.minY() + 0.1 * host.preview.height()};
        controller->oneFingerTap(tap);
        EXPECT_EQ(controller->poiMode(), std::uint64_t(ZOVCapturePOIModeUnified));
        EXPECT_NEAR(focusPoint().x, c.expected.x, 1e-9);
        EXPECT_NEAR(focusPoint().y, c.expected.y, 1e-9);
        EXPECT_NEAR(exposurePoint().x, c.expected.x, 1e-9);
        EXPECT_NEAR(exposurePoint().y, c.expected.y, 1e-9);
        // The marker keeps the tap in screen coordinates, so it is compared exactly, while the
        // device fractions above need a tolerance.
        EXPECT_EQ(controller->markers().unified, tap);
        // The badge sits 7 points in from the marker's top-right corner.
        const base::Rect frame = controller->markers().unifiedFrame();
        EXPECT_EQ(controller->markers().unifiedPlus, (base::Point{frame.maxX() - 7, frame.minY() + 7}));
        EXPECT_TRUE(controller->beepWhenFocusComplete());
        // The marker is placed back where the device meters.
        const base::Point back =
            controller->pointForCaptureDevicePointOfInterest({focusPoint().x, focusPoint().y});
        EXPECT_NEAR(back.x, tap.x, 1e-9);
        EXPECT_NEAR(back.y, tap.y, 1e-9);
    }
}

// The steps share one controller and build on each other: the locked tap leaves unified mode
// behind, and the two-finger tap then moves on to dual mode.
TEST_F(ZOVCapturePOIControllerTest, TapsThatMoveNothing) {
    setUpCamera(Position::Back);
    const capture::PointOfInterest before = focusPoint();
    // Manual focus and locked exposure: unified mode, but nothing moves.
    host.focusManual = host.locked = true;
    controller->oneFingerTap({100, 200});
    EXPECT_EQ(controller->poiMode(), std::uint64_t(ZOVCapturePOIModeUnified));
    // A default point means that the marker was never placed, although the mode did change.
    EXPECT_EQ(controller->markers().unified, base::Point{});
    EXPECT_EQ(focusPoint(), before);
    // Outside the preview: nothing sent.
    host.focusManual = host.locked = false;
    // The preview ends at y = 460, so y = 500 is below it but still above the bottom panel at 600.
    controller->oneFingerTap({100, 500});
    EXPECT_EQ(focusPoint(), before);
    // In dual mode a one-finger tap changes nothing; a double tap returns to the centre.
    controller->twoFingerTap({80, 150}, {200, 300});
    ASSERT_EQ(controller->poiMode(), std::uint64_t(ZOVCapturePOIModeDual));
    // Placing two points is not a drag; neither marker follows a finger until a new touch begins
    // on it.
    EXPECT_FALSE(controller->draggingExposurePOI());
    EXPECT_FALSE(controller->draggingFocusPOI());
    const base::Point exposureMarker = controller->markers().exposure;
    controller->oneFingerTap({150, 250});
    EXPECT_EQ(controller->poiMode(), std::uint64_t(ZOVCapturePOIModeDual));
    EXPECT_EQ(controller->markers().exposure, exposureMarker);
    controller->doubleTap();
    EXPECT_EQ(controller->poiMode(), std::uint64_t(ZOVCapturePOIModeCenter));
    EXPECT_NEAR(focusPoint().x, 0.5, 1e-9);
    EXPECT_NEAR(focusPoint().y, 0.5, 1e-9);
    // Looks at the newest event alone, since the earlier mode changes may have logged their own.
    EXPECT_EQ(host.events.back(), "POI Mode Center");
}

TEST_F(ZOVCapturePOIControllerTest, TwoPointsReleasedCloserThan44PointsMerge) {
    struct Case {
        double distance;
        std::uint64_t mode;
    };
    // The limit is exclusive: 43.9 points merge, exactly 44 stay apart.
    for (const Case& c : {Case{43.9, ZOVCapturePOIModeUnified}, Case{44, ZOVCapturePOIModeDual}}) {
        SCOPED_TRACE(c.distance);
        TearDown();
        host = RecordingPOIHost{};
        setUpCamera(Position::Back);
        // The first finger places the exposure point and the second the focus point, which is why
        // the drag below starts at (100, 200).
        controller->twoFingerTap({100, 200}, {200, 300});
        // Drag the exposure point next to the focus point and let go.
        const base::Point target{200 - c.distance, 300};
        controller->touchesBegan({{100, 200}}, 1);
        EXPECT_TRUE(controller->draggingExposurePOI());
        // Panning is off for as long as a point is dragged, so the two gestures do not compete.
        // The release has to switch it on again whether or not the points merge.
        EXPECT_FALSE(host.pan);
        controller->touchesMoved({target}, 1);
        EXPECT_EQ(controller->markers().exposure, target);
        // The target shares y = 300 with the focus point, so the gap at release is purely
        // horizontal and equals the distance of the case.
        controller->touchesEnded({target});
        EXPECT_EQ(controller->poiMode(), c.mode);
        EXPECT_TRUE(host.pan);
        EXPECT_TRUE(host.pinch);
        if (c.mode == ZOVCapturePOIModeUnified) {
            // The merged point lies halfway between the two: for 43.9 that is x = 200 - 21.95 =
            // 178.05.
            EXPECT_NEAR(controller->markers().unified.x, 200 - c.distance / 2, 1e-9);
            EXPECT_DOUBLE_EQ(controller->markers().unified.y, 300);
        }
    }
}

TEST_F(ZOVCapturePOIControllerTest, TheBadgeSplitsThePointAroundThePreviewCentre) {
    setUpCamera(Position::Back);
    // This is the centre of the preview, 150 across and 60 + 200 down.
    controller->oneFingerTap({150, 260});
    // A touch on the visible badge starts no drag: the badge's tap handles it.
    controller->touchesBegan({controller->markers().unifiedPlus}, 1);
    EXPECT_FALSE(controller->draggingUnifiedPOI());
    controller->unifiedPOIPlusTap();
    EXPECT_EQ(controller->poiMode(), std::uint64_t(ZOVCapturePOIModeDual));
    const base::Point middle = host.preview.center();
    // The centre (150, 260) gives exposure at (200, 210) and focus at (100, 310). They are about
    // 141 points apart, well beyond the merging distance of 44.
    EXPECT_EQ(controller->markers().exposure, (base::Point{middle.x + 50, middle.y - 50}));
    EXPECT_EQ(controller->markers().focus, (base::Point{middle.x - 50, middle.y + 50}));
    // Portrait back camera: u = 0.5 - dy, v = 0.5 + dx.
    EXPECT_NEAR(exposurePoint().x, 0.5 - 50.0 / 400, 1e-9);
    // Portrait swaps the axes, so the vertical offset is divided by the height for x and the
    // horizontal one by the width for y. Exposure lands at (0.375, 0.333) and focus, mirrored
    // about the centre, at (0.625, 0.667).
    EXPECT_NEAR(exposurePoint().y, 0.5 - 50.0 / 300, 1e-9);
    EXPECT_NEAR(focusPoint().x, 0.5 + 50.0 / 400, 1e-9);
    EXPECT_NEAR(focusPoint().y, 0.5 + 50.0 / 300, 1e-9);
    // Two fingers as far from both markers move neither.
    controller->touchesBegan({controller->markers().exposure, controller->markers().focus}, 2);
    // The point (200, 310) is exactly 100 from either marker, so neither finger is nearer to one
    // of them.
    const base::Point equidistant{middle.x + 50, middle.y + 50};
    controller->touchesMoved({equidistant, equidistant}, 2);
    EXPECT_EQ(controller->markers().exposure, (base::Point{middle.x + 50, middle.y - 50}));
    EXPECT_EQ(controller->markers().focus, (base::Point{middle.x - 50, middle.y + 50}));
}

// Three fingers show the pre-exposure warning while they rest; lifting them only clears it.
TEST_F(ZOVCapturePOIControllerTest, ThreeFingersShowTheExposureWarningUntilTheyLift) {
    setUpCamera(Position::Back);
    controller->oneFingerTap({150, 260});
    // Three fingers do nothing while the host has the gesture switched off, which is its default
    // here.
    controller->touchesBegan({{150, 260}, {60, 120}, {240, 400}}, 3);
    EXPECT_FALSE(host.warning) << "the gesture is off";
    host.warningGesture = true;
    controller->touchesBegan({{150, 260}, {60, 120}, {240, 400}}, 3);
    EXPECT_TRUE(host.warning);
    // The count covers both three-finger touches, so it also shows that the first one cancelled no
    // gesture.
    EXPECT_EQ(host.cancels, 1);
    // The lift clears the warning and nothing else: the unified drag stays as it was.
    const bool dragging = controller->draggingUnifiedPOI();
    // Passes a single lifted finger, which is enough to end the warning.
    controller->touchesEnded({{150, 260}});
    EXPECT_FALSE(host.warning);
    EXPECT_EQ(controller->draggingUnifiedPOI(), dragging);
    // Fewer fingers switch it off.
    controller->touchesBegan({{150, 260}}, 1);
    EXPECT_FALSE(host.warning);
}

}  // namespace
