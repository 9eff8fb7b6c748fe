// The conversions between the screen, the preview rectangle and the device's point-of-interest space
// for every interface orientation and camera side, and the clamping of markers to the screen.
#include "camera/core/ZOVCaptureCoordinates.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace coords = ZOVCaptureCoordinates;

// Where the device point (0.5 + dx, 0.5 + dy) lands inside the preview, as fractions (u, v) of its
// width and height, for each interface orientation and side.
TEST(ZOVCaptureCoordinatesTest, DevicePointsLandWhereTheOrientationAndMirrorPutThem) {
    // Each row gives the expected mapping as a centre and the weights of dx and dy, independent of
    // the transforms under test.
    struct Case {
        int orientation;
        bool front;
        double u0, ux, uy;  // u = u0 + ux dx + uy dy
        double v0, vx, vy;  // v = v0 + vx dx + vy dy
    };
    // The front camera flips the sign of the dy weight in every orientation. For example, dy = 0.3
    // in orientation 1 lands at u = 0.2 on the back camera and u = 0.8 on the front, which in the
    // preview below is x = 80 or x = 260.
    const Case cases[] = {
        {1, false, 0.5, 0, -1, 0.5, 1, 0},  {1, true, 0.5, 0, 1, 0.5, 1, 0},
        {2, false, 0.5, 0, 1, 0.5, -1, 0},  {2, true, 0.5, 0, -1, 0.5, -1, 0},
        {3, false, 0.5, 1, 0, 0.5, 0, 1},   {3, true, 0.5, 1, 0, 0.5, 0, -1},
        {4, false, 0.5, -1, 0, 0.5, 0, -1}, {4, true, 0.5, -1, 0, 0.5, 0, 1},
    };
    // Away from the origin and not square, so a forgotten offset or swapped width and height shows
    // up in the results.
    const base::Rect preview(20, 100, 300, 400);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "orientation " << c.orientation << (c.front ? " front" : " back"));
        const auto toInterface = coords::deviceToInterfaceTransform(c.orientation, c.front);
        const auto toDevice = coords::interfaceToDeviceTransform(c.orientation, c.front);
        // The centre, each axis alone, then both together with different sizes, so that swapped
        // axes or wrong signs cannot cancel out.
        for (auto [dx, dy] :
             {std::pair{0.0, 0.0}, std::pair{0.2, 0.0}, std::pair{0.0, 0.3}, std::pair{-0.1, 0.25}}) {
            const base::Point screen =
                coords::pointForCaptureDevicePointOfInterest({0.5 + dx, 0.5 + dy}, toInterface, preview);
            // Turns the screen point back into a fraction of the preview. The point (0.7, 0.5) in
            // orientation 1 lands at (170, 380), which is u = 150 / 300 = 0.5 and v = 280 / 400 =
            // 0.7.
            EXPECT_NEAR((screen.x - preview.minX()) / preview.width(), c.u0 + c.ux * dx + c.uy * dy, 1e-9);
            EXPECT_NEAR((screen.y - preview.minY()) / preview.height(), c.v0 + c.vx * dx + c.vy * dy, 1e-9);
            // And back.
            auto device = coords::captureDevicePointOfInterestForPoint(screen, toDevice, preview);
            // The result is optional and is dereferenced below, so the test has to stop here if it
            // is empty.
            ASSERT_TRUE(device);
            EXPECT_NEAR(device->x, 0.5 + dx, 1e-9);
            EXPECT_NEAR(device->y, 0.5 + dy, 1e-9);
        }
    }
}

