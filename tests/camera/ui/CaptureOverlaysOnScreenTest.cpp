// The camera screen's overlays and the screens it opens, on synthetic cameras: the grid and the level
// follow the picture's rectangle (the grid's lines at its thirds, by pixels, after a crop change), the
// self-timer's length is kept across functions and stored, the torch blinks through a countdown, the
// settings screen leaves no bar over the camera, and a trip to the background leaves the stored camera
// state with the crash reporter.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "CaptureScreenFixture.h"
#include "camera/core/ZOVCameraSettings.h"
#include "camera/ui/CameraSettingsTableViewController.h"
#include "camera/ui/ZOVCapturePreviewLayer.h"
#include "camera/ui/ZOVSelfTimerViewController.h"
#include "platform/base/NotificationCenter.h"
#include "platform/services/ApplicationLifecycle.h"
#include "platform/services/CrashReporter.h"
#include "platform/ui/Compositor.h"

namespace {

constexpr double kRenderScale = 2;

// Whether two renders differ at a pixel (or its neighbours across a line of `vertical` direction).
bool captureOverlaysDiffer(const ui::Image& with, const ui::Image& without, int x, int y, bool vertical) {
    for (int step = -1; step <= 1; ++step) {
        const int px = vertical ? x + step : x, py = vertical ? y : y + step;
        const ui::Color a = cameratest::pixelAt(with, px, py), b = cameratest::pixelAt(without, px, py);
        if (std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b) > 0.06) return true;
    }
    return false;
}

// The share of a line's points (in points of the screen, at `position` across it) where the two
// renders differ, between 10 % and 90 % of `rect` along it.
double captureOverlaysLineShare(const ui::Image& with, const ui::Image& without, const base::Rect& rect,
                                double position, bool vertical) {
    int differing = 0, count = 0;
    const double from = vertical ? rect.minY() : rect.minX(), length = vertical ? rect.height() : rect.width();
    for (double along = from + 0.1 * length; along < from + 0.9 * length; along += 3) {
        // Stay clear of the lines that cross this one.
        const double inCell = std::fmod(along - from, length / 3);
        if (inCell < 4 || inCell > length / 3 - 4) continue;
        const int x = int(std::lround((vertical ? position : along) * kRenderScale));
        const int y = int(std::lround((vertical ? along : position) * kRenderScale));
        differing += captureOverlaysDiffer(with, without, x, y, vertical) ? 1 : 0;
        ++count;
    }
    return count ? double(differing) / count : 0;
}

class CaptureOverlaysOnScreenTest : public cameratest::CaptureScreenFixture {
protected:
    // Renders the screen with and without the grid (the same picture: no frame comes between).
    std::pair<ui::Image, ui::Image> rendersWithAndWithoutGrid() {
        ui::Image with = renderScreen("grid");
        screen->gridLayer()->setHidden(true);
        ui::Image without = renderScreen();
        screen->gridLayer()->setHidden(false);
        return {with, without};
    }
    std::size_t subviewIndex(const std::shared_ptr<ui::View>& view) const {
        const auto& subviews = screen->videoPreviewView()->subviews();
        return std::size_t(std::find(subviews.begin(), subviews.end(), view) - subviews.begin());
    }
};

TEST_F(CaptureOverlaysOnScreenTest, TheGridAndTheLevelFollowThePicturesRectangle) {
    if (!ui::Compositor::main()) GTEST_SKIP() << "no OpenGL ES (no picture)";
    // Switched on before the first picture, when the rectangle is still empty.
    ZOVCameraSettings::resetGeneralSettings();
    openScreen();
    screen->settingsModel().setGridOverlayEnabled(true);
    screen->settingsModel().setLevelOverlayEnabled(true);
    ASSERT_TRUE(screen->gridLayer());
    ASSERT_TRUE(showFrames(2));
    settle(0.5);
    const base::Rect first = screen->videoPreviewRect();
    ASSERT_GT(first.width(), 0);
    EXPECT_EQ(screen->gridLayer()->frame(), first);
    EXPECT_EQ(screen->levelLayer()->bounds().size, first.size);
    // At their opacities, under the markers and the zoom slider.
    EXPECT_DOUBLE_EQ(screen->gridLayer()->alpha(), 0.25);
    EXPECT_DOUBLE_EQ(screen->levelLayer()->alpha(), 0.5);
    EXPECT_LT(subviewIndex(screen->gridLayer()), subviewIndex(screen->zoomSlider()));
    EXPECT_LT(subviewIndex(screen->levelLayer()), subviewIndex(screen->poiCenterView()));

    // A square crop: a shorter picture, a new grid at its thirds.
    const auto oldGrid = screen->gridLayer();
    screen->setCurrentCropMode(0);
    ASSERT_TRUE(showFrames(2));
    settle(0.5);
    const base::Rect square = screen->videoPreviewRect();
    ASSERT_NE(square, first);
    ASSERT_NEAR(square.width(), square.height(), 1);
    EXPECT_NE(screen->gridLayer(), oldGrid);
    EXPECT_EQ(oldGrid->superview(), nullptr);
    EXPECT_EQ(screen->gridLayer()->frame(), square);
    EXPECT_EQ(screen->levelLayer()->bounds().size, square.size);
    EXPECT_DOUBLE_EQ(screen->gridLayer()->alpha(), 0.25);

    const auto [with, without] = rendersWithAndWithoutGrid();
    for (double third : {1.0 / 3, 2.0 / 3}) {
        EXPECT_GT(captureOverlaysLineShare(with, without, square, square.minX() + third * square.width(), true), 0.9)
            << "no vertical line at " << third;
        EXPECT_GT(captureOverlaysLineShare(with, without, square, square.minY() + third * square.height(), false),
                  0.9)
            << "no horizontal line at " << third;
    }
    // Nothing between the lines, nor where the old picture's lines were.
    EXPECT_LT(captureOverlaysLineShare(with, without, square, square.midX(), true), 0.05);
    EXPECT_LT(captureOverlaysLineShare(with, without, square, square.midY(), false), 0.05);
    EXPECT_LT(captureOverlaysLineShare(with, without, square, first.minY() + first.height() / 3, false), 0.05);

    // Off: faded out and gone.
    auto grid = screen->gridLayer();
    screen->settingsModel().setGridOverlayEnabled(false);
    EXPECT_FALSE(screen->gridLayer());
    EXPECT_DOUBLE_EQ(grid->alpha(), 0);
    settle(0.5);
    EXPECT_EQ(grid->superview(), nullptr);
}

