// The camera screen on synthetic cameras: opened from the home screen, frames through the filter chain
// into the preview, the live effects and focus peaking on screen, the controls turning with the
// device, the state displays after each setter, the layout on phone and pad, the authorizations,
// messages, and closing (the session stops and the camera is let go).
#include <QApplication>
#include <QWidget>
#include <cmath>
#include <numbers>

#include "CaptureScreenFixture.h"
#include "browser/ui/ZOVBrowserRoutes.h"
#include "browser/ui/ZOVHomeViewController.h"
#include "camera/core/ZOVCameraSettings.h"
#include "camera/core/ZOVCaptureEffectManager.h"
#include "camera/ui/ZOVButtonMenu.h"
#include "camera/ui/ZOVCameraFunctionView.h"
#include "camera/ui/ZOVCameraPermissionDeniedViewController.h"
#include "camera/ui/ZOVCaptureAdjustmentsPanel.h"
#include "camera/ui/ZOVCaptureManualPanels.h"
#include "camera/ui/ZOVCaptureViewController.h"
#include "camera/ui/ZOVExpandedButtonMenu.h"
#include "camera/ui/ZOVFlashModeControl.h"
#include "platform/capture/SampleBuffer.h"
#include "platform/capture/synthetic/SyntheticCamera.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "tests/support/WindowGestures.h"

