// Lighting mix: the fusion rule on the GPU against the same rule in C++ over the filter's own masks,
// the slider's ends, masks kept across a change of image size, caching off, background jobs and
// their stop, which never waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "EngineFilterTestSupport.h"
#include "engine/core/ZOVLightingMixFilter.h"
#include "platform/base/RunLoop.h"
#include "support/QueueControl.h"

using enginetest::pixelAt;
using enginetest::renderAll;
using enginetest::solid;
using imaging::Image;

namespace {

// A small picture with detail: a bright square on a darker ground.
Image scene(double width, double height, double level) {
    return solid(width / 2, height / 2, {level, level * 0.8, level * 0.5, 1}, width / 4, height / 4)
        .compositedOver(solid(width, height, {level * 0.3, level * 0.4, level * 0.6, 1}));
}

float mixRule(float base, float baseLow, float lit, float litLow, float amount) {
    const float fused = (baseLow + litLow) / 2 + (lit - litLow);
    const float from = amount >= 0 ? lit : base;
    return from + (fused - from) * (1 - std::fabs(amount));
}

}  // namespace

TEST(LightingMixFilter, GpuFollowsTheFusionRuleOverItsMasks) {
    ZOVLightingMixFilter filter;
    filter.setCiContext(
        std::shared_ptr<imaging::Context>(&enginetest::filterTestContext(), [](imaging::Context*) {}));
    const Image base = scene(32, 24, 0.4), lit = scene(32, 24, 0.9);
    filter.setInputBaseImage(base);
    filter.setInputLitImage(lit);
    const auto baseLow = renderAll(filter.baseMask()), litLow = renderAll(filter.litMask());
    ASSERT_EQ(baseLow.width, 16);
    const auto basePixels = renderAll(base), litPixels = renderAll(lit);
    for (float amount : {0.f, 1.f, -1.f, 0.5f, -0.3f}) {
        SCOPED_TRACE(amount);
        filter.setInputMixAmount(amount);
        const auto out = renderAll(filter.outputImage());
        ASSERT_EQ(out.width, 32);
        for (auto [x, y] : {std::pair{3, 3}, {16, 12}, {10, 20}, {28, 5}}) {
            // The masks are scaled up twice; away from their edges a mask pixel covers 2 x 2.
            const auto low = [&](const imaging::Bitmap& m, int c) { return m.pixel(x / 2, y / 2)[c]; };
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(out.pixel(x, y)[c],
                            mixRule(basePixels.pixel(x, y)[c], low(baseLow, c), litPixels.pixel(x, y)[c],
                                    low(litLow, c), amount),
                            0.03)
                    << x << "," << y << " channel " << c;
        }
    }
    filter.setCiContext(nullptr);
}

TEST(LightingMixFilter, EndsCachingAndFullSizeImages) {
    ZOVLightingMixFilter filter;
    filter.setCiContext(
        std::shared_ptr<imaging::Context>(&enginetest::filterTestContext(), [](imaging::Context*) {}));
    const Image base = solid(20, 20, {0.2, 0.3, 0.4, 1}), lit = solid(20, 20, {0.8, 0.6, 0.4, 1});
    filter.setInputBaseImage(base);
    filter.setInputLitImage(lit);
    // Uniform images are their own masks: 0 gives the average, 1 the lit image, -1 the base.
    EXPECT_NEAR(pixelAt(filter.outputImage(), 5, 5)[0], 0.5, 0.01);
    filter.setInputMixAmount(1);
    EXPECT_NEAR(pixelAt(filter.outputImage(), 5, 5)[0], 0.8, 0.01);
    filter.setInputMixAmount(-1);
    EXPECT_NEAR(pixelAt(filter.outputImage(), 5, 5)[0], 0.2, 0.01);
    // Larger images for one render keep the preview masks, scaled up.
    ASSERT_TRUE(filter.hasCachedMasks());
    const Image mask = filter.baseMask();
    filter.setInputBaseImage(solid(80, 80, {0.2, 0.3, 0.4, 1}));
    filter.setInputLitImage(solid(80, 80, {0.8, 0.6, 0.4, 1}));
    filter.setInputMixAmount(0);
    EXPECT_EQ(filter.outputImage().extent(), base::Rect(0, 0, 80, 80));
    EXPECT_TRUE(filter.baseMask().isSameImage(mask));
    // Caching off drops the masks after every render.
    filter.setCachingEnabled(false);
    EXPECT_FALSE(filter.hasCachedMasks());
    EXPECT_TRUE(filter.outputImage());
    EXPECT_FALSE(filter.hasCachedMasks());
    // No image: none.
    filter.setInputLitImage(Image());
    EXPECT_FALSE(filter.outputImage());
    filter.setCiContext(nullptr);
}

TEST(LightingMixFilter, BackgroundJobsReportOnceAndTheLastOneWins) {
    ZOVLightingMixFilter filter;
    std::vector<bool> reports;
    filter.startBackgroundPreprocessingWithBaseImage(scene(64, 64, 0.3), scene(64, 64, 0.7), nullptr,
                                                     [&](bool finished) { reports.push_back(finished); });
    filter.startBackgroundPreprocessingWithBaseImage(solid(16, 16, {0.1, 0.1, 0.1, 1}),
                                                     solid(16, 16, {0.9, 0.9, 0.9, 1}), nullptr,
                                                     [&](bool finished) { reports.push_back(finished); });
    filter.waitForBackgroundPreprocessingCompletion();
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return reports.size() == 2; }, 10));
    // The stopped first job reports false whenever it ends (it is not waited for); the last one true.
    EXPECT_EQ(std::count(reports.begin(), reports.end(), true), 1);
    EXPECT_EQ(filter.baseMask().extent(), base::Rect(0, 0, 8, 8));  // the second job's masks
}

// Stopping or dropping the filter never waits for its job (which holds nothing of the filter): while
// the job cannot even start, the output is none rather than a wait, and the filter goes at once; the
// stopped job writes no masks and reports false, once.
TEST(LightingMixFilter, DroppingTheFilterNeverWaitsForItsJob) {
    std::vector<bool> reports;
    {
        testsupport::HeldWorkers held;
        auto filter = std::make_unique<ZOVLightingMixFilter>();
        filter->setInputBaseImage(scene(64, 64, 0.3));
        filter->setInputLitImage(scene(64, 64, 0.7));
        filter->startBackgroundPreprocessingWithBaseImage(scene(64, 64, 0.3), scene(64, 64, 0.7), nullptr,
                                                          [&](bool finished) { reports.push_back(finished); });
        EXPECT_TRUE(filter->backgroundPreprocessingIsInProgress());
        EXPECT_FALSE(filter->outputImage());
        EXPECT_FALSE(filter->hasCachedMasks());
        filter.reset();
    }
    testsupport::drainGlobalQueues();
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return !reports.empty(); }, 10));
    EXPECT_EQ(reports, std::vector<bool>{false});
}
