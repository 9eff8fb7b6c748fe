// Light curves: histograms from pixels and tone planes, clip-driven node values with their cache,
// the darkening level's fade of brightening, statistics, and the stated edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/LCELightCurveModel.h"
#include "engine/core/LCELuma.h"

namespace {

using Kind = CLCELightCurve::Kind;

// A width x height B, G, R, A image whose grey level rises along x, and its luma as the tone plane.
struct Scene {
    int width = 64, height = 32;
    std::vector<std::uint8_t> pixels, tones;
    explicit Scene(int lowest = 0, int highest = 255) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Integer ramp that hits both ends exactly: for 10 to 200, x = 0 gives 10, x = 32
                // gives 10 + 6080 / 63 = 106 and x = 63 gives 200. Equal ends give a uniform
                // image.
                auto v = std::uint8_t(lowest + (highest - lowest) * x / (width - 1));
                pixels.insert(pixels.end(), {v, v, v, 255});
                tones.push_back(lceLuma(v, v, v));
            }
    }
    // Both tone arguments get the same plane, so the two curves are driven by identical tones.
    void feed(LCELightCurveModel& model) const {
        model.calculateHistogramsForImageData(pixels.data(), tones.data(), tones.data(), 1, width, height);
    }
};

// The getters write through a bare pointer, so the vector must already hold 256 floats, one for
// each tone.
std::vector<float> curveOf(const LCELightCurveModel& model, bool brightening) {
    std::vector<float> curve(256);
    brightening ? model.getBrighteningCurveValues(curve.data()) : model.getDarkeningCurveValues(curve.data());
    return curve;
}

// A failed ASSERT leaves only this helper: it reports the first wrong entry instead of up to 256,
// and the calling test carries on.
void expectAllOne(const std::vector<float>& curve) {
    for (float value : curve) ASSERT_EQ(value, 1.0f);
}

}  // namespace

TEST(LightCurves, LumaWeighsBlueMoreThanRedAndWhiteIs248) {
    // White equals the sum of the three single-channel results, 54 + 12 + 182 = 248, so full white
    // stays below 255. Tests that expect a white tone or mean must use 248.
    EXPECT_EQ(lceLuma(255, 255, 255), 248);
    EXPECT_EQ(lceLuma(255, 0, 0), 54);   // blue: (2126 * 255 + 5000) / 10000
    EXPECT_EQ(lceLuma(0, 0, 255), 12);   // red: (466 * 255 + 5000) / 10000
    EXPECT_EQ(lceLuma(0, 255, 0), 182);  // green
}

TEST(LightCurves, ANewModelHasFlatCurves) {
    LCELightCurveModel model;
    expectAllOne(curveOf(model, true));
    expectAllOne(curveOf(model, false));
}

