// The camera's live effects: the table and the picker's pages, every effect drawing a frame, the
// per-call scan-line angle, and the table shared by the picker and the preview from two threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <thread>

#include "camera/core/ZOVCaptureEffectManager.h"
#include "platform/base/Clock.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Parameter.h"

using imaging::Bitmap;
using imaging::Image;

namespace {

// A frame with colour ramps, stripes and a bright square: something for every effect to change.
Image captureEffectTestFrame(int width = 96, int height = 64) {
    Bitmap bitmap = Bitmap::allocate(width, height, imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool stripe = (x / 4) % 2 == 0;
            const bool square = x > width / 3 && x < width / 2 && y > height / 3 && y < height / 2;
            bitmap.setPixel(x, y,
                            {square ? 0.95f : 0.2f + 0.6f * float(x) / float(width),
                             0.15f + 0.5f * float(y) / float(height) + (stripe ? 0.1f : 0.f),
                             square ? 0.9f : 0.6f - 0.4f * float(x) / float(width), 1.f});
        }
    return Image::fromBitmap(std::move(bitmap));
}

double meanDifference(const Bitmap& a, const Bitmap& b) {
    if (a.data.size() != b.data.size() || a.data.empty()) return 1e9;
    double sum = 0;
    for (std::size_t i = 0; i < a.data.size(); ++i) sum += std::abs(int(a.data[i]) - int(b.data[i]));
    return sum / double(a.data.size());
}

class CaptureEffectManagerTest : public ::testing::Test {
protected:
    void SetUp() override { context = imaging::Context::create(); }
    std::optional<Bitmap> render(const Image& image) {
        return context->render(image, image.extent(), imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB);
    }
    base::ScopedFakeClock clock;
    std::shared_ptr<imaging::Context> context;
    ZOVCaptureEffectManager manager;
};

}  // namespace

TEST_F(CaptureEffectManagerTest, TableNamesAndPickerPages) {
    const auto identifiers = manager.allEffectIDs();
    const std::set<std::string> unique(identifiers.begin(), identifiers.end());
    EXPECT_EQ(identifiers.size(), 25u);
    EXPECT_EQ(unique.size(), 25u);

    // Three pages of a 3 x 3 grid, "None" in the centre; every other effect on exactly one page.
    const auto& pages = manager.effectPageFilterIDs();
    ASSERT_EQ(pages.size(), 3u);
    std::map<std::string, int> seen;
    for (const auto& page : pages) {
        ASSERT_EQ(page.size(), 9u);
        EXPECT_EQ(page[4], "None");
        for (const auto& identifier : page) {
            EXPECT_TRUE(unique.count(identifier)) << identifier;
            ++seen[identifier];
        }
    }
    EXPECT_EQ(seen.size(), 25u);
    for (const auto& [identifier, count] : seen) EXPECT_EQ(count, identifier == "None" ? 3 : 1) << identifier;
    EXPECT_EQ(pages[0][0], "Mono");
    EXPECT_EQ(pages[2][8], "Kaleidoscope");

    const std::map<std::string, std::string> renamed = {
        {"Sepia", "Champagne"},  {"HalfSepia", "Warm"},      {"Duotone", "Rust"},      {"SilverPro", "Silver Pro"},
        {"MonoPink", "Rosé"},    {"MonoGreen", "Greenland"}, {"MonoBlue", "Cyanotype"}, {"MonoPurple", "Bordeaux"},
        {"DotScreen", "Halftone"}, {"XRay", "X-Ray"},        {"Predator", "Thermal"}};
    for (const auto& identifier : identifiers) {
        auto found = renamed.find(identifier);
        EXPECT_EQ(manager.displayNameForEffect(identifier), found == renamed.end() ? identifier : found->second);
    }
    EXPECT_EQ(manager.displayNameForEffect("Sepia Tone"), std::nullopt);

    // Filters: none for "None" and unknown identifiers; otherwise a new object for each caller.
    EXPECT_EQ(manager.filterForEffect("None"), nullptr);
    EXPECT_EQ(manager.filterForEffect("Vintage"), nullptr);
    auto first = manager.filterForEffect("HalfSepia");
    ASSERT_TRUE(first);
    EXPECT_NE(first, manager.filterForEffect("HalfSepia"));
    EXPECT_DOUBLE_EQ(first->doubleForKey("inputIntensity"), 0.5);
    EXPECT_DOUBLE_EQ(manager.scanlinesAngle(), std::numbers::pi / 2);
}

