// The camera screen's controls on synthetic cameras: what each function switches, the self-timer and
// the steady shot, the key commands and the volume keys, the flash choices per camera, the tap on the
// preview, the pinch, the application's states, the screen with its strip and an open menu, and the
// clicks and double clicks on the preview through the window's pointer.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <cmath>

#include "CaptureScreenFixture.h"
#include "camera/core/ZOVCaptureDeviceMotion.h"
#include "camera/ui/ZOVButtonMenu.h"
#include "camera/ui/ZOVCameraFunctionView.h"
#include "camera/ui/ZOVFlashModeControl.h"
#include "camera/ui/ZOVSelfTimerViewController.h"
#include "platform/base/NotificationCenter.h"
#include "platform/services/ApplicationLifecycle.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/ProgressHUD.h"

namespace {

using capture::Position;

class CaptureControlsTest : public cameratest::CaptureScreenFixture {
protected:
    // The screen open with its stored settings applied (the first frame has arrived).
    void openWithSettings() {
        openScreen();
        ASSERT_TRUE(showFrames(1));
        settle(0.5);
    }
    void chooseFunction(std::uint32_t function) {
        screen->setCurrentFunction(function);
        const int mode = function == ZOVCameraFunctionVideo ? 1 : 0;
        ASSERT_TRUE(waitFor([&] {
            return screen->captureManager()->cameraMode() == mode && screen->isCaptureSessionRunning();
        }));
        // The screen takes up the rebuilt session on the main queue once the rebuild has run.
        ASSERT_TRUE(sessionControlDone());
    }
    // A shot holds the shutter until it is saved.
    void waitForShutter() {
        ASSERT_TRUE(waitFor([&] {
            base::RunLoop::drain();
            return screen->shutterButton()->isEnabled();
        }));
        settle(0.2);
    }
    // The shots asked for so far are taken and their `photos` stored, and the shutter is back: a press
    // now is taken. The shutter comes back while a shot's photo is still written and goes again when
    // a shot asked for meanwhile starts, so its state alone does not say that the shots have ended.
    void waitForShotsStored(std::size_t photos) {
        auto library = photos::PhotoLibrary::shared();
        ASSERT_TRUE(library);
        ASSERT_TRUE(waitFor([&] {
            base::RunLoop::drain();
            return library->fetchAssets().count() == photos && screen->shutterButton()->isEnabled();
        })) << library->fetchAssets().count() << " photos stored where " << photos;
    }
    std::string hudText() const {
        return screen->hud() && screen->hud()->label() ? screen->hud()->label()->text() : std::string();
    }
    static bool shown(const std::shared_ptr<ui::View>& view) { return view && view->superview(); }
    // One device-motion reading turning at `rate` rad/s; waits until the handler has taken it.
    void moveDevice(double rate) {
        const double expected = ZOVCaptureDeviceMotion::nextStabilizationAmount(
            screen->deviceMotionHandler()->stabilizationAmount(), sensors::RotationRate{rate, 0, 0});
        sensors::MotionSample sample;
        sample.acceleration = {0, -1, 0};
        sample.rotationRate = sensors::RotationRate{rate, 0, 0};
        deviceMotion->push(sample);
        settle(ZOVCaptureDeviceMotion::kDeviceMotionUpdateInterval);
        base::RunLoop::runUntil(
            [&] { return std::abs(screen->deviceMotionHandler()->stabilizationAmount() - expected) < 1e-9; },
            2);
        settle(ZOVCaptureDeviceMotion::kDisplayInterval * 2);
    }
};

TEST_F(CaptureControlsTest, EachFunctionSwitchesTheSessionItsOverlaysAndNamesItself) {
    openWithSettings();
    ASSERT_EQ(screen->currentCameraFunction(), ZOVCameraFunctionStandard);
    struct Case {
        const char* name;
        std::uint32_t function;
        int cameraMode;
        bool stabilization, bigButton, selfTimer;
        const char* message;
    };
    const Case cases[] = {
        {"stabilization", ZOVCameraFunctionStabilization, 0, true, false, false, "Stabilization Mode"},
        {"big button", ZOVCameraFunctionBigButton, 0, false, true, false, "Big Button Mode"},
        {"self timer", ZOVCameraFunctionSelfTimer, 0, false, false, true, "Self Timer Mode"},
        {"video", ZOVCameraFunctionVideo, 1, false, false, false, "Video Mode"},
        {"standard", ZOVCameraFunctionStandard, 0, false, false, false, "Standard Mode"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        chooseFunction(test.function);
        EXPECT_EQ(hudText(), test.message);
        settle(0.5);
        EXPECT_EQ(screen->captureManager()->cameraMode(), test.cameraMode);
        EXPECT_EQ(shown(screen->stabilizationLayer()), test.stabilization);
        EXPECT_EQ(screen->deviceMotionHandler()->isRunning(), test.stabilization);
        EXPECT_EQ(shown(screen->bigButtonView()), test.bigButton);
        EXPECT_EQ(screen->selfTimerViewController() != nullptr, test.selfTimer);
        if (auto timer = screen->selfTimerViewController()) {
            EXPECT_TRUE(shown(timer->view()));
        }
        // Video keeps the flash to the torch; photo functions offer the flash again.
        EXPECT_EQ(screen->flashModeControl()->isModeEnabled(ZOVFlashModeOn), test.cameraMode == 0);
        EXPECT_DOUBLE_EQ(screen->zoomLevel(), 1.0);
    }
    // The stabilization layer fades before it goes; the others go at once.
    EXPECT_FALSE(shown(screen->stabilizationLayer()));

    // Choosing the current function again changes nothing and says nothing.
    settle(3);
    const std::string before = hudText();
    screen->setCurrentFunction(ZOVCameraFunctionStandard);
    base::RunLoop::drain();
    EXPECT_EQ(hudText(), before);
}

TEST_F(CaptureControlsTest, SelfieTurnsToTheFrontCameraAndLeavingItRestoresWhatItChanged) {
    openWithSettings();
    screen->setFlashMode(1);
    screen->setSkinTuneIntensity(0.3f);
    screen->setAdjustmentMode(2);
    ASSERT_EQ(screen->cameraPosition(), std::int64_t(Position::Back));

    chooseFunction(ZOVCameraFunctionSelfie);
    EXPECT_EQ(screen->adjustmentMode(), 6u);
    settle(0.5);
    EXPECT_FALSE(shown(screen->bigButtonView())) << "the shutter area came before the camera turned";
    settle(1);
    EXPECT_EQ(screen->cameraPosition(), std::int64_t(Position::Front));
    EXPECT_NEAR(screen->skinTuneIntensity(), screen->settingsModel().selfiewModeSkinTuneIntensity(), 1e-6);
    EXPECT_TRUE(shown(screen->bigButtonView()));

    chooseFunction(ZOVCameraFunctionStandard);
    EXPECT_FALSE(shown(screen->bigButtonView()));
    EXPECT_NEAR(screen->skinTuneIntensity(), 0.3, 1e-6);
    EXPECT_EQ(screen->adjustmentMode(), 2u);
    settle(0.5);
    EXPECT_EQ(screen->cameraPosition(), std::int64_t(Position::Back));
    EXPECT_EQ(screen->flashMode(), 1u);
}

// The front camera's flash is the lit screen: a setting changed while the shot waits under it keeps
// it lit, and the light goes once the shot is taken.
TEST_F(CaptureControlsTest, TheScreenFlashStaysLitThroughASettingChangedWhileTheShotWaits) {
    if (!ui::Compositor::main()) GTEST_SKIP() << "no OpenGL ES";
    openWithSettings();
    chooseFunction(ZOVCameraFunctionSelfie);
    ASSERT_TRUE(waitFor([&] {
        advance(0.05);  // the camera turns after the strip's animation
        return screen->cameraPosition() == std::int64_t(Position::Front);
    }));
    // The front camera's picture is shown and the turn to it has ended.
    ASSERT_TRUE(showFrames(1, front.get()));
    settle(1.5);
    screen->setFlashMode(1);
    // A locked exposure: the shot follows after a short pause of the (fake) clock, not by itself.
    screen->setExposureLocked(true);
    waitForShutter();
    screen->performCapture();
    ASSERT_TRUE(screen->frontFlashActive());
    screen->setEffectFilterId("Mono");  // changed while the shot waits
    ASSERT_TRUE(showFrames(1, front.get()));
    const base::Rect rect = screen->videoPreviewRect();
    const ui::Image lit = window->render(2);
    cameratest::writeSnapshot(lit, "front-flash-waiting");
    const ui::Color centre = cameratest::pixelAt(lit, int(rect.midX() * 2), int(rect.midY() * 2));
    EXPECT_TRUE(cameratest::colorNear(centre, {1, 1, 0.8, 1}, 0.05))
        << "the preview shows " << centre.r << " " << centre.g << " " << centre.b;

    // The shot is taken and stored; the screen is no longer lit.
    ASSERT_TRUE(waitFor([&] {
        advance(0.05);
        return screen->lastCapturedAsset() != nullptr;
    }));
    EXPECT_FALSE(screen->frontFlashActive());
    EXPECT_FALSE(screen->preview()->drawing().frontFlashActive);
}

TEST_F(CaptureControlsTest, TheSelfTimerShootsAfterItsLengthAndASecondPressCancels) {
    openWithSettings();
    for (std::uint64_t seconds : {1u, 3u, 10u}) {
        SCOPED_TRACE(seconds);
        screen->setSelfTimerDuration(seconds);
        chooseFunction(ZOVCameraFunctionSelfTimer);
        ASSERT_TRUE(screen->selfTimerViewController());
        const std::uint64_t before = screen->captureRequestCount();
        const photos::AssetPtr savedBefore = screen->lastCapturedAsset();

        screen->shutterButton()->sendActionsForControlEvents(ui::ControlEvent::TouchDown);
        settle(double(seconds) - 0.5);
        EXPECT_EQ(screen->captureRequestCount(), before) << "shot before the countdown ended";
        settle(1);
        EXPECT_EQ(screen->captureRequestCount(), before + 1);

        // Pressed again while counting: no picture. The shot is saved first (the shutter comes and goes
        // while its photo is taken and written, so its state alone does not say the shot has ended).
        ASSERT_TRUE(waitFor([&] {
            base::RunLoop::drain();
            return screen->lastCapturedAsset() != savedBefore && screen->shutterButton()->isEnabled();
        }));
        waitForShutter();
        screen->shutterAction();
        settle(0.5);
        ASSERT_TRUE(screen->selfTimerViewController()->countdownInProgress());
        screen->shutterAction();
        settle(double(seconds) + 1);
        EXPECT_EQ(screen->captureRequestCount(), before + 1) << "a cancelled countdown shot";

        chooseFunction(ZOVCameraFunctionStandard);
        EXPECT_FALSE(screen->selfTimerViewController());
    }
}

TEST_F(CaptureControlsTest, TheStabilizedShotWaitsUntilTheDeviceIsSteady) {
    openWithSettings();
    chooseFunction(ZOVCameraFunctionStabilization);
    settle(0.2);
    ASSERT_TRUE(screen->deviceMotionHandler()->isRunning());
    screen->shutterAction();
    EXPECT_TRUE(screen->stabilizationCapture());

    moveDevice(2.0);  // a jolt
    for (int i = 0; i < 15; ++i) moveDevice(0);
    EXPECT_EQ(screen->captureRequestCount(), 0u) << "shot while the device still moved";
    EXPECT_TRUE(screen->stabilizationCapture());
    for (int i = 0; i < 8; ++i) moveDevice(0);
    EXPECT_EQ(screen->captureRequestCount(), 1u);
    EXPECT_FALSE(screen->stabilizationCapture());

    // A second press arms, a third disarms: a steady device then takes nothing.
    screen->shutterAction();
    screen->shutterAction();
    EXPECT_FALSE(screen->stabilizationCapture());
    for (int i = 0; i < 3; ++i) moveDevice(0);
    EXPECT_EQ(screen->captureRequestCount(), 1u);
}

TEST_F(CaptureControlsTest, KeyCommandsAndVolumeKeysWorkTheShutterAndTheExposure) {
    openWithSettings();
    struct Case {
        const char* name;
        std::string key;
        std::function<bool()> happened;
    };
    const Case cases[] = {
        {"Return shoots", ui::KeyInput::Return, [&] { return screen->captureRequestCount() == 1; }},
        {"up raises the exposure", ui::KeyInput::UpArrow,
         [&] { return std::abs(screen->exposureBias() - 0.1) < 1e-6; }},
        {"up again", ui::KeyInput::UpArrow, [&] { return std::abs(screen->exposureBias() - 0.2) < 1e-6; }},
        {"down lowers it", ui::KeyInput::DownArrow,
         [&] { return std::abs(screen->exposureBias() - 0.1) < 1e-6; }},
        {"0 resets it", "0", [&] { return screen->exposureBias() == 0; }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_FALSE(test.happened());
        EXPECT_TRUE(window->handleKey(test.key, ui::KeyModifier::None));
        base::RunLoop::drain();
        EXPECT_TRUE(test.happened());
    }
    EXPECT_NE(hudText().find("Exposure"), std::string::npos) << "the arrows show the exposure";

    // A disabled shutter is not offered to the keyboard.
    waitForShotsStored(1);
    screen->shutterButton()->setEnabled(false);
    for (const auto& command : screen->keyCommands()) EXPECT_NE(command.input, ui::KeyInput::Return);
    EXPECT_FALSE(window->handleKey(ui::KeyInput::Return, ui::KeyModifier::None));
    screen->shutterButton()->setEnabled(true);

    // The volume keys shoot only while the preference is on, from the moment it changes.
    auto pressVolume = [](Qt::Key key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &press);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &release);
    };
    pressVolume(Qt::Key_VolumeUp);
    EXPECT_EQ(screen->captureRequestCount(), 1u);
    screen->settingsModel().setEnableVolumeShutter(true);
    pressVolume(Qt::Key_VolumeUp);
    EXPECT_EQ(screen->captureRequestCount(), 2u);
    waitForShotsStored(2);
    pressVolume(Qt::Key_VolumeDown);
    EXPECT_EQ(screen->captureRequestCount(), 3u);
    waitForShotsStored(3);
    screen->settingsModel().setEnableVolumeShutter(false);
    pressVolume(Qt::Key_VolumeDown);
    EXPECT_EQ(screen->captureRequestCount(), 3u);
    // The three photos are in the library before the test's home and the process go.
    waitForShotsStored(3);
}

TEST_F(CaptureControlsTest, FlashChoicesFollowTheCameraAndAChoiceIsAppliedAndAnnounced) {
    // A back camera without a torch: the flash modes but no torch.
    back = std::make_shared<capture::SyntheticCameraDriver>([] {
        auto options = cameratest::captureTestCamera(Position::Back);
        options.hasTorch = false;
        return options;
    }());
    provider = std::make_shared<capture::SyntheticDeviceProvider>(
        std::vector<std::shared_ptr<capture::Driver>>{back, front});
    capture::DeviceManager::setShared(std::make_shared<capture::DeviceManager>(
        std::vector<std::shared_ptr<capture::DeviceProvider>>{provider}));
    openWithSettings();
    auto& control = *screen->flashModeControl();
    struct Case {
        const char* name;
        std::uint32_t function;
        bool on, torch, torchAndFlash, bracketing;
    };
    const Case cases[] = {
        {"photo without a torch", ZOVCameraFunctionStandard, true, false, false, true},
        {"video", ZOVCameraFunctionVideo, false, false, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        chooseFunction(test.function);
        settle(0.5);
        EXPECT_TRUE(control.isModeEnabled(ZOVFlashModeOff));
        EXPECT_EQ(control.isModeEnabled(ZOVFlashModeOn), test.on);
        EXPECT_EQ(control.isModeEnabled(ZOVFlashModeTorch), test.torch);
        EXPECT_EQ(control.isModeEnabled(ZOVFlashModeTorchAndFlash), test.torchAndFlash);
        EXPECT_EQ(control.isModeEnabled(ZOVFlashModeFlashBracketing), test.bracketing);
    }
    chooseFunction(ZOVCameraFunctionStandard);
    settle(3);
    control.setValue(ZOVFlashModeOn);
    control.sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    EXPECT_EQ(screen->flashMode(), std::uint64_t(ZOVFlashModeOn));
    EXPECT_EQ(hudText(), "Flash On");
}

TEST_F(CaptureControlsTest, TouchesOnThePreviewFocusAndZoomButNotOnTheBars) {
    openWithSettings();
    auto device = screen->captureManager()->currentDevice();
    ASSERT_TRUE(device);
    const base::Rect rect = screen->videoPreviewRect();
    const base::Point target{rect.minX() + rect.width() / 4, rect.minY() + rect.height() / 3};
    tapIn(*screen->view(), target);
    settle(0.5);
    const capture::PointOfInterest expected = screen->captureDevicePointOfInterestForPoint(target);
    EXPECT_NEAR(device->focusPointOfInterest().x, expected.x, 1e-3);
    EXPECT_NEAR(device->focusPointOfInterest().y, expected.y, 1e-3);

    // A tap on the bottom bar leaves the point alone.
    const capture::PointOfInterest kept = device->focusPointOfInterest();
    tapCentre(*screen->bottomPanel());
    settle(0.5);
    EXPECT_NEAR(device->focusPointOfInterest().x, kept.x, 1e-9);
    EXPECT_NEAR(device->focusPointOfInterest().y, kept.y, 1e-9);

    // The output label opens the capture settings; the thumbnail closes the camera onto the last shot.
    ASSERT_FALSE(screen->outputModeLabel()->isHidden());
    tapCentre(*screen->outputModeLabel());
    settle(1);
    auto presenter = screen->presentedViewController()
                         ? std::static_pointer_cast<ui::ViewController>(screen)
                         : std::static_pointer_cast<ui::ViewController>(navigation);
    EXPECT_TRUE(presenter->presentedViewController()) << "the capture settings did not open";
    presenter->dismissViewController(false, nullptr);
    settle(1);
    auto delegate = std::make_shared<cameratest::CaptureTestRecordingDelegate>();
    screen->setDelegate(delegate);
    tapCentre(*screen->lastCapturedImageView());
    // The tap on the bottom bar's middle took a photo: the close goes once it is stored.
    for (int step = 0; step < 600 && delegate->closes == 0; ++step) {
        advance(0.05);
        base::RunLoop::runUntil([&] { return delegate->closes > 0; }, 0.05);
    }
    settle(1);
    EXPECT_EQ(delegate->closes, 1);

    // The pinch zooms from where it began and stays within 1 ... the maximum.
    struct Case {
        double scale, zoom;
    };
    const double maximum = screen->maxZoomLevel();
    ASSERT_GT(maximum, 2);
    screen->pinchZoom(1, true);
    for (const Case& test : {Case{2, 2}, Case{100, maximum}, Case{0.01, 1}}) {
        screen->pinchZoom(test.scale, false);
        EXPECT_DOUBLE_EQ(screen->zoomLevel(), test.zoom) << test.scale;
    }
}

TEST_F(CaptureControlsTest, ALongPressOnAControlPutsItsSettingBackOnlyWhenItIsNotThere) {
    openWithSettings();
    settle(3);
    ZOVCaptureViewController& camera = *screen;
    struct Case {
        const char* name;
        std::shared_ptr<ui::View> control;
        std::function<void()> change;
        std::function<bool()> isReset;
        std::string message;
    };
    const Case cases[] = {
        {"exposure", camera.exposurePanelToggleButton(), [&] { camera.setExposureBias(0.5f); },
         [&] { return camera.exposureBias() == 0; }, "Exposure settings reset"},
        {"white balance", camera.whiteBalancePanelToggleButton(), [&] { camera.setWhiteBalancePreset(3); },
         [&] { return camera.whiteBalancePreset() == 1; }, "White Balance settings reset"},
        {"effects", camera.effectsButton(), [&] { camera.setEffectFilterId("Mono"); },
         [&] { return camera.effectFilterId() == "None"; }, "Effects reset"},
        {"crop", camera.cropModeButton(), [&] { camera.setCurrentCropMode(0); },
         [&] { return camera.currentCropMode() == camera.defaultCropModeForCurrentCamera(); }, "Crop reset"},
        {"flash", camera.flashModeControl(), [&] { camera.setFlashMode(1); },
         [&] { return camera.flashMode() == 0; }, "Flash Off"},
    };
    auto longPress = [&](const ui::View& control) {
        const base::Point centre =
            control.convertPointToView({control.bounds().midX(), control.bounds().midY()}, nullptr);
        const int touch = window->touchDown(centre);
        settle(1);
        window->touchUp(touch);
        settle(0.2);
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(test.control && !test.control->isHidden());
        test.control->setAlpha(1);
        // Already at its reset value: nothing is said.
        ASSERT_TRUE(test.isReset());
        settle(3);
        const std::string quiet = hudText();
        longPress(*test.control);
        EXPECT_EQ(hudText(), quiet);
        test.change();
        ASSERT_FALSE(test.isReset());
        longPress(*test.control);
        EXPECT_TRUE(test.isReset());
        EXPECT_EQ(hudText(), test.message);
    }
}

TEST_F(CaptureControlsTest, TheCameraPausesWhileItsWindowIsAwayNotWhenItLosesTheFocusAndTheTorchComesBack) {
    openWithSettings();
    screen->setFlashMode(3);
    ASSERT_TRUE(waitFor(
        [&] { return screen->captureManager()->currentDevice()->torchMode() == capture::TorchMode::On; }));
    auto& center = base::NotificationCenter::defaultCenter();
    // Another window takes the focus: the camera's window stays on screen and the camera runs on.
    center.post(services::kApplicationWillResignActiveNotification);
    ASSERT_TRUE(sessionControlDone());
    settle(0.5);
    EXPECT_TRUE(screen->isCaptureSessionRunning());
    EXPECT_EQ(screen->glkView()->alpha(), 1);
    center.post(services::kApplicationDidEnterBackgroundNotification);
    ASSERT_TRUE(waitFor([&] { return !screen->isCaptureSessionRunning(); }));
    base::RunLoop::drain();
    EXPECT_EQ(screen->glkView()->alpha(), 0);

    // The torch went out while the application was away.
    auto device = screen->captureManager()->currentDevice();
    ASSERT_TRUE(device->lockForConfiguration());
    device->setTorchMode(capture::TorchMode::Off);
    device->unlockForConfiguration();
    center.post(services::kApplicationWillEnterForegroundNotification);
    base::RunLoop::drain();
    EXPECT_EQ(screen->flashMode(), 3u);
    EXPECT_TRUE(waitFor([&] { return device->torchMode() == capture::TorchMode::On; }));

    center.post(services::kApplicationDidBecomeActiveNotification);
    ASSERT_TRUE(waitFor([&] { return screen->isCaptureSessionRunning(); }));
    settle(1);
    EXPECT_EQ(screen->glkView()->alpha(), 1);
}

TEST_F(CaptureControlsTest, SnapshotsShowTheFunctionStripAndAnOpenButtonMenu) {
    openWithSettings();
    chooseFunction(ZOVCameraFunctionStandard);
    settle(3);  // messages gone
    const double scale = 2;
    const ui::Image strip = renderScreen("capture-controls-function-strip");
    // Each function's button draws a light icon on the strip's dark band.
    const base::Rect stripFrame = screen->functionView()->frame();
    for (const auto& button : screen->functionView()->buttons()) {
        const base::Rect frame = button->convertRectToView(button->bounds(), nullptr);
        const ui::Color brightest = cameratest::brightestPixelIn(strip, frame, scale);
        EXPECT_GT(brightest.r + brightest.g + brightest.b, 1.5) << "an empty function button";
        EXPECT_GE(frame.midY(), stripFrame.minY());
    }

    // The crop menu opened: each of its items shows as a light drawing on the window where the
    // closed menu had only its one button.
    auto menu = screen->cropModeButton();
    menu->setExpanded(true, false);
    settle(0.5);
    const ui::Image open = renderScreen("capture-controls-crop-menu-open");
    auto row = menu->expandedButtonMenu();
    ASSERT_TRUE(row && row->window()) << "the menu did not open";
    ASSERT_EQ(row->buttons().size(), menu->items().size());
    base::Rect rowFrame;
    for (const auto& item : row->buttons()) {
        const base::Rect frame = item->convertRectToView(item->bounds(), nullptr);
        rowFrame = rowFrame.isEmpty() ? frame : rowFrame.unionWith(frame);
        const ui::Color after = cameratest::brightestPixelIn(open, frame, scale);
        EXPECT_GT(after.r + after.g + after.b, 1.5) << "an empty menu item";
    }
    // Where the row lies the window changed: the items replace what the bar showed.
    int changed = 0, count = 0;
    for (int y = int(rowFrame.minY() * scale); y < int(rowFrame.maxY() * scale); y += 2)
        for (int x = int(rowFrame.minX() * scale); x < int(rowFrame.maxX() * scale); x += 2, ++count) {
            const ui::Color a = cameratest::pixelAt(strip, x, y), b = cameratest::pixelAt(open, x, y);
            if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 0.2) ++changed;
        }
    ASSERT_GT(count, 0);
    EXPECT_GT(double(changed) / count, 0.1);
}

}  // namespace

