// The camera screen on synthetic back and front cameras and scripted motion, for the screen tests:
// opening it in a navigation controller, pushing frames, stepping the fake clock, rendering, closing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CameraUiTestSupport.h"
#include "camera/core/ZOVCameraSettings.h"
#include "camera/core/ZOVVideoRecorder.h"
#include "camera/ui/ZOVCameraFunctionView.h"
#include "camera/ui/ZOVCaptureAdjustmentsPanel.h"
#include "camera/ui/ZOVCaptureManualPanels.h"
#include "camera/ui/ZOVCaptureViewController.h"
#include "library/core/AssetMap.h"
#include "library/core/CatalogModel.h"
#include "platform/capture/synthetic/SyntheticCamera.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/store/PersistentContainer.h"
#include "platform/ui/NavigationController.h"

namespace cameratest {

inline constexpr double kCaptureTestWait = 30;  // seconds of real time a step may take at most

inline capture::SyntheticCameraOptions captureTestCamera(capture::Position position) {
    capture::SyntheticCameraOptions options;
    options.position = position;
    options.uniqueID = position == capture::Position::Front ? "synthetic-front" : "synthetic-back";
    options.frameRate = 0;  // frames when the test pushes them
    options.adjustmentFrames = 0;
    options.videoDimensions = {320, 240};
    options.stillDimensions = {640, 480};
    if (position == capture::Position::Front) {
        options.hasFlash = false;
        options.hasTorch = false;
        options.hasRaw = false;
    }
    return options;
}

// A camera's start held until released: a session turning to that camera stays in its turn.
class CameraStartGate {
public:
    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            holding_ = false;
        }
        changed_.notify_all();
    }
    // On the starting thread. A start never waits longer than a test may take.
    void pass() {
        std::unique_lock lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::duration<double>(cameratest::kCaptureTestWait),
                          [&] { return !holding_; });
    }
    // Whether a start has come to the gate `count` times in all.
    bool waitEntered(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(cameratest::kCaptureTestWait),
                                 [&] { return entered_ >= count; });
    }
    int entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    int entered_ = 0;
};

// The catalog the still writer records brackets and fusions in, kept in `folder`.
inline void useCaptureTestCatalog(const std::filesystem::path& folder) {
    AssetMap::setContainerProvider([folder] {
        auto container =
            std::make_shared<store::PersistentContainer>(kCatalogContainerName, catalogManagedObjectModel());
        container->setStorePath((folder / "Catalog.sqlite").string());
        container->loadPersistentStores([](const std::string&, const std::optional<base::Error>&) {});
        return container;
    });
}

// Counts the camera's closings (its thumbnail or close button, Escape, Command-[, a refusal).
class CaptureTestRecordingDelegate : public ZOVCaptureDelegate {
public:
    void captureViewControllerThumbnailTapped(ZOVCaptureViewController&) override { ++closes; }
    int closes = 0;
};

class CaptureScreenFixture : public cameratest::CameraUiTest {
protected:
    void SetUp() override {
        cameratest::CameraUiTest::SetUp();
        back = std::make_shared<capture::SyntheticCameraDriver>(captureTestCamera(capture::Position::Back));
        front = std::make_shared<capture::SyntheticCameraDriver>(captureTestCamera(capture::Position::Front));
        installCameras();
        motion = std::make_shared<sensors::ScriptedMotionSource>();
        ZOVCaptureViewController::setCaptureManagerFactory(
            [source = motion] { return AVCamCaptureManager::create(source); });
        deviceMotion = std::make_shared<sensors::ScriptedMotionSource>();
        ZOVCaptureViewController::deviceMotionSourceFactory = [source = deviceMotion] { return source; };
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
        // The library is open before the camera comes, as the launch opens it.
        photos::PhotoLibrary::shared();
        // Each test starts from the camera's defaults, whatever earlier tests stored.
        ZOVCameraSettings::resetGeneralSettings();
        ZOVCameraSettings::resetCameraUserDefaults();
    }
    void TearDown() override {
        if (screen) closeScreen();
        ZOVCaptureViewController::setCaptureManagerFactory(nullptr);
        ZOVCaptureViewController::deviceMotionSourceFactory = nullptr;
        ZOVCaptureViewController::videoAuthorizationStatus = [] {
            return capture::DeviceManager::shared().authorizationStatus(capture::MediaType::Video);
        };
        capture::DeviceManager::setShared(nullptr);
        cameratest::CameraUiTest::TearDown();
    }

    // The device manager offers `back` and `front` (a test may make either anew first).
    void installCameras() {
        provider = std::make_shared<capture::SyntheticDeviceProvider>(
            std::vector<std::shared_ptr<capture::Driver>>{back, front});
        capture::DeviceManager::setShared(std::make_shared<capture::DeviceManager>(
            std::vector<std::shared_ptr<capture::DeviceProvider>>{provider}));
    }
    bool waitFor(const std::function<bool()>& condition) {
        return base::RunLoop::runUntil(condition, kCaptureTestWait);
    }
    // Waits until the session's starts, stops and rebuilds asked so far have run and the main-queue
    // work they posted has been done.
    bool sessionControlDone() {
        auto done = std::make_shared<std::atomic<bool>>(false);
        screen->sessionControlQueue().async([done] { base::Queue::main().async([done] { *done = true; }); });
        return waitFor([&] { return done->load(); });
    }
    // Steps the fake clock through animations and delayed work.
    void settle(double seconds = 1) {
        for (double t = 0; t < seconds; t += 0.05) {
            advance(0.05);
            base::RunLoop::drain();
        }
    }