namespace {

using capture::Position;

// Mean colour of a rectangle (points) of an image rendered at `scale`.
ui::Color captureTestMean(const ui::Image& image, const base::Rect& points, double scale) {
    double r = 0, g = 0, b = 0;
    int count = 0;
    for (int y = int(points.minY() * scale); y < int(points.maxY() * scale); y += 2)
        for (int x = int(points.minX() * scale); x < int(points.maxX() * scale); x += 2) {
            ui::Color c = cameratest::pixelAt(image, x, y);
            r += c.r, g += c.g, b += c.b;
            ++count;
        }
    if (count == 0) return {0, 0, 0, 0};
    return {r / count, g / count, b / count, 1};
}

// How strongly red a rectangle is marked: the share of pixels far redder than they are green.
double captureTestRedShare(const ui::Image& image, const base::Rect& points, double scale) {
    int red = 0, count = 0;
    for (int y = int(points.minY() * scale); y < int(points.maxY() * scale); y += 2)
        for (int x = int(points.minX() * scale); x < int(points.maxX() * scale); x += 2) {
            ui::Color c = cameratest::pixelAt(image, x, y);
            if (c.r - c.g > 0.3) ++red;
            ++count;
        }
    return count ? double(red) / count : 0;
}

class CaptureScreenTest : public cameratest::CaptureScreenFixture {
protected:
    // The alert the screen shows (presented by the screen or the navigation controller it is in).
    std::shared_ptr<ui::AlertController> presentedAlert() const {
        for (const auto& presenter : {std::static_pointer_cast<ui::ViewController>(screen),
                                      std::static_pointer_cast<ui::ViewController>(navigation)})
            if (presenter)
                if (auto alert =
                        std::dynamic_pointer_cast<ui::AlertController>(presenter->presentedViewController()))
                    return alert;
        return nullptr;
    }
};

TEST_F(CaptureScreenTest, OpensFromTheHomeScreenAndClosingStopsTheSessionAndLetsTheCameraGo) {
    auto previousCamera = ZOVBrowserRoutes::shared().camera;
    ZOVBrowserRoutes::shared().camera = [] { return std::make_shared<ZOVCaptureViewController>(); };
    auto homeScreen = std::make_shared<ZOVHomeViewController>();
    navigation = ui::NavigationController::withRoot(homeScreen);
    window->setRootViewController(navigation);
    window->layoutIfNeeded();
    homeScreen->cameraAction();
    settle(1);
    window->layoutIfNeeded();
    screen = std::dynamic_pointer_cast<ZOVCaptureViewController>(navigation->topViewController());
    ASSERT_TRUE(screen) << "the camera item opened no camera";
    ASSERT_TRUE(waitFor([&] { return screen->isCaptureSessionRunning(); }));
    EXPECT_TRUE(back->isStreaming());
    EXPECT_TRUE(showFrames(2));

    std::weak_ptr<AVCamCaptureManager> manager = screen->captureManager();
    std::weak_ptr<ZOVCaptureViewController> weakScreen = screen;
    screen->closeCameraAction();
    settle(1);
    EXPECT_EQ(navigation->topViewController(), homeScreen);
    screen.reset();
    EXPECT_TRUE(waitFor([&] { return manager.expired() && !back->isStreaming(); }));
    EXPECT_TRUE(weakScreen.expired()) << "the closed screen is still held";
    ZOVBrowserRoutes::shared().camera = previousCamera;
}

TEST_F(CaptureScreenTest, ThePreviewsColourFollowsTheCamerasExposure) {
    if (!ui::Compositor::main()) GTEST_SKIP() << "no OpenGL ES";
    openScreen();
    ASSERT_TRUE(showFrames(2));
    settle(1);
    const base::Rect rect = screen->videoPreviewRect();
    ASSERT_GT(rect.width(), 100);
    // The preview fills the width and sits below the top bar.
    EXPECT_NEAR(rect.width(), screen->view()->bounds().width(), 1);
    EXPECT_GE(rect.minY(), screen->topPanel()->frame().maxY() - 1);

    auto meanAt = [&](float bias, const std::string& name) {
        screen->setExposureBias(bias);
        EXPECT_TRUE(showFrames(3));
        const ui::Color mean = captureTestMean(renderScreen(name), rect.insetBy(20, 20), 2);
        return (mean.r + mean.g + mean.b) / 3;
    };
    const double dark = meanAt(-2, "preview-dark");
    const double bright = meanAt(2, "preview-bright");
    EXPECT_GT(bright, dark + 0.15) << "dark " << dark << ", bright " << bright;
    EXPECT_GT(dark, 0.01) << "the preview shows nothing";
}

TEST_F(CaptureScreenTest, EveryLiveEffectRendersAFrame) {
    if (!ui::Compositor::main()) GTEST_SKIP() << "no OpenGL ES";
    openScreen();
    ASSERT_TRUE(showFrames(2));
    const base::Rect rect = screen->videoPreviewRect().insetBy(20, 20);
    const ui::Color plain = captureTestMean(renderScreen(), rect, 2);
    const auto effects = screen->effectManager()->allEffectIDs();
    ASSERT_EQ(effects.size(), 25u);
    int differing = 0;
    for (const std::string& effect : effects) {
        SCOPED_TRACE(effect);
        screen->setEffectFilterId(effect);
        ASSERT_TRUE(showFrames(2));
        const ui::Color mean = captureTestMean(renderScreen("effect-" + effect), rect, 2);
        EXPECT_GT(mean.r + mean.g + mean.b, 0.02) << "a black preview";
        if (std::abs(mean.r - plain.r) + std::abs(mean.g - plain.g) + std::abs(mean.b - plain.b) > 0.02)
            ++differing;
    }
    // Most effects change the picture's colour as a whole (a few only its texture).
    EXPECT_GE(differing, 15);
}

TEST_F(CaptureScreenTest, FocusPeakingMarksTheSharpHalfOfAHalfBlurredFrame) {
    if (!ui::Compositor::main()) GTEST_SKIP() << "no OpenGL ES";
    openScreen();
    screen->setEffectFilterId("None");
    screen->setFocusPeakingEnabled(true);
    // A frame whose upper half (sensor rows) is a fine checkerboard and whose lower half is flat grey.
    const int width = 320, height = 240;
    auto buffer = capture::PixelBuffer::create(width, height, capture::PixelFormat::BGRA32);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = buffer->baseAddress() + buffer->bytesPerRow() * std::size_t(y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t value = y < height / 2 ? (((x / 2 + y / 2) % 2) ? 230 : 25) : 128;
            row[4 * x + 0] = row[4 * x + 1] = row[4 * x + 2] = value;
            row[4 * x + 3] = 255;
        }
    }
    auto preview = screen->preview();
    ASSERT_TRUE(preview);
    // The camera gives frames only when pushed and none is pushed here, so every frame the preview
    // draws is this one. It is posted again until one is drawn (the first ones arrive before the
    // screen has applied its settings, and are not drawn).
    const auto frame = capture::SampleBuffer::video(buffer, capture::Time(1, 30));
    ASSERT_TRUE(waitFor([&] {
        if (preview->framesDrawn() > 0) return true;
        preview->postFrame(frame);
        return false;
    }));
    // The preview fades in after its first frame.
    settle(1.5);
    // Upright on the phone, the sensor's upper rows are on the right of the picture.
    const base::Rect rect = screen->videoPreviewRect().insetBy(8, 8);
    const base::Rect left(rect.minX(), rect.minY(), rect.width() / 2 - 8, rect.height());
    const base::Rect right(rect.midX() + 8, rect.minY(), rect.width() / 2 - 8, rect.height());
    // The live view shows the frame once its mailbox has delivered it to the compositor.
    double sharp = 0, flat = 1;
    waitFor([&] {
        const ui::Image image = renderScreen("focus-peaking");
        sharp = captureTestRedShare(image, right, 2);
        flat = captureTestRedShare(image, left, 2);
        return sharp > 0.3;
    });
    EXPECT_GT(sharp, 0.3) << "the sharp half is not marked";
    EXPECT_LT(flat, 0.02) << "the flat half is marked";
}