namespace {

// Clicks through the window's own pointer entry, as Qt hands them to the window's widget: a press and
// a release, the second press of a double click as the double-click event.
class WindowPointer {
public:
    WindowPointer(ui::Window& window, std::function<void(double)> wait)
        : window_(window), widget_(window.hostWidget()), wait_(std::move(wait)) {}
    // The user clicks what the display shows: the frame of the moment reaches it first (not between the
    // two clicks of a double click, which come faster than a frame).
    void click(base::Point at, bool secondOfDouble = false) {
        if (!secondOfDouble) ui::displayNow(window_);
        send(secondOfDouble ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, at, Qt::LeftButton);
        wait_(0.02);
        send(QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    // Two clicks, the second pressed `gap` seconds after the first was released.
    void doubleClick(base::Point at, double gap) {
        click(at);
        wait_(gap);
        click(at, true);
    }

private:
    void send(QEvent::Type type, base::Point at, Qt::MouseButtons buttons) {
        const QPointF point(at.x, at.y);
        QMouseEvent event(type, point, widget_->mapToGlobal(point), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(widget_, &event);
    }
    ui::Window& window_;
    QWidget* widget_;
    std::function<void(double)> wait_;
};

}  // namespace

TEST_F(CaptureControlsTest, ADoubleClickReturnsToTheCentreFromEveryModeAndAClickMovesTheMarker) {
    openWithSettings();
    window->showOnScreen("Pixqua Pro");
    ASSERT_TRUE(window->hostWidget());
    QCoreApplication::processEvents();  // the window is on the display
    WindowPointer pointer(*window, [&](double seconds) {
        advance(seconds);
        base::RunLoop::drain();
    });
    const base::Rect rect = screen->videoPreviewRect();
    auto inWindow = [&](double u, double v) {
        return screen->view()->convertPointToView({rect.minX() + u * rect.width(), rect.minY() + v * rect.height()},
                                                  nullptr);
    };
    auto near = [](base::Point a, base::Point b) { return std::hypot(a.x - b.x, a.y - b.y) < 1; };
    // The markers as the mode shows them once their fades have run.
    auto markersOf = [&](std::uint64_t mode) {
        settle(1);
        EXPECT_EQ(screen->poiMode(), mode);
        EXPECT_EQ(!screen->poiCenterView()->isHidden(), mode == 0);
        EXPECT_EQ(screen->poiUnifiedView()->alpha() > 0, mode == 1);
        EXPECT_EQ(screen->poiExposureView()->alpha() > 0, mode == 2);
        EXPECT_EQ(screen->poiFocusView()->alpha() > 0, mode == 2);
    };

    // A single click moves the one marker there, again and again.
    for (base::Point at : {inWindow(0.25, 0.3), inWindow(0.7, 0.6)}) {
        pointer.click(at);
        markersOf(1);
        EXPECT_TRUE(near(screen->view()->convertPointToView(screen->poiUnifiedView()->center(),
                                                            nullptr),
                         at));
    }

    struct Case {
        const char* name;
        std::uint64_t from;
        double gap;
        bool onBadge = false;  // the double click lands on the one marker's plus badge
    };
    const Case cases[] = {
        {"one marker, 40 ms", 1, 0.04},  {"one marker, 150 ms", 1, 0.15}, {"two markers, 40 ms", 2, 0.04},
        {"two markers, 80 ms", 2, 0.08}, {"two markers, 150 ms", 2, 0.15}, {"centre, 80 ms", 0, 0.08},
        {"plus badge, 40 ms", 1, 0.04, true}, {"plus badge, 150 ms", 1, 0.15, true},
    };
    auto badgeInWindow = [&] {
        auto badge = screen->poiUnifiedPlusView();
        return badge->superview()->convertPointToView(badge->center(), nullptr);
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        screen->setCenterPOIMode();
        if (test.from >= 1) pointer.click(inWindow(0.3, 0.4));
        if (test.from == 2) {
            // A single click on the plus badge splits the marker in two.
            markersOf(1);
            pointer.click(badgeInWindow());
        }
        markersOf(test.from);
        pointer.doubleClick(test.onBadge ? badgeInWindow() : inWindow(0.6, 0.7), test.gap);
        markersOf(0);
    }
}
