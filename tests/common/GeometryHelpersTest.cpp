/*
 * Pins down the plane geometry helpers with small hand-checkable inputs: scaling, distance,
 * clamping, fitting, segment and line intersection, and the largest rectangle inside a rotated
 * one. The tests share no state and can run in any order. Exact comparison is used where the
 * result is representable or its rounding is itself the point, and a tolerance where trigonometry
 * or roots leave an error. Several cases fix the behaviour at the edges, such as NaN, reversed
 * bounds, zero sizes and segments of no length, so a change there shows up as a failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/GeometryHelpers.h"

using base::Point;
using base::Rect;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Compares the four components separately, so a failure names the one that is off.
void expectRectNear(const Rect& actual, const Rect& expected, double tolerance) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, tolerance);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, tolerance);
    EXPECT_NEAR(actual.size.width, expected.size.width, tolerance);
    EXPECT_NEAR(actual.size.height, expected.size.height, tolerance);
}

}  // namespace

TEST(GeometryHelpers, ScalingAndPointArithmetic) {
    EXPECT_EQ(scaleRect(Rect(1, 2, 3, 4), 2), Rect(2, 4, 6, 8));
    // Scaling works about the coordinate origin: the rectangle's corner is multiplied along with
    // its size, so (1, 2) moves to (2, 6).
    EXPECT_EQ(scaleRectXY(Rect(1, 2, 3, 4), 2, 3), Rect(2, 6, 6, 12));
    EXPECT_EQ(scaleSize({3, 4}, 0.5), (base::Size{1.5, 2}));
    EXPECT_EQ(scalePoint({3, 4}, -1), (Point{-3, -4}));
    EXPECT_EQ(addPoints({1, 2}, {3, 5}), (Point{4, 7}));
    EXPECT_EQ(subtractPoints({1, 2}, {3, 5}), (Point{-2, -3}));
}

TEST(GeometryHelpers, DistanceTakesItsSquareRootInSinglePrecision) {
    EXPECT_EQ(distanceBetweenPoints({0, 0}, {3, 4}), 5.0);
    EXPECT_EQ(distanceBetweenPoints({0, 0}, {1, 1}), double(std::sqrt(2.0f)));
    // Guards against a move to double precision, which would change the results callers get in the
    // last digits.
    EXPECT_NE(distanceBetweenPoints({0, 0}, {1, 1}), std::sqrt(2.0));
    // 16777217^2 rounds to 2^48 in float, so the distance comes out one short.
    EXPECT_EQ(distanceBetweenPoints({0, 0}, {16777217, 0}), 16777216.0);
}

TEST(GeometryHelpers, ClampRaisesFirstThenLowers) {
    // The last two cases have the bounds reversed. With minimum 1 and maximum 0, the value 0.5 is
    // first raised to 1 and then lowered to 0, so the maximum wins; the opposite order would give
    // 1.
    struct Case {
        double value, minimum, maximum, expected;
    } cases[] = {{5, 0, 1, 1}, {-1, 0, 1, 0}, {0.5, 0, 1, 0.5}, {0.5, 1, 0, 0}, {-3, 1, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(clampValue(c.value, c.minimum, c.maximum), c.expected) << c.value << " " << c.minimum;
    // NaN compares false with both bounds, so it must pass through instead of turning into one of
    // them.
    EXPECT_TRUE(std::isnan(clampValue(kNaN, 0, 1)));
}

TEST(GeometryHelpers, AngleConversions) {
    EXPECT_EQ(radiansToDegrees(kGeometryPi), 180.0);
    EXPECT_EQ(degreesToRadians(90), kGeometryPi / 2);
    EXPECT_EQ(degreesToRadians(180), kGeometryPi);
}

TEST(GeometryHelpers, AspectFitCentresTheLargestFittingRectangle) {
    // The smaller quotient is the scale: 100/200 = 0.5 and 50/200 = 0.25 give a 50 by 50 result,
    // and the spare 50 points of width are split evenly, so x is 25.
    EXPECT_EQ(aspectFitSizeInRect(Rect(0, 0, 100, 50), {200, 200}), Rect(25, 0, 50, 50));
    EXPECT_EQ(aspectFitSizeInRect(Rect(10, 10, 100, 100), {200, 100}), Rect(10, 35, 100, 50));
    // A NaN quotient (0/0 on the height) gives way to the other one.
    EXPECT_EQ(aspectFitSizeInRect(Rect(0, 0, 100, 0), {50, 0}), Rect(0, 0, 100, 0));
    // With nothing to scale, the result is an empty rectangle at the centre (50, 25), without NaN
    // in its size.
    EXPECT_EQ(aspectFitSizeInRect(Rect(0, 0, 100, 50), {0, 0}), Rect(50, 25, 0, 0));
}

TEST(GeometryHelpers, PointWithinSegmentBoundsUsesExactTests) {
    // Apart from the degenerate segment, each point lies on the line through a and b, so the cases
    // test only how far the segment reaches. Its end points count as inside.
    struct Case {
        Point a, b, p;
        bool expected;
    } cases[] = {
        {{1, 1}, {1, 1}, {1, 1}, true},   {{1, 1}, {1, 1}, {1, 2}, false},    // degenerate segment
        {{0, 0}, {0, 10}, {0, 5}, true},  {{0, 0}, {0, 10}, {0, 11}, false},  // vertical
        {{0, 0}, {10, 0}, {10, 0}, true}, {{0, 0}, {10, 0}, {-1, 0}, false},  // horizontal
        {{0, 0}, {10, 10}, {5, 5}, true}, {{0, 0}, {10, 10}, {12, 12}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pointWithinSegmentBounds(c.a, c.b, c.p), c.expected) << c.p.x << "," << c.p.y;
}

TEST(GeometryHelpers, IntersectSegments) {
    // When ends nearly meet, the expected point is the first segment's own end, not the second's:
    // (0.00005, 0) yields (0, 0). For collinear segments that overlap, the result is an end point
    // lying in the overlap, so c, d or a in the three cases here.
    struct Case {
        const char* what;
        Point a, b, c, d;
        bool expected;
        Point point;
    } cases[] = {
        {"crossing", {0, 0}, {10, 0}, {5, -5}, {5, 5}, true, {5, 0}},
        {"shared end within 0.0001", {0, 0}, {10, 0}, {0.00005, 0}, {3, 3}, true, {0, 0}},
        {"second end shared", {0, 0}, {10, 0}, {4, 4}, {10, 0.00009}, true, {10, 0}},
        {"parallel above", {0, 0}, {10, 0}, {5, 1}, {15, 1}, false, {}},
        {"parallel below", {0, 0}, {10, 0}, {5, -1}, {15, -1}, false, {}},
        {"collinear overlap", {0, 0}, {10, 0}, {5, 0}, {15, 0}, true, {5, 0}},
        {"collinear, second end inside", {0, 0}, {10, 0}, {15, 0}, {5, 0}, true, {5, 0}},
        {"collinear, covering the first", {2, 0}, {4, 0}, {0, 0}, {10, 0}, true, {2, 0}},
        {"collinear apart", {0, 0}, {10, 0}, {11, 0}, {15, 0}, false, {}},
        {"lines cross beyond the segments", {0, 0}, {1, 0}, {5, -5}, {5, 5}, false, {}},
    };
    for (const auto& c : cases) {
        // A value that none of the cases expects, so an untouched output can be told from a
        // written one.
        Point out{-99, -99};
        EXPECT_EQ(intersectSegments(c.a, c.b, c.c, c.d, &out), c.expected) << c.what;
        if (c.expected) {
            EXPECT_NEAR(out.x, c.point.x, 1e-12) << c.what;
            EXPECT_NEAR(out.y, c.point.y, 1e-12) << c.what;
        } else {
            EXPECT_EQ(out, (Point{-99, -99})) << c.what << ": the point is written only on success";
        }
    }
}

TEST(GeometryHelpers, PointAlongSegmentFromEitherEnd) {
    EXPECT_EQ(pointAlongSegment(true, {0, 0}, {10, 0}, 3), (Point{3, 0}));
    // With false the distance is measured back from the second point, so 10 - 3 gives 7.
    EXPECT_EQ(pointAlongSegment(false, {0, 0}, {10, 0}, 3), (Point{7, 0}));
    // The segment spans (3, 4) and is 5 long, so a distance of 5 lands on its far end.
    Point diagonal = pointAlongSegment(true, {1, 1}, {4, 5}, 5);
    EXPECT_NEAR(diagonal.x, 4, 1e-12);
    EXPECT_NEAR(diagonal.y, 5, 1e-12);
    // A segment of no length has no direction, so the point itself must come back instead of a
    // division by zero.
    EXPECT_EQ(pointAlongSegment(false, {2, 3}, {2, 3}, 1), (Point{2, 3}));
}

TEST(GeometryHelpers, IntersectLines) {
    Point p = intersectLines({0, 0}, {10, 10}, {0, 10}, {10, 0});
    EXPECT_EQ(p, (Point{5, 5}));
    // The lines are y = 2 and x = 3. They meet outside both pairs of points, where
    // intersectSegments would report no crossing.
    p = intersectLines({0, 2}, {1, 2}, {3, 0}, {3, 1});
    EXPECT_EQ(p, (Point{3, 2}));
}

TEST(GeometryHelpers, LargestRectInRotatedRect) {
    EXPECT_EQ(largestRectInRotatedRect(4, 2, 0), Rect(0, 0, 4, 2));
    EXPECT_EQ(largestRectInRotatedRect(300, 200, 0), Rect(0, 0, 300, 200));
    // The same proportions shrunk about the centre: the factor is 2 / (4 sin 0.1 + 2 cos 0.1),
    // about 0.837, so the width is 3.3482 and the left margin (4 - 3.3482) / 2 = 0.3259.
    Rect expected(0.3259, 0.1629, 3.3482, 1.6741);
    expectRectNear(largestRectInRotatedRect(4, 2, 0.1), expected, 1e-4);
    expectRectNear(largestRectInRotatedRect(4, 2, -0.1), expected, 1e-4);
    // Symmetric in the angle, keeps the aspect ratio and stays inside the unrotated rectangle.
    for (double angle : {0.05, 0.3, 0.7}) {
        Rect positive = largestRectInRotatedRect(300, 200, angle);
        expectRectNear(largestRectInRotatedRect(300, 200, -angle), positive, 1e-9);
        EXPECT_NEAR(positive.size.width / positive.size.height, 1.5, 1e-9);
        // Together with the fixed ratio and the centre at (150, 100), a positive left margin is
        // enough to show that the result is smaller than the original on all sides.
        EXPECT_GT(positive.origin.x, 0);
        EXPECT_NEAR(positive.midX(), 150, 1e-9);
        EXPECT_NEAR(positive.midY(), 100, 1e-9);
    }
}