TEST_F(CaptureScreenTest, ControlsTurnWithTheDeviceAndStayPutFaceUp) {
    openScreen();
    ASSERT_FALSE(screen->adjustmentSliders.empty());
    auto adjustment = screen->adjustmentSliders.front();
    struct Case {
        const char* name;
        double x, y;  // the accelerometer's reading
        double controls, sliders, zoom;
    };
    const double pi = std::numbers::pi;
    const Case cases[] = {
        {"landscape right", 0.75, 0, -pi / 2, pi, -pi / 2},    {"upside down", 0, 0.76, pi, pi, pi / 2},
        {"landscape left", -0.8, 0.9, pi / 2, 0, pi / 2},      {"portrait", 0.2, -0.9, 0, 0, -pi / 2},
        {"face up keeps portrait", 0.05, 0.05, 0, 0, -pi / 2},
    };
    auto angle = [](const ui::View& view) { return std::atan2(view.transform().b, view.transform().a); };
    auto same = [](double a, double b) {
        return std::abs(std::remainder(a - b, 2 * std::numbers::pi)) < 1e-6;
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        screen->captureManager()->updateDeviceOrientationFromAccelerometerData({0, {test.x, test.y, 0}});
        settle(0.5);
        for (const auto& control :
             {std::static_pointer_cast<ui::View>(screen->shutterButton()),
              std::static_pointer_cast<ui::View>(screen->optionsButton()),
              std::static_pointer_cast<ui::View>(screen->lastCapturedImageView()),
              std::static_pointer_cast<ui::View>(screen->functionView()->buttons().front()),
              std::static_pointer_cast<ui::View>(screen->outputModeLabel())})
            EXPECT_TRUE(same(angle(*control), test.controls)) << angle(*control);
        EXPECT_TRUE(same(angle(*adjustment), test.sliders)) << angle(*adjustment);
        EXPECT_TRUE(same(angle(*screen->zoomSlider()), test.zoom)) << angle(*screen->zoomSlider());
        // The layout itself stays in portrait: the strip does not turn.
        EXPECT_TRUE(same(angle(*screen->functionView()), 0));
    }
}

