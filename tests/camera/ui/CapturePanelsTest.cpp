// The camera screen's hosted panels on synthetic cameras: the manual panels' sliders drive their
// device values and follow the device's reports, taps on the preview set the point of interest at
// the device point of each camera, the pans drag the open panel's slider, the live adjustments reach
// the filter chain, the torch level, the turn-over on a camera switch, and the screen with each panel
// open.
#include <cmath>

#include "CaptureScreenFixture.h"
#include "camera/core/ZOVCameraWhiteBalancePreset.h"
#include "camera/core/ZOVCaptureEffectManager.h"
#include "camera/core/ZOVCaptureValueMaps.h"
#include "camera/ui/ZOVCameraFunctionView.h"
#include "camera/ui/ZOVCaptureAdjustmentsPanel.h"
#include "camera/ui/ZOVCaptureManualPanels.h"
#include "camera/ui/ZOVWhiteBalancePresetViewController.h"
#include "platform/base/Localized.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Slider.h"
#include "support/DoubleClicks.h"
#include "support/ShownControls.h"
#include "support/WindowGestures.h"
#include "tools/ui/ZOVSlider.h"

namespace {

using capture::Position;

// Mean brightness (0...1) of a rectangle (points) of an image rendered at `scale`.
double capturePanelsMean(const ui::Image& image, const base::Rect& points, double scale) {
    double sum = 0;
    int count = 0;
    for (int y = int(points.minY() * scale); y < int(points.maxY() * scale); y += 2)
        for (int x = int(points.minX() * scale); x < int(points.maxX() * scale); x += 2) {
            const ui::Color c = cameratest::pixelAt(image, x, y);
            sum += (c.r + c.g + c.b) / 3;
            ++count;
        }
    return count ? sum / count : 0;
}

class CapturePanelsTest : public cameratest::CaptureScreenFixture {
protected:
    void openWithSettings() {
        openScreen();
        ASSERT_TRUE(showFrames(1));
        settle(0.5);
    }
    std::shared_ptr<capture::Device> device() const { return screen->captureManager()->currentDevice(); }
    static void drag(ZOVSlider& slider, float value) {
        slider.setValue(value);
        slider.sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    }
    static void press(const std::shared_ptr<ui::Button>& button) {
        button->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    }
    std::string hudText() const {
        return screen->hud() && screen->hud()->label() ? screen->hud()->label()->text() : std::string();
    }
    // Real time for the capture layer's reports, with the fake clock stepping.
    bool waitWithFrames(const std::function<bool()>& condition) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            back->pushFrame();
            if (base::RunLoop::runUntil(
                    [&] {
                        advance(0.05);
                        return condition();
                    },
                    0.2))
                return true;
        }
        return false;
    }
};

