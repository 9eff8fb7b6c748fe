// The camera screen's session on synthetic cameras: pauses and resumptions take effect in the order
// they were asked, a failure that stops the session is told to the user and the screen stays usable,
// and the movies an earlier run left are looked for each time the screen has appeared.
#include <fstream>
#include <mutex>

#include "CaptureScreenFixture.h"
#include "camera/core/ZOVVideoRecorder.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ProgressHUD.h"

namespace {

using capture::Position;

// A synthetic camera whose stream can fail the way a driver reports it.
class CaptureSessionFailingCamera : public capture::SyntheticCameraDriver {
public:
    using capture::SyntheticCameraDriver::SyntheticCameraDriver;
    base::Result<void> startStreaming(const capture::Format& format, FrameHandler frames, AudioHandler audio,
                                      EventHandler events) override {
        {
            std::lock_guard lock(eventsMutex_);
            events_ = events;
        }
        return capture::SyntheticCameraDriver::startStreaming(format, std::move(frames), std::move(audio),
                                                              std::move(events));
    }
    void failStreaming(const base::Error& error) {
        EventHandler events;
        {
            std::lock_guard lock(eventsMutex_);
            events = events_;
        }
        capture::DriverEvent event;
        event.kind = capture::DriverEvent::Kind::Failed;
        event.error = error;
        if (events) events(event);
    }

private:
    std::mutex eventsMutex_;
    EventHandler events_;
};

class CaptureSessionControlTest : public cameratest::CaptureScreenFixture {
protected:
    std::string hudText() const {
        return screen->hud() && screen->hud()->label() ? screen->hud()->label()->text() : std::string();
    }
    // True when the session is `running` once every start and stop asked so far has been done.
    bool staysRunning(bool running) {
        return sessionControlDone() && screen->isCaptureSessionRunning() == running;
    }
};

TEST_F(CaptureSessionControlTest, PausesAndResumptionsTakeEffectInTheOrderAsked) {
    openScreen();
    // Quick pairs in both orders: whatever the camera takes to start or stop, the last one asked wins.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        screen->pauseCamera(true);
        screen->pauseCamera(false);
        EXPECT_TRUE(staysRunning(true));
        screen->pauseCamera(false);
        screen->pauseCamera(true);
        EXPECT_TRUE(staysRunning(false));
        screen->pauseCamera(false);
    }
    EXPECT_TRUE(staysRunning(true));
}

TEST_F(CaptureSessionControlTest, AFailureThatStopsTheSessionIsToldAndTheScreenStaysUsable) {
    auto failing =
        std::make_shared<CaptureSessionFailingCamera>(cameratest::captureTestCamera(Position::Back));
    back = failing;
    provider = std::make_shared<capture::SyntheticDeviceProvider>(
        std::vector<std::shared_ptr<capture::Driver>>{back, front});
    capture::DeviceManager::setShared(std::make_shared<capture::DeviceManager>(
        std::vector<std::shared_ptr<capture::DeviceProvider>>{provider}));
    openScreen();
    ASSERT_TRUE(showFrames(1));
    failing->failStreaming(base::Error{capture::kErrorDomain, 5, "the camera stopped sending pictures"});
    // The alert names what failed; it is dismissed and the screen is used on.
    std::shared_ptr<ui::AlertController> alert;
    ASSERT_TRUE(waitFor([&] {
        base::RunLoop::drain();
        for (const auto& presenter : {std::static_pointer_cast<ui::ViewController>(screen),
                                      std::static_pointer_cast<ui::ViewController>(navigation)})
            if (auto shown =
                    std::dynamic_pointer_cast<ui::AlertController>(presenter->presentedViewController()))
                alert = shown;
        return alert != nullptr;
    }));
    EXPECT_EQ(alert->title(), "the camera stopped sending pictures");
    alert->presentingViewController()->dismissViewController(false);
    settle(0.5);
    EXPECT_FALSE(screen->isCaptureSessionRunning());
    // Still open and working: its controls answer and the session runs again when resumed.
    EXPECT_TRUE(screen->view()->window());
    EXPECT_TRUE(screen->shutterButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !failing->isStreaming(); }));
    screen->pauseCamera(false);
    EXPECT_TRUE(staysRunning(true));
    EXPECT_TRUE(showFrames(1));
}

TEST_F(CaptureSessionControlTest, LeftOverMoviesAreLookedForEachTimeTheScreenHasAppeared) {
    openScreen();
    settle(1.5);
    EXPECT_NE(hudText(), "Writing video...");
    auto folder = ZOVVideoRecorder::recordingsFolder();
    ASSERT_TRUE(folder);
    std::ofstream(*folder + "/IMG_0042.MOV") << "a movie an earlier run left";
    // Covered by another screen and shown again: the screen looks for them.
    auto cover = std::make_shared<ui::ViewController>();
    cover->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    screen->presentViewController(cover, false);
    settle(0.5);
    EXPECT_NE(hudText(), "Writing video...");
    screen->dismissViewController(false);
    ASSERT_TRUE(waitFor([&] {
        advance(0.05);
        base::RunLoop::drain();
        return hudText() == "Writing video...";
    })) << hudText();
}

}  // namespace