TEST_F(CaptureScreenTest, StateDisplaysFollowEachSetter) {
    openScreen();
    ASSERT_TRUE(showFrames(1));  // the stored settings are applied
    settle(0.5);
    ZOVCaptureViewController& camera = *screen;
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<void()> check;
    };
    const double maxZoom = camera.maxZoomLevel();
    ASSERT_GT(maxZoom, 1);
    const Case cases[] = {
        {"flash on", [&] { camera.setFlashMode(ZOVFlashModeOn); },
         [&] {
             EXPECT_EQ(camera.flashModeControl()->value(), ZOVFlashModeOn);
             EXPECT_TRUE(camera.flashModeControl()->isModeEnabled(ZOVFlashModeFlashBracketing));
         }},
        {"bracketing switches the flash off", [&] { camera.setExposureBracketingMode(2); },
         [&] {
             EXPECT_EQ(camera.flashMode(), 0u);
             EXPECT_EQ(camera.flashModeControl()->value(), ZOVFlashModeOff);
             EXPECT_TRUE(camera.hdrButton()->isSelected());
             EXPECT_EQ(camera.hdrButton()->titleForState(ui::ControlState::Selected), "[±1 eV]");
         }},
        {"flash switches bracketing off", [&] { camera.setFlashMode(ZOVFlashModeAuto); },
         [&] {
             EXPECT_EQ(camera.exposureBracketingMode(), 0u);
             EXPECT_FALSE(camera.hdrButton()->isSelected());
         }},
        {"zoom shows its slider", [&] { camera.setZoomLevel(std::sqrt(maxZoom)); },
         [&] {
             EXPECT_NEAR(camera.zoomSlider()->value(), 0.5, 1e-4);
             EXPECT_EQ(camera.zoomSlider()->alpha(), 1.0);
         }},
        {"no zoom hides it", [&] { camera.setZoomLevel(1.0); },
         [&] { EXPECT_EQ(camera.zoomSlider()->alpha(), 0.0); }},
        {"HDR writes a processed picture", [&] { camera.setExposureBracketingMode(5); },
         [&] { EXPECT_EQ(camera.outputModeLabel()->text(), "JPG"); }},
        {"RAW with a processed JPEG of low quality",
         [&] {
             camera.setExposureBracketingMode(0);
             camera.setFlashMode(ZOVFlashModeOff);
             camera.settingsModel().setImageCompressionQuality(0.3);
             camera.settingsModel().setRawMode(2);
             camera.updateOutputModeLabel();
         },
         [&] {
             EXPECT_EQ(camera.outputModeLabel()->text(), "RAW+\nJPG↓");
             EXPECT_EQ(camera.outputModeLabel()->numberOfLines(), 2);
         }},
        {"a live effect lights the effects button", [&] { camera.setEffectFilterId("Thermal"); },
         [&] {
             EXPECT_EQ(camera.effectsButton()->imageForState(ui::ControlState::Normal).size(),
                       ui::Image::named("FiltersButtonActive").size());
             EXPECT_FALSE(camera.effectsButton()->imageForState(ui::ControlState::Normal).isNull());
         }},
        {"a crop other than the default marks the crop menu", [&] { camera.setCropModeForStillPhoto(0); },
         [&] {
             EXPECT_EQ(camera.cropModeButton()->selectedItemIndex(), 0u);
             EXPECT_TRUE(camera.cropModeButton()->isSelected());
         }},
        {"the default crop clears the mark", [&] { camera.setCropModeForStillPhoto(1); },
         [&] { EXPECT_FALSE(camera.cropModeButton()->isSelected()); }},
        {"the front camera offers the screen as flash",
         [&] { camera.setCameraPosition(2, capture::kDeviceTypeBuiltInWideAngleCamera); },
         [&] {
             EXPECT_EQ(camera.cameraPosition(), 2);
             EXPECT_FALSE(camera.flashModeControl()->isHidden());
             EXPECT_TRUE(camera.flashModeControl()->isModeEnabled(ZOVFlashModeOn));
             EXPECT_TRUE(camera.flashModeControl()->isModeEnabled(ZOVFlashModeTorch));
             EXPECT_TRUE(camera.cameraTypeButton()->isHidden());  // one lens type only
             EXPECT_EQ(camera.cameraTypeButton()->titleForState(ui::ControlState::Normal), "Wide");
         }},
        {"a camera the machine lacks changes nothing",
         [&] { camera.setCameraPosition(1, capture::kDeviceTypeBuiltInTelephotoCamera); },
         [&] { EXPECT_EQ(camera.cameraPosition(), 2); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        test.set();
        settle(0.5);
        test.check();
    }
}

TEST_F(CaptureScreenTest, PhoneAndPadLayoutsKeepTheZoomSliderOffTheFunctionStrip) {
    struct Case {
        ui::UserInterfaceIdiom idiom;
        base::Size size;
    };
    for (const Case& test :
         {Case{ui::UserInterfaceIdiom::Phone, {375, 812}}, Case{ui::UserInterfaceIdiom::Phone, {320, 568}},
          Case{ui::UserInterfaceIdiom::Pad, {820, 1180}}, Case{ui::UserInterfaceIdiom::Pad, {1180, 820}}}) {
        SCOPED_TRACE(std::to_string(int(test.size.width)) + " x " + std::to_string(int(test.size.height)));
        ui::Screen::main().configure(test.size, 2, test.idiom);
        auto camera = std::make_shared<ZOVCaptureViewController>();
        camera->view()->setFrame({0, 0, test.size.width, test.size.height});
        camera->view()->layoutIfNeeded();
        camera->viewDidLayoutSubviews();
        const base::Rect zoom = camera->zoomSlider()->frame();
        const base::Rect strip = camera->functionView()->frame();
        EXPECT_NEAR(zoom.width(), 44, 1e-6);
        EXPECT_NEAR(zoom.maxX(), test.size.width, 1e-6);
        EXPECT_NEAR(zoom.minY(), camera->topPanel()->frame().maxY() + 40, 1e-6);
        EXPECT_LE(zoom.maxY(), strip.minY() + 1e-6) << "the zoom slider runs over the function strip";
        // The bars: top, strip, bottom, none overlapping the next.
        EXPECT_LE(camera->topPanel()->frame().maxY(), strip.minY());
        EXPECT_LE(strip.maxY(), camera->bottomPanel()->frame().minY() + 1e-6);
        EXPECT_NEAR(camera->bottomPanel()->frame().maxY(), test.size.height, 1e-6);
        // The HUD parent: a centred square of the shorter side with an integer half.
        const base::Rect hud = camera->hudParentView()->frame();
        const double side = std::min(test.size.width, test.size.height);
        EXPECT_EQ(hud.width(), side);
        EXPECT_EQ(hud.minX(), test.size.width / 2 - std::floor(side / 2));
        EXPECT_EQ(camera->shouldAutorotate(), test.idiom == ui::UserInterfaceIdiom::Pad);
        // Every button has its image.
        for (const auto& button :
             {camera->optionsButton(), camera->toggleCameraButton(), camera->effectsButton(),
              camera->hdrButton(), camera->exposurePanelToggleButton(), camera->focusPanelToggleButton(),
              camera->whiteBalancePanelToggleButton(), camera->closeButton()})
            EXPECT_FALSE(button->imageForState(ui::ControlState::Normal).isNull());
        EXPECT_FALSE(camera->shutterButton()->backgroundImageForState(ui::ControlState::Normal).isNull());
    }
    // The phone's own figure: a 375 x 812 view gives a HUD square at (0.5, 219).
    ui::Screen::main().configure({375, 812}, 2, ui::UserInterfaceIdiom::Phone);
    auto camera = std::make_shared<ZOVCaptureViewController>();
    camera->view()->setFrame({0, 0, 375, 812});
    camera->viewDidLayoutSubviews();
    EXPECT_EQ(camera->hudParentView()->frame(), base::Rect(0.5, 219, 375, 375));
    ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
}

// In the pad idiom the settings open in a popover from the options button, never smaller than 375 x 550
// points, whichever way the pad is held: the popover shown, not only the size the settings ask.
TEST_F(CaptureScreenTest, OnAPadTheSettingsPopoverIsAtLeast375By550) {
    for (base::Size size : {base::Size{820, 1180}, base::Size{1180, 820}}) {
        SCOPED_TRACE(std::to_string(int(size.width)) + " x " + std::to_string(int(size.height)));
        ui::Screen::main().configure(size, 2, ui::UserInterfaceIdiom::Pad);
        window = std::make_shared<ui::Window>(base::Rect(0, 0, size.width, size.height));
        window->makeKeyAndVisible();
        openScreen();
        screen->openSettings();
        settle(0.5);
        auto settings =
            std::dynamic_pointer_cast<ui::NavigationController>(window->rootViewController()->presentedViewController());
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->modalPresentationStyle(), ui::ModalPresentationStyle::Popover);
        ASSERT_TRUE(settings->view()->window());
        const base::Rect shown = settings->view()->convertRectToView(settings->view()->bounds(), nullptr);
        EXPECT_GE(shown.width(), 375) << shown.width() << " x " << shown.height();
        EXPECT_GE(shown.height(), 550) << shown.width() << " x " << shown.height();
        EXPECT_TRUE(base::Rect(0, 0, size.width, size.height).contains(shown));
        screen->dismissViewController(false);
        settle(0.5);
    }
    ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
}

