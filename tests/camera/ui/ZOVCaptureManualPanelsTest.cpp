// The exposure, focus and white-balance panels on a synthetic camera: each slider drives its device
// value and the device's reports move the sliders back; values at the sliders' ends stay defined; the
// panels slide and swap; the toggle images; how an open panel looks.
#include "camera/ui/ZOVCaptureManualPanels.h"

#include <cmath>

#include "CameraUiTestSupport.h"
#include "camera/core/ZOVCameraWhiteBalancePreset.h"
#include "camera/ui/ZOVWhiteBalancePresetViewController.h"
#include "platform/capture/synthetic/SyntheticCamera.h"
#include "tools/ui/ZOVSlider.h"

namespace {

using cameratest::CameraUiTest;
using capture::Position;

constexpr double kPanelsWait = 20;  // real seconds a test waits for the capture layer at most

class RecordingPanelsHost : public ZOVCaptureManualPanelsHost {
public:
    void showHUDMessage(const std::string& text, bool atTop) override {
        messages.push_back(text);
        lastAtTop = atTop;
    }
    void playButtonSound() override { ++ticks; }
    void presentWhiteBalancePresetChooser(
        const std::shared_ptr<ZOVWhiteBalancePresetViewController>& c) override {
        chooser = c;
    }
    base::AffineTransform rotationTransformForCurrentOrientation() const override {
        return base::AffineTransform::rotation(M_PI / 2);
    }
    std::shared_ptr<ZOVWhiteBalancePresetViewController> chooser;
    std::vector<std::string> messages;
    bool lastAtTop = true;
    int ticks = 0;
};

class ZOVCaptureManualPanelsTest : public CameraUiTest {
protected:
    void SetUp() override {
        CameraUiTest::SetUp();
        capture::SyntheticCameraOptions options;
        options.uniqueID = "panels-back";
        options.frameRate = 0;
        options.adjustmentFrames = 0;
        options.videoDimensions = {320, 240};
        options.stillDimensions = {640, 480};
        driver = makeDriver(options);
        std::vector<std::shared_ptr<capture::Driver>> drivers;
        if (withCamera) drivers.push_back(driver);
        capture::DeviceManager::setShared(
            std::make_shared<capture::DeviceManager>(std::vector<std::shared_ptr<capture::DeviceProvider>>{
                std::make_shared<capture::SyntheticDeviceProvider>(drivers)}));
        manager = AVCamCaptureManager::create(std::make_shared<sensors::ScriptedMotionSource>());
        manager->setupSessionWithInitialCameraPosition(Position::Back,
                                                       capture::kDeviceTypeBuiltInWideAngleCamera);
        controls = ZOVCaptureManualControls::create(manager);
        manager->setDelegate(controls);
        panels = ZOVCaptureManualPanels::create(controls, host);
        panels->setContainer(root->view(), 60);
    }
    void TearDown() override {
        manager->stopRunning();
        panels.reset();
        controls.reset();
        manager.reset();
        capture::DeviceManager::setShared(nullptr);
        CameraUiTest::TearDown();
    }
    // Moves a slider as a finger would: the value, then the value-changed actions.
    static void drag(ZOVSlider& slider, float value) {
        slider.setValue(value);
        slider.sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    }
    bool waitUntil(const std::function<bool()>& condition) {
        return base::RunLoop::runUntil(
            [&] {
                advance(0.05);
                return condition();
            },
            kPanelsWait);
    }
    std::shared_ptr<capture::Device> device() const { return manager->currentDevice(); }
    virtual std::shared_ptr<capture::SyntheticCameraDriver> makeDriver(
        const capture::SyntheticCameraOptions& options) {
        return std::make_shared<capture::SyntheticCameraDriver>(options);
    }

