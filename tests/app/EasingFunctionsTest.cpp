/*
 * Pins three easing curves at their ends, midpoint and beyond: progress outside 0 to 1, infinities
 * included, yields the nearer end value. NaN is handled apart, since the cosine curve turns it
 * into 1 while both quintic curves pass it through.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/core/EasingFunctions.h"

TEST(EasingFunctions, CurvesAndTheirLimits) {
    struct Case {
        float x, cosine, outQuintic, inQuintic;
    } cases[] = {
        {-0.5f, 0, 0, 0},
        {0, 0, 0, 0},
        {0.5f, 0.5f, 0.96875f, 0.03125f},
        {1, 1, 1, 1},
        {1.5f, 1, 1, 1},
        {-std::numeric_limits<float>::infinity(), 0, 0, 0},
        {std::numeric_limits<float>::infinity(), 1, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(easeInOutCosine(c.x), c.cosine) << c.x;
        EXPECT_FLOAT_EQ(easeOutQuintic(c.x), c.outQuintic) << c.x;
        EXPECT_FLOAT_EQ(easeInQuintic(c.x), c.inQuintic) << c.x;
    }
    // Compared exactly, not within a few units in the last place, so the float formula and its
    // value of pi are fixed.
    EXPECT_EQ(easeInOutCosine(0.25f), 0.5f - 0.5f * std::cos(0.25f * 3.14159274f));
}

TEST(EasingFunctions, CosineCurveEndsAtOneForNaN) {
    // Animations feed it a progress that may be NaN (zero-length duration); the value must stay in range.
    float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(easeInOutCosine(nan), 1.0f);
    EXPECT_TRUE(std::isnan(easeOutQuintic(nan)));
    EXPECT_TRUE(std::isnan(easeInQuintic(nan)));
}