TEST_F(CaptureScreenTest, EveryAuthorizationEndsInExactlyOneAnswer) {
    openScreen();
    struct Case {
        const char* name;
        std::uint64_t type;
        capture::AuthorizationStatus video;
        photos::AuthorizationStatus library;
        std::function<void()> answer;  // what the user does, if anything
        bool granted;
    };
    auto closePresented = [&] {
        if (auto alert = presentedAlert()) {
            alert->buttonForAction(alert->actions().front())
                ->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
            return;
        }
        for (const auto& child : screen->childViewControllers())
            if (auto denied = std::dynamic_pointer_cast<ZOVCameraPermissionDeniedViewController>(child))
                denied->cancelAction();
    };
    using VS = capture::AuthorizationStatus;
    using LS = photos::AuthorizationStatus;
    const Case cases[] = {
        {"camera not yet decided", 0, VS::NotDetermined, LS::Authorized, nullptr, true},
        {"camera restricted", 0, VS::Restricted, LS::Authorized, closePresented, false},
        {"camera denied", 0, VS::Denied, LS::Authorized, closePresented, false},
        {"camera authorized", 0, VS::Authorized, LS::Authorized, nullptr, true},
        {"library authorized", 1, VS::Authorized, LS::Authorized, nullptr, true},
        {"library denied", 1, VS::Authorized, LS::Denied, nullptr, false},
        {"location", 2, VS::Authorized, LS::Authorized, nullptr, false},
        {"microphone", 3, VS::Authorized, LS::Authorized, nullptr, true},
        {"an unknown kind", 9, VS::Authorized, LS::Authorized, nullptr, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ZOVCaptureViewController::videoAuthorizationStatus = [status = test.video] { return status; };
        photos::PhotoLibrary::setAuthorizationStatus(test.library);
        std::atomic<int> calls{0};
        std::atomic<bool> granted{false};
        screen->requestAuthorization(test.type, [&](bool answer) {
            granted = answer;
            ++calls;
        });
        settle(0.5);
        if (test.answer) {
            test.answer();
            settle(1);
        }
        EXPECT_TRUE(waitFor([&] { return calls.load() > 0; }));
        settle(1);
        EXPECT_EQ(calls.load(), 1);
        EXPECT_EQ(granted.load(), test.granted);
    }
    photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
}

TEST_F(CaptureScreenTest, RefusedAccessClosesOnceAndARefusedLibraryIsNotAskedAgainAndAgain) {
    auto delegate = std::make_shared<cameratest::CaptureTestRecordingDelegate>();
    // Camera access refused on the restriction alert: the camera asks its delegate to close, once.
    ZOVCaptureViewController::videoAuthorizationStatus = [] {
        return capture::AuthorizationStatus::Restricted;
    };
    screen = std::make_shared<ZOVCaptureViewController>();
    screen->setDelegate(delegate);
    navigation = ui::NavigationController::withRoot(screen);
    window->setRootViewController(navigation);
    window->layoutIfNeeded();
    settle(0.5);
    auto alert = presentedAlert();
    ASSERT_TRUE(alert) << "no restriction alert";
    alert->buttonForAction(alert->actions().front())
        ->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    settle(1);
    EXPECT_EQ(delegate->closes, 1);
    EXPECT_FALSE(screen->captureManager()->session());

    // The library refused: one permission screen, and no set-up loop while it shows.
    window->setRootViewController(std::make_shared<ui::ViewController>());
    screen.reset();
    settle(0.5);
    ZOVCaptureViewController::videoAuthorizationStatus = [] {
        return capture::AuthorizationStatus::Authorized;
    };
    photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Denied);
    screen = std::make_shared<ZOVCaptureViewController>();
    screen->setDelegate(delegate);
    navigation = ui::NavigationController::withRoot(screen);
    window->setRootViewController(navigation);
    window->layoutIfNeeded();
    auto deniedScreens = [&] {
        int count = 0;
        for (const auto& child : screen->childViewControllers())
            if (std::dynamic_pointer_cast<ZOVCameraPermissionDeniedViewController>(child)) ++count;
        return count;
    };
    EXPECT_TRUE(waitFor([&] { return deniedScreens() > 0; }));
    settle(2);
    base::RunLoop::runFor(0.5);
    EXPECT_EQ(deniedScreens(), 1);
    EXPECT_FALSE(screen->captureManager()->session());
    EXPECT_EQ(delegate->closes, 1);
    photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);

    // Taken off the screen, it lets its capture objects go.
    std::weak_ptr<AVCamCaptureManager> manager = screen->captureManager();
    window->setRootViewController(std::make_shared<ui::ViewController>());
    navigation.reset();
    screen.reset();
    settle(1);
    EXPECT_TRUE(waitFor([&] { return manager.expired(); }));
}