TEST(LightCurves, NodeValuesAreMonotoneCappedAndClipAboutTheSetShare) {
    LCELightCurveModel model;
    Scene(10, 200).feed(model);
    std::vector<float> brightening(5), darkening(5);
    model.getBrilvaneNodeValuesForBrightening(1.0f, 0.0f, brightening.data(), darkening.data(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_GT(brightening[i], 0.0f);
        EXPECT_LE(brightening[i], 1.0f);
        // Node 0 has no predecessor to compare with. Equal neighbours pass, because several nodes
        // may sit at the cap of 1.
        if (i) {
            EXPECT_LE(brightening[i], brightening[i - 1]) << "brightening rises towards the highlights";
        }
        // The darkening nodes are only required to be equal to each other; their common value is
        // not fixed here.
        EXPECT_EQ(darkening[i], darkening[0]);
    }
    // A node strong enough to clip stops where the image clips 1 %: the clip gain of its curve is 1.
    CLCELightCurve& curve = model.lightCurve();
    std::vector<float> maximum(1);
    ASSERT_TRUE(curve.maxNodes(Kind::Brightening, 1, maximum.data(), 0.01f));
    CLCELightCurve::Curve built;
    curve.curveFromNodes(Kind::Brightening, 1, maximum.data(), built, 1.0f);
    // A result below 1 shows that clipping set the limit and not the cap; a capped node need not
    // reach the 1 % share, and the next check could then fail.
    EXPECT_LT(maximum[0], 1.0f);
    // Checks maxNodes through a second route: the curve built from its answer should need no
    // further scaling to clip the same 1 %.
    EXPECT_NEAR(curve.findClipGain(built, Kind::Brightening, 0.01f), 1.0f, 0.01f);
    for (float value : curveOf(model, true)) EXPECT_GE(value, 1.0f);
}

TEST(LightCurves, EqualHistogramsKeepTheNodeCache) {
    LCELightCurveModel model;
    Scene scene(10, 200);
    scene.feed(model);
    std::vector<float> first(5), second(5), darkening(5);
    model.getBrilvaneNodeValuesForBrightening(0.8f, 0.0f, first.data(), darkening.data(), 5);
    // Read after the first request, so the count already includes the work of filling the cache
    // and any later rise means a recomputation.
    const int computations = model.lightCurve().maxNodesComputations();
    // Feeds the same pixels again. The histograms are rebuilt with equal contents, which must not
    // discard the cached nodes.
    scene.feed(model);
    model.getBrilvaneNodeValuesForBrightening(0.8f, 0.0f, second.data(), darkening.data(), 5);
    EXPECT_EQ(model.lightCurve().maxNodesComputations(), computations);
    EXPECT_EQ(first, second);
    // A different grey range changes the histograms, so the count must rise; this also shows that
    // the counter is not simply stuck.
    Scene(0, 120).feed(model);
    model.getBrilvaneNodeValuesForBrightening(0.8f, 0.0f, second.data(), darkening.data(), 5);
    EXPECT_GT(model.lightCurve().maxNodesComputations(), computations);
}

TEST(LightCurves, BrighteningLevelZeroGivesZeroNodesAndFlatCurves) {
    LCELightCurveModel model;
    Scene().feed(model);
    // Prefilled with 9 so that the zeros expected below can only come from the call writing them.
    std::vector<float> brightening(5, 9), darkening(5, 9);
    // The darkening level is not zero here, yet brightening level 0 still has to clear both sets
    // of nodes.
    model.getBrilvaneNodeValuesForBrightening(0.0f, 0.7f, brightening.data(), darkening.data(), 5);
    EXPECT_EQ(brightening, std::vector<float>(5, 0.0f));
    EXPECT_EQ(darkening, std::vector<float>(5, 0.0f));
    expectAllOne(curveOf(model, true));
    expectAllOne(curveOf(model, false));
}

TEST(LightCurves, TheDarkeningLevelFadesBrighteningTowardsTheHighlights) {
    LCELightCurveModel model;
    Scene(10, 200).feed(model);
    std::vector<float> plain(5), faded(5), darkening(5);
    // The unfaded nodes, taken at darkening level 0, are the baseline that the factors below
    // multiply.
    model.getBrilvaneNodeValuesForBrightening(0.9f, 0.0f, plain.data(), darkening.data(), 5);
    const struct {
        float level;
        // The factors follow max(0, 1 - 0.4 x level x i) for node i. At level 1, node 2 gets 1 -
        // 0.8 = 0.2, while node 3 would get -0.2 and is held at 0.
        std::vector<float> factors;
    } cases[] = {{0.5f, {1, 0.8f, 0.6f, 0.4f, 0.2f}}, {1.0f, {1, 0.6f, 0.2f, 0, 0}}};
    for (const auto& c : cases) {
        model.getBrilvaneNodeValuesForBrightening(0.9f, c.level, faded.data(), darkening.data(), 5);
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(faded[i], plain[i] * c.factors[i], 1e-6f) << c.level << " " << i;
    }
}

TEST(LightCurves, FindClipGainStopsAtAnExactTargetAndNeverGoesNegative) {
    // 100 pixels: one black, the rest at luma 100, all of tone 100. Darkening at factor 1 clips
    // exactly the black one, which is the 1 % target.
    std::vector<std::uint32_t> histogram(256 * 256, 0);
    // The histogram index is tone x 256 + luma, so this is the black pixel in the row of tone 100.
    histogram[100 * 256 + 0] = 1;
    histogram[100 * 256 + 100] = 99;
    CLCELightCurve curve;
    curve.setHistograms(histogram.data(), histogram.data());
    CLCELightCurve::Curve flat;
    flat.fill(1.0f);
    // One pixel in 100 is exactly the 1 % asked for. Meeting the target counts as reaching it, so
    // the gain must stay at 1 and not move past it.
    EXPECT_EQ(curve.findClipGain(flat, Kind::Darkening, 0.01f), 1.0f);
    CLCELightCurve::Curve bump;
    // Unlike the flat curve, this one varies with tone: it is 1 plus the bump of node 2 out of
    // five.
    for (int t = 0; t < 256; ++t) bump[t] = float(1.0 + CLCELightCurve::nodeBump(2, 5, t));
    for (Kind kind : {Kind::Brightening, Kind::Darkening})
        for (float fraction : {0.0f, 0.01f, 0.5f, 1.0f}) {
            // Fractions 0 and 1 are the extremes, where no pixel or every pixel may clip; a search
            // without bounds could run to infinity or below zero there.
            const float gain = curve.findClipGain(bump, kind, fraction);
            EXPECT_GE(gain, 0.0f);
            EXPECT_TRUE(std::isfinite(gain));
        }
}

TEST(LightCurves, UniformWhiteAndBlackImagesGiveFiniteCurvesOfAtLeastOne) {
    // With both ends equal, all pixels fall into one histogram cell, the case where a spread or a
    // share is most likely to divide by zero.
    for (int level : {0, 255}) {
        SCOPED_TRACE(level);
        LCELightCurveModel model;
        Scene(level, level).feed(model);
        std::vector<float> brightening(5), darkening(5);
        model.getBrilvaneNodeValuesForBrightening(1.0f, 0.3f, brightening.data(), darkening.data(), 5);
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(std::isfinite(brightening[i]) && std::isfinite(darkening[i]));
        }
        for (bool which : {true, false})
            for (float value : curveOf(model, which)) {
                ASSERT_TRUE(std::isfinite(value));
                ASSERT_GE(value, 1.0f);
            }
        // The mean is luma over 255, so a white image gives 248 / 255, about 0.973, and not 1.
        EXPECT_NEAR(model.sampleMean(), float(level == 0 ? 0 : 248) / 255.0f, 1e-6f);
        EXPECT_NEAR(model.sampleStdDev(), 0.0f, 1e-6f);
    }
}