TEST_F(CaptureOverlaysOnScreenTest, TheSelfTimersLengthIsKeptAcrossFunctionsAndStored) {
    openScreen();
    ASSERT_TRUE(showFrames(1));
    settle(0.5);
    screen->setCurrentFunction(ZOVCameraFunctionSelfTimer);
    settle(0.5);
    auto timer = screen->selfTimerViewController();
    ASSERT_TRUE(timer);
    ASSERT_EQ(timer->startingCountdownTime(), 3u);
    tapCentre(*timer->timeLabel());  // 3 -> 10
    settle(0.2);
    EXPECT_EQ(timer->startingCountdownTime(), 10u);
    EXPECT_EQ(screen->selfTimerDuration(), 10u);
    // Away and back: the new overlay counts the chosen length.
    screen->setCurrentFunction(ZOVCameraFunctionStandard);
    settle(0.5);
    EXPECT_FALSE(screen->selfTimerViewController());
    screen->setCurrentFunction(ZOVCameraFunctionSelfTimer);
    settle(0.5);
    ASSERT_TRUE(screen->selfTimerViewController());
    EXPECT_EQ(screen->selfTimerViewController()->startingCountdownTime(), 10u);
    EXPECT_EQ(screen->selfTimerViewController()->timeLabel()->text(), "10");
    // Stored with the camera's state when the screen goes.
    closeScreen();
    EXPECT_EQ(ZOVCameraSettings::settingsFromUserDefaults()["SelfTimer.Duration"].toInt(0), 10);
}

TEST_F(CaptureOverlaysOnScreenTest, TheTorchBlinksThroughACountdownWhereTheCameraHasOne) {
    openScreen();
    ASSERT_TRUE(showFrames(1));
    settle(0.5);
    auto device = screen->captureManager()->currentDevice();
    ASSERT_TRUE(device && device->hasTorch());
    std::mutex mutex;
    int lit = 0;
    auto observation = device->addObserver(capture::DeviceProperty::TorchActive,
                                           [&](const capture::DevicePropertyChange& change) {
                                               std::lock_guard lock(mutex);
                                               if (change.boolValue()) ++lit;
                                           });
    auto litCount = [&] {
        std::lock_guard lock(mutex);
        return lit;
    };
    struct Case {
        const char* name;
        std::uint64_t length;
        std::uint64_t flashMode;
        int blinks;  // times the device was told to light the torch
    };
    // 3 s: twice at 3 and at 2 seconds left, six times in the last second. 1 s: none. With the torch
    // on (Torch mode) each blink puts it out and lights it again.
    for (const Case& test : {Case{"three seconds", 3, 0, 10}, Case{"one second", 1, 0, 0},
                             Case{"three seconds with the torch on", 3, 3, 10}}) {
        SCOPED_TRACE(test.name);
        screen->setFlashMode(test.flashMode);
        screen->setSelfTimerDuration(test.length);
        screen->setCurrentFunction(ZOVCameraFunctionSelfTimer);
        settle(0.5);
        auto timer = screen->selfTimerViewController();
        ASSERT_TRUE(timer);
        // The last case's picture is written by now.
        ASSERT_TRUE(base::RunLoop::runUntil(
            [&] {
                advance(0.05);
                return screen->shutterButton()->isEnabled();
            },
            cameratest::kCaptureTestWait));
        const int before = litCount();
        const std::uint64_t shots = screen->captureRequestCount();
        tapCentre(*screen->shutterButton());
        ASSERT_TRUE(timer->countdownInProgress());
        settle(double(test.length) + 0.5);
        EXPECT_EQ(screen->captureRequestCount(), shots + 1);
        ASSERT_TRUE(base::RunLoop::runUntil([&] { return litCount() - before >= test.blinks; }, 10));
        settle(0.5);
        EXPECT_EQ(litCount() - before, test.blinks);
        // The torch ends as it began.
        EXPECT_EQ(device->isTorchActive(), test.flashMode == 3);
        screen->setCurrentFunction(ZOVCameraFunctionStandard);
        screen->setFlashMode(0);
        settle(0.5);
    }
}

