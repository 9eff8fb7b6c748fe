// Denoise: the blend rule on the GPU against the same formula in C++ (the tonal width as the formula
// has it), amounts 0 and radius 0 giving the input back, missing inputs giving no image.
#include <gtest/gtest.h>

#include <cmath>

#include "EngineFilterTestSupport.h"
#include "engine/core/ZOVDenoiseFilter.h"

using enginetest::pixelAt;
using enginetest::solid;
using imaging::Image;

namespace {

float blendRule(float p, float s, float distance, float smoothedLuma, float amount, float sigma,
                float tonalWidth) {
    const float width = sigma + 0.1f, reach = 5 * tonalWidth;
    float k = amount * std::exp(-distance / (0.5f * width * width));
    k *= std::exp(-smoothedLuma * smoothedLuma / (0.5f * reach * reach));
    return p + (s - p) * std::min(1.f, k);
}

}  // namespace

TEST(DenoiseFilter, BlendKernelFollowsTheFormula) {
    const auto blend = ZOVDenoiseFilter::blendKernel();
    ASSERT_TRUE(blend);
    struct Case {
        float p, s, amount, sigma, tonalWidth;
    };
    // Equal values weigh amount x tonal factor (capped at 1); at smoothed luma 1 the tonal factor is
    // exp(-1 / 3.125) = 0.726 for width 0.5 and exp(-8) = 0.00034 for width 0.1.
    for (const Case& c :
         {Case{1, 1, 1, 0, 0.5f}, Case{0.2f, 0.3f, 0.75f, 0.3f, 0.5f}, Case{0.9f, 1.0f, 1, 0.5f, 0.1f},
          Case{0.5f, 0.1f, 1, 1, 0.5f}, Case{0.3f, 0.35f, 2, 0.2f, 0.2f}}) {
        SCOPED_TRACE(testing::Message()
                     << c.p << " " << c.s << " " << c.amount << " " << c.sigma << " " << c.tonalWidth);
        const Image out = blend->apply(base::Rect(0, 0, 2, 2),
                                       {solid(2, 2, {c.p, c.p, c.p, 1}), solid(2, 2, {c.s, c.s, c.s, 1}),
                                        double(c.amount), double(c.sigma), double(c.tonalWidth)});
        const float distance = std::sqrt(3.f) * std::fabs(c.p - c.s);
        EXPECT_NEAR(pixelAt(out, 0, 0)[0],
                    blendRule(c.p, c.s, distance, c.s, c.amount, c.sigma, c.tonalWidth), 0.003);
    }
    // The stated factors themselves: (1 - 0) x k for p = 0 and s = 1 with a huge sigma.
    const auto weight = [&](float tonalWidth) {
        const Image out = blend->apply(
            base::Rect(0, 0, 1, 1),
            {solid(1, 1, {0, 0, 0, 1}), solid(1, 1, {1, 1, 1, 1}), 1.0, 1000.0, double(tonalWidth)});
        return pixelAt(out, 0, 0)[0];
    };
    EXPECT_NEAR(weight(0.5f), std::exp(-1 / 3.125), 0.002);
    EXPECT_NEAR(weight(0.1f), std::exp(-8.0), 0.0005);
}

TEST(DenoiseFilter, NeutralSettingsGiveTheInputBack) {
    const Image photo =
        solid(24, 16, {0.2, 0.6, 0.4, 1}, 0, 0).compositedOver(solid(48, 16, {0.8, 0.3, 0.1, 1}));
    ZOVDenoiseFilter filter;
    filter.setInputImage(photo);
    filter.setInputLumaAmount(0);
    filter.setInputColorAmount(0);
    for (auto [x, y] : {std::pair{5.0, 5.0}, {40.0, 10.0}})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(pixelAt(filter.outputImage(), x, y)[c], pixelAt(photo, x, y)[c], 0.004);
    // Radius 0: nothing to blend towards.
    filter.setInputLumaAmount(1);
    filter.setInputColorAmount(1);
    filter.setInputRadius(0);
    EXPECT_NEAR(pixelAt(filter.outputImage(), 5, 5)[1], 0.6, 0.004);
    // A missing amount or sigma: no image.
    filter.setValue("inputColorSigma", imaging::Parameter());
    EXPECT_FALSE(filter.outputImage());
}
