// The crop editor's arithmetic: crops through quarter turns and mirroring, whole quarter turns that come
// back exactly, the straighten range, the ratio constraint, corner and move drags, handle hits and the
// lines of the crop guides.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "OverlayTestSupport.h"
#include "common/GeometryHelpers.h"
#include "tools/core/overlays/CropGeometry.h"
#include "tools/core/overlays/GeometryToolValues.h"

using namespace cropgeometry;
using overlaytest::expectRect;

namespace {

using std::numbers::pi;

TEST(CropGeometry, CropFollowsTheRegionThroughATurnAndAFlip) {
    // A clockwise turn makes the old bottom edge the new left one: x becomes 1 - 0.2 - 0.3 = 0.5,
    // y takes the old x of 0.1, and width and height change places.
    expectRect(cropRectAfterQuarterTurn({0.1, 0.2, 0.5, 0.3}), {0.5, 0.1, 0.3, 0.5});
    // Mirroring moves only x, to 1 - 0.1 - 0.5 = 0.4.
    expectRect(mirroredCropRect({0.1, 0.2, 0.5, 0.3}), {0.4, 0.2, 0.5, 0.3});
}

TEST(GeometryTool, FourQuarterTurnsReturnExactlyToTheStart) {
    GeometryToolValues values;
    // These are compared exactly, so an angle built up by adding rounded quarter turns could drift
    // and fail. The last entry is 0 and not a full turn, because the count wraps after four.
    const float expected[] = {float(pi / 2), float(pi), float(3 * pi / 2), 0.0f};
    for (float angle : expected) {
        values.rotateClockwise();
        EXPECT_EQ(values.rotationAngle90(), angle);
    }
    EXPECT_EQ(values.quarterTurns().count(), 0);
    EXPECT_EQ(values.totalAngle(), 0.0f);
    EXPECT_FALSE(values.resetEnabled());
}

TEST(GeometryTool, QuarterTurnsReadFromStoredAngles) {
    struct Case {
        double stored;
        int count;
    } cases[] = {{0, 0},       {float(pi / 2), 1}, {float(pi), 2}, {float(3 * pi / 2), 3},
                 {-pi / 2, 3}, {1.75e-7, 0}};
    // Stored angles are rarely exact multiples, so they are taken to the nearest quarter: the
    // residue 1.75e-7 counts as 0. Negative angles wrap into 0 to 3, which makes -90 degrees three
    // turns.
    for (const Case& c : cases) EXPECT_EQ(QuarterTurns::fromAngle(c.stored).count(), c.count) << c.stored;
}

TEST(GeometryTool, TurningCarriesTheCropAndTheRatio) {
    GeometryToolValues values;
    values.setCropRectangle({0.1, 0.2, 0.5, 0.3});
    // Setting the ratio does not refit the crop here. The rectangle after the turn is simply the
    // turned form of the one set above.
    values.setConstrainedCropRatio({3, 2});
    values.rotateClockwise();
    expectRect(values.cropRectangle(), {0.5, 0.1, 0.3, 0.5});
    EXPECT_EQ(values.cropRatioTitle(), "2:3");

    values.setConstrainedCropRatio({16, 10});
    values.rotateClockwise();
    // The golden ratio is stored as the pair 16 by 10 and turned by swapping the sides. Its title
    // stays "1.618" in portrait too, unlike 3:2, which becomes "2:3".
    EXPECT_EQ(values.constrainedCropRatio(), (base::Size{10, 16}));
    EXPECT_EQ(values.cropRatioTitle(), "1.618");
    EXPECT_TRUE(values.cropRatioLocked());
}

TEST(GeometryTool, MirroringSwapsQuarterAndThreeQuarterTurns) {
    struct Case {
        int turns, mirroredTurns;
    } cases[] = {{0, 0}, {1, 3}, {2, 2}, {3, 1}};
    // Every case needs fresh values, since a second toggle on the same object would switch the
    // mirror off again.
    for (const Case& c : cases) {
        GeometryToolValues values;
        values.setRotationAngle90(QuarterTurns(c.turns).angle());
        values.setStraightenAngle(degreesToRadians(5));
        values.setCropRectangle({0.1, 0.2, 0.5, 0.3});
        values.toggleMirror();
        // Mirroring reverses the sense of rotation, so n turns become (4 - n) modulo 4: 1 and 3
        // change places while 0 and 2 stay. The straighten angle changes sign for the same reason.
        EXPECT_EQ(values.quarterTurns().count(), c.mirroredTurns);
        EXPECT_TRUE(values.mirror());
        EXPECT_NEAR(radiansToDegrees(values.straightenAngle()), -5, 1e-9);
        // The crop is flipped left to right as it is displayed, so the result is the same for all
        // four turns.
        expectRect(values.cropRectangle(), {0.4, 0.2, 0.5, 0.3});
    }
}

TEST(GeometryTool, StraightenReachesFifteenDegreesAndNoFurther) {
    FilterConfigurationSet document;
    GeometryToolValues values;
    values.setStraightenAngle(degreesToRadians(15));
    EXPECT_DOUBLE_EQ(values.straightenAngle(), degreesToRadians(15));
    values.writeRotationToDocument(document);
    // The comparison is at double precision, so passing the angle through a float on its way into
    // the document would fail here.
    EXPECT_DOUBLE_EQ(document.parameterConfigurationNamed("Geometry.Straighten")->value().doubleValue(),
                     degreesToRadians(15));
    values.setStraightenAngle(degreesToRadians(20));
    EXPECT_DOUBLE_EQ(values.straightenAngle(), degreesToRadians(15));

    // This value, about -28.6 degrees, goes straight into the document and bypasses the setter.
    // Values read back must still be within the range, so the result is -15 degrees.
    document.parameterConfigurationNamed("Geometry.Straighten")->setValue(ParameterValue(base::Value(-0.5)));
    EXPECT_DOUBLE_EQ(GeometryToolValues::fromDocument(document).straightenAngle(), -degreesToRadians(15));
}

TEST(GeometryTool, ValuesMakeTheRoundTripThroughTheDocument) {
    GeometryToolValues values;
    values.rotateClockwise();
    values.toggleMirror();
    values.setStraightenAngle(-0.1);
    // The crop and the straighten angle are set after the turn and the mirroring, so neither is
    // transformed and both must come back as written. The one quarter turn, however, was already
    // made into three by the mirroring.
    values.setCropRectangle({0.1, 0.2, 0.5, 0.3});
    values.setConstrainedCropRatio({4, 3});
    FilterConfigurationSet document;
    values.writeToDocument(document);
    const GeometryToolValues read = GeometryToolValues::fromDocument(document);
    EXPECT_EQ(read.quarterTurns().count(), 3);
    EXPECT_TRUE(read.mirror());
    EXPECT_DOUBLE_EQ(read.straightenAngle(), -0.1);
    expectRect(read.cropRectangle(), {0.1, 0.2, 0.5, 0.3});
    EXPECT_EQ(read.constrainedCropRatio(), (base::Size{4, 3}));
    EXPECT_TRUE(read.resetEnabled());
    GeometryToolValues reset = read;
    reset.reset();
    EXPECT_FALSE(reset.resetEnabled());
    EXPECT_EQ(reset.cropRatioTitle(), "");
}

TEST(CropRatioConstraint, FitsRatiosAreasAndTheImage) {
    const base::Size image{1000, 600};
    struct Case {
        const char* name;
        base::Rect rect;
        base::Size ratio;
        // Anchors use the handle numbers: 2 holds the bottom-right corner in place and 5 works
        // around the centre.
        std::int64_t anchor;
        // The target's centre is in pixels, not fractions. In the free case (350, 240) on the 1000
        // × 600 image is (0.35, 0.4), which is the centre of the expected rectangle although the
        // given one is centred at (0.35, 0.35).
        CropTarget target;
        double expectedAspect;  // width over height in pixels, 0 to skip
        base::Rect expected;    // components < 0 are not checked
    } cases[] = {
        {"golden landscape keeps 1.618033989, limited by the height",
         {0, 0, 1, 1},
         {16, 10},
         5,
         {},
         kGoldenRatio,
         {-1, 0, -1, 1}},
        {"golden portrait", {0, 0, 1, 1}, {10, 16}, 5, {}, kInverseGoldenRatio, {-1, -1, -1, 1}},
        {"square too big for the image is limited to its height",
         {0, 0, 1, 1},
         {1, 1},
         5,
         {},
         1,
         {0.2, 0, 0.6, 1}},
        {"free gives the image's proportions around the target",
         {0.1, 0.1, 0.5, 0.5},
         {0, 0},
         5,
         {150000, {350, 240}},
         1000.0 / 600,
         {0.225, 0.275, 0.25, 0.25}},
        {"bottom-right corner stays fixed",
         {0.2, 0.2, 0.4, 0.4},
         {1, 1},
         2,
         {96000, {400, 240}},
         1,
         {-1, -1, -1, -1}},
        {"never below 32 pixels",
         {0.2, 0.2, 0.4, 0.4},
         {1, 1},
         5,
         {100, {400, 240}},
         1,
         {-1, -1, 0.032, 32.0 / 600}},
    };
    for (Case& c : cases) {
        const base::Rect result = constrainCropRect(c.rect, c.ratio, c.anchor, image, c.target);
        // Fractions of width and height have different scales, so the aspect is only meaningful in
        // pixels: 0.6 by 1 on this image is 600 by 600, a square.
        const double w = result.size.width * image.width, h = result.size.height * image.height;
        if (c.expectedAspect > 0) {
            EXPECT_NEAR(w / h, c.expectedAspect, 1e-5) << c.name;
        }
        const double e[] = {c.expected.origin.x, c.expected.origin.y, c.expected.size.width,
                            c.expected.size.height};
        const double r[] = {result.origin.x, result.origin.y, result.size.width, result.size.height};
        for (int i = 0; i < 4; ++i) {
            if (e[i] >= 0) {
                EXPECT_NEAR(r[i], e[i], 1e-6) << c.name << " component " << i;
            }
        }
        EXPECT_GE(result.origin.x, -1e-12) << c.name;
        EXPECT_LE(result.origin.x + result.size.width, 1 + 1e-9) << c.name;
        EXPECT_LE(result.origin.y + result.size.height, 1 + 1e-9) << c.name;
    }
    // The table skips every component of the bottom-right case, so the fixed corner is checked
    // here. Origin and size may both change, but each sum has to remain 0.2 + 0.4 = 0.6.
    CropTarget target{96000, {400, 240}};
    const base::Rect anchored = constrainCropRect({0.2, 0.2, 0.4, 0.4}, {1, 1}, 2, image, target);
    EXPECT_NEAR(anchored.origin.x + anchored.size.width, 0.6, 1e-9);
    EXPECT_NEAR(anchored.origin.y + anchored.size.height, 0.6, 1e-9);
}

TEST(CropRatioConstraint, AnImageWithoutPixelsLeavesTheRectangle) {
    CropTarget target;
    // With no pixels there is no aspect to work out, so the rectangle comes back unchanged even
    // though a 4:3 ratio is asked for.
    expectRect(constrainCropRect({0.1, 0.1, 0.5, 0.5}, {4, 3}, 5, {0, 0}, target), {0.1, 0.1, 0.5, 0.5});
}

TEST(CropDrag, CornersStopShortOfTheOppositeEdgeAndAtTheImage) {
    // The image spans 10 to 310 across and 10 to 210 down. The crop starts at 60 to 160 both ways,
    // so there are 50 points free on the left, top and bottom and 150 on the right.
    const base::Rect display{10, 10, 300, 200};
    const base::Rect start{60, 60, 100, 100};
    struct Case {
        const char* name;
        std::int64_t handle;
        base::Point delta;
        base::Rect expected;
    } cases[] = {
        {"bottom right past the opposite corner", 2, {-500, -500}, {60, 60, 40, 40}},
        {"top left past the image", 0, {-500, -500}, {10, 10, 150, 150}},
        {"top right", 1, {20, -10}, {60, 50, 120, 110}},
        {"bottom left past the image", 3, {-500, 500}, {10, 60, 150, 150}},
        {"move into the top-left corner", 5, {-500, -500}, {10, 10, 100, 100}},
        {"move past the bottom-right corner", 5, {500, 500}, {210, 110, 100, 100}},
    };
    // A corner drag moves two edges and leaves the opposite corner alone: bottom left stops at x =
    // 10 and y = 210, giving 150 by 150. A move keeps the size and limits the origin instead, to
    // at most 310 - 100 = 210 and 210 - 100 = 110.
    for (const Case& c : cases)
        expectRect(draggedCropRectInView(c.handle, c.delta, start, start, display), c.expected);
    // A rectangle that fills the image does not move.
    expectRect(draggedCropRectInView(5, {30, -20}, display, display, display), display);
}

TEST(CropHandles, CornersAreHitBeforeTheGoldenButton) {
    const base::Rect rect{100, 100, 100, 100};
    const auto golden = cropHandlePoints(rect, true);
    const auto plain = cropHandlePoints(rect, false);
    struct Case {
        base::Point touch;
        // Handles count clockwise from the top left as 0 to 3, 4 is the golden button halfway down
        // the right edge, 5 is the inside and -1 is a miss. Near that edge the answer depends on
        // the button: (198, 150) is 4 with it and 5 without.
        std::int64_t golden, plain;
    } cases[] = {
        {{110, 105}, 0, 0}, {{195, 90}, 1, 1},  {{205, 205}, 2, 2}, {{100, 220}, 3, 3},
        {{198, 150}, 4, 5}, {{150, 150}, 5, 5}, {{10, 10}, -1, -1}, {{231, 150}, 4, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cropHandleHitTest(golden, rect, c.touch), c.golden) << c.touch.x << "," << c.touch.y;
        EXPECT_EQ(cropHandleHitTest(plain, rect, c.touch), c.plain) << c.touch.x << "," << c.touch.y;
    }
    // The anchor is the diagonally opposite corner, so dragging the top left holds the bottom
    // right.
    EXPECT_EQ(anchorForHandle(0), 2);
    EXPECT_EQ(anchorForHandle(1), 3);
    EXPECT_EQ(anchorForHandle(2), 0);
    EXPECT_EQ(anchorForHandle(3), 1);
}

TEST(CropGuides, ThirdsAndCentreCross) {
    const auto lines = thirdsLines({0, 0, 90, 60});
    // The order is part of the result: horizontal thirds, vertical thirds, then the cross. The
    // cross arms are 20 long around the centre (45, 30), so they run from 35 to 55 and from 20 to
    // 40.
    const std::vector<Segment> expected{{{0, 20}, {90, 20}}, {{0, 40}, {90, 40}},  {{30, 0}, {30, 60}},
                                        {{60, 0}, {60, 60}}, {{35, 30}, {55, 30}}, {{45, 20}, {45, 40}}};
    EXPECT_EQ(lines, expected);
}

TEST(CropGuides, GridCellsAreASixthClampedAndLinesTruncated) {
    struct Case {
        base::Rect bounds;
        // The cell is a sixth of the shorter side, kept between 5 and 30. For 120 × 90 it is 15,
        // so 8 by 6 cells need 9 by 7 lines.
        std::size_t vertical, horizontal;
    } cases[] = {
        {{0, 0, 120, 90}, 9, 7},     // cell 15
        {{0, 0, 600, 400}, 21, 14},  // cell 30 (a sixth would be 66)
        {{0, 0, 100, 70}, 10, 7},    // cell 11.67: lines at whole points
        {{0, 0, 20, 12}, 0, 0},      // cell 5, only two fit down: no grid
    };
    for (const Case& c : cases) {
        const auto lines = gridLines(c.bounds);
        std::size_t vertical = 0, horizontal = 0;
        for (const auto& line : lines) (line.from.x == line.to.x ? vertical : horizontal)++;
        EXPECT_EQ(vertical, c.vertical) << c.bounds.size.width;
        EXPECT_EQ(horizontal, c.horizontal) << c.bounds.size.width;
        // An empty grid has no first line, and c.vertical - 1 would wrap around to a huge index.
        if (lines.empty()) continue;
        EXPECT_EQ(lines.front().from.x, c.bounds.minX());
        // Vertical lines come first, from left to right, so this index is the last of them and
        // must lie on the right edge.
        EXPECT_EQ(lines[c.vertical - 1].from.x, c.bounds.maxX());
        for (const auto& line : lines) {
            EXPECT_EQ(line.from.x, std::trunc(line.from.x));
            EXPECT_EQ(line.from.y, std::trunc(line.from.y));
        }
    }
    // The second line would be at 11.67. It is cut to 11, not rounded to 12.
    EXPECT_EQ(gridLines({0, 0, 100, 70})[1].from.x, 11);
}

TEST(CropGuides, GoldenFigureSectionsAndSpiral) {
    // The long side is the golden ratio times the short one, so the first section line, at
    // 0.618033989 × L, is 100 from the left and cuts off a square.
    const double L = 161.8033989, S = 100;
    const auto lines = goldenSectionLines(L, S);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_NEAR(lines[0].from.x, 0.618033989 * L, 1e-9);
    EXPECT_EQ(lines[0].from.y, S);
    EXPECT_EQ(lines[0].to.y, 0);
    const auto arcs = goldenSpiralArcs(L, S);
    ASSERT_EQ(arcs.size(), 10u);
    EXPECT_DOUBLE_EQ(arcs[0].radius, S);
    // Each radius is 0.618033989 times the one before, so after nine steps it is down to about
    // 1.3.
    EXPECT_NEAR(arcs[9].radius, std::pow(0.618033989, 9) * S, 1e-9);
    // Each arc ends where the next one starts: the spiral is one curve.
    for (std::size_t i = 0; i + 1 < arcs.size(); ++i) {
        const Arc& a = arcs[i];
        const Arc& b = arcs[i + 1];
        const base::Point end{a.center.x + a.radius * std::cos(a.endAngle),
                              a.center.y + a.radius * std::sin(a.endAngle)};
        const base::Point start{b.center.x + b.radius * std::cos(b.startAngle),
                                b.center.y + b.radius * std::sin(b.startAngle)};
        // The tolerance is a thousandth of the long side, about 0.16 here.
        EXPECT_NEAR(end.x, start.x, 1e-3 * L) << i;
        EXPECT_NEAR(end.y, start.y, 1e-3 * L) << i;
    }
}

}  // namespace