TEST_F(CapturePanelsTest, EachManualPanelsSliderDrivesItsDeviceValueAndTheDeviceMovesItBack) {
    openWithSettings();
    auto panels = screen->manualPanels();
    ASSERT_TRUE(panels);
    struct Case {
        const char* name;
        std::shared_ptr<ui::Button> toggle;
        std::shared_ptr<ui::View> panel;
        std::shared_ptr<ZOVSlider> slider;
        float value;
        std::function<bool()> deviceHasIt;
        // Back to automatic: the device's own value moves the slider.
        std::shared_ptr<ui::Button> autoButton;
        std::function<bool()> sliderFollowsDevice;
    };
    const Case cases[] = {
        {"exposure", screen->exposurePanelToggleButton(), panels->exposurePanelView(), screen->exposureSlider,
         1.5f, [&] { return device()->exposureTargetBias() == 1.5f && screen->exposureBias() == 1.5; },
         nullptr, nullptr},
        {"focus", screen->focusPanelToggleButton(), panels->focusPanelView(), screen->focusSlider, 0.05f,
         [&] {
             return device()->focusMode() == capture::FocusMode::Locked &&
                    std::fabs(device()->lensPosition() - 0.05f) < 1e-3 && screen->focusMode() == 1;
         },
         panels->focusAutoButton(),
         [&] {
             return std::fabs(device()->lensPosition() - 0.05f) > 0.01 &&
                    std::fabs(screen->focusSlider->value() - device()->lensPosition()) < 1e-3;
         }},
        {"white balance", screen->whiteBalancePanelToggleButton(), panels->whiteBalancePanelView(),
         screen->whiteBalanceSlider, 0.0f,
         [&] {
             const auto values = device()->temperatureAndTintValuesForDeviceWhiteBalanceGains(
                 device()->deviceWhiteBalanceGains());
             return device()->whiteBalanceMode() == capture::WhiteBalanceMode::Locked &&
                    std::fabs(values.temperature - 2200) < 100 &&
                    screen->whiteBalancePreset() == ZOVCameraWhiteBalancePresetManual;
         },
         panels->whiteBalanceAutoButton(),
         [&] {
             const float slider = screen->whiteBalanceSlider->value();
             return slider > 0.01f &&
                    std::fabs(slider - ZOVCaptureValueMaps::sliderValueForWhiteBalanceTemperature(
                                           float(screen->whiteBalanceTemperature()))) < 1e-4;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.toggle && c.slider);
        press(c.toggle);
        settle(0.5);
        // The panel opens on the screen (one at a time) and its toggle shows it.
        EXPECT_EQ(c.panel->superview(), screen->panelHostView());
        EXPECT_TRUE(c.toggle->isSelected());
        drag(*c.slider, c.value);
        EXPECT_TRUE(c.deviceHasIt());
        if (!c.autoButton) continue;
        press(c.autoButton);
        EXPECT_TRUE(waitWithFrames(c.sliderFollowsDevice)) << c.slider->value();
    }
    // Only the last panel opened is open.
    EXPECT_FALSE(panels->exposurePanelVisible());
    EXPECT_FALSE(panels->focusPanelVisible());
    EXPECT_TRUE(panels->whiteBalancePanelVisible());

    // The screen's own setters (restored settings, the keyboard) move the sliders too.
    screen->setExposureBias(-1);
    EXPECT_FLOAT_EQ(screen->exposureSlider->value(), -1);
    EXPECT_EQ(device()->exposureTargetBias(), -1.0f);
}

TEST_F(CapturePanelsTest, ATapOnThePreviewSetsThePointOfInterestOfEachCameraInEveryOrientation) {
    openWithSettings();
    // A phone's interface stays portrait whichever way the device turns: with (u, v) the tap inside
    // the preview, the back camera's point is (v, 1 - u) and the mirrored front camera's (v, u).
    struct Case {
        const char* name;
        Position position;
        double accelerometerX, accelerometerY;
        double u, v;
        double deviceX, deviceY;
    };
    const Case cases[] = {
        {"back, portrait", Position::Back, 0.2, -0.9, 0.25, 1.0 / 3, 1.0 / 3, 0.75},
        {"back, landscape right", Position::Back, 0.75, 0, 0.7, 0.6, 0.6, 0.3},
        {"back, upside down", Position::Back, 0, 0.76, 0.4, 0.8, 0.8, 0.6},
        {"front, landscape left", Position::Front, -0.8, 0.9, 0.25, 1.0 / 3, 1.0 / 3, 0.25},
        {"front, portrait", Position::Front, 0.2, -0.9, 0.7, 0.6, 0.6, 0.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (screen->cameraPosition() != std::int64_t(c.position)) {
            screen->toggleCameraPosition();
            // The session streams from the camera chosen, and the screen has taken the turn up.
            ASSERT_TRUE(waitFor([&] {
                advance(0.05);
                return screen->sessionCameraPosition() == std::int64_t(c.position) && device();
            }));
            ASSERT_TRUE(sessionControlDone());
            settle(0.5);
        }
        screen->captureManager()->updateDeviceOrientationFromAccelerometerData(
            {0, {c.accelerometerX, c.accelerometerY, 0}});
        settle(0.3);
        // Out of dual mode first: a double tap returns to the centre.
        screen->doubleTapGesture();
        const base::Rect rect = screen->videoPreviewRect();
        const base::Point tap{rect.minX() + c.u * rect.width(), rect.minY() + c.v * rect.height()};
        tapIn(*screen->view(), tap);
        settle(0.5);
        EXPECT_EQ(screen->poiMode(), std::uint64_t(ZOVCapturePOIModeUnified));
        EXPECT_NEAR(device()->focusPointOfInterest().x, c.deviceX, 1e-3);
        EXPECT_NEAR(device()->focusPointOfInterest().y, c.deviceY, 1e-3);
        EXPECT_NEAR(device()->exposurePointOfInterest().x, c.deviceX, 1e-3);
        EXPECT_NEAR(device()->exposurePointOfInterest().y, c.deviceY, 1e-3);
        // The unified marker sits where the finger was, and the screen maps the device point back there.
        EXPECT_NEAR(screen->poiUnifiedView()->center().x, tap.x, 1e-6);
        EXPECT_NEAR(screen->poiUnifiedView()->center().y, tap.y, 1e-6);
        const base::Point back = screen->pointForCaptureDevicePointOfInterest({c.deviceX, c.deviceY});
        EXPECT_NEAR(back.x, tap.x, 1e-6);
        EXPECT_NEAR(back.y, tap.y, 1e-6);
    }
}

TEST_F(CapturePanelsTest, TwoFingersSplitThePointAndADoubleTapCentresIt) {
    openWithSettings();
    const base::Rect rect = screen->videoPreviewRect();
    const base::Point exposure{rect.minX() + rect.width() * 0.3, rect.midY() - 60};
    const base::Point focus{rect.minX() + rect.width() * 0.7, rect.midY() + 60};
    screen->twoFingerTapGesture(exposure, focus);
    settle(0.5);
    EXPECT_EQ(screen->poiMode(), std::uint64_t(ZOVCapturePOIModeDual));
    const auto exposureDevice = screen->captureDevicePointOfInterestForPoint(exposure);
    const auto focusDevice = screen->captureDevicePointOfInterestForPoint(focus);
    EXPECT_NEAR(device()->exposurePointOfInterest().x, exposureDevice.x, 1e-3);
    EXPECT_NEAR(device()->exposurePointOfInterest().y, exposureDevice.y, 1e-3);
    EXPECT_NEAR(device()->focusPointOfInterest().x, focusDevice.x, 1e-3);
    EXPECT_NEAR(device()->focusPointOfInterest().y, focusDevice.y, 1e-3);
    EXPECT_NEAR(screen->poiExposureView()->center().x, exposure.x, 1e-6);
    EXPECT_NEAR(screen->poiFocusView()->center().y, focus.y, 1e-6);
    // A one-finger tap in dual mode changes nothing.
    tapIn(*screen->view(), {rect.midX(), rect.midY()});
    settle(0.5);
    EXPECT_EQ(screen->poiMode(), std::uint64_t(ZOVCapturePOIModeDual));
    EXPECT_NEAR(device()->focusPointOfInterest().x, focusDevice.x, 1e-3);

    screen->doubleTapGesture();
    settle(0.5);
    EXPECT_EQ(screen->poiMode(), std::uint64_t(ZOVCapturePOIModeCenter));
    EXPECT_NEAR(device()->focusPointOfInterest().x, 0.5, 1e-3);
    EXPECT_NEAR(device()->focusPointOfInterest().y, 0.5, 1e-3);
}

TEST_F(CapturePanelsTest, APanDragsTheOpenPanelsSliderUntilTheFingerLifts) {
    openWithSettings();
    using State = ui::GestureRecognizerState;
    const double width = screen->view()->frame().width();
    auto focus = screen->focusSlider;
    ASSERT_TRUE(focus && focus->isEnabled());
    focus->setValue(0.2f);
    press(screen->focusPanelToggleButton());
    settle(0.5);
    // A quarter of the width to the right moves the focus a quarter of its range.
    screen->panGesture(State::Changed, {width / 4, 0}, 1);
    EXPECT_NEAR(focus->value(), 0.45, 1e-4);
    EXPECT_NEAR(device()->lensPosition(), 0.45, 1e-3);
    // Closing the panel mid-drag keeps the same slider until the pan ends.
    press(screen->focusPanelToggleButton());
    screen->panGesture(State::Changed, {width / 2, 0}, 1);
    EXPECT_NEAR(focus->value(), 0.7, 1e-4);
    screen->panGesture(State::Ended, {width / 2, 0}, 1);
    EXPECT_FALSE(screen->panTargetSlider());

    // Two fingers do nothing; three always drag the exposure, upward raising it, with its message.
    const double height = screen->view()->frame().height();
    screen->panGesture(State::Changed, {0, -height / 2}, 2);
    EXPECT_FALSE(screen->panTargetSlider());
    press(screen->focusPanelToggleButton());
    screen->panGesture(State::Changed, {0, -height / 6}, 3);
    EXPECT_EQ(screen->panTargetSlider(), screen->exposureSlider);
    EXPECT_NEAR(screen->exposureBias(), 1.0, 1e-4);
    EXPECT_NE(hudText().find("1"), std::string::npos) << hudText();
    screen->panGesture(State::Cancelled, {}, 3);
    EXPECT_FALSE(screen->panTargetSlider());
}

// Three fingers dragging the exposure mark the preview's over- and under-exposed areas until they
// lift, while the preference is on; one finger never does, and stills never carry the marks.
TEST_F(CapturePanelsTest, AThreeFingerExposureDragShowsTheExposureWarningOnThePreviewOnly) {
    openWithSettings();
    if (!screen->preview()) GTEST_SKIP() << "no preview without OpenGL ES";
    using State = ui::GestureRecognizerState;
    const auto previewWarns = [&] {
        return screen->preview()->drawing().filter.developInputs.count("inputPreExposureWarning") == 1;
    };
    struct Case {
        const char* name;
        bool preferenceOn;
        int touches;
        bool warns;
    };
    const Case cases[] = {
        {"three fingers", true, 3, true},
        {"one finger", true, 1, false},
        {"three fingers, preference off", false, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen->settingsModel().setExposureWarningGestureEnabled(c.preferenceOn);
        screen->panGesture(State::Changed, {0, -10}, c.touches);
        EXPECT_EQ(screen->panTargetSlider(), screen->exposureSlider);
        EXPECT_EQ(screen->preExposureWarning(), c.warns);
        EXPECT_EQ(previewWarns(), c.warns);
        EXPECT_EQ(screen->currentFilterSettings().developInputs.count("inputPreExposureWarning"), 0u);
        screen->panGesture(State::Ended, {0, -10}, c.touches);
        EXPECT_FALSE(screen->preExposureWarning());
        EXPECT_FALSE(previewWarns());
    }
    // Resetting the exposure also ends the warning.
    screen->settingsModel().setExposureWarningGestureEnabled(true);
    screen->panGesture(State::Changed, {0, -10}, 3);
    ASSERT_TRUE(screen->preExposureWarning());
    screen->exposureSliderReset();
    EXPECT_FALSE(screen->preExposureWarning());
    EXPECT_FALSE(previewWarns());
    screen->panGesture(State::Ended, {}, 3);
}

TEST_F(CapturePanelsTest, LiveAdjustmentsReachTheFilterChainOfThePreviewAndTheStill) {
    if (!ui::Compositor::main()) GTEST_SKIP() << "no OpenGL ES";
    openWithSettings();
    auto panel = screen->adjustmentsPanel();
    ASSERT_TRUE(panel);
    press(std::shared_ptr<ui::Button>(screen->showAdjustmentsButton()));
    settle(0.5);
    EXPECT_TRUE(panel->adjustmentsPanelVisible());
    const base::Rect rect = screen->videoPreviewRect().insetBy(20, 20);
    ASSERT_TRUE(showFrames(2));
    const double plain = capturePanelsMean(renderScreen(), rect, 2);

    struct Case {
        const char* name;
        std::uint64_t mode;
        float value;
        const char* input;  // the develop input the chain receives
        double applied;
        int direction;  // of the preview's brightness
    };
    const Case cases[] = {
        {"brightness up", ZOVCaptureAdjustmentBrightness, 0.8f, "inputExposure", 1.6, +1},
        {"brightness down", ZOVCaptureAdjustmentBrightness, -0.8f, "inputExposure", -1.6, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel->setAdjustmentMode(c.mode);
        drag(*screen->adjustmentSliders[c.mode], c.value);
        // What the preview's frames and the stills are drawn with.
        const ZOVCaptureFilterSettings settings = screen->currentFilterSettings();
        EXPECT_NEAR(settings.developInputs.at(c.input).toDouble(), c.applied, 1e-5);
        ASSERT_TRUE(showFrames(3));
        const double mean = capturePanelsMean(renderScreen(), rect, 2);
        EXPECT_GT(c.direction * (mean - plain), 0.05) << "plain " << plain << ", adjusted " << mean;
    }
    // Contrast and skin tune arrive scaled, and their mode buttons carry the indicator.
    drag(*screen->adjustmentSliders[ZOVCaptureAdjustmentContrast], 1.0f);
    drag(*screen->adjustmentSliders[ZOVCaptureAdjustmentSkinTune], 0.5f);
    const ZOVCaptureFilterSettings settings = screen->currentFilterSettings();
    EXPECT_NEAR(settings.developInputs.at("inputContrast").toDouble(), 0.75, 1e-6);
    EXPECT_NEAR(settings.skinTuneIntensity, 0.4, 1e-6);
    EXPECT_EQ(hudText(), "Skin Tune +50");
    settle(0.3);
    EXPECT_TRUE(panel->adjustmentsButtons()[ZOVCaptureAdjustmentContrast]->indicatorOn());
    EXPECT_TRUE(screen->showAdjustmentsButton()->indicatorOn());
}

TEST_F(CapturePanelsTest, SelfieTunesSkinByDefaultAndVideoHasNoDenoise) {
    openWithSettings();
    auto panel = screen->adjustmentsPanel();
    auto skinTune = panel->adjustmentSliderForMode(ZOVCaptureAdjustmentSkinTune);
    auto denoise = panel->adjustmentSliderForMode(ZOVCaptureAdjustmentDenoise);
    auto denoiseButton = panel->adjustmentsButtons()[ZOVCaptureAdjustmentDenoise];
    struct Case {
        const char* name;
        std::uint32_t function;
        int cameraMode;
        float skinTuneDefault;
        bool denoise;
    };
    const Case cases[] = {
        {"selfie", ZOVCameraFunctionSelfie, 0, 0.4f, true},
        {"video", ZOVCameraFunctionVideo, 1, 0.0f, false},
        {"standard", ZOVCameraFunctionStandard, 0, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen->setCurrentFunction(c.function);
        ASSERT_TRUE(waitFor([&] {
            advance(0.05);
            return screen->captureManager()->cameraMode() == c.cameraMode &&
                   screen->isCaptureSessionRunning();
        }));
        settle(1.5);
        EXPECT_FLOAT_EQ(skinTune->defaultValue(), c.skinTuneDefault);
        EXPECT_EQ(denoise->isEnabled(), c.denoise);
        EXPECT_EQ(denoiseButton->isEnabled(), c.denoise);
        // A double tap puts the skin tune back to the function's default.
        drag(*skinTune, 0.9f);
        panel->adjustmentSliderValueReset(*skinTune);
        settle(0.5);
        EXPECT_FLOAT_EQ(skinTune->value(), c.skinTuneDefault);
        EXPECT_NEAR(screen->skinTuneIntensity(), c.skinTuneDefault * 0.8, 1e-6);
    }
}

TEST_F(CapturePanelsTest, TheTorchStepperSetsTheTorchLevelWhileTheTorchIsOn) {
    openWithSettings();
    EXPECT_TRUE(screen->torchLevelView()->isHidden());
    screen->setFlashMode(3);
    EXPECT_FALSE(screen->torchLevelView()->isHidden());
    EXPECT_EQ(screen->torchLevelLabel()->text(), "Torch Level 100%");
    // The longest text fits between the step buttons (shrunk if need be), not cut.
    const auto& label = *screen->torchLevelLabel();
    EXPECT_LE(label.fontForDrawing(label.bounds().width()).sizeOfString(label.text()).width,
              label.bounds().width())
        << "\"" << label.text() << "\" is cut";
    EXPECT_NEAR(device()->torchLevel(), 1.0, 1e-4);
    struct Case {
        const char* label;
        float level;
    };
    const Case downwards[] = {
        {"Torch Level 75%", 0.9f}, {"Torch Level 50%", 0.8f}, {"Torch Level 25%", 0.4f}};
    for (const Case& c : downwards) {
        SCOPED_TRACE(c.label);
        press(screen->torchLevelDownButton());
        EXPECT_EQ(screen->torchLevelLabel()->text(), c.label);
        EXPECT_NEAR(device()->torchLevel(), c.level, 1e-4);
        EXPECT_TRUE(device()->isTorchActive() || device()->torchMode() == capture::TorchMode::On);
    }
    // The stepper ends at 0.
    EXPECT_FALSE(screen->torchLevelDownButton()->isEnabled());
    EXPECT_DOUBLE_EQ(screen->torchLevelStepperValue(), 0);
    press(screen->torchLevelUpButton());
    EXPECT_NEAR(device()->torchLevel(), 0.8, 1e-4);
    screen->setFlashMode(0);
    EXPECT_TRUE(screen->torchLevelView()->isHidden());
}

TEST_F(CapturePanelsTest, TheShootingInformationShowsTheExposureAndATapSwitchesShutterPriority) {
    openWithSettings();
    ASSERT_TRUE(waitWithFrames([&] { return screen->isoLabel()->text().rfind("ISO ", 0) == 0; }));
    EXPECT_EQ(screen->shutterSpeedLabel()->text().rfind("1/", 0), 0u) << screen->shutterSpeedLabel()->text();
    press(screen->exposurePanelToggleButton());
    settle(0.5);
    auto panel = screen->manualPanels()->exposurePanelView();
    EXPECT_EQ(panel->frame().height(), ZOVCaptureManualPanels::kPanelHeight);
    // With the flash on: priority cannot go with it.
    screen->setFlashMode(1);
    ASSERT_EQ(screen->flashMode(), 1u);
    // A tap on the information: shutter priority on, the panel grows its shutter-speed row.
    tapCentre(*screen->shootingInfoView());
    settle(0.3);
    EXPECT_TRUE(screen->shutterSpeedPriorityModeActive());
    EXPECT_EQ(hudText(), "Shutter Priority On");
    EXPECT_EQ(panel->frame().height(), 2 * ZOVCaptureManualPanels::kPanelHeight);
    EXPECT_FALSE(screen->shutterSpeedSlider->isHidden());
    EXPECT_EQ(screen->flashMode(), 0u);
    EXPECT_EQ(screen->exposureBracketingMode(), 0u);
    // The speed shows black on white in a white frame.
    EXPECT_DOUBLE_EQ(screen->shootingInfoView()->layer().borderWidth(), 1);
    EXPECT_EQ(screen->shootingInfoView()->layer().borderColor(), ui::Color::white());
    EXPECT_EQ(screen->shutterSpeedLabel()->backgroundColor(), std::optional(ui::Color::white()));
    EXPECT_EQ(screen->shutterSpeedLabel()->textColor(), ui::Color::black());
    // The slider starts at the time the camera meters, and marks the times the ISO range reaches there.
    const capture::Time metered = device()->exposureDuration();
    const auto limits = screen->manualControls()->exposureLimits();
    EXPECT_NEAR(screen->shutterSpeedSlider->value(),
                ZOVCaptureValueMaps::shutterSpeedSliderValueForExposureDuration(metered.value(),
                                                                                metered.timescale(), limits),
                1e-4);
    const auto range =
        ZOVCaptureValueMaps::shutterSpeedSliderRange(metered.seconds() * device()->ISO(), limits);
    EXPECT_NEAR(screen->shutterSpeedSlider->selectedRangeMin(), range.first, 1e-4);
    EXPECT_NEAR(screen->shutterSpeedSlider->selectedRangeMax(), range.second, 1e-4);
    EXPECT_LT(range.first, range.second);
    // Bracketing ends priority: the two are never on together.
    screen->setExposureBracketingMode(2);
    settle(0.3);
    EXPECT_FALSE(screen->shutterSpeedPriorityModeActive());
    EXPECT_DOUBLE_EQ(screen->shootingInfoView()->layer().borderWidth(), 0);
    EXPECT_EQ(screen->shutterSpeedLabel()->textColor(), ui::Color::white());
    tapCentre(*screen->shootingInfoView());
    settle(0.3);
    EXPECT_TRUE(screen->shutterSpeedPriorityModeActive());
    EXPECT_EQ(screen->exposureBracketingMode(), 0u);
    tapCentre(*screen->shootingInfoView());
    settle(0.3);
    EXPECT_FALSE(screen->shutterSpeedPriorityModeActive());
    EXPECT_EQ(hudText(), "Shutter Priority Off");
    EXPECT_TRUE(screen->shutterSpeedSlider->isHidden());
}

TEST_F(CapturePanelsTest, SwitchingCamerasTurnsThePreviewOver) {
    if (!ui::Compositor::main()) GTEST_SKIP() << "no OpenGL ES (no picture to cover the turn with)";
    openWithSettings();
    ASSERT_TRUE(screen->settingsModel().didApplyDefaultSettings());
    const std::size_t before = screen->glkView()->subviews().size();
    screen->toggleCameraPosition();
    base::RunLoop::drain();
    // While it turns over, the old camera's last picture lies over it and fades.
    settle(0.5);
    EXPECT_TRUE(screen->glkView()->hasAnimations());
    EXPECT_GT(screen->glkView()->subviews().size(), before);
    settle(1.0);
    EXPECT_FALSE(screen->glkView()->hasAnimations());
    EXPECT_TRUE(screen->glkView()->transform().isIdentity());
    EXPECT_EQ(screen->glkView()->subviews().size(), before);
    EXPECT_EQ(screen->cameraPosition(), std::int64_t(Position::Front));
}

// The screen with each panel open: the panel darkens its strip of the preview and shows its toggle
// selected.
TEST_F(CapturePanelsTest, TheScreenWithEachPanelOpen) {
    if (!ui::Compositor::main()) GTEST_SKIP() << "no OpenGL ES";
    openWithSettings();
    ASSERT_TRUE(showFrames(2));
    auto panels = screen->manualPanels();
    struct Case {
        const char* name;
        std::shared_ptr<ui::Button> toggle;
        std::shared_ptr<ui::View> panel;
    };
    const Case cases[] = {
        {"camera-panel-exposure", screen->exposurePanelToggleButton(), panels->exposurePanelView()},
        {"camera-panel-focus", screen->focusPanelToggleButton(), panels->focusPanelView()},
        {"camera-panel-white-balance", screen->whiteBalancePanelToggleButton(),
         panels->whiteBalancePanelView()},
        {"camera-panel-adjustments", std::shared_ptr<ui::Button>(screen->showAdjustmentsButton()),
         screen->adjustmentsPanel()->adjustmentsPanelView()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ui::Image closed = renderScreen();
        press(c.toggle);
        settle(0.6);
        ASSERT_TRUE(showFrames(1));
        const ui::Image open = renderScreen(c.name);
        // Where the panel lies the picture is darker than with the panel closed.
        const base::Rect strip =
            c.panel->convertRectToView(c.panel->bounds(), screen->view().get()).insetBy(60, 4);
        ASSERT_GT(strip.width(), 10);
        EXPECT_LT(capturePanelsMean(open, strip, 2), capturePanelsMean(closed, strip, 2) - 0.03);
        press(c.toggle);
        settle(0.6);
    }
}

// A camera without focus offers no focus panel: switched to, it closes the open one, and a one-finger
// pan then drives no hidden focus slider.
TEST_F(CapturePanelsTest, ACameraWithoutFocusClosesTheFocusPanel) {
    auto options = cameratest::captureTestCamera(capture::Position::Front);
    options.unsupportedControls = {capture::Control::FocusAuto, capture::Control::LensPosition};
    front = std::make_shared<capture::SyntheticCameraDriver>(options);
    provider = std::make_shared<capture::SyntheticDeviceProvider>(
        std::vector<std::shared_ptr<capture::Driver>>{back, front});
    capture::DeviceManager::setShared(std::make_shared<capture::DeviceManager>(
        std::vector<std::shared_ptr<capture::DeviceProvider>>{provider}));
    openWithSettings();
    press(screen->focusPanelToggleButton());
    settle(0.5);
    ASSERT_TRUE(screen->manualPanels()->focusPanelVisible());

    auto turnTo = [&](capture::Position position) {
        screen->toggleCameraPosition();
        // The session streams from the camera chosen, and the screen has taken the turn up.
        const bool turned = waitFor([&] {
                                advance(0.05);
                                return screen->sessionCameraPosition() == std::int64_t(position);
                            }) &&
                            sessionControlDone();
        settle(1.5);
        return turned;
    };
    ASSERT_TRUE(turnTo(capture::Position::Front));
    EXPECT_FALSE(screen->focusPanelToggleButton()->isEnabled());
    EXPECT_FALSE(screen->manualPanels()->focusPanelVisible()) << "the focus panel stayed open";
    const float before = screen->focusSlider->value();
    screen->panGesture(ui::GestureRecognizerState::Changed, {screen->view()->frame().width() / 4, 0}, 1);
    EXPECT_NE(screen->panTargetSlider(), screen->focusSlider);
    EXPECT_EQ(screen->focusSlider->value(), before) << "a pan drove the hidden focus slider";
    screen->panGesture(ui::GestureRecognizerState::Ended, {}, 1);

    // Back on the camera that focuses, the panel can be opened again.
    ASSERT_TRUE(turnTo(capture::Position::Back));
    EXPECT_TRUE(screen->focusPanelToggleButton()->isEnabled());
}

}  // namespace

namespace {

// A light-source preset from the chooser moves the white-balance slider there over its animation,
// and the camera takes the preset's temperature and tint.
TEST_F(CapturePanelsTest, APresetFromTheChooserMovesTheWhiteBalanceSliderThereAnimated) {
    openWithSettings();
    auto panels = screen->manualPanels();
    press(panels->whiteBalancePresetMenuButton());
    settle(1);
    std::shared_ptr<ZOVWhiteBalancePresetViewController> chooser;
    for (const auto& presenter : {std::static_pointer_cast<ui::ViewController>(screen),
                                  std::static_pointer_cast<ui::ViewController>(navigation)})
        if (!chooser)
            chooser = std::dynamic_pointer_cast<ZOVWhiteBalancePresetViewController>(
                presenter->presentedViewController());
    ASSERT_TRUE(chooser) << "the preset chooser did not open";
    const auto buttons = chooser->allPresetButtons();
    ASSERT_EQ(buttons.size(), 7u);
    auto thumb = panels->whiteBalanceSlider()->thumb();
    const double before = thumb->presentationCenter().x;
    press(buttons[5]);  // fluorescent
    EXPECT_EQ(screen->whiteBalancePreset(), 6);
    EXPECT_EQ(screen->whiteBalanceTemperature(), 4000);
    EXPECT_EQ(screen->whiteBalanceTint(), 21);
    const double target = thumb->center().x;
    ASSERT_GT(std::abs(target - before), 5) << "the preset does not move the slider";
    EXPECT_NEAR(thumb->presentationCenter().x, before, 1) << "the slider jumped to the preset";
    settle(1);
    EXPECT_NEAR(thumb->presentationCenter().x, target, 0.5);
    EXPECT_NEAR(panels->whiteBalanceSlider()->value(),
                ZOVCaptureValueMaps::sliderValueForWhiteBalanceTemperature(4000), 1e-4);
}

// The live strengths reach the frames as they change; the preview's filtering is switched only when
// a strength comes from or goes to nothing.
TEST_F(CapturePanelsTest, ALiveStrengthSwitchesTheFilteringOnlyFromOrToNothing) {
    if (!ui::Compositor::main()) GTEST_SKIP() << "no OpenGL ES";
    openWithSettings();
    const base::Rect rect = screen->videoPreviewRect().insetBy(20, 20);
    // The spread of brightness over the picture: local contrast raises it.
    auto spread = [&] {
        EXPECT_TRUE(showFrames(3));
        const ui::Image image = renderScreen();
        double sum = 0, squares = 0;
        int count = 0;
        for (int y = int(rect.minY() * 2); y < int(rect.maxY() * 2); y += 2)
            for (int x = int(rect.minX() * 2); x < int(rect.maxX() * 2); x += 2) {
                const ui::Color c = cameratest::pixelAt(image, x, y);
                const double v = (c.r + c.g + c.b) / 3;
                sum += v;
                squares += v * v;
                ++count;
            }
        const double mean = sum / count;
        return std::sqrt(squares / count - mean * mean);
    };
    screen->setClarityIntensity(0.1f);
    EXPECT_FLOAT_EQ(screen->preview()->drawing().filter.clarityIntensity, 0.1f) << "not switched on";
    const double low = spread();
    screen->setClarityIntensity(1.0f);
    EXPECT_FLOAT_EQ(screen->preview()->drawing().filter.clarityIntensity, 0.1f)
        << "switched again for a strength that was on already";
    const double high = spread();
    EXPECT_GT(high, low * 1.05) << "the frames do not show the new strength";
    screen->setClarityIntensity(0.0f);
    EXPECT_FLOAT_EQ(screen->preview()->drawing().filter.clarityIntensity, 0.0f) << "not switched off";
}

}  // namespace

// The camera's longest message on a window 390 points wide: every word of it is shown.
TEST_F(CapturePanelsTest, ALongMessageOnANarrowWindowIsShownWhole) {
    openWithSettings();
    ASSERT_EQ(window->bounds().width(), 390);
    screen->showHUDMessage(base::localized("No photo taken: the camera turned to Video"), false);
    settle(0.1);
    ASSERT_TRUE(screen->hud());
    const auto label = screen->hud()->label();
    window->layoutIfNeeded();
    const base::Size frame = label->frame().size;
    const base::Size needed = label->sizeThatFits({frame.width, 0});
    EXPECT_LE(needed.width, frame.width + 0.5) << "the message is cut off";
    EXPECT_LE(needed.height, frame.height + 0.5) << "the message is cut off";
}
// A double click on each slider of the camera that resets on one (the manual panels' exposure, focus and
// white balance, a live adjustment, the zoom over the preview), made at a hand's pace, and quickly by the
// toolkit's event times while the main thread was held between its clicks: each resets (the zoom to 1,
// its slider to 0 a moment later), and that slider alone answers: the preview beneath neither moves
// the point of interest to the click nor centres it.
TEST_F(CapturePanelsTest, ADoubleClickResetsEachSliderAndTheZoomAloneWhileTheMainThreadIsHeldOrNot) {
    openWithSettings();
    // The point of interest away from the middle, where a tap on the preview puts it.
    const base::Rect preview = screen->videoPreviewRect();
    window->tap(screen->videoPreviewView()->convertPointToView(
        {preview.minX() + preview.width() / 4, preview.minY() + preview.height() / 4}, nullptr));
    settle(0.6);
    const auto poiMode = screen->poiController()->poiMode();
    const base::Point poi = screen->poiController()->markers().unified;
    ASSERT_EQ(poiMode, ZOVCapturePOIModeUnified);
    const auto step = [&](double seconds) {
        advance(seconds);
        base::RunLoop::drain();
    };
    const auto thumbOf = [](const ZOVSlider& slider) {
        return base::Point{slider.xForValue(slider.value()), slider.bounds().midY()};
    };
    auto brightness = screen->adjustmentsPanel()->adjustmentSliderForMode(ZOVCaptureAdjustmentBrightness);
    ASSERT_TRUE(brightness);
    struct Case {
        const char* name;
        std::shared_ptr<ui::Button> toggle;  // opens the slider's panel (none: on the preview)
        std::shared_ptr<ui::View> slider;
        std::function<void()> change;
        std::function<base::Point()> thumb;  // in the slider's points
        std::function<bool()> isReset;
    };
    const Case cases[] = {
        {"exposure", screen->exposurePanelToggleButton(), screen->exposureSlider,
         [&] { drag(*screen->exposureSlider, 1.5f); }, [&] { return thumbOf(*screen->exposureSlider); },
         [&] { return screen->exposureBias() == 0 && screen->exposureSlider->value() == 0; }},
        {"focus", screen->focusPanelToggleButton(), screen->focusSlider,
         [&] { drag(*screen->focusSlider, 0.3f); }, [&] { return thumbOf(*screen->focusSlider); },
         [&] { return screen->focusMode() == ZOVCaptureFocusModeAuto; }},
        {"white balance", screen->whiteBalancePanelToggleButton(), screen->whiteBalanceSlider,
         [&] { drag(*screen->whiteBalanceSlider, 0.2f); },
         [&] { return thumbOf(*screen->whiteBalanceSlider); },
         [&] { return screen->whiteBalancePreset() == ZOVCameraWhiteBalancePresetAuto; }},
        {"brightness", std::shared_ptr<ui::Button>(screen->showAdjustmentsButton()), brightness,
         [&] {
             screen->adjustmentsPanel()->setAdjustmentMode(ZOVCaptureAdjustmentBrightness);
             drag(*brightness, 0.8f);
         },
         [&] { return thumbOf(*brightness); },
         [&] { return brightness->value() == brightness->defaultValue(); }},
        {"zoom", nullptr, screen->zoomSlider(), [&] { screen->setZoomLevel(3); },
         [&] {
             const auto& zoom = *screen->zoomSlider();
             return zoom
                 .thumbRectForBounds(zoom.bounds(), zoom.trackRectForBounds(zoom.bounds()), zoom.value())
                 .center();
         },
         [&] {
             return screen->zoomLevel() == 1 && device()->videoZoomFactor() == 1 &&
                    screen->zoomSlider()->value() == 0;
         }},
    };
    for (const bool held : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (held ? ", the main thread held" : ", at a hand's pace"));
            if (c.toggle) {
                ASSERT_TRUE(testsupport::tapWhereDrawn(*window, c.toggle));
                settle(0.6);
            }
            c.change();
            settle(0.5);
            ASSERT_FALSE(c.isReset()) << "the change did not take";
            if (held)
                ASSERT_TRUE(testsupport::heldDoubleClickWhereDrawn(*window, c.slider, step, c.thumb()));
            else
                ASSERT_TRUE(testsupport::doubleClickWhereDrawn(*window, c.slider, step, c.thumb()));
            settle(0.6);
            EXPECT_TRUE(c.isReset());
            EXPECT_EQ(screen->poiController()->poiMode(), poiMode) << "the preview took the double click";
            EXPECT_EQ(screen->poiController()->markers().unified, poi) << "the preview took a click";
            if (c.toggle) {
                ASSERT_TRUE(testsupport::tapWhereDrawn(*window, c.toggle));
                settle(0.6);
            }
        }
}

namespace {

// Every control the camera screen shows answers a tap where it is drawn: with no panel open and with each
// panel opened by its toggle, pressed where it is drawn.
TEST_F(CapturePanelsTest, EveryShownControlAnswersWhereDrawnWithEachPanelOpen) {
    apptest::ScopedLaunchTheme theme;  // the bars as the launch themes them
    openWithSettings();
    ASSERT_TRUE(showFrames(1));
    EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window)) << "no panel";
    const std::pair<const char*, std::shared_ptr<ui::Button>> toggles[] = {
        {"exposure", screen->exposurePanelToggleButton()},
        {"focus", screen->focusPanelToggleButton()},
        {"white balance", screen->whiteBalancePanelToggleButton()},
        {"adjustments", std::shared_ptr<ui::Button>(screen->showAdjustmentsButton())},
    };
    for (const auto& [name, toggle] : toggles) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, toggle));
        settle(0.6);
        EXPECT_TRUE(toggle->isSelected());
        EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window));
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, toggle));
        settle(0.6);
    }
}

}  // namespace
