/*
 * Pins the edge cases of rectangles and the order in which affine transforms combine.
 */
#include "platform/base/Geometry.h"

#include <gtest/gtest.h>

#include <numbers>

using base::AffineTransform;
using base::Point;
using base::Rect;

TEST(Rect, NullInfiniteAndStandardisedForms) {
    EXPECT_TRUE(Rect(0, 0, 10, 10).intersection(Rect(20, 20, 5, 5)).isNull());
    EXPECT_TRUE(Rect::null().isEmpty());
    EXPECT_EQ(Rect::infinite().intersection(Rect(1, 2, 3, 4)), Rect(1, 2, 3, 4));
    // A negative size moves the origin: 10 - 4 = 6 and 10 - 6 = 4.
    EXPECT_EQ(Rect(10, 10, -4, -6).standardized(), Rect(6, 4, 4, 6));
    EXPECT_EQ(Rect(0.5, 0.2, 1.0, 1.0).integral(), Rect(0, 0, 2, 2));
    EXPECT_EQ(Rect(0, 0, 2, 2).unionWith(Rect::null()), Rect(0, 0, 2, 2));
    // An inset of 3 on both sides needs 6, more than the width of 4.
    EXPECT_TRUE(Rect(0, 0, 4, 4).insetBy(3, 3).isNull());
}

TEST(AffineTransform, ConcatenationInversionAndRects) {
    // The receiver applies first: (1, 1) moves to (11, 1), then doubles to (22, 2). Scaling first
    // would give (12, 2).
    auto t = AffineTransform::translation(10, 0).concatenating(AffineTransform::scale(2, 2));
    Point p = t.apply(Point{1, 1});
    EXPECT_DOUBLE_EQ(p.x, 22);
    EXPECT_DOUBLE_EQ(p.y, 2);
    Point back = t.inverted().apply(p);
    EXPECT_NEAR(back.x, 1, 1e-12);
    EXPECT_NEAR(back.y, 1, 1e-12);
    Rect rotated = AffineTransform::rotation(std::numbers::pi / 2).apply(Rect(0, 0, 4, 2));
    EXPECT_NEAR(rotated.minX(), -2, 1e-12);
    EXPECT_NEAR(rotated.maxY(), 4, 1e-12);
    // translatedBy applies the translation first.
    EXPECT_DOUBLE_EQ(AffineTransform::scale(2, 2).translatedBy(1, 0).apply(Point{0, 0}).x, 2);
}
