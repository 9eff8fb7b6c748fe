// Presses that come early: the shutter pressed while the camera appears (its start held, or started and
// no frame come yet) and the stop pressed in the first moments of a recording (no frame come yet). Each
// press goes through the window at the shutter's drawn centre, and each ends in what the user pressed
// for: the photo or the movie in the library.
#include "CaptureScreenFixture.h"
#include "camera/core/ZOVVideoRecorder.h"
#include "camera/ui/ZOVCameraFunctionView.h"
#include "platform/base/NotificationCenter.h"
#include "platform/capture/DeviceManager.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/services/ApplicationLifecycle.h"
#include "platform/ui/ProgressHUD.h"
#include "tests/support/DoubleClicks.h"
#include "tests/support/QueueControl.h"
#include "tests/support/WindowGestures.h"

namespace {

using cameratest::CameraStartGate;

class CaptureEarlyPressTest : public cameratest::CaptureScreenFixture {
protected:
    void SetUp() override {
        cameratest::CaptureScreenFixture::SetUp();
        // The fixture's back camera again, with a start the test can hold.
        auto options = cameratest::captureTestCamera(capture::Position::Back);
        options.startGate = [gate = backStart] { gate->pass(); };
        back = std::make_shared<capture::SyntheticCameraDriver>(options);
        installCameras();
    }
    void TearDown() override {
        backStart->release();
        cameratest::CaptureScreenFixture::TearDown();
    }

    // Real time and the fake clock both run (delayed steps and the camera's threads) until `condition`.
    bool runUntil(const std::function<bool()>& condition) {
        for (int step = 0; step < int(cameratest::kCaptureTestWait / 0.02) && !condition(); ++step) {
            advance(0.02);
            base::RunLoop::runUntil(condition, 0.02);
        }
        return condition();
    }
    // Pushes frames of the back camera, one each while none brings `condition` about.
    bool pushFramesUntil(const std::function<bool()>& condition) {
        for (int frame = 0; frame < 150 && !condition(); ++frame) {
            back->pushFrame();
            for (int step = 0; step < 10 && !condition(); ++step) {
                advance(0.02);
                base::RunLoop::runUntil(condition, 0.02);
            }
        }
        return condition();
    }
    std::size_t stored(photos::MediaType type) const {
        return photos::PhotoLibrary::shared()->fetchAssetsWithMediaType(type).count();
    }
    ZOVVideoCaptureStatus recordingStatus() const {
        return screen->captureManager()->videoRecorder()->videoCaptureStatus();
    }

    std::shared_ptr<CameraStartGate> backStart = std::make_shared<CameraStartGate>();
};

// The camera opened for a photo or a video (the desktop's actions) and its shutter pressed at once:
// while the camera's start is held, and once started before its first frame has come.
TEST_F(CaptureEarlyPressTest, AShutterPressedWhileTheCameraAppearsIsTakenOnceItStreams) {
    enum class Moment { CameraStarting, NoFrameYet };
    struct Case {
        const char* name;
        std::uint32_t function;
        Moment moment;
    };
    const Case cases[] = {
        {"photo, the camera starting", ZOVCameraFunctionStandard, Moment::CameraStarting},
        {"photo, no frame yet", ZOVCameraFunctionStandard, Moment::NoFrameYet},
        {"video, the camera starting", ZOVCameraFunctionVideo, Moment::CameraStarting},
        {"video, no frame yet", ZOVCameraFunctionVideo, Moment::NoFrameYet},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        testsupport::ScopedHome caseHome;
        if (test.moment == Moment::CameraStarting) backStart->hold();
        const int startsBefore = backStart->entered();
        screen = std::make_shared<ZOVCaptureViewController>();
        screen->setCameraFunction(test.function);
        navigation = pushOnNavigation(screen);
        if (test.moment == Moment::CameraStarting)
            ASSERT_TRUE(backStart->waitEntered(startsBefore + 1));
        else
            ASSERT_TRUE(waitFor([&] { return screen->isCaptureSessionRunning(); }));
        ASSERT_FALSE(screen->settingsModel().didLoadDefaultSettings()) << "a frame came before the press";
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->shutterButton()));
        backStart->release();
        ASSERT_TRUE(waitFor([&] { return screen->isCaptureSessionRunning(); }));
        if (test.function == ZOVCameraFunctionStandard) {
            EXPECT_TRUE(pushFramesUntil([&] { return stored(photos::MediaType::Image) == 1; }))
                << "the press took no photo";
        } else {
            ASSERT_TRUE(pushFramesUntil([&] { return recordingStatus() == ZOVVideoCaptureStatusRecording; }))
                << "the press started no recording";
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->shutterButton()));  // stop
            EXPECT_TRUE(pushFramesUntil([&] { return stored(photos::MediaType::Video) == 1; }));
        }
        EXPECT_TRUE(runUntil([&] { return screen->shutterButton()->isEnabled(); }));
        EXPECT_EQ(stored(photos::MediaType::Image) + stored(photos::MediaType::Video), 1u)
            << "the press was taken more than once";
        closeScreen();
    }
}