TEST_F(CaptureOverlaysOnScreenTest, TheCameraComesBackFromItsSettingsWithoutABar) {
    openScreen();
    ASSERT_TRUE(showFrames(1));
    settle(0.5);
    const base::Rect topBefore = screen->topPanel()->convertRectToView(screen->topPanel()->bounds(), nullptr);
    ASSERT_TRUE(navigation->isNavigationBarHidden());
    tapCentre(*screen->optionsButton());
    settle(1);
    auto settings = std::dynamic_pointer_cast<CameraSettingsNavigationController>(
        navigation->presentedViewController());
    ASSERT_TRUE(settings) << "the settings screen did not open";
    // The settings screen follows the device; the camera's own screen is portrait.
    EXPECT_EQ(settings->supportedInterfaceOrientations().size(), 4u);
    auto page = std::dynamic_pointer_cast<CameraSettingsTableViewController>(settings->topViewController());
    ASSERT_TRUE(page && page->navigationItem()->rightBarButtonItem());
    page->navigationItem()->rightBarButtonItem()->trigger();  // Done
    settle(1);
    ASSERT_FALSE(navigation->presentedViewController());
    EXPECT_TRUE(navigation->isNavigationBarHidden()) << "a bar shows over the camera";
    window->layoutIfNeeded();
    const base::Rect topAfter = screen->topPanel()->convertRectToView(screen->topPanel()->bounds(), nullptr);
    EXPECT_EQ(topAfter, topBefore);
    EXPECT_DOUBLE_EQ(topAfter.minY(), 0);
    // Leaving the camera gives the screen below its bar back.
    closeScreen();
    EXPECT_FALSE(navigation->isNavigationBarHidden());
}

TEST_F(CaptureOverlaysOnScreenTest, GoingToTheBackgroundLeavesTheStoredStateWithTheCrashReporter) {
    openScreen();
    ASSERT_TRUE(showFrames(1));
    settle(0.5);
    screen->setSelfTimerDuration(10);
    base::NotificationCenter::defaultCenter().post(services::kApplicationDidEnterBackgroundNotification);
    settle(0.2);
    const auto value = services::CrashReporter::shared().customValue("CameraSettings");
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, ZOVCameraSettings::settingsFromUserDefaults().description());
    EXPECT_NE(value->find("SelfTimer.Duration"), std::string::npos) << *value;
    services::CrashReporter::shared().setCustomValue("CameraSettings", "");
}

}  // namespace

namespace {

// While the camera focuses the marker glows: the glow grows over its fraction of a second once the
// camera reports focusing, and fades the same way once it reports the focus found.
TEST_F(CaptureOverlaysOnScreenTest, TheMarkerGlowsWhileTheCameraFocusesFadingInAndOut) {
    openScreen();
    ASSERT_TRUE(showFrames(1));
    settle(1);
    ASSERT_EQ(screen->poiMode(), 0u);
    auto glow = [&] { return screen->poiCenterView()->layer().shadowOpacity(); };
    auto step = [&](double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 0.01) {
            advance(0.01);
            base::RunLoop::drain();
        }
    };
    ASSERT_EQ(glow(), 0);
    const struct {
        const char* name;
        bool focusing;
    } phases[] = {{"the camera focuses", true}, {"the focus is found", false}};
    for (const auto& phase : phases) {
        SCOPED_TRACE(phase.name);
        const double from = phase.focusing ? 0 : 1, to = phase.focusing ? 1 : 0;
        // The lens moved off the scene: the next frame starts focusing (done by the one after).
        if (phase.focusing) back->set(capture::Control::LensPosition, 0.9);
        back->pushFrame();
        ASSERT_TRUE(waitFor([&] { return screen->poiViews().focusingGlowOn() == phase.focusing; }))
            << "the screen did not take the camera's report";
        EXPECT_NEAR(glow(), from, 0.05) << "the glow changed at once";
        step(ZOVCapturePOIViews::kGlowDuration / 2);
        EXPECT_GT(glow(), 0.2);
        EXPECT_LT(glow(), 0.8);
        step(ZOVCapturePOIViews::kGlowDuration);
        EXPECT_EQ(glow(), to);
    }
}

}  // namespace
