// The lighting filter: identity, table caching, tone maps always made in the background (a build
// never waits for them; a restarted run installs only the latest; a stop lets go at once), the
// tone-map scale limit, and the GPU look-up against the table computed on the CPU.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "EngineTestImages.h"
#include "engine/core/ZOVLightingFilter.h"
#include "platform/base/RunLoop.h"
#include "support/QueueControl.h"

namespace {

imaging::Image photo(int width = 96, int height = 64) {
    return imaging::Image::fromBitmap(enginetest::testPhoto(width, height));
}

// The output once the tone maps that its first build started are made.
imaging::Image litOutput(ZOVLightingFilter& filter) {
    filter.outputImage();
    EXPECT_TRUE(base::RunLoop::runUntil([&] { return bool(filter.lceToneMapsImage()); }, 60));
    return filter.outputImage();
}

}  // namespace

TEST(LightingFilter, AtIdentityReturnsTheInputAndMakesNoToneMaps) {
    ZOVLightingFilter filter;
    const imaging::Image input = photo();
    filter.setInputImage(input);
    filter.setInputBrilvaneBands(std::vector<float>{0, 0, 0, 0, 0});
    EXPECT_TRUE(filter.outputImage().isSameImage(input));
    EXPECT_FALSE(filter.lceToneMapsImage());
    EXPECT_FALSE(ZOVLightingFilter().outputImage());
}

// Making a filter (as the editor does on the main thread when it opens a photo) never loads the kernel
// there: a worker loads it, once, and a build asks for it only once tone maps exist.
TEST(LightingFilter, TheKernelIsLoadedOnAWorker) {
    ZOVLightingFilter filter;
    EXPECT_TRUE(base::RunLoop::runUntil([] { return ZOVLightingFilter::kernelLoaded(); }, 60));
    ASSERT_TRUE(ZOVLightingFilter::kernelLoadedOn().has_value());
    EXPECT_NE(*ZOVLightingFilter::kernelLoadedOn(), std::this_thread::get_id());
    EXPECT_TRUE(ZOVLightingFilter::kernel());
}

TEST(LightingFilter, TheTableIsCachedUntilAnInputOrTheToneMapsChange) {
    ZOVLightingFilter filter;
    filter.setInputShadows(0.6f);
    const imaging::Image first = filter.lceLUTImage();
    filter.setInputShadows(0.6f);
    EXPECT_TRUE(filter.lceLUTImage().isSameImage(first));
    filter.setInputShadows(0.7f);
    const imaging::Image second = filter.lceLUTImage();
    EXPECT_FALSE(second.isSameImage(first));
    filter.setLceToneMapsImage(photo(8, 8));
    EXPECT_FALSE(filter.lceLUTImage().isSameImage(second));
}

TEST(LightingFilter, ToneMapsAreMadeAtHalfSizeAndNeverBeyondTheTextureLimit) {
    EXPECT_NEAR(ZOVLightingFilter::toneMapScale({12000, 8000}, 0.5, 4096), 4096.0 / 12000, 1e-12);
    EXPECT_EQ(ZOVLightingFilter::toneMapScale({4000, 3000}, 0.5, 4096), 0.5);
    if (!enginetest::context()) GTEST_SKIP() << "no OpenGL ES";
    ZOVLightingFilter filter;
    filter.setInputImage(photo());
    filter.setInputBrilvaneBands(std::vector<float>{0, 0.5f, 0, 0, 0});  // one band runs the full path
    filter.setCiContext(enginetest::context());
    const imaging::Image output = litOutput(filter);
    filter.setCiContext(nullptr);
    ASSERT_TRUE(output);
    EXPECT_EQ(filter.lceToneMapsImage().extent(), (base::Rect{0, 0, 48, 32}));
    EXPECT_EQ(enginetest::renderFloats(output).size(), 96u * 64u);
}

TEST(LightingFilter, ARestartedBackgroundRunInstallsOnlyTheLatest) {
    if (!enginetest::context()) GTEST_SKIP() << "no OpenGL ES";
    ZOVLightingFilter filter;
    std::atomic<int> firstCalls{0}, secondCalls{0};
    std::atomic<bool> secondResult{false};
    filter.startBackgroundPreprocessing(photo(400, 300), nullptr, enginetest::context(),
                                        [&](bool) { ++firstCalls; });
    filter.startBackgroundPreprocessing(photo(200, 100), nullptr, enginetest::context(), [&](bool finished) {
        secondResult = finished;
        ++secondCalls;
    });
    filter.waitForBackgroundPreprocessingCompletion();
    EXPECT_FALSE(filter.backgroundPreprocessingIsInProgress());
    testsupport::drainGlobalQueues();  // the stopped first run ends on its own
    EXPECT_EQ(firstCalls.load(), 1);
    EXPECT_EQ(secondCalls.load(), 1);
    EXPECT_TRUE(secondResult.load());
    EXPECT_EQ(filter.lceToneMapsImage().extent(), (base::Rect{0, 0, 100, 50}));
    filter.clearPreproprocessCache();
    EXPECT_FALSE(filter.lceToneMapsImage());
}