TEST(ZOVCaptureCoordinatesTest, APhoneAlwaysConvertsInPortraitAndAPadFollowsItsStatusBar) {
    // The first argument marks a phone: orientation 3 then becomes 1, while a pad keeps 3.
    EXPECT_EQ(coords::interfaceOrientation(true, 3), 1);
    EXPECT_EQ(coords::interfaceOrientation(false, 3), 3);
    // The preview turns the other way round in portrait and upside down.
    const base::Point p = coords::devicePreviewTransform(1, false).apply(base::Point{1, 0});
    // A quarter turn takes (1, 0) to (0, -1) here and to (0, 1) for orientation 2 below.
    EXPECT_NEAR(p.x, 0, 1e-12);
    EXPECT_NEAR(p.y, -1, 1e-12);
    const base::Point q = coords::devicePreviewTransform(2, false).apply(base::Point{1, 0});
    EXPECT_NEAR(q.y, 1, 1e-12);
}

TEST(ZOVCaptureCoordinatesTest, APreviewWithoutAreaHasNoDevicePoint) {
    // An ordinary transform, so the empty preview is the sole reason for having no result.
    const auto toDevice = coords::interfaceToDeviceTransform(1, false);
    // One side at a time is zero, since a position cannot be expressed as a fraction of a side
    // without length, whatever the other side is.
    EXPECT_FALSE(coords::captureDevicePointOfInterestForPoint({10, 10}, toDevice, base::Rect(0, 0, 0, 400)));
    EXPECT_FALSE(coords::captureDevicePointOfInterestForPoint({10, 10}, toDevice, base::Rect(0, 0, 300, 0)));
}

TEST(ZOVCaptureCoordinatesTest, ControlsTurnWithTheDeviceOnAPhoneOnly) {
    struct Case {
        int orientation;
        double angle;
    };
    // Orientations 3 and 4 turn a quarter in opposite directions; 5 is neither upright nor
    // sideways here and leaves the controls unturned.
    for (const Case& c : {Case{1, 0}, Case{2, M_PI}, Case{3, M_PI / 2}, Case{4, -M_PI / 2}, Case{5, 0}}) {
        SCOPED_TRACE(c.orientation);
        const auto turn = coords::rotationTransformForOrientation(c.orientation, false);
        // For a rotation, a is the cosine and b the sine, so atan2 recovers the angle. It returns
        // values from -pi to pi, and a half turn reads as +pi only while b is not negative.
        EXPECT_NEAR(std::atan2(turn.b, turn.a), c.angle, 1e-9);
        EXPECT_TRUE(coords::rotationTransformForOrientation(c.orientation, true).isIdentity());
    }
}

TEST(ZOVCaptureCoordinatesTest, MarkersKeepTheirMarginAndTheBarsWin) {
    struct Case {
        const char* name;
        base::Point touch;
        base::Rect preview;
        // Both are y positions of the bars' edges, not heights: a bottomBar of 560 limits the
        // marker to 560 - 34 = 526.
        double topBar, bottomBar;
        base::Point expected;
    };
    // The margin is 34 points. At the top the lower of the preview edge and the bar counts: 100 +
    // 34 = 134 with the bar at 44, but 90 + 34 = 124 when the bar reaches past a preview starting
    // at 0. In the 60 wide preview the limits cross, 34 against 60 - 34 = 26, and the upper limit
    // decides, so the order of clamping matters.
    const Case cases[] = {
        {"inside", {150, 300}, {0, 0, 375, 667}, 44, 567, {150, 300}},
        {"left and top edges", {2, 3}, {0, 100, 375, 500}, 44, 700, {34, 134}},
        {"right and bottom edges", {374, 640}, {0, 100, 375, 500}, 44, 700, {341, 566}},
        {"the top bar reaches into the preview", {100, 10}, {0, 0, 375, 667}, 90, 600, {100, 124}},
        {"the bottom bar reaches into the preview", {100, 660}, {0, 0, 375, 667}, 44, 560, {100, 526}},
        {"a preview narrower than two margins ends at its maximum less the margin",
         {10, 300},
         {0, 0, 60, 667},
         0,
         667,
         {26, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const base::Point p = coords::clampedPOILocation(c.touch, c.preview, c.topBar, c.bottomBar);
        EXPECT_DOUBLE_EQ(p.x, c.expected.x);
        EXPECT_DOUBLE_EQ(p.y, c.expected.y);
    }
}

}  // namespace