    // The screen on a navigation controller in the window, shown and its session running.
    void openScreen() {
        screen = std::make_shared<ZOVCaptureViewController>();
        navigation = pushOnNavigation(screen);
        ASSERT_TRUE(waitFor([&] { return screen->isCaptureSessionRunning(); }));
        // The preview fades in once the session runs.
        settle(1.5);
    }
    // Pushes frames of `camera` (the back one when none) until `count` more are drawn with what the
    // screen has set the preview to draw with by now.
    bool showFrames(std::uint64_t count = 1, capture::SyntheticCameraDriver* camera = nullptr) {
        if (!camera) camera = back.get();
        return drawFramesWithCurrentDrawing(count, [camera] { camera->pushFrame(); });
    }
    // Steps the clock until the last capture is stored and its thumbnail shows in the close button's
    // place; false if it never does.
    bool waitForLastCaptureThumbnail() {
        auto shown = [&] {
            return screen->lastCapturedAsset() && !screen->lastCapturedImageView()->image().isNull() &&
                   screen->closeButton()->imageForState(ui::ControlState::Normal).isNull();
        };
        for (int step = 0; step < 1500 && !shown(); ++step) {
            advance(0.02);
            base::RunLoop::runUntil(shown, 0.02);
        }
        return shown();
    }
    // Switches to Video and starts a recording, pushing frames until it records; false if it does not.
    bool startRecording() {
        screen->functionView()->setCurrentFunction(ZOVCameraFunctionVideo);
        settle(0.5);
        if (!waitFor([&] { return screen->shutterButton()->isEnabled(); })) return false;
        screen->performCapture();
        auto recorder = screen->captureManager()->videoRecorder();
        for (int i = 0; i < 200 && recorder->videoCaptureStatus() != ZOVVideoCaptureStatusRecording; ++i) {
            showFrames(1);
            settle(0.05);
        }
        return recorder->videoCaptureStatus() == ZOVVideoCaptureStatusRecording;
    }
    // Pushes frames (`push`, again every quarter second while none comes) until `count` more are
    // drawn, each with the drawing and layout set by now or a later one: a frame already on the
    // render queue, or one an earlier push left there, is drawn with what it read before and does
    // not count.
    bool drawFramesWithCurrentDrawing(std::uint64_t count, const std::function<void()>& push) {
        auto preview = screen->preview();
        if (!preview) return false;
        const std::uint64_t drawing = preview->drawingNumber();
        const std::uint64_t before = preview->framesDrawn();
        auto drawnWithIt = [&] {
            return preview->drawnDrawingNumber() >= drawing && preview->framesDrawn() > before;
        };
        auto pushUntil = [&](const std::function<bool()>& done) {
            for (int attempt = 0; attempt < 200 && !done(); ++attempt) {
                push();
                base::RunLoop::runUntil(done, 0.25);
            }
            return done();
        };
        if (count > 0 && !pushUntil(drawnWithIt)) return false;
        // The render queue is serial: every frame drawn after that one was drawn with it or a later one.
        const std::uint64_t target = preview->framesDrawn() + (count > 0 ? count - 1 : 0);
        const bool drawn = pushUntil([&] { return preview->framesDrawn() >= target; });
        // The view has the newest frame once its mailbox has delivered.
        base::RunLoop::drain();
        return drawn;
    }
    // The panels the screen opens over the viewfinder, each with the button that opens it.
    struct ViewfinderPanel {
        const char* name;
        std::shared_ptr<ui::View> button;
        std::function<bool()> isOpen;
    };
    std::vector<ViewfinderPanel> viewfinderPanels() const {
        auto shown = screen;
        const auto panels = shown->manualPanels();
        return {
            {"adjustments panel", shown->showAdjustmentsButton(),
             [shown] { return shown->adjustmentsPanel()->adjustmentsPanelVisible(); }},
            {"exposure bar", panels->exposurePanelToggleButton(),
             [panels] { return panels->exposurePanelVisible(); }},
            {"focus bar", panels->focusPanelToggleButton(), [panels] { return panels->focusPanelVisible(); }},
            {"white-balance bar", panels->whiteBalancePanelToggleButton(),
             [panels] { return panels->whiteBalancePanelVisible(); }}};
    }
    ui::Image renderScreen(const std::string& snapshot = "") {
        settle(0.2);
        ui::Image image = window->render(2);
        if (!snapshot.empty()) cameratest::writeSnapshot(image, snapshot);
        return image;
    }
    void closeScreen() {
        std::weak_ptr<AVCamCaptureManager> manager = screen->captureManager();
        // The close opens the last capture: in the library of the test's home, open by now as the
        // launch opens it (a test may have moved to a home of its own meanwhile).
        photos::PhotoLibrary::shared();
        screen->closeCameraAction();
        // A camera closed right after a stop, or with a photo on its way to the library, leaves once
        // that is stored.
        auto waits = [&] { return screen->closesWhenMovieIsStored() || screen->closesWhenShotIsStored(); };
        for (int step = 0; step < 600 && waits(); ++step) {
            advance(0.05);
            base::RunLoop::runUntil([&] { return !waits(); }, 0.05);
        }
        settle(1);
        screen.reset();
        EXPECT_TRUE(waitFor([&] { return manager.expired(); })) << "the capture manager was kept";
    }

    std::shared_ptr<capture::SyntheticCameraDriver> back, front;
    std::shared_ptr<capture::SyntheticDeviceProvider> provider;
    // The orientation readings the capture manager takes, and the device motion the overlays read.
    std::shared_ptr<sensors::ScriptedMotionSource> motion, deviceMotion;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<ZOVCaptureViewController> screen;
    testsupport::ScopedHome home;
};

}  // namespace cameratest