// The camera's access asked for and not yet answered: the screen has no session yet.
class HeldAuthorizationDelegate : public cameratest::CaptureTestRecordingDelegate {
public:
    bool captureViewControllerRequestsAuthorization(ZOVCaptureViewController&, std::uint64_t,
                                                    const AuthorizationHandler& handler) override {
        pending = handler;
        return true;
    }
    AuthorizationHandler pending;
};

bool hudSays(const ui::View& parent, const std::string& text) {
    for (const auto& view : parent.subviews())
        if (auto hud = std::dynamic_pointer_cast<ui::ProgressHUD>(view); hud && hud->label()->text() == text)
            return true;
    return false;
}

// The shutter pressed at each moment of the camera's appearance, each moment held by a gate: before
// the camera's access has been answered (no session yet), while the camera starts, once it streams
// but before its first picture, and the screen closed after the press before that picture. Each press
// ends in a photo in the library; a camera that cannot be opened says so instead.
TEST_F(CaptureEarlyPressTest, EveryPressWhileTheCameraAppearsEndsInAPhotoOrAWord) {
    enum class Moment { AccessAsked, CameraStarting, NoFrameYet, ClosedBeforeFirstFrame, NoCamera };
    const std::pair<const char*, Moment> cases[] = {
        {"the camera's access asked", Moment::AccessAsked},
        {"the camera starting", Moment::CameraStarting},
        {"no picture yet", Moment::NoFrameYet},
        {"closed before the first picture", Moment::ClosedBeforeFirstFrame},
        {"no camera to open", Moment::NoCamera},
    };
    for (const auto& [name, moment] : cases) {
        SCOPED_TRACE(name);
        testsupport::ScopedHome caseHome;
        photos::PhotoLibrary::shared();  // open before the camera comes, as the launch opens it
        bool accessGiven = moment != Moment::AccessAsked;
        ZOVCaptureViewController::videoAuthorizationStatus = [&accessGiven] {
            return accessGiven ? capture::AuthorizationStatus::Authorized
                               : capture::AuthorizationStatus::NotDetermined;
        };
        if (moment == Moment::NoCamera)
            capture::DeviceManager::setShared(std::make_shared<capture::DeviceManager>(
                std::vector<std::shared_ptr<capture::DeviceProvider>>{}));
        else
            installCameras();
        const bool holdStart = moment == Moment::CameraStarting || moment == Moment::ClosedBeforeFirstFrame;
        if (holdStart) backStart->hold();
        const int startsBefore = backStart->entered();
        auto delegate = std::make_shared<HeldAuthorizationDelegate>();
        screen = std::make_shared<ZOVCaptureViewController>();
        if (moment == Moment::AccessAsked) screen->setDelegate(delegate);
        navigation = pushOnNavigation(screen);
        switch (moment) {
            case Moment::AccessAsked:
                ASSERT_TRUE(waitFor([&] { return bool(delegate->pending); }));
                ASSERT_FALSE(screen->captureManager()->session()) << "the session was set up before access";
                break;
            case Moment::CameraStarting:
            case Moment::ClosedBeforeFirstFrame:
                ASSERT_TRUE(backStart->waitEntered(startsBefore + 1));
                break;
            case Moment::NoFrameYet:
                ASSERT_TRUE(waitFor([&] { return screen->isCaptureSessionRunning(); }));
                break;
            case Moment::NoCamera:
                // The camera's error is shown and read.
                ASSERT_TRUE(waitFor([&] { return bool(navigation->presentedViewController()); }));
                navigation->dismissViewController(false);
                base::RunLoop::drain();
                break;
        }
        ASSERT_FALSE(screen->settingsModel().didLoadDefaultSettings()) << "a picture came before the press";
        ASSERT_TRUE(screen->shutterButton()->isEnabled()) << "the shutter is drawn ready";
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->shutterButton()));
        base::RunLoop::drain();
        if (moment == Moment::NoCamera) {
            EXPECT_TRUE(hudSays(*screen->hudParentView(), "No photo taken: the camera cannot be opened"))
                << "the press was refused without a word";
            EXPECT_FALSE(screen->shutterPressHeld());
            closeScreen();
            continue;
        }
        EXPECT_TRUE(screen->shutterPressHeld()) << "the press was not held";
        EXPECT_FALSE(screen->shutterButton()->isEnabled()) << "the shutter drawn ready takes no second press";
        std::weak_ptr<AVCamCaptureManager> manager = screen->captureManager();
        if (moment == Moment::ClosedBeforeFirstFrame) {
            screen->closeCameraAction();
            settle(1);
            ASSERT_FALSE(screen->view()->window()) << "the screen did not close";
        }
        if (moment == Moment::AccessAsked) {
            accessGiven = true;
            delegate->pending(true);
            screen->setDelegate(nullptr);  // closing pops the screen again
        }
        backStart->release();
        ASSERT_TRUE(waitFor([&] { return manager.lock() && manager.lock()->session() &&
                                         manager.lock()->session()->isRunning(); }));
        EXPECT_TRUE(pushFramesUntil([&] { return stored(photos::MediaType::Image) == 1; }))
            << "the press took no photo";
        if (moment == Moment::ClosedBeforeFirstFrame) {
            // The closed screen lets its camera go once the photo is stored.
            screen.reset();
            EXPECT_TRUE(runUntil([&] { return manager.expired(); })) << "the closed screen kept its camera";
            continue;
        }
        EXPECT_TRUE(runUntil([&] { return screen->shutterButton()->isEnabled(); }));
        EXPECT_EQ(stored(photos::MediaType::Image), 1u) << "the press was taken more than once";
        closeScreen();
    }
}