TEST_F(CaptureEffectManagerTest, EveryEffectDrawsAFrameThatDiffersFromNone) {
    ASSERT_TRUE(context) << "no OpenGL ES 3 context";
    const Image frame = captureEffectTestFrame();
    const auto none = render(manager.imageWithEffect(frame, "None"));
    const auto input = render(frame);
    ASSERT_TRUE(none && input);
    EXPECT_EQ(meanDifference(*none, *input), 0);
    // An identifier not in the table passes the frame too.
    EXPECT_EQ(manager.imageWithEffect(frame, "Vintage").extent(), frame.extent());

    // The chain's call, which draws the frames.
    for (const auto& identifier : manager.allEffectIDs()) {
        if (identifier == "None") continue;
        SCOPED_TRACE(identifier);
        const Image output = manager.imageWithEffect(frame, identifier, manager.scanlinesAngle());
        ASSERT_TRUE(output);
        EXPECT_EQ(output.extent(), frame.extent());
        const auto rendered = render(output);
        ASSERT_TRUE(rendered);
        EXPECT_GT(meanDifference(*rendered, *none), 0.5);
    }
}

TEST_F(CaptureEffectManagerTest, ScanLineAngleIsTakenOnEveryCall) {
    ASSERT_TRUE(context) << "no OpenGL ES 3 context";
    const Image frame = captureEffectTestFrame();
    for (const char* identifier : {"Predator", "Rainbow"}) {
        SCOPED_TRACE(identifier);
        manager.setScanlinesAngle(0);
        const auto upright = render(manager.imageWithEffect(frame, identifier));
        manager.setScanlinesAngle(std::numbers::pi / 2);
        const auto turned = render(manager.imageWithEffect(frame, identifier));
        ASSERT_TRUE(upright && turned);
        // Thermal's scan lines cross the picture; the hue band of Rainbow is far wider than a frame.
        if (std::string(identifier) == "Predator") {
            EXPECT_GT(meanDifference(*upright, *turned), 1.0);
        }
        // The angle given with a call is the one used, whatever the shared one says; the picker's
        // call draws what the chain's draws on the values it works on.
        const auto given = render(
            manager.imageWithEffect(frame.colorMatchedFromWorkingSpace(ZOVCaptureEffectManager::kEffectColorSpace),
                                    identifier, 0)
                .colorMatchedToWorkingSpace(ZOVCaptureEffectManager::kEffectColorSpace));
        ASSERT_TRUE(given);
        EXPECT_EQ(meanDifference(*given, *upright), 0);
        EXPECT_DOUBLE_EQ(manager.scanlinesAngle(), std::numbers::pi / 2);
    }
}

TEST_F(CaptureEffectManagerTest, PickerAndPreviewThreadsNeverMixTheirInputs) {
    ASSERT_TRUE(context) << "no OpenGL ES 3 context";
    // The preview draws "Thermal" upright while the picker draws it turned, on the same table: each
    // caller's images keep its own angle and its own input frame.
    const Image small = captureEffectTestFrame(32, 24);
    const Image other = small.applyingFilter("CIColorInvert");
    const auto upright = render(manager.imageWithEffect(small, "Predator", 0));
    manager.setScanlinesAngle(std::numbers::pi / 2);
    const auto turned = render(manager.imageWithEffect(other, "Predator"));  // the picker's call
    ASSERT_TRUE(upright && turned);

    constexpr int kRounds = 300;
    std::vector<Image> previewImages(kRounds), pickerImages(kRounds);
    std::thread preview([&] {
        for (int i = 0; i < kRounds; ++i) previewImages[i] = manager.imageWithEffect(small, "Predator", 0);
    });
    std::thread picker([&] {
        for (int i = 0; i < kRounds; ++i) {
            manager.setScanlinesAngle(std::numbers::pi / 2);
            pickerImages[i] = manager.imageWithEffect(other, "Predator");
        }
    });
    preview.join();
    picker.join();
    for (int i = 0; i < kRounds; i += 15) {
        const auto a = render(previewImages[i]);
        const auto b = render(pickerImages[i]);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(meanDifference(*a, *upright), 0) << "preview image " << i;
        EXPECT_EQ(meanDifference(*b, *turned), 0) << "picker image " << i;
    }
}
