// The camera's window minimised and restored, its states told to the application's lifecycle as the
// program tells them: the camera comes back as the user left it (function, camera, flash, crop), also
// when it was opened for a photo.
#include <QCoreApplication>
#include <QWidget>

#include "CaptureScreenFixture.h"
#include "app/ui/DesktopApplication.h"
#include "camera/ui/ZOVCameraFunctionView.h"
#include "platform/services/ApplicationLifecycle.h"
#include "platform/ui/Compositor.h"
#include "tests/support/WindowGestures.h"

namespace {

struct ReturnState {
    std::uint32_t function = 0;
    std::int64_t cameraPosition = 0;  // the session's camera
    std::uint64_t flashMode = 0;
    std::uint64_t cropMode = 0;
    bool operator==(const ReturnState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ReturnState& state) {
    return out << "{function " << state.function << ", camera " << state.cameraPosition << ", flash "
               << state.flashMode << ", crop " << state.cropMode << "}";
}

class CaptureReturnTest : public cameratest::CaptureScreenFixture {
protected:
    using State = services::ApplicationLifecycle::DesktopState;
    static bool shown(State state) { return state == State::Active || state == State::Inactive; }
    ReturnState state() const {
        return {screen->currentCameraFunction(), std::int64_t(screen->captureManager()->cameraDevicePosition()),
                screen->flashMode(), screen->currentCropMode()};
    }
    // The window's state changed until the lifecycle is `reached`, and its answer (posted to the main
    // queue) handled.
    bool windowChanges(const std::function<void()>& change, const std::function<bool(State)>& reached) {
        change();
        const bool changed = waitFor([&] {
            QCoreApplication::processEvents();
            return reached(lifecycle.state());
        });
        settle(1.5);
        return changed && sessionControlDone();
    }
    services::ApplicationLifecycle lifecycle{{}};
};

TEST_F(CaptureReturnTest, MinimisedAndRestoredTheCameraComesBackAsTheUserLeftIt) {
    for (const std::uint32_t function : {ZOVCameraFunctionVideo, ZOVCameraFunctionSelfie}) {
        SCOPED_TRACE(function);
        testsupport::ScopedHome caseHome;
        ZOVCameraSettings::resetCameraUserDefaults();
        // Opened as the application opens it (for a photo), the stored settings applied at the first frame.
        screen = std::make_shared<ZOVCaptureViewController>();
        screen->setCameraFunction(ZOVCameraFunctionStandard);
        navigation = pushOnNavigation(screen);
        ASSERT_TRUE(waitFor([&] { return screen->isCaptureSessionRunning(); }));
        ASSERT_TRUE(showFrames());
        ASSERT_TRUE(waitFor([&] { return screen->settingsModel().didApplyDefaultSettings(); }));
        std::unique_ptr<QObject> bridge;
        ASSERT_TRUE(windowChanges(
            [&] {
                window->showOnScreen("Pixqua Pro");
                bridge = DesktopApplication::followWindowStates(lifecycle, window->hostWidget());
                window->hostWidget()->activateWindow();
            },
            shown));

        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->functionView()->buttons().at(function)));
        settle(1.5);
        ASSERT_TRUE(sessionControlDone());
        showFrames(1, function == ZOVCameraFunctionSelfie ? front.get() : back.get());
        const ReturnState left = state();
        ASSERT_EQ(left.function, function);
        ASSERT_EQ(left.cameraPosition, std::int64_t(function == ZOVCameraFunctionSelfie ? capture::Position::Front
                                                                                           : capture::Position::Back));

        ASSERT_TRUE(windowChanges([&] { window->hostWidget()->showMinimized(); },
                                  [](State state) { return state == State::Minimised; }));
        ASSERT_TRUE(waitFor([&] { return !screen->isCaptureSessionRunning(); })) << "the camera did not pause";
        ASSERT_TRUE(windowChanges(
            [&] {
                window->hostWidget()->showNormal();
                window->hostWidget()->activateWindow();
            },
            shown));
        ASSERT_TRUE(waitFor([&] { return screen->isCaptureSessionRunning(); })) << "the camera stayed paused";
        EXPECT_EQ(state(), left);
        bridge.reset();
        closeScreen();
    }
}

}  // namespace