TEST_F(CaptureScreenTest, MessagesShareOneHUDAndTheProcessingIndicatorComesAndGoes) {
    openScreen();
    screen->showHUDMessage("first", true);
    settle(0.5);
    auto hud = screen->hud();
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->superview(), screen->hudParentView());
    const double m = screen->view()->bounds().height() / 2;
    EXPECT_EQ(hud->offset().y, 132 - m);
    screen->showHUDMessage("second", false);
    EXPECT_EQ(screen->hud(), hud) << "a shown HUD is reused";
    EXPECT_EQ(hud->label()->text(), "second");
    // The second goes over the bottom controls, its bezel whole above them.
    hud->layoutIfNeeded();
    const auto& toggles = screen->panelToggleButtonsContainerView();
    EXPECT_GT(hud->offset().y, 0);
    EXPECT_LE(hud->convertRectToView(hud->bezelRect(), nullptr).maxY(),
              toggles->convertRectToView(toggles->bounds(), nullptr).minY() + 0.5);
    settle(0.8);  // 1.3 s after the first message, 0.8 s after the second
    EXPECT_TRUE(hud->superview()) << "hidden 1 s after the first message";
    settle(1.0);
    EXPECT_FALSE(hud->superview()) << "not hidden 1 s after the last message";

    screen->showProcessingActivityView(true);
    settle(0.5);
    auto indicator = screen->activityView();
    ASSERT_TRUE(indicator);
    EXPECT_EQ(indicator->superview(), screen->bottomPanel());
    EXPECT_EQ(indicator->frame(), screen->lastCapturedImageView()->frame());
    screen->showProcessingActivityView(false);
    settle(0.5);
    indicator.reset();
    EXPECT_FALSE(screen->activityView());
}