TEST(LightCurves, CurvesFromNodesFollowTheGaussianBumps) {
    LCELightCurveModel model;
    // One nonzero node in each set keeps neighbouring bumps from adding up, so each value below
    // depends on a single Gaussian.
    const float brightening[5] = {0.5f, 0, 0, 0, 0}, darkening[5] = {0, 0, 1.0f, 0, 0};
    model.setBrilvaneCurveWithBrighteningNodes(brightening, darkening, 5);
    const auto b = curveOf(model, true), d = curveOf(model, false);
    EXPECT_NEAR(b[0], 1 + 0.5 * 6, 1e-5);                         // node 0 at its peak: 1 + value x 6
    // Tone 30 lies 30 from the centre of node 0, so the exponent is -0.5 and the gain about 1 + 3
    // x 0.607 = 2.82.
    EXPECT_NEAR(b[30], 1 + 3 * std::exp(-900.0 / 1800.0), 1e-4);  // 2w^2 = 1800 for five nodes
    // Five nodes are spaced 255 / 4 = 63.75 apart, which puts node 2 at 127.5, half a tone from
    // 128. A darkening node of 1 adds 3 at its peak, where a brightening node would add 6.
    EXPECT_NEAR(d[128], 1 + 3 * std::exp(-0.25 / 1800.0), 1e-4);  // node 2 centred on 127.5
    // More than 256 nodes leaves both curves as they were.
    std::vector<float> many(257, 1.0f);
    // The vectors do hold 257 values, so the count alone is the reason for the refusal.
    model.setBrilvaneCurveWithBrighteningNodes(many.data(), many.data(), 257);
    EXPECT_EQ(curveOf(model, true), b);
    EXPECT_EQ(curveOf(model, false), d);
}

TEST(LightCurves, StatisticsAreTheMeanLumaAndTheToneSpread) {
    LCELightCurveModel model;
    // Half the pixels black at tone 0, half white at tone 248.
    std::vector<std::uint8_t> pixels, tones;
    // Alternates black and white, giving 50 of each; the 100 pixels must match the 10 x 10 size
    // passed below.
    for (int i = 0; i < 100; ++i) {
        const std::uint8_t v = i % 2 ? 255 : 0;
        pixels.insert(pixels.end(), {v, v, v, 255});
        tones.push_back(lceLuma(v, v, v));
    }
    model.calculateHistogramsForImageData(pixels.data(), tones.data(), tones.data(), 1, 10, 10);
    EXPECT_NEAR(model.sampleMean(), 124.0f / 255.0f, 1e-6f);
    // Each tone, 0 or 248, lies 124 from the mean of 124, so the spread equals the mean. This
    // needs division by n: dividing by n - 1 would give about 124.6 and miss the tolerance.
    EXPECT_NEAR(model.sampleStdDev(), 124.0f / 255.0f, 1e-6f);
}
