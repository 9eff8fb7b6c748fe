// The Stabilization function's shutter, armed through the window, on a machine without a motion sensor,
// on one held still and on one that moves: the photo is taken once the machine is steady (a machine
// that reports no motion is steady), never while it moves.
#include "CaptureScreenFixture.h"
#include "camera/core/ZOVCaptureDeviceMotion.h"
#include "camera/ui/ZOVCameraFunctionView.h"
#include "platform/photos/PhotoLibrary.h"
#include "tests/support/WindowGestures.h"

namespace {

class CaptureSteadyShotTest : public cameratest::CaptureScreenFixture {
protected:
    std::size_t storedPhotos() const {
        return photos::PhotoLibrary::shared()->fetchAssetsWithMediaType(photos::MediaType::Image).count();
    }
    // One motion update interval of the fake clock, with a reading turning at `rate` rad/s when given,
    // and real time for the photo the camera may be taking meanwhile.
    void passInterval(std::optional<double> rate) {
        if (rate) {
            sensors::MotionSample sample;
            sample.acceleration = {-1, 0, 0};
            sample.rotationRate = sensors::RotationRate{*rate, 0, 0};
            deviceMotion->push(sample);
        }
        advance(0.1);
        base::RunLoop::runUntil([&] { return storedPhotos() > 0; }, 0.02);
    }
};

TEST_F(CaptureSteadyShotTest, TheArmedShutterShootsOnceTheMachineIsSteady) {
    enum class Motion { NoSensor, Still, Moving };
    struct Case {
        const char* name;
        Motion motion;
    };
    const Case cases[] = {
        {"no motion sensor", Motion::NoSensor},
        {"held still", Motion::Still},
        {"moving, then still", Motion::Moving},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        testsupport::ScopedHome caseHome;
        if (test.motion == Motion::NoSensor)
            ZOVCaptureViewController::deviceMotionSourceFactory = [] {
                return std::make_shared<sensors::ScriptedMotionSource>(false);
            };
        openScreen();
        ASSERT_TRUE(showFrames());  // the stored settings are applied at the first frame
        ASSERT_TRUE(waitFor([&] { return screen->settingsModel().didApplyDefaultSettings(); }));
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->functionView()->buttons().at(ZOVCameraFunctionStabilization)));
        settle(0.5);
        ASSERT_EQ(screen->currentCameraFunction(), std::uint32_t(ZOVCameraFunctionStabilization));
        ASSERT_TRUE(screen->deviceMotionHandler()->isRunning());
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->shutterButton()));
        ASSERT_TRUE(screen->stabilizationCapture()) << "the shutter was not armed";

        if (test.motion == Motion::Moving) {
            for (int i = 0; i < 30; ++i) passInterval(0.5);
            EXPECT_EQ(storedPhotos(), 0u) << "shot while the machine moved";
            EXPECT_TRUE(screen->stabilizationCapture());
        }
        const std::optional<double> steady =
            test.motion == Motion::NoSensor ? std::nullopt : std::optional<double>(0.0);
        for (int i = 0; i < 400 && storedPhotos() == 0; ++i) passInterval(steady);
        EXPECT_EQ(storedPhotos(), 1u) << "the armed shutter took nothing";
        EXPECT_FALSE(screen->stabilizationCapture());
        closeScreen();
        ZOVCaptureViewController::deviceMotionSourceFactory = [source = deviceMotion] { return source; };
    }
}

}  // namespace
