// What the camera screen tells the user as it works, on synthetic cameras: the beep of a focus the
// user asked for, the last capture's thumbnail made from each photo's preview (and the fused one's
// after a fusion), device failures as alerts, every control turned with the device as the motion
// source reports it, and the controls' legibility and places as a new user meets them (icons over a
// bright picture, the recording time, the bracketing menu's labels, the open flash row).
#include <cmath>
#include <numbers>
#include <thread>

#include "CaptureScreenFixture.h"
#include "camera/ui/ZOVButtonMenu.h"
#include "camera/ui/ZOVButtonMenuButton.h"
#include "camera/ui/ZOVCameraFunctionView.h"
#include "camera/ui/ZOVCaptureAdjustmentsPanel.h"
#include "camera/ui/ZOVCaptureManualPanels.h"
#include "camera/ui/ZOVFlashModeControl.h"
#include "camera/ui/ZOVIndicatorButton.h"
#include "camera/ui/ZOVSelfTimerViewController.h"
#include "camera/ui/ZOVWhiteBalancePresetViewController.h"
#include "platform/capture/Types.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ProgressHUD.h"
#include "tools/ui/ZOVSlider.h"

namespace {

using capture::Position;
constexpr double kPi = std::numbers::pi;

double captureFeedbackAngle(const base::AffineTransform& t) {
    return std::atan2(t.b, t.a);
}
bool captureFeedbackSameAngle(double a, double b) {
    return std::abs(std::remainder(a - b, 2 * kPi)) < 1e-6;
}
double captureFeedbackLuma(const ui::Color& c) {
    return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
}

// The darkest and brightest brightness (0...1) in a rectangle (points) of an image rendered at `scale`.
std::pair<double, double> captureFeedbackLumaRange(const ui::Image& image, const base::Rect& points,
                                                   double scale) {
    double low = 1, high = 0;
    for (int y = int(points.minY() * scale); y < int(points.maxY() * scale); ++y)
        for (int x = int(points.minX() * scale); x < int(points.maxX() * scale); ++x) {
            const double luma = captureFeedbackLuma(cameratest::pixelAt(image, x, y));
            low = std::min(low, luma);
            high = std::max(high, luma);
        }
    return {low, high};
}

// Mean colour of a whole image.
ui::Color captureFeedbackMean(const ui::Image& image) {
    const int width = image.pixelWidth(), height = image.pixelHeight();
    double r = 0, g = 0, b = 0;
    int count = 0;
    for (int y = 0; y < height; y += 2)
        for (int x = 0; x < width; x += 2, ++count) {
            const ui::Color c = cameratest::pixelAt(image, x, y);
            r += c.r, g += c.g, b += c.b;
        }
    return count ? ui::Color(r / count, g / count, b / count, 1) : ui::Color(0, 0, 0, 0);
}

// A view's frame in the window.
base::Rect captureFeedbackWindowFrame(const ui::View& view) {
    return view.convertRectToView(view.bounds(), nullptr);
}

class CaptureFeedbackTest : public cameratest::CaptureScreenFixture {
protected:
    void SetUp() override {
        cameratest::CaptureScreenFixture::SetUp();
        cameratest::useCaptureTestCatalog(home.path());
    }
    void TearDown() override {
        ZOVCaptureViewController::setFusionScreenFactory(nullptr);
        ZOVCaptureViewController::setEffectPickerFactory(nullptr);
        cameratest::CaptureScreenFixture::TearDown();
    }
    void openWithSettings() {
        openScreen();
        ASSERT_TRUE(showFrames(1));  // the stored settings are applied at the first frame
        settle(0.5);
    }
    // Real time for the camera's threads and the fake clock for the screen's delayed steps, until
    // `condition`.
    bool runUntil(const std::function<bool()>& condition) {
        for (int step = 0; step < int(cameratest::kCaptureTestWait / 0.02) && !condition(); ++step) {
            advance(0.02);
            base::RunLoop::runUntil(condition, 0.02);
        }
        return condition();
    }
    static void press(const std::shared_ptr<ui::Button>& button) {
        button->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    }
    // What the screen presents (itself, or through the navigation controller it is in).
    template <typename Presented>
    std::shared_ptr<Presented> presented() const {
        for (const auto& presenter : {std::static_pointer_cast<ui::ViewController>(screen),
                                      std::static_pointer_cast<ui::ViewController>(navigation)})
            if (auto shown = std::dynamic_pointer_cast<Presented>(presenter->presentedViewController()))
                return shown;
        return nullptr;
    }
    std::shared_ptr<ui::AlertController> presentedAlert() const { return presented<ui::AlertController>(); }
    // The device turned as the accelerometer reads it; true once the capture manager has the turn.
    bool turnDevice(double x, double y, std::int64_t expected) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            motion->push({0, {x, y, 0}, std::nullopt});
            if (base::RunLoop::runUntil(
                    [&] { return screen->captureManager()->deviceOrientation() == expected; }, 0.1))
                break;
        }
        settle(0.5);  // the controls turn 10 ms later, over 0.25 s
        return screen->captureManager()->deviceOrientation() == expected;
    }
    // The point at the middle of the preview, clear of the bars and panels.
    base::Point previewMiddle() const {
        const base::Rect rect = screen->videoPreviewRect();
        return {rect.midX(), rect.midY()};
    }
    // Frames until the synthetic camera has settled a focus it was made to search (the lens moved away).
    void searchFocus(double lensPosition) {
        ASSERT_TRUE(back->set(capture::Control::LensPosition, lensPosition));
        ASSERT_TRUE(showFrames(3));
    }
};