    bool withCamera = true;
    std::shared_ptr<capture::SyntheticCameraDriver> driver;
    std::shared_ptr<AVCamCaptureManager> manager;
    std::shared_ptr<ZOVCaptureManualControls> controls;
    std::shared_ptr<RecordingPanelsHost> host = std::make_shared<RecordingPanelsHost>();
    std::shared_ptr<ZOVCaptureManualPanels> panels;
};

TEST_F(ZOVCaptureManualPanelsTest, EachSliderDrivesTheDeviceValueItNames) {
    struct Case {
        const char* name;
        std::function<ZOVSlider&()> slider;
        float value;
        std::function<bool()> deviceHasIt;
    };
    const Case cases[] = {
        {"exposure compensation", [&]() -> ZOVSlider& { return *panels->exposureSlider(); }, 1.5f,
         [&] { return device()->exposureTargetBias() == 1.5f; }},
        {"exposure compensation at the slider's end",
         [&]() -> ZOVSlider& { return *panels->exposureSlider(); }, -3.0f,
         [&] { return device()->exposureTargetBias() == -3.0f; }},
        {"focus distance", [&]() -> ZOVSlider& { return *panels->focusSlider(); }, 0.25f,
         [&] {
             return device()->focusMode() == capture::FocusMode::Locked &&
                    std::fabs(device()->lensPosition() - 0.25f) < 1e-3;
         }},
        {"focus at the near end", [&]() -> ZOVSlider& { return *panels->focusSlider(); }, 0.0f,
         [&] { return std::fabs(device()->lensPosition()) < 1e-3; }},
        {"temperature at the warm end", [&]() -> ZOVSlider& { return *panels->whiteBalanceSlider(); }, 0.0f,
         [&] {
             const auto values = device()->temperatureAndTintValuesForDeviceWhiteBalanceGains(
                 device()->deviceWhiteBalanceGains());
             return device()->whiteBalanceMode() == capture::WhiteBalanceMode::Locked &&
                    std::fabs(values.temperature - 2200) < 100;
         }},
        {"temperature at the cold end", [&]() -> ZOVSlider& { return *panels->whiteBalanceSlider(); }, 1.0f,
         [&] {
             return std::isfinite(controls->whiteBalanceTemperature()) &&
                    controls->whiteBalanceTemperature() == 15000 &&
                    device()->whiteBalanceMode() == capture::WhiteBalanceMode::Locked;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drag(c.slider(), c.value);
        EXPECT_TRUE(c.deviceHasIt());
        EXPECT_FLOAT_EQ(c.slider().value(), c.value);
    }
    // Moving the temperature chose the manual preset with tint 0.
    EXPECT_EQ(controls->whiteBalancePreset(), std::int64_t(ZOVCameraWhiteBalancePresetManual));
    EXPECT_EQ(controls->whiteBalanceTint(), 0);
    EXPECT_EQ(controls->focusMode(), std::uint64_t(ZOVCaptureFocusModeManual));
    EXPECT_TRUE(panels->focusAutoButton()->isSelected());
}

TEST_F(ZOVCaptureManualPanelsTest, TheDevicesReportsMoveTheSlidersBack) {
    manager->startRunning();
    // Focus: automatic focusing moves the lens away from a manual position; the slider follows it.
    drag(*panels->focusSlider(), 0.05f);
    panels->focusAutoAction();
    EXPECT_EQ(controls->focusMode(), std::uint64_t(ZOVCaptureFocusModeAuto));
    EXPECT_EQ(host->messages.back(), "Autofocus");
    driver->pushFrame();
    ASSERT_TRUE(waitUntil([&] {
        return std::fabs(device()->lensPosition() - 0.05f) > 0.01 &&
               std::fabs(panels->focusSlider()->value() - device()->lensPosition()) < 1e-3;
    })) << panels->focusSlider()->value()
        << " vs " << device()->lensPosition();

    // White balance: back to automatic, the device settles on the scene and the slider follows, its
    // default too.
    drag(*panels->whiteBalanceSlider(), 0.0f);
    panels->autoWhiteBalanceAction();
    EXPECT_EQ(controls->whiteBalancePreset(), std::int64_t(ZOVCameraWhiteBalancePresetAuto));
    driver->pushFrame();
    ASSERT_TRUE(waitUntil([&] {
        const float slider = panels->whiteBalanceSlider()->value();
        return slider > 0.01f && slider == panels->whiteBalanceSlider()->defaultValue();
    }));
    EXPECT_NEAR(panels->whiteBalanceSlider()->value(),
                ZOVCaptureValueMaps::sliderValueForWhiteBalanceTemperature(
                    float(controls->whiteBalanceTemperature())),
                1e-4);

    // Shutter speed: the reset puts the slider at the device's exposure time.
    const auto limits = controls->exposureLimits();
    ASSERT_TRUE(limits);
    panels->shutterSpeedSlider()->setValue(0.9f);
    panels->shutterSpeedSliderResetAction();
    const capture::Time duration = device()->exposureDuration();
    EXPECT_NEAR(panels->shutterSpeedSlider()->value(),
                ZOVCaptureValueMaps::shutterSpeedSliderValueForExposureDuration(duration.value(),
                                                                                duration.timescale(), limits),
                1e-5);
}

// A camera whose exposure compensation reaches only +-2 EV, less than the slider's +-3.
class NarrowBiasCameraDriver : public capture::SyntheticCameraDriver {
public:
    using SyntheticCameraDriver::SyntheticCameraDriver;
    std::optional<capture::ControlRange> range(capture::Control control) const override {
        if (control == capture::Control::ExposureBias) return capture::ControlRange{-2, 2, 0, 0};
        return SyntheticCameraDriver::range(control);
    }
};

class ZOVCaptureManualPanelsNarrowBiasTest : public ZOVCaptureManualPanelsTest {
protected:
    std::shared_ptr<capture::SyntheticCameraDriver> makeDriver(
        const capture::SyntheticCameraOptions& options) override {
        return std::make_shared<NarrowBiasCameraDriver>(options);
    }
};

// The slider's end asks more than the camera has: the camera goes as far as it can instead of keeping
// its old bias while the slider shows +3.
TEST_F(ZOVCaptureManualPanelsNarrowBiasTest, CompensationBeyondTheCamerasRangeStopsAtItsEnd) {
    drag(*panels->exposureSlider(), 3.0f);
    EXPECT_EQ(device()->exposureTargetBias(), 2.0f);
    drag(*panels->exposureSlider(), -3.0f);
    EXPECT_EQ(device()->exposureTargetBias(), -2.0f);
    EXPECT_EQ(controls->exposureBias(), -3);
}

class ZOVCaptureManualPanelsWithoutCameraTest : public ZOVCaptureManualPanelsTest {
protected:
    void SetUp() override {
        withCamera = false;
        ZOVCaptureManualPanelsTest::SetUp();
    }
};

TEST_F(ZOVCaptureManualPanelsWithoutCameraTest, WithoutAFormatEverySliderEndStaysDefined) {
    EXPECT_FALSE(controls->exposureLimits());
    EXPECT_FALSE(panels->shutterSpeedSlider()->isEnabled());
    controls->setShutterSpeedPriorityModeActive(true);
    for (float end : {0.0f, 1.0f}) {
        panels->shutterSpeedSlider()->setValue(end);
        panels->shutterSpeedSliderValueChanged();
        EXPECT_EQ(panels->exposureToggleText(), "");
        panels->shutterSpeedSliderResetAction();
        EXPECT_FALSE(std::isnan(panels->shutterSpeedSlider()->value()));
        drag(*panels->whiteBalanceSlider(), end);
        EXPECT_TRUE(std::isfinite(controls->whiteBalanceTemperature()));
        drag(*panels->focusSlider(), end);
        drag(*panels->exposureSlider(), end * 3);
    }
    EXPECT_EQ(controls->whiteBalanceTemperature(), 15000);
    EXPECT_EQ(controls->exposureBias(), 3);
    // A report without numbers (gains of zero) moves nothing.
    controls->setWhiteBalancePreset(ZOVCameraWhiteBalancePresetAuto);
    const float before = panels->whiteBalanceSlider()->value();
    controls->captureManagerWhiteBalanceChanged(*manager, NAN, 0);
    controls->captureManagerFocusLensPositionChanged(*manager, NAN);
    EXPECT_EQ(panels->whiteBalanceSlider()->value(), before);
    EXPECT_TRUE(std::isfinite(controls->whiteBalanceTemperature()));
    EXPECT_FALSE(std::isnan(panels->focusSlider()->value()));
}

TEST_F(ZOVCaptureManualPanelsTest, TogglesOpenOnePanelAtATimeSlidingOnlyFirstAndLast) {
    panels->exposureTogglePanelAction();
    EXPECT_TRUE(panels->exposurePanelVisible());
    EXPECT_TRUE(panels->exposurePanelToggleButton()->isSelected());
    advance(0.3);
    EXPECT_TRUE(panels->exposurePanelView()->subviews().front()->transform().isIdentity());
    EXPECT_EQ(panels->exposurePanelView()->frame(), base::Rect(0, 60, root->view()->bounds().width(), 44));

    // Swapping is immediate.
    panels->focusTogglePanelAction();
    EXPECT_TRUE(panels->focusPanelVisible());
    EXPECT_FALSE(panels->exposurePanelVisible());
    EXPECT_FALSE(panels->exposurePanelToggleButton()->isSelected());
    EXPECT_TRUE(panels->focusPanelView()->subviews().front()->transform().isIdentity());
    // Closing the last one slides it up, then removes it.
    panels->focusTogglePanelAction();
    EXPECT_TRUE(panels->focusPanelVisible());
    advance(0.3);
    EXPECT_FALSE(panels->focusPanelVisible());
    // Shown again while it slides away: it stays, in place.
    panels->setFocusPanelVisible(true);
    advance(0.3);
    panels->setFocusPanelVisible(false);
    advance(0.1);
    panels->setFocusPanelVisible(true);
    advance(0.3);
    EXPECT_TRUE(panels->focusPanelVisible());
    EXPECT_TRUE(panels->focusPanelToggleButton()->isSelected());
    EXPECT_TRUE(panels->focusPanelView()->subviews().front()->transform().isIdentity());
    panels->focusTogglePanelAction();
    advance(0.3);

    // With shutter-speed priority the exposure panel has a second row.
    controls->setShutterSpeedPriorityModeActive(true);
    panels->exposureTogglePanelAction();
    EXPECT_DOUBLE_EQ(panels->exposurePanelView()->frame().height(), 88);
    EXPECT_FALSE(panels->shutterSpeedSlider()->isHidden());
}

TEST_F(ZOVCaptureManualPanelsTest, TheToggleImagesShowEachPanelsState) {
    struct Case {
        const char* name;
        std::function<void()> set;
        const char* text;
    };
    const Case cases[] = {
        {"a third of an EV", [&] { controls->setExposureBias(1.0 / 3); }, "+0.33"},
        {"below a hundredth", [&] { controls->setExposureBias(0.004); }, ""},
        {"1/250 s with priority",
         [&] {
             controls->setShutterSpeedPriorityModeActive(true);
             // The slider position whose time is 1/250 s on this camera (1/8000 s to 1/2 s).
             panels->shutterSpeedSlider()->setValue(float(std::log2(249.0) / std::log2(8000.0)));
         },
         "S 1/250"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        EXPECT_EQ(panels->exposureToggleText(), c.text);
    }
    // Manual white balance at 5,500 K: the manual icon over the grouped temperature.
    controls->setWhiteBalancePreset(ZOVCameraWhiteBalancePresetDaylight);
    drag(*panels->whiteBalanceSlider(),
         float(ZOVCaptureValueMaps::sliderValueForWhiteBalanceTemperature(5500)));
    EXPECT_EQ(controls->whiteBalancePreset(), std::int64_t(ZOVCameraWhiteBalancePresetManual));
    // The grouping separator is the locale's.
    std::string text = panels->whiteBalanceToggleText(), digits;
    for (char ch : text)
        if (std::isdigit(static_cast<unsigned char>(ch))) digits += ch;
    EXPECT_EQ(digits, "5500") << text;
    EXPECT_EQ(text.substr(text.size() - 2), " K");

    // The HDR button: off from a bracketing mode, with its message at the bottom.
    controls->setExposureBracketingMode(3);
    panels->hdrButtonTappedAction();
    EXPECT_EQ(controls->exposureBracketingMode(), 0u);
    EXPECT_EQ(host->messages.back(), "HDR Off");
    EXPECT_FALSE(host->lastAtTop);
    // The preset chooser opens on the current preset, turned with the device.
    panels->whiteBalancePresetMenuAction();
    ASSERT_TRUE(host->chooser);
    EXPECT_EQ(host->chooser->selectedPresetType(), std::int64_t(ZOVCameraWhiteBalancePresetManual));
    EXPECT_NEAR(host->chooser->view()->transform().b, 1, 1e-12);
    // A double tap on the focus slider in autofocus does nothing visible.
    const std::size_t messageCount = host->messages.size();
    panels->focusSliderReset();
    EXPECT_EQ(host->messages.size(), messageCount);
}

TEST_F(ZOVCaptureManualPanelsTest, AnOpenPanelShowsItsControlsUnderTheBar) {
    const struct {
        const char* name;
        std::function<void()> open;
        std::function<std::shared_ptr<ZOVSlider>()> slider;
        float value;
    } cases[] = {
        {"exposure", [&] { panels->exposureTogglePanelAction(); }, [&] { return panels->exposureSlider(); },
         1.0f},
        {"focus", [&] { panels->focusTogglePanelAction(); }, [&] { return panels->focusSlider(); }, 0.8f},
        {"white-balance", [&] { panels->whiteBalanceTogglePanelAction(); },
         [&] { return panels->whiteBalanceSlider(); }, 0.3f},
    };
    // The toggles sit in a bar above the panels, each showing its composed image.
    const std::shared_ptr<ui::Button> toggles[] = {panels->exposurePanelToggleButton(),
                                                   panels->focusPanelToggleButton(),
                                                   panels->whiteBalancePanelToggleButton()};
    for (std::size_t i = 0; i < std::size(toggles); ++i) {
        toggles[i]->setFrame(base::Rect(60 + 60 * double(i), 8, 44, 44));
        root->view()->addSubview(toggles[i]);
    }
    controls->setExposureLocked(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        advance(0.3);
        drag(*c.slider(), c.value);
        advance(0.3);
        window->layoutIfNeeded();
        ui::Image image = window->render(2);
        cameratest::writeSnapshot(image, std::string("panel-") + c.name);
        // The thumb (white) where the value puts it, in the panel's strip under the bar.
        auto slider = c.slider();
        const base::Rect thumbArea = slider->convertRectToView(slider->thumb()->frame(), nullptr);
        EXPECT_GE(thumbArea.minY(), 60);
        EXPECT_LE(thumbArea.maxY(), 60 + 44);
        const ui::Color drawn = cameratest::brightestPixelIn(image, thumbArea, 2);
        EXPECT_GT(drawn.r + drawn.g + drawn.b, 2.7);
        // Each toggle's picture is drawn; nothing of the panel shows beside them above the bar.
        for (const auto& toggle : toggles) {
            const ui::Color drawn = cameratest::brightestPixelIn(image, toggle->frame(), 2);
            EXPECT_GT(drawn.r + drawn.g + drawn.b, 1.5);
        }
        EXPECT_LT(cameratest::brightestPixelIn(image, base::Rect(0, 0, 50, 58), 2).r, 0.05);
    }
}

}  // namespace

namespace {

// The crop icons: the largest w:h box in 26 points, centred and made integral, outlined in black.
TEST(ZOVCaptureManualPanelsCropTest, CropIconsOutlineTheirRatioInTheSquare) {
    apptest::ensureApplication();
    struct Case {
        std::uint64_t mode;
        base::Rect box;
    };
    const Case cases[] = {{0, {0, 0, 26, 26}}, {1, {0, 3, 26, 20}}, {2, {0, 4, 26, 18}}, {3, {0, 5, 26, 16}}};
    const ZOVButtonMenuItems items = ZOVCaptureManualPanels::cropModeItems();
    ASSERT_EQ(items.size(), 4u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const ui::Image& image = items[c.mode]->buttonImage;
        EXPECT_EQ(items[c.mode]->tag, c.mode);
        ASSERT_EQ(image.size(), (base::Size{26, 26}));
        const double scale = image.scale();
        // Down the left quarter (clear of the label): ink on the box's top and bottom edges only.
        const int x = int(4 * scale);
        auto inkAt = [&](double y) { return cameratest::pixelAt(image, x, int(y * scale)).a > 0.3; };
        EXPECT_TRUE(inkAt(c.box.minY() + 0.25));
        EXPECT_TRUE(inkAt(c.box.maxY() - 0.25));
        if (c.box.minY() >= 1) {
            EXPECT_FALSE(inkAt(c.box.minY() - 0.75));
        }
        if (c.box.maxY() <= 25) {
            EXPECT_FALSE(inkAt(c.box.maxY() + 0.75));
        }
        EXPECT_FALSE(inkAt(c.box.midY() - 4));
    }
    auto menu = ZOVButtonMenu::create(base::Rect(0, 0, 40, 40));
    ZOVCaptureManualPanels::configureCroppingModes(*menu);
    EXPECT_EQ(menu->buttonSize(), (base::Size{40, 40}));
    EXPECT_EQ(menu->items().size(), 4u);
}

}  // namespace