TEST_F(CaptureScreenTest, KeyCommandsCloseSwitchCamerasAndResetTheExposure) {
    openScreen();
    auto delegate = std::make_shared<cameratest::CaptureTestRecordingDelegate>();
    screen->setDelegate(delegate);
    screen->setExposureBias(1);
    struct Case {
        const char* name;
        std::string key;
        unsigned modifiers;
        std::function<bool()> happened;
    };
    const Case cases[] = {
        {"0 resets the exposure", "0", ui::KeyModifier::None, [&] { return screen->exposureBias() == 0; }},
        {"Command-C switches to the front camera", "c", ui::KeyModifier::Command,
         [&] { return screen->cameraPosition() == std::int64_t(Position::Front); }},
        {"Command-[ closes", "[", ui::KeyModifier::Command, [&] { return delegate->closes == 1; }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_FALSE(test.happened());
        EXPECT_TRUE(window->handleKey(test.key, test.modifiers));
        settle(0.5);
        EXPECT_TRUE(test.happened());
    }
    // Without a camera to switch to, the command is not offered.
    screen->toggleCameraButton()->setHidden(true);
    for (const auto& command : screen->keyCommands()) EXPECT_NE(command.input, "C");
}

// Once a shot is stored the close button shows its thumbnail (a tap opens the shot); Escape closes the
// camera as the thumbnail does, handing the shot back.
TEST_F(CaptureScreenTest, EscapeClosesTheCameraOnceAShotIsThereHandingItBack) {
    cameratest::useCaptureTestCatalog(home.path());
    openScreen();
    auto delegate = std::make_shared<cameratest::CaptureTestRecordingDelegate>();
    screen->setDelegate(delegate);
    ASSERT_TRUE(showFrames(1));
    ASSERT_TRUE(waitFor([&] { return screen->shutterButton()->isEnabled(); }));
    screen->performCapture();
    ASSERT_TRUE(waitForLastCaptureThumbnail()) << "the shot's thumbnail did not take the close button's place";
    EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
    // The camera closes once the shot is in the library, which may still be storing it.
    EXPECT_TRUE(waitFor([&] { return delegate->closes > 0; })) << "Escape did not hand the camera back";
    settle(0.5);
    EXPECT_EQ(delegate->closes, 1);
}

// Escape closes the innermost thing open on the camera: Camera Settings (opened with the options button),
// the adjustments panel and the exposure, focus and white-balance bars (each opened with its button)
// each close first, the camera staying; then Escape closes the camera.
TEST_F(CaptureScreenTest, EscapeClosesEachPanelBeforeTheCamera) {
    openScreen();
    auto delegate = std::make_shared<cameratest::CaptureTestRecordingDelegate>();
    screen->setDelegate(delegate);
    ASSERT_TRUE(showFrames(1));
    auto press = [&](const ui::View& button) {
        window->layoutIfNeeded();
        ASSERT_TRUE(button.window() && !button.isHidden()) << "the button is not on screen";
        window->tap(button.convertPointToView(button.bounds().center(), nullptr));
        settle(0.6);
    };
    // What the camera presents (from the top of its containment).
    auto presented = [&] { return window->rootViewController()->presentedViewController(); };
    auto things = viewfinderPanels();
    things.insert(things.begin(),
                  {"Camera Settings", screen->optionsButton(), [&] { return presented() != nullptr; }});
    for (const auto& thing : things) {
        SCOPED_TRACE(thing.name);
        press(*thing.button);
        ASSERT_TRUE(thing.isOpen());
        EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
        settle(0.6);
        EXPECT_FALSE(thing.isOpen());
        EXPECT_EQ(delegate->closes, 0) << "Escape closed the camera";
    }

    EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
    settle(0.5);
    EXPECT_EQ(delegate->closes, 1);
}

// An open button menu (the crop row, the flash row, the bracketing row over the exposure bar) is the
// innermost thing open: Escape closes it alone and the camera stays. A menu never outlives its screen:
// however the camera closes with one open (its close button, Escape, another screen taking its place),
// no row is left over the screen beneath.
TEST_F(CaptureScreenTest, EscapeClosesAnOpenButtonMenuFirstAndTheMenuGoesWithTheCamera) {
    struct Menu {
        const char* name;
        std::function<std::vector<std::shared_ptr<ui::View>>()> presses;
        std::function<bool()> isOpen;
    };
    const Menu menus[] = {
        {"crop", [&] { return std::vector<std::shared_ptr<ui::View>>{screen->cropModeButton()->button()}; },
         [&] { return screen->cropModeButton()->isExpanded(); }},
        {"flash",
         [&] { return std::vector<std::shared_ptr<ui::View>>{screen->flashModeControl()->mainButton()}; },
         [&] { return screen->flashModeControl()->isOpen(); }},
        {"bracketing",
         [&] {
             return std::vector<std::shared_ptr<ui::View>>{
                 screen->manualPanels()->exposurePanelToggleButton(),
                 screen->bracketingButtonMenu()->button()};
         },
         [&] { return screen->bracketingButtonMenu()->isExpanded(); }}};
    enum class Road { CloseButton, Escape, AnotherScreen };
    const std::pair<Road, const char*> roads[] = {{Road::CloseButton, "close button"},
                                                  {Road::Escape, "Escape"},
                                                  {Road::AnotherScreen, "another screen"}};
    // What is left of a row over the window: a menu's open row anywhere in it.
    std::function<bool(const ui::View&)> rowIn = [&](const ui::View& view) {
        for (const auto& subview : view.subviews())
            if (dynamic_cast<const ZOVExpandedButtonMenu*>(subview.get()) || rowIn(*subview)) return true;
        return false;
    };
    auto openMenu = [&](const Menu& menu) -> ::testing::AssertionResult {
        for (const auto& control : menu.presses()) {
            if (auto pressed = testsupport::tapWhereDrawn(*window, control); !pressed) return pressed;
            settle(0.6);
        }
        if (!menu.isOpen()) return ::testing::AssertionFailure() << "the menu did not open";
        return ::testing::AssertionSuccess();
    };
    auto cameraShown = [&] { return navigation->topViewController() == screen; };

    for (const auto& menu : menus) {
        SCOPED_TRACE(menu.name);
        openScreen();
        ASSERT_TRUE(showFrames(1));
        ASSERT_TRUE(openMenu(menu));
        EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
        settle(0.6);
        EXPECT_FALSE(menu.isOpen());
        EXPECT_FALSE(rowIn(*window)) << "the closed menu's row stays drawn";
        EXPECT_TRUE(cameraShown()) << "Escape closed the camera under the menu";

        for (const auto& [road, roadName] : roads) {
            SCOPED_TRACE(roadName);
            if (screen && cameraShown()) closeScreen();
            openScreen();
            ASSERT_TRUE(showFrames(1));
            ASSERT_TRUE(openMenu(menu));
            // Each road is taken until the camera has gone: a press outside an open row closes the row
            // first, and Escape closes the row, then the exposure bar under the bracketing row.
            for (int attempt = 0; attempt < 3 && cameraShown(); ++attempt) {
                switch (road) {
                    case Road::CloseButton: {
                        const auto& close = screen->closeButton();
                        window->tap(close->convertPointToView(close->bounds().center(), nullptr));
                        break;
                    }
                    case Road::Escape:
                        EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
                        break;
                    case Road::AnotherScreen:
                        navigation->setViewControllers(
                            {navigation->viewControllers().front(), std::make_shared<ui::ViewController>()},
                            false);
                        break;
                }
                settle(0.6);
            }
            EXPECT_FALSE(cameraShown()) << "the camera did not close";
            EXPECT_FALSE(rowIn(*window)) << "a menu's row outlived the camera";
            EXPECT_FALSE(screen->view()->window()) << "the camera's view stays in the window";
        }
    }
}

// Runs on a real X server only (ctest runs it under xvfb-run): the camera screen as the display shows it.
TEST_F(CaptureScreenTest, OnAVirtualDisplayTheCameraScreenShowsThePreview) {
    if (!std::getenv("PIXQUA_ON_SCREEN"))
        GTEST_SKIP() << "needs a display (run by CameraScreenOnAVirtualDisplay)";
    if (!ui::Compositor::main()) GTEST_SKIP() << "no OpenGL ES";
    openScreen();
    window->showOnScreen("Pixqua Pro");
    ASSERT_TRUE(showFrames(3));
    settle(1);
    window->setNeedsRender();
    // The preview area is lit (the synthetic scene), the bars dark, once a frame drawn with the preview
    // reaches the window.
    const base::Rect rect = screen->videoPreviewRect();
    QImage shown;
    auto lit = [&] {
        if (shown.isNull()) return 0;
        const double sx = shown.width() / screen->view()->bounds().width();
        const QColor middle = shown.pixelColor(int(rect.midX() * sx), int(rect.midY() * sx));
        return middle.red() + middle.green() + middle.blue();
    };
    EXPECT_TRUE(base::RunLoop::runUntil(
        [&] {
            QApplication::processEvents();
            shown = window->hostWidget()->grab().toImage();
            return lit() > 60;
        },
        20))
        << "the preview is not on screen";
    ASSERT_FALSE(shown.isNull());
    std::filesystem::path folder = testsupport::snapshotDir();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder / "camera");
        shown.save(QString::fromStdString((folder / "camera" / "camera-screen-xvfb.png").string()));
    }
}

}  // namespace
