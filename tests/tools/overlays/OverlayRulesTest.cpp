// The overlays' value rules: positions pinned to the image, sizes kept in 0.01..1, the pinch split between
// an ellipse's half-axes by its direction, feathering by vertical drags, angle wrapping, focus angles kept
// in the document's range, and display rectangles that cannot be divided by.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "tools/core/overlays/OverlayValueRules.h"

using namespace overlayrules;

namespace {

using std::numbers::pi;
const base::Rect kDisplay{20, 40, 200, 100};

TEST(OverlayRules, PositionFollowsTheDragAndPinsAtTheImageEdges) {
    struct Case {
        base::Point translation, base;
        base::Point expected;
    } cases[] = {
        {{0, 0}, {100, 50}, {0.5, 0.5}},
        {{200, 0}, {0, 50}, {1, 0.5}},     // a drag across the whole width moves X by 1
        {{-500, 0}, {100, 50}, {0, 0.5}},  // past the left edge
        {{0, 900}, {100, 50}, {0.5, 1}},   // past the bottom edge
        {{50, -25}, {100, 50}, {0.75, 0.25}},
    };
    for (const Case& c : cases) {
        const base::Point p = positionRule(c.translation, c.base, kDisplay);
        EXPECT_NEAR(p.x, c.expected.x, 1e-6);
        EXPECT_NEAR(p.y, c.expected.y, 1e-6);
    }
}

TEST(OverlayRules, SizesStayBetweenAHundredthAndOne) {
    EXPECT_FLOAT_EQ(oneSizeRule(0.5, 3), 1.0f);
    EXPECT_FLOAT_EQ(oneSizeRule(0.5, 0.001), 0.01f);
    EXPECT_FLOAT_EQ(oneSizeRule(0.3, 2), 0.6f);
}

TEST(OverlayRules, PinchScalesTheHalfAxisItRunsAlong) {
    const HalfAxes base{0.3f, 0.4f};
    struct Case {
        const char* name;
        base::Point p0, p1;
        double angle, scale;
        float x, y;
    } cases[] = {
        {"horizontal pinch, level ellipse", {100, 100}, {200, 100}, 0, 2, 0.6f, 0.4f},
        {"vertical pinch, level ellipse", {100, 100}, {100, 200}, 0, 2, 0.3f, 0.8f},
        {"vertical pinch, ellipse turned a quarter", {100, 100}, {100, 200}, pi / 2, 2, 0.6f, 0.4f},
        {"horizontal pinch clamps at 1", {100, 100}, {200, 100}, 0, 4, 1.0f, 0.4f},
    };
    for (const Case& c : cases) {
        const HalfAxes axes = twoHalfAxesRule(c.p0, c.p1, c.angle, c.scale, base);
        EXPECT_NEAR(axes.x, c.x, 1e-5) << c.name;
        EXPECT_NEAR(axes.y, c.y, 1e-5) << c.name;
    }
}

TEST(OverlayRules, FeatheringGrowsUpwardsOverTheDisplayedHeight) {
    EXPECT_NEAR(featheringRule(0.2, -50, 100), 0.7f, 1e-6);
    EXPECT_FLOAT_EQ(featheringRule(0.2, 100, 100), 0);
    EXPECT_FLOAT_EQ(featheringRule(0.9, -100, 100), 1);
}

TEST(OverlayRules, AnglesWrapOnceIntoHalfTurnEachWay) {
    EXPECT_NEAR(angleRule(3.0, 0.5), 3.5 - 2 * pi, 1e-12);
    EXPECT_NEAR(angleRule(-3.0, -0.5), -3.5 + 2 * pi, 1e-12);
    EXPECT_DOUBLE_EQ(angleRule(0.5, 0.25), 0.75);
}

TEST(OverlayRules, FocusAnglesTurnByHalfTurnsAndKeepTheirWholeRange) {
    struct Case {
        double angle, expected;
    } cases[] = {
        {0.3, 0.3},
        {3.5 - 2 * pi, 3.5 - 2 * pi + pi},  // -2.783 is the same area as 0.358
        {pi, 0},                            // a half turn gives the same area
        {1.2, 1.2},                         // beyond the document's declared ±0.9: kept
        {-1.2, -1.2},
        {pi / 2, pi / 2},           // a vertical band
        {3 * pi / 2, pi / 2 - pi},  // the same band a turn further
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        const double stored = normalizedFocusAngle(c.angle);
        EXPECT_NEAR(stored, c.expected, 1e-9) << c.angle;
        EXPECT_LE(std::fabs(stored), pi / 2 + 1e-12);
    }
}

TEST(OverlayRules, EmptyDisplayRectanglesAreNotUsable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const base::Rect& rect : {base::Rect{0, 0, 0, 0}, base::Rect{10, 10, 0, 50},
                                   base::Rect{0, 0, 50, -1}, base::Rect{nan, 0, 50, 50}}) {
        EXPECT_FALSE(isUsableDisplayRect(rect));
        EXPECT_FALSE(normalizedPoint({5, 5}, rect).has_value());
    }
    EXPECT_TRUE(isUsableDisplayRect(kDisplay));
    const auto n = normalizedPoint({120, 90}, kDisplay);
    ASSERT_TRUE(n);
    EXPECT_DOUBLE_EQ(n->x, 0.5);
    EXPECT_DOUBLE_EQ(n->y, 0.5);
    EXPECT_FLOAT_EQ(guideUnit(kDisplay), float(0.5 * std::sqrt(200.0 * 100.0)));
}

}  // namespace