// The camera presented while no picture has come yet, and a click at the place of its shutter, of Video on
// its strip and of its flip: where a frame on the display shows the camera, the click is taken as the user
// pressed it (the shutter's photo, the Video function, the front camera, each held for the first picture);
// where the display still shows home (the camera presented in the model only, no frame of it shown), the
// click presses nothing of the camera's; nor when the click made on home is handled only once a frame
// showing the camera has been presented (the application busy starting).
TEST_F(CaptureEarlyPressTest, APressBeforeTheFirstPictureIsWhatTheUserSawPressed) {
    enum class Control { Shutter, Video, Flip };
    enum class Shown {
        Camera,                  // a frame showing the camera on the display
        Home,                    // home on the display
        HomeWhenMadeCameraSince  // home when the click was made; the camera's frame presented before it is
                                 // handled
    };
    const struct Case {
        const char* name;
        Control control;
        Shown shown;
    } cases[] = {
        {"the shutter where drawn", Control::Shutter, Shown::Camera},
        {"the shutter's place on home", Control::Shutter, Shown::Home},
        {"the shutter's place on home, handled late", Control::Shutter, Shown::HomeWhenMadeCameraSince},
        {"Video where drawn", Control::Video, Shown::Camera},
        {"Video's place on home", Control::Video, Shown::Home},
        {"the flip where drawn", Control::Flip, Shown::Camera},
        {"the flip's place on home", Control::Flip, Shown::Home},
        {"the flip's place on home, handled late", Control::Flip, Shown::HomeWhenMadeCameraSince},
    };
    const testsupport::ToolkitClock toolkitClock;
    window->setToolkitClock(toolkitClock);
    window->setRendersReachDisplay(true);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        testsupport::ScopedHome caseHome;
        auto homeScreen = std::make_shared<ui::ViewController>();
        navigation = ui::NavigationController::withRoot(homeScreen);
        window->setRootViewController(navigation);
        window->render();  // home on the display
        screen = std::make_shared<ZOVCaptureViewController>();
        navigation->pushViewController(screen, false);
        window->layoutIfNeeded();
        base::RunLoop::drain();
        ASSERT_TRUE(waitFor([&] { return screen->isCaptureSessionRunning(); }));
        ASSERT_FALSE(screen->settingsModel().didLoadDefaultSettings()) << "a picture came before the press";
        if (test.shown == Shown::Camera) window->render();
        const std::shared_ptr<ui::View> control =
            test.control == Control::Shutter ? std::static_pointer_cast<ui::View>(screen->shutterButton())
            : test.control == Control::Video ? screen->functionView()->buttons()[ZOVCameraFunctionVideo]
                                             : screen->toggleCameraButton();
        if (test.shown == Shown::HomeWhenMadeCameraSince) {
            const std::uint64_t madeAt = toolkitClock();
            advance(0.3);
            window->render();  // the camera's frame, presented after the click was made
            advance(0.3);
            testsupport::clickMadeAt(*window, testsupport::middleOf(control), madeAt);
        } else {
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, control));
        }
        base::RunLoop::drain();
        // The first picture, from whichever camera the session runs by then.
        ASSERT_TRUE(runUntil([&] {
            back->pushFrame();
            front->pushFrame();
            return screen->settingsModel().didApplyDefaultSettings();
        }));
        const bool taken = test.shown == Shown::Camera;
        switch (test.control) {
            case Control::Shutter:
                if (taken) {
                    EXPECT_TRUE(pushFramesUntil([&] { return stored(photos::MediaType::Image) == 1; }))
                        << "the press took no photo";
                }
                EXPECT_TRUE(runUntil([&] { return screen->shutterButton()->isEnabled(); }));
                EXPECT_FALSE(screen->shutterPressHeld());
                break;
            case Control::Video:
                EXPECT_EQ(screen->currentCameraFunction(), taken ? std::uint32_t(ZOVCameraFunctionVideo)
                                                                 : std::uint32_t(ZOVCameraFunctionStandard));
                break;
            case Control::Flip:
                ASSERT_TRUE(sessionControlDone());
                settle(0.5);
                ASSERT_TRUE(sessionControlDone());
                EXPECT_EQ(screen->cameraPosition(),
                          std::int64_t(taken ? capture::Position::Front : capture::Position::Back));
                EXPECT_EQ(std::int64_t(screen->captureManager()->cameraDevicePosition()),
                          screen->cameraPosition());
                break;
        }
        EXPECT_EQ(stored(photos::MediaType::Image), test.control == Control::Shutter && taken ? 1u : 0u);
        closeScreen();
    }
}