// Building the output never renders or waits: while no run can start, the output is the input and one
// run is queued; once the tone maps are installed the handler says so and the output is the lit one.
TEST(LightingFilter, BuildingTheOutputNeverWaitsForTheToneMaps) {
    if (!enginetest::context()) GTEST_SKIP() << "no OpenGL ES";
    ZOVLightingFilter filter;
    std::atomic<int> installed{0};
    filter.setToneMapsInstalledHandler([&] { ++installed; });
    const imaging::Image input = photo();
    filter.setInputImage(input);
    filter.setInputShadows(0.8f);
    filter.setCiContext(enginetest::context());
    {
        testsupport::HeldWorkers held;
        EXPECT_TRUE(filter.outputImage().isSameImage(input));
        EXPECT_TRUE(filter.awaitingToneMaps());
        EXPECT_TRUE(filter.backgroundPreprocessingIsInProgress());
        EXPECT_TRUE(filter.outputImage().isSameImage(input));
    }
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return installed.load() == 1; }, 60));
    EXPECT_FALSE(filter.awaitingToneMaps());
    EXPECT_FALSE(filter.outputImage().isSameImage(input));
    filter.setCiContext(nullptr);
    testsupport::drainGlobalQueues();
    EXPECT_EQ(installed.load(), 1);
}

// A stop lets go at once, before the run has even started: its waiters return, the run installs
// nothing and reports false, once.
TEST(LightingFilter, AStopNeverWaitsForTheRun) {
    if (!enginetest::context()) GTEST_SKIP() << "no OpenGL ES";
    ZOVLightingFilter filter;
    std::atomic<int> reports{0};
    std::atomic<bool> result{true};
    bool ended = false;
    {
        testsupport::HeldWorkers held;
        filter.startBackgroundPreprocessing(photo(), nullptr, enginetest::context(), [&](bool finished) {
            result = finished;
            ++reports;
        });
        filter.whenBackgroundPreprocessingEnds([&] { ended = true; });
        EXPECT_FALSE(ended);
        filter.stopBackgroundPreprocessing();
        EXPECT_TRUE(ended);
        EXPECT_FALSE(filter.backgroundPreprocessingIsInProgress());
        EXPECT_TRUE(filter.waitForBackgroundPreprocessingCompletion());
    }
    testsupport::drainGlobalQueues();
    EXPECT_EQ(reports.load(), 1);
    EXPECT_FALSE(result.load());
    EXPECT_FALSE(filter.lceToneMapsImage());
}

TEST(LightingFilter, GpuLookUpMatchesTheTable) {
    if (!enginetest::unmanagedContext()) GTEST_SKIP() << "no OpenGL ES";
    // Channel values on the table's columns; the top half of the tone maps at tone 0, the bottom at 1.
    imaging::Bitmap input =
        imaging::Bitmap::allocate(32, 2, imaging::PixelFormat::RGBAf, imaging::ColorSpace::None);
    imaging::Bitmap tones =
        imaging::Bitmap::allocate(32, 2, imaging::PixelFormat::L8, imaging::ColorSpace::GrayGamma22);
    for (int x = 0; x < 32; ++x) {
        for (int y = 0; y < 2; ++y) input.setPixel(x, y, {x / 31.0f, (31 - x) / 31.0f, x / 31.0f, 1});
        tones.row(0)[x] = 255, tones.row(1)[x] = 0;
    }
    ZOVLightingFilter filter;
    filter.setInputImage(imaging::Image::fromBitmap(input));
    filter.setInputShadows(0.5f);
    filter.setInputHighlights(0.4f);
    filter.setInputBrilvaneBands(std::vector<float>{0.8f, 0, -0.5f, 0, 0.6f});
    filter.setLceToneMapsImage(imaging::Image::fromBitmap(tones));
    const auto pixels = enginetest::renderFloats(filter.outputImage(), imaging::ColorSpace::None,
                                                 enginetest::unmanagedContext().get());
    const std::vector<std::uint8_t> table = filter.lceModel()->lutData();  // the model now holds the inputs
    ASSERT_EQ(pixels.size(), 64u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 32; ++x) {
            const int row = y == 0 ? 31 : 0;  // top row of the picture: tone 1
            const auto& p = pixels[std::size_t(y * 32 + x)];
            EXPECT_NEAR(p[0], table[std::size_t(row * 32 + x) * 4] / 255.0f, 0.01f) << x << "," << y;
            EXPECT_NEAR(p[1], table[std::size_t(row * 32 + 31 - x) * 4] / 255.0f, 0.01f) << x << "," << y;
        }
}

TEST(LightingFilter, SliderEndSnapshots) {
    if (!enginetest::context()) GTEST_SKIP() << "no OpenGL ES";
    const imaging::Image input = photo(192, 128);
    const struct {
        const char* name;
        float shadows, highlights;
    } cases[] = {{"lighting-shadows-1", 1, 1}, {"lighting-highlights-0", 0, 0}, {"lighting-both-ends", 1, 0}};
    for (const auto& c : cases) {
        ZOVLightingFilter filter;
        filter.setInputImage(input);
        filter.setInputShadows(c.shadows);
        filter.setInputHighlights(c.highlights);
        filter.setCiContext(enginetest::context());
        const imaging::Image output = litOutput(filter);
        filter.setCiContext(nullptr);
        ASSERT_TRUE(output) << c.name;
        enginetest::writeSnapshot(c.name, output);
    }
}
