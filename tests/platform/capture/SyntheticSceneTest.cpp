// The synthetic camera's picture answers its controls as a camera's would: each control, moved from
// a fixed starting point, changes the measure it should, in the direction it should; its moving disc
// is round in every picture, streamed or still, whatever the picture's shape.
#include "CaptureTestSupport.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace capture {
namespace {

using Measure = std::function<double(const PixelBuffer&)>;

double channelMean(const PixelBuffer& image, int channel, double x0, double x1, double y0, double y1) {
    double sum = 0;
    int count = 0;
    for (int y = int(y0 * image.height()); y < int(y1 * image.height()); ++y)
        for (int x = int(x0 * image.width()); x < int(x1 * image.width()); ++x, ++count)
            sum += image.baseAddress()[std::size_t(y) * image.bytesPerRow() + std::size_t(x) * 4 +
                                       std::size_t(channel)];
    return count ? sum / count : 0;
}

double brightness(const PixelBuffer& image) {
    return channelMean(image, 1, 0, 1, 0, 1);
}

// Contrast between neighbours across the star of fine detail.
double sharpness(const PixelBuffer& image) {
    double sum = 0;
    for (int y = int(0.2 * image.height()); y < int(0.6 * image.height()); ++y) {
        const std::uint8_t* row = image.baseAddress() + std::size_t(y) * image.bytesPerRow();
        for (int x = int(0.6 * image.width()); x < int(0.95 * image.width()); ++x)
            sum += std::abs(int(row[(x + 1) * 4 + 1]) - int(row[x * 4 + 1]));
    }
    return sum;
}

// Blue over red in the grey band at the top.
double blueness(const PixelBuffer& image) {
    return channelMean(image, 0, 0.3, 0.7, 0, 0.05) / std::max(1.0, channelMean(image, 2, 0.3, 0.7, 0, 0.05));
}

// How much the grey gradient along the bottom rises from left to right.
double gradientRise(const PixelBuffer& image) {
    return channelMean(image, 1, 0.85, 0.95, 0.9, 0.95) - channelMean(image, 1, 0.05, 0.15, 0.9, 0.95);
}

TEST(SyntheticSceneTest, ThePictureAnswersEachControl) {
    struct Case {
        const char* name;
        std::function<void(Device&)> change;
        bool flash;
        Measure measure;
        double factor;  // the measure afterwards is at least this times the one before (below 1: at most)
    };
    const std::vector<Case> cases = {
        {"longer exposure", [](Device& d) { d.setExposureModeCustom(Time(1, 30), 100); }, false, brightness,
         1.3},
        {"higher ISO", [](Device& d) { d.setExposureModeCustom(Time(1, 60), 200); }, false, brightness, 1.3},
        {"warmer white balance",
         [](Device& d) {
             d.setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains(
                 d.deviceWhiteBalanceGainsForTemperatureAndTintValues({3000, 0}));
         },
         false, blueness, 1.2},
        {"lens away from the subject", [](Device& d) { d.setFocusModeLockedWithLensPosition(0.0f); }, false,
         sharpness, 0.5},
        {"zoom", [](Device& d) { d.setVideoZoomFactor(2); }, false, gradientRise, 0.5},
        {"torch", [](Device& d) { (void)d.setTorchModeOnWithLevel(1); }, false, brightness, 1.2},
        {"flash", [](Device&) {}, true, brightness, 1.3},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        SyntheticCameraOptions options;
        options.frameRate = 0;
        options.stillDimensions = {320, 240};
        options.sceneLight = 0.5;
        auto driver = std::make_shared<SyntheticCameraDriver>(options);
        auto device = Device::create(driver);
        ASSERT_TRUE(device->lockForConfiguration().ok());
        device->setExposureModeCustom(Time(1, 60), 100);
        device->setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains(
            device->deviceWhiteBalanceGainsForTemperatureAndTintValues({5000, 0}));
        device->setFocusModeLockedWithLensPosition(0.5f);
        auto before = driver->captureStill({});
        ASSERT_TRUE(before.ok());
        row.change(*device);
        device->unlockForConfiguration();
        StillRequest request;
        request.flash = row.flash;
        auto after = driver->captureStill(request);
        ASSERT_TRUE(after.ok());
        double was = row.measure(*before->processed), is = row.measure(*after->processed);
        if (row.factor >= 1)
            EXPECT_GE(is, was * row.factor) << was << " -> " << is;
        else
            EXPECT_LE(is, was * row.factor) << was << " -> " << is;
    }
}

// The disc's extent in pixels: its widest row and its tallest column of the disc's own colour (red
// well over green and blue; the chart's red patch lies away from the disc's path).
struct DiscExtent {
    int width = 0, height = 0;
};

std::optional<DiscExtent> discExtent(const PixelBuffer& image) {
    auto isDisc = [&](int x, int y) {
        const std::uint8_t* p = image.baseAddress() + std::size_t(y) * image.bytesPerRow() + std::size_t(x) * 4;
        return p[2] > 90 && p[2] > 2 * std::max(p[0], p[1]);
    };
    // Only below the chart: the disc runs across the picture under it.
    const int top = int(0.6 * image.height());
    DiscExtent extent;
    for (int y = top; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) extent.width = std::max(extent.width, run = isDisc(x, y) ? run + 1 : 0);
    }
    for (int x = 0; x < image.width(); ++x) {
        int run = 0;
        for (int y = top; y < image.height(); ++y) extent.height = std::max(extent.height, run = isDisc(x, y) ? run + 1 : 0);
    }
    if (extent.width == 0) return std::nullopt;
    return extent;
}