TEST_F(CaptureFeedbackTest, AFocusTheUserAskedForBeepsOnceWhenItSettles) {
    cameratest::PlayedSounds played;
    openWithSettings();
    auto beeps = [&] {
        settle(0.2);  // the beep waits 50 ms for the focus to stay settled
        const auto names = played.names({"FocusBeep", "Tick"});
        return std::count(names.begin(), names.end(), "FocusBeep");
    };
    // The camera refocusing on its own is silent.
    searchFocus(0.2);
    EXPECT_EQ(beeps(), 0);

    struct Case {
        const char* name;
        bool soundsOn;
        double x;  // where the tap falls, from the preview's middle
        long beepsAfter;
    };
    const Case cases[] = {{"sounds on: one beep", true, -60, 1}, {"sounds off: silence", false, 60, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen->settingsModel().setUiSoundsEnabled(c.soundsOn);
        tapIn(*screen->view(), {previewMiddle().x + c.x, previewMiddle().y});
        settle(0.5);
        ASSERT_TRUE(screen->poiController()->beepWhenFocusComplete()) << "the tap asked for no focus";
        searchFocus(0.8);
        EXPECT_EQ(beeps(), c.beepsAfter);
        EXPECT_FALSE(screen->poiController()->beepWhenFocusComplete()) << "the beep stays due";
        // The next focus the camera finds by itself makes no sound.
        searchFocus(0.3);
        EXPECT_EQ(beeps(), c.beepsAfter);
    }
}

TEST_F(CaptureFeedbackTest, EachShotsThumbnailIsMadeFromItsPhotosPreview) {
    openWithSettings();
    auto thumbnail = [&] { return screen->lastCapturedImageView()->image(); };
    struct Case {
        const char* name;
        std::string effect;
        bool grey;
    };
    // The synthetic scene has colour; a monochrome effect takes it out of the photo and its thumbnail.
    const Case cases[] = {{"no effect", "None", false}, {"monochrome effect", "Mono", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen->setEffectFilterId(c.effect);
        ASSERT_TRUE(runUntil([&] { return screen->shutterButton()->isEnabled(); }));
        // A shot's report clears the last thumbnail; its photo brings the new one.
        screen->captureManagerWillCapturePhoto(*screen->captureManager());
        ASSERT_TRUE(runUntil([&] { return thumbnail().isNull(); })) << "the old thumbnail stayed";
        const photos::AssetPtr before = screen->lastCapturedAsset();
        screen->performCapture();
        ASSERT_TRUE(runUntil([&] { return !thumbnail().isNull(); })) << "no thumbnail";
        EXPECT_EQ(thumbnail().scale(), ui::Screen::main().scale());
        EXPECT_EQ(thumbnail().size().width, thumbnail().size().height) << "the thumbnail is not square";
        const ui::Color mean = captureFeedbackMean(thumbnail());
        const double spread = std::max({mean.r, mean.g, mean.b}) - std::min({mean.r, mean.g, mean.b});
        if (c.grey) {
            EXPECT_LT(spread, 0.02) << "the effect is missing from the thumbnail";
        } else {
            EXPECT_GT(spread, 0.02) << "the thumbnail lost the scene's colour";
        }
        // The shot's item is saved; its thumbnail stays the one from the preview.
        ASSERT_TRUE(
            runUntil([&] { return screen->lastCapturedAsset() && screen->lastCapturedAsset() != before; }));
        settle(0.5);
    }
    // A shot whose photo fails gives the last capture's thumbnail back.
    ASSERT_TRUE(runUntil([&] { return screen->shutterButton()->isEnabled(); }));
    auto& manager = *screen->captureManager();
    screen->captureManagerWillCapturePhoto(manager);
    ASSERT_TRUE(runUntil([&] { return thumbnail().isNull(); }));
    screen->captureManagerDidFinishProcessingPhoto(
        manager, nullptr,
        base::Error{capture::kErrorDomain, capture::kErrorOperationFailed, "The shot failed"});
    ASSERT_TRUE(runUntil([&] { return presentedAlert() != nullptr; })) << "the failure was not shown";
    EXPECT_TRUE(runUntil([&] { return !thumbnail().isNull(); })) << "the thumbnail stayed empty";
}

TEST_F(CaptureFeedbackTest, AFusedShotsThumbnailShowsTheFusedPicture) {
    std::function<void(ui::ViewController&, ZOVCaptureViewController::FusionRequest::FusedImageSource)>
        finished;
    std::shared_ptr<ui::ViewController> fusionScreen;
    ZOVCaptureViewController::setFusionScreenFactory([&](ZOVCaptureViewController::FusionRequest request) {
        finished = request.finished;
        fusionScreen = std::make_shared<ui::ViewController>();
        return fusionScreen;
    });
    openWithSettings();
    screen->setExposureBracketingMode(5);
    ASSERT_TRUE(runUntil([&] { return screen->shutterButton()->isEnabled(); }));
    screen->performCapture();
    ASSERT_TRUE(runUntil([&] { return fusionScreen && fusionScreen->presentingViewController(); }));
    // The fusion gives a pure red picture: the thumbnail shows it, not one of the burst's shots.
    imaging::Bitmap red = imaging::Bitmap::allocate(64, 48, imaging::PixelFormat::RGBA8);
    for (int y = 0; y < red.height; ++y)
        for (int x = 0; x < red.width; ++x) {
            std::uint8_t* p = red.row(y) + x * 4;
            p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255;
        }
    const imaging::Image fused = imaging::Image::fromBitmap(std::move(red));
    finished(*fusionScreen, [fused](auto deliver) { deliver(fused); });
    ASSERT_TRUE(runUntil([&] {
        const auto image = screen->lastCapturedImageView()->image();
        return screen->lastCapturedAsset() && !image.isNull() &&
               cameratest::colorNear(captureFeedbackMean(image), ui::Color(1, 0, 0, 1), 0.1);
    })) << "the thumbnail does not show the fused picture";
}

TEST_F(CaptureFeedbackTest, ADeviceFailureIsAnAlertNamingWhatFailedAndWhy) {
    openWithSettings();
    struct Case {
        std::int64_t code;
        std::string description, title, message;
    };
    const Case cases[] = {
        {capture::kErrorDeviceLocked, "The focus could not be set", "The focus could not be set",
         "The camera's settings could not be changed because another application is changing them."},
        {capture::kErrorDeviceNotAvailable, "", "Error",
         "The camera is in use by another application or cannot be opened."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The capture manager reports on a thread of its own.
        std::thread reporter([&] {
            screen->captureManagerDidFailWithError(*screen->captureManager(),
                                                   base::Error{capture::kErrorDomain, c.code, c.description});
        });
        reporter.join();
        ASSERT_TRUE(runUntil([&] { return presentedAlert() != nullptr; })) << "no alert";
        auto alert = presentedAlert();
        EXPECT_EQ(alert->title(), c.title);
        EXPECT_EQ(alert->message(), c.message);
        ASSERT_EQ(alert->actions().size(), 1u);
        EXPECT_EQ(alert->actions().front()->title(), "OK");
        EXPECT_FALSE(screen->hud() && screen->hud()->superview()) << "a message was shown as well";
        alert->dismissViewController(false);
        settle(0.5);
        ASSERT_FALSE(presentedAlert());
    }
}

TEST_F(CaptureFeedbackTest, EveryControlTurnsWithTheDeviceAndAnOpenPickerToo) {
    // The picker records the turns it is given.
    std::vector<std::pair<std::int64_t, bool>> pickerTurns;
    ZOVCaptureViewController::setEffectPickerFactory([&](ZOVCaptureViewController::EffectPickerRequest) {
        ZOVCaptureViewController::EffectPicker picker;
        picker.viewController = std::make_shared<ui::ViewController>();
        picker.setDeviceOrientation = [&](std::int64_t orientation, bool animated) {
            pickerTurns.emplace_back(orientation, animated);
        };
        return picker;
    });
    openWithSettings();
    // The overlays that come and go: the self-timer's, and the white-balance preset chooser.
    screen->setCurrentFunction(ZOVCameraFunctionSelfTimer);
    settle(1);
    ASSERT_TRUE(screen->selfTimerViewController());
    press(screen->manualPanels()->whiteBalancePresetMenuButton());
    settle(1);
    auto chooser = presented<ZOVWhiteBalancePresetViewController>();
    ASSERT_TRUE(chooser) << "the preset chooser did not open";

    std::vector<std::pair<std::string, std::shared_ptr<ui::View>>> controls{
        {"options", screen->optionsButton()},
        {"camera switch", screen->toggleCameraButton()},
        {"shutter", screen->shutterButton()},
        {"thumbnail", screen->lastCapturedImageView()},
        {"HDR", screen->hdrButton()},
        {"exposure toggle", screen->exposurePanelToggleButton()},
        {"white balance toggle", screen->whiteBalancePanelToggleButton()},
        {"auto white balance", screen->manualPanels()->whiteBalanceAutoButton()},
        {"white balance presets", screen->manualPanels()->whiteBalancePresetMenuButton()},
        {"adjustments toggle", screen->showAdjustmentsButton()},
        {"auto exposure", screen->manualPanels()->exposureAutoButton()},
        {"bracketing", screen->bracketingButtonMenu()},
        {"focus toggle", screen->focusPanelToggleButton()},
        {"autofocus", screen->manualPanels()->focusAutoButton()},
        {"crop", screen->cropModeButton()},
        {"shooting info", screen->shootingInfoView()},
        {"recording time", screen->recordingTimeLabel()},
        {"effects", screen->effectsButton()},
        {"exposure marker", screen->poiExposureView()},
        {"focus marker", screen->poiFocusView()},
        {"messages", screen->hudParentView()},
        {"output format", screen->outputModeLabel()},
        {"lens", screen->cameraTypeButton()},
        {"self-timer overlay", screen->selfTimerViewController()->view()},
        {"preset chooser", chooser->view()},
    };
    for (const auto& button : screen->functionView()->buttons()) controls.emplace_back("function", button);
    for (const auto& button : screen->adjustmentsPanel()->adjustmentsButtons())
        controls.emplace_back("adjustment", button);
    const std::vector<std::shared_ptr<ZOVSlider>> manualSliders{
        screen->exposureSlider, screen->shutterSpeedSlider, screen->focusSlider, screen->whiteBalanceSlider};
    ASSERT_EQ(screen->adjustmentSliders.size(), 8u);

    struct Case {
        const char* name;
        double x, y;  // the accelerometer's reading
        std::int64_t orientation;
        double controls, sliders, zoom;
    };
    const Case cases[] = {
        {"landscape right", 0.9, 0, 4, -kPi / 2, kPi, -kPi / 2},
        {"upside down", 0, 0.9, 2, kPi, kPi, kPi / 2},
        {"landscape left", -0.9, 0, 3, kPi / 2, 0, kPi / 2},
        {"portrait", 0, -0.9, 1, 0, 0, -kPi / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(turnDevice(c.x, c.y, c.orientation));
        for (const auto& [name, view] : controls) {
            ASSERT_TRUE(view) << name;
            EXPECT_TRUE(captureFeedbackSameAngle(captureFeedbackAngle(view->transform()), c.controls))
                << name << " is turned by " << captureFeedbackAngle(view->transform());
        }
        // A wide label stands upright: its frame turns with it, its place stays.
        const auto label = screen->recordingTimeLabel();
        const base::Rect frame = label->frame();
        const bool sideways = c.orientation == 3 || c.orientation == 4;
        EXPECT_NEAR(frame.width(), sideways ? label->bounds().height() : label->bounds().width(), 0.5);
        for (const auto& slider : screen->adjustmentSliders)
            EXPECT_TRUE(captureFeedbackSameAngle(captureFeedbackAngle(slider->transform()), c.sliders));
        for (const auto& slider : manualSliders) {
            EXPECT_TRUE(captureFeedbackSameAngle(captureFeedbackAngle(slider->transform()), c.sliders));
            // The end images stand upright: the slider's flip undone, the buttons' turn applied.
            EXPECT_TRUE(
                captureFeedbackSameAngle(captureFeedbackAngle(slider->transform()) +
                                             captureFeedbackAngle(slider->minMaxValueImageTransform()),
                                         c.controls))
                << captureFeedbackAngle(slider->minMaxValueImageTransform());
        }
        EXPECT_TRUE(
            captureFeedbackSameAngle(captureFeedbackAngle(screen->zoomSlider()->transform()), c.zoom));
        // The layout itself stays in portrait.
        EXPECT_TRUE(captureFeedbackSameAngle(captureFeedbackAngle(screen->functionView()->transform()), 0));
    }

    // An open effect picker turns with the device, animated.
    chooser->presentingViewController()->dismissViewController(false);
    settle(0.5);
    press(screen->effectsButton());
    settle(0.5);
    ASSERT_TRUE(screen->effectPicker());
    ASSERT_TRUE(turnDevice(0.9, 0, 4));
    ASSERT_FALSE(pickerTurns.empty()) << "the open picker was not turned";
    EXPECT_EQ(pickerTurns.back(), std::make_pair(std::int64_t(4), true));
    // Face up: nothing turns.
    const auto turns = pickerTurns.size();
    motion->push({0, {0.05, 0.05, -1}, std::nullopt});
    settle(0.5);
    EXPECT_EQ(pickerTurns.size(), turns);
    EXPECT_TRUE(
        captureFeedbackSameAngle(captureFeedbackAngle(screen->shutterButton()->transform()), -kPi / 2));
}

TEST_F(CaptureFeedbackTest, IconsAndLabelsStayReadableOverABrightPicture) {
    openWithSettings();
    // A white picture under the controls.
    auto white = std::make_shared<ui::View>(screen->view()->bounds());
    white->setBackgroundColor(ui::Color::white());
    screen->view()->insertSubview(white, 1);
    const ui::Image image = renderScreen("bright-picture");
    const double scale = 2;
    std::vector<std::pair<std::string, std::shared_ptr<ui::View>>> icons{
        {"flash", screen->flashModeControl()},
        {"crop", screen->cropModeButton()},
        {"effects", screen->effectsButton()},
        {"options", screen->optionsButton()},
        {"exposure toggle", screen->exposurePanelToggleButton()},
        {"focus toggle", screen->focusPanelToggleButton()},
        {"white balance toggle", screen->whiteBalancePanelToggleButton()},
        {"adjustments toggle", screen->showAdjustmentsButton()},
        {"camera switch", screen->toggleCameraButton()},
    };
    for (const auto& button : screen->functionView()->buttons()) icons.emplace_back("function", button);
    for (const auto& [name, icon] : icons) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(icon->isHidden());
        const auto [low, high] = captureFeedbackLumaRange(image, captureFeedbackWindowFrame(*icon), scale);
        // The glyph shows against something markedly darker than itself.
        EXPECT_GT(high - low, 0.35) << "the glyph has nothing dark around it";
    }
    // The exposure button's bias text ("+3.00", white under the glyph) has a dark edge of its own: its
    // band of the button's image, laid over white, holds dark pixels.
    screen->setExposureBias(3);
    renderScreen("bright-picture-bias");
    const QImage toggleImage = screen->exposurePanelToggleButton()->currentImage().qimage().convertToFormat(
        QImage::Format_RGBA8888);
    ASSERT_FALSE(toggleImage.isNull());
    double darkest = 1;
    for (int y = toggleImage.height() * 3 / 4; y < toggleImage.height(); ++y)
        for (int x = 0; x < toggleImage.width(); ++x) {
            const QColor c = toggleImage.pixelColor(x, y);
            const double over = c.alphaF() * (0.299 * c.redF() + 0.587 * c.greenF() + 0.114 * c.blueF()) +
                                (1 - c.alphaF());
            darkest = std::min(darkest, over);
        }
    EXPECT_LT(darkest, 0.65) << "the bias text has nothing dark around it";
    // Text has a dark edge.
    screen->outputModeLabel()->setText("JPG");
    screen->outputModeLabel()->setHidden(false);
    const ui::Image labelled = renderScreen();
    const auto [low, high] =
        captureFeedbackLumaRange(labelled, captureFeedbackWindowFrame(*screen->outputModeLabel()), scale);
    EXPECT_GT(high - low, 0.35) << "the text has nothing dark around it";
}

TEST_F(CaptureFeedbackTest, TheRecordingTimeStaysClearOfThePanelsAndTheBottomBarsControls) {
    openWithSettings();
    screen->setCurrentFunction(ZOVCameraFunctionVideo);
    settle(1);
    const auto label = screen->recordingTimeLabel();
    label->setText("00:12");
    label->setHidden(false);
    struct Case {
        const char* name;
        double x, y;
        std::int64_t orientation;
    };
    const Case cases[] = {{"portrait", 0, -0.9, 1}, {"landscape right", 0.9, 0, 4}};
    for (const Case& c : cases) {
        ASSERT_TRUE(turnDevice(c.x, c.y, c.orientation));
        for (const auto& toggle : {screen->exposurePanelToggleButton(), screen->focusPanelToggleButton(),
                                   screen->whiteBalancePanelToggleButton()}) {
            tapCentre(*toggle);
            settle(0.6);
            const base::Rect time = captureFeedbackWindowFrame(*label);
            std::vector<std::pair<std::string, std::shared_ptr<ui::View>>> others{
                {"exposure", screen->exposureSlider},
                {"shutter speed", screen->shutterSpeedSlider},
                {"focus", screen->focusSlider},
                {"white balance", screen->whiteBalanceSlider},
                {"shutter", screen->shutterButton()},
                {"thumbnail", screen->lastCapturedImageView()},
                {"function strip", screen->functionView()},
                {"camera switch", screen->toggleCameraButton()},
            };
            for (const auto& [name, view] : others) {
                if (!view || !view->window() || view->isHidden()) continue;
                EXPECT_FALSE(time.intersects(captureFeedbackWindowFrame(*view)))
                    << c.name << ": the recording time lies over the " << name;
            }
            EXPECT_TRUE(label->window());
            tapCentre(*toggle);  // closes the panel again
            settle(0.6);
        }
    }
}

TEST_F(CaptureFeedbackTest, TheBracketButtonShowsTheChosenStepInFull) {
    openWithSettings();
    const auto button = screen->hdrButton();
    ASSERT_FALSE(button->isHidden());
    // The width of what the button shows brightly, in points.
    auto shownWidth = [&](const std::string& snapshot) {
        const ui::Image image = renderScreen(snapshot);
        const base::Rect frame = captureFeedbackWindowFrame(*button);
        int left = int(frame.maxX() * 2), right = -1;
        for (int y = int(frame.minY() * 2); y < int(frame.maxY() * 2); ++y)
            for (int x = int(frame.minX() * 2); x < int(frame.maxX() * 2); ++x)
                if (captureFeedbackLuma(cameratest::pixelAt(image, x, y)) > 0.6) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return right < left ? 0.0 : (right - left + 1) / 2.0;
    };
    struct Case {
        std::uint64_t mode;
        const char* title;
    };
    // Each step's title fits the button whole: it is never cut to an ellipsis.
    const Case cases[] = {{1, "[±½ eV]"}, {2, "[±1 eV]"}, {4, "[±3 eV]"}, {5, "HDR"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        screen->setExposureBracketingMode(c.mode);
        settle(0.5);
        ASSERT_TRUE(button->isSelected());
        EXPECT_EQ(button->titleLabel()->text(), c.title);
        EXPECT_TRUE(button->imageView()->image().isNull()) << "the image crowds the title";
        EXPECT_GT(shownWidth(std::string("bracket-") + std::to_string(c.mode)), 18)
            << "the title is cut short";
    }
    screen->setExposureBracketingMode(0);
    settle(0.5);
    EXPECT_FALSE(button->imageView()->image().isNull()) << "unchosen, the button shows its image";
}

TEST_F(CaptureFeedbackTest, TheOpenFlashRowClearsTheBarAndATapOnThePreviewClosesIt) {
    openWithSettings();
    screen->outputModeLabel()->setText("JPG");
    const auto flash = screen->flashModeControl();
    auto topControls = [&] {
        std::vector<std::shared_ptr<ui::View>> views;
        for (const auto& view : screen->topPanel()->subviews())
            if (view != flash) views.push_back(view);
        return views;
    };
    auto shown = [](const std::shared_ptr<ui::View>& view) { return !view->isHidden() && view->alpha() > 0; };
    ASSERT_TRUE(shown(screen->shootingInfoView()));
    ASSERT_TRUE(shown(screen->outputModeLabel()));
    tapCentre(*flash->mainButton());
    settle(0.5);
    ASSERT_TRUE(flash->isOpen()) << "the flash button opened no row";
    const base::Rect row = captureFeedbackWindowFrame(*flash);
    for (const auto& view : topControls()) {
        if (!shown(view)) continue;
        EXPECT_FALSE(row.intersects(captureFeedbackWindowFrame(*view)))
            << "the open row lies over a control at " << captureFeedbackWindowFrame(*view).minX();
    }
    // The row is drawn over the bar: each mode's button can be tapped.
    EXPECT_EQ(screen->topPanel()->subviews().back(), flash);

    // A tap on the preview closes the row and focuses nowhere.
    const auto mode = screen->poiMode();
    tapIn(*screen->view(), previewMiddle());
    settle(0.6);
    EXPECT_FALSE(flash->isOpen()) << "a tap on the preview left the row open";
    EXPECT_EQ(screen->poiMode(), mode);
    EXPECT_FALSE(screen->poiController()->beepWhenFocusComplete());
    EXPECT_TRUE(shown(screen->shootingInfoView()));
    EXPECT_TRUE(shown(screen->outputModeLabel()));
    // The next tap focuses again.
    tapIn(*screen->view(), previewMiddle());
    settle(0.6);
    EXPECT_TRUE(screen->poiController()->beepWhenFocusComplete());

    // Video while the row is open: the row closes, and what video hides stays hidden.
    tapCentre(*flash->mainButton());
    settle(0.5);
    ASSERT_TRUE(flash->isOpen());
    ASSERT_TRUE(screen->hdrButton()->isHidden()) << "the open row lies over the bracketing button";
    screen->setCurrentFunction(ZOVCameraFunctionVideo);
    // The session is rebuilt for video off the main thread.
    ASSERT_TRUE(runUntil([&] { return screen->captureManager()->cameraMode() == 1; }));
    settle(1.5);
    flash->close();
    settle(0.5);
    EXPECT_TRUE(screen->hdrButton()->isHidden()) << "the bracketing button came back in video";
    EXPECT_FALSE(screen->shootingInfoView()->isHidden());
}

}  // namespace