// A shutter press held for the camera's first picture, and each way it can end: taken at that picture
// (a photo, nothing left to say); dropped with a word on the screen the user sees (away, no picture came);
// dropped while the application ends without a picture (the camera gives none within its wait); the process
// ending with it still held (its display gone, a signal, a crash: nothing more runs). What the user was
// not told on the screen, the next start tells, once.
TEST_F(CaptureEarlyPressTest, AHeldPressIsTakenOrItsLossIsToldAtTheNextStart) {
    enum class End { Taken, RefusedOnScreen, DroppedWhileQuitting, ProcessEnds };
    const std::pair<const char*, End> cases[] = {
        {"taken at the first picture", End::Taken},
        {"dropped with a word on the screen", End::RefusedOnScreen},
        {"dropped while the application quits", End::DroppedWhileQuitting},
        {"the process ends with it held", End::ProcessEnds},
    };
    for (const auto& [name, end] : cases) {
        SCOPED_TRACE(name);
        testsupport::ScopedHome caseHome;
        backStart->hold();
        const int startsBefore = backStart->entered();
        screen = std::make_shared<ZOVCaptureViewController>();
        navigation = pushOnNavigation(screen);
        ASSERT_TRUE(backStart->waitEntered(startsBefore + 1));
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->shutterButton()));
        base::RunLoop::drain();
        ASSERT_TRUE(screen->shutterPressHeld());
        switch (end) {
            case End::Taken:
                backStart->release();
                ASSERT_TRUE(waitFor([&] { return screen->isCaptureSessionRunning(); }));
                EXPECT_TRUE(pushFramesUntil([&] { return stored(photos::MediaType::Image) == 1; }));
                break;
            case End::RefusedOnScreen:
                // The application goes away and the camera gives no picture within its wait: the screen,
                // still in its window, says no photo was taken.
                base::NotificationCenter::defaultCenter().post(
                    services::kApplicationDidEnterBackgroundNotification);
                ASSERT_TRUE(runUntil([&] { return !screen->shutterPressHeld(); }));
                EXPECT_TRUE(hudSays(*screen->hudParentView(), "No photo taken: the camera gave no picture"));
                backStart->release();
                break;
            case End::DroppedWhileQuitting:
                base::NotificationCenter::defaultCenter().post(
                    services::kApplicationWillTerminateNotification);
                ASSERT_TRUE(runUntil([&] { return !screen->shutterPressHeld(); }))
                    << "the quit waited on for a picture that never came";
                backStart->release();
                break;
            case End::ProcessEnds:
                backStart->release();
                break;
        }
        const std::string told = ZOVCaptureViewController::takeLostShutterPressNotice();
        EXPECT_EQ(told.empty(), end == End::Taken || end == End::RefusedOnScreen) << "told: " << told;
        EXPECT_TRUE(ZOVCaptureViewController::takeLostShutterPressNotice().empty()) << "told twice";
        if (end == End::DroppedWhileQuitting) {
            screen.reset();
            navigation.reset();
            continue;
        }
        // This process goes on: its camera brings the picture, and the screen lets it go.
        if (end == End::ProcessEnds) {
            ASSERT_TRUE(waitFor([&] { return screen->isCaptureSessionRunning(); }));
            EXPECT_TRUE(pushFramesUntil([&] { return stored(photos::MediaType::Image) == 1; }));
        }
        closeScreen();
    }
}

