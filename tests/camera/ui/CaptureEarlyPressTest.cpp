// Presses that come early: the shutter pressed while the camera appears (its start held, or started and
// no frame come yet) and the stop pressed in the first moments of a recording (no frame come yet). Each
// press goes through the window at the shutter's drawn centre, and each ends in what the user pressed
// for: the photo or the movie in the library.
#include "CaptureScreenFixture.h"
#include "camera/core/ZOVVideoRecorder.h"
#include "camera/ui/ZOVCameraFunctionView.h"
#include "platform/capture/DeviceManager.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/ProgressHUD.h"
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