TEST(SyntheticSceneTest, TheMovingDiscIsRoundInEveryPicture) {
    struct Case {
        const char* name;
        Dimensions stream;
    };
    // Stills of 4:3; streams of their shape, wider and narrower, small and larger.
    const Case cases[] = {
        {"stream of the stills' shape", {320, 240}},
        {"wide stream", {320, 180}},
        {"large wide stream", {1280, 720}},
        {"square stream", {240, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticCameraOptions options;
        options.frameRate = 0;
        options.videoDimensions = c.stream;
        options.stillDimensions = {640, 480};
        auto driver = std::make_shared<SyntheticCameraDriver>(options);
        std::vector<DiscExtent> extents;
        Format format;
        format.videoDimensions = c.stream;
        ASSERT_TRUE(driver
                        ->startStreaming(
                            format,
                            [&](std::shared_ptr<PixelBuffer> frame, Time) {
                                if (auto extent = discExtent(*frame)) extents.push_back(*extent);
                            },
                            {}, {})
                        .ok());
        // Frames (each a thirtieth of a second on) over the disc's whole way across and back, a
        // still now and then: the disc at every sub-pixel position.
        int stills = 0;
        for (int frame = 0; frame < 240; ++frame) {
            driver->pushFrame();
            if (frame % 20 == 0) {
                auto still = driver->captureStill({});
                ASSERT_TRUE(still.ok());
                auto extent = discExtent(*still->processed);
                ASSERT_TRUE(extent);
                EXPECT_LE(std::abs(extent->width - extent->height), 1)
                    << "still disc " << extent->width << " x " << extent->height << " pixels";
                ++stills;
            }
        }
        driver->stopStreaming();
        ASSERT_EQ(extents.size(), 240u);
        double sum = 0;
        for (const DiscExtent& e : extents) {
            EXPECT_LE(std::abs(e.width - e.height), 1) << "disc " << e.width << " x " << e.height << " pixels";
            sum += e.width - e.height;
        }
        // Rounded either way in turn, never wider (or taller) as a rule.
        EXPECT_LT(std::abs(sum / double(extents.size())), 0.25) << "the disc is wider than tall by "
                                                                 << sum / double(extents.size()) << " pixels";
    }
}

}  // namespace
}  // namespace capture