// The stop pressed 0, 50 and 100 ms after the record press, while the start is still under way (the
// stop button shows; the camera's session queue is held), and as long after the recording has started
// but before its first frame has come: the recording ends with the first frame that comes, a movie of
// its own, and the shutter is ready for the next one.
TEST_F(CaptureEarlyPressTest, AStopPressedBeforeTheFirstFrameEndsTheRecording) {
    enum class Moment { StartUnderWay, NoFrameYet };
    for (const Moment moment : {Moment::StartUnderWay, Moment::NoFrameYet})
        for (const double delay : {0.0, 0.05, 0.1}) {
            SCOPED_TRACE(std::string(moment == Moment::StartUnderWay ? "start under way, " : "no frame yet, ") +
                         std::to_string(delay));
            testsupport::ScopedHome caseHome;
            screen = std::make_shared<ZOVCaptureViewController>();
            navigation = pushOnNavigation(screen);
            ASSERT_TRUE(waitFor([&] { return screen->isCaptureSessionRunning(); }));
            ASSERT_TRUE(pushFramesUntil([&] { return screen->settingsModel().didApplyDefaultSettings(); }));
            screen->setCurrentFunction(ZOVCameraFunctionVideo);
            ASSERT_TRUE(sessionControlDone());
            ASSERT_TRUE(runUntil([&] { return screen->shutterButton()->isEnabled(); }));

            std::optional<testsupport::HeldQueue> held;
            if (moment == Moment::StartUnderWay) held.emplace(screen->sessionControlQueue());
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->shutterButton()));  // record
            if (moment == Moment::NoFrameYet) {
                ASSERT_TRUE(runUntil([&] {
                    return recordingStatus() == ZOVVideoCaptureStatusStartRequested &&
                           screen->shutterButton()->isEnabled();
                }));
            }
            advance(delay);
            base::RunLoop::drain();
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->shutterButton()));  // stop
            base::RunLoop::drain();
            EXPECT_FALSE(screen->shutterButton()->isEnabled()) << "the stop button still answers";
            if (held) held->release();
            ASSERT_TRUE(runUntil([&] { return recordingStatus() == ZOVVideoCaptureStatusStopRequested; }))
                << "the stop was not taken";

            ASSERT_TRUE(pushFramesUntil([&] { return stored(photos::MediaType::Video) == 1; }))
                << "the recording went on after its stop";
            EXPECT_EQ(screen->captureManager()->videoRecorder()->statistics().videoFramesWritten, 1u)
                << "the movie ran on past its stop";
            EXPECT_TRUE(runUntil([&] {
                return recordingStatus() == ZOVVideoCaptureStatusIdle && screen->shutterButton()->isEnabled() &&
                       screen->recordingTimeLabel()->isHidden();
            }));
            closeScreen();
        }
}

}  // namespace
