// Function changes at a hand's pace: the strip tapped 0.1-0.2 s apart while the camera session's queue
// is held, so that every switch between photo and video and every turn of the camera is still under
// way when the next tap comes. Each sequence ends as the same taps made slowly do: the same camera, crop,
// flash and adjustment mode, and a photo from that camera.
#include <algorithm>

#include "CaptureScreenFixture.h"
#include "camera/ui/ZOVButtonMenu.h"
#include "camera/ui/ZOVCameraFunctionView.h"
#include "platform/photos/PhotoLibrary.h"
#include "tests/support/QueueControl.h"

namespace {

using capture::Position;

// What a sequence of function changes leaves.
struct FunctionChangesOutcome {
    std::uint32_t function = 0;
    std::int64_t cameraPosition = 0;  // the session's camera
    int cameraMode = 0;               // the session's mode
    std::uint64_t cropMode = 0;
    std::size_t cropMenuItem = 0;
    bool cropMenuMarked = false;
    std::uint64_t flashMode = 0;
    std::uint64_t adjustmentMode = 0;
    bool previewMirrored = false;
    bool operator==(const FunctionChangesOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FunctionChangesOutcome& o) {
    return out << "{function " << o.function << ", camera " << o.cameraPosition << ", mode " << o.cameraMode
               << ", crop " << o.cropMode << " (menu " << o.cropMenuItem << (o.cropMenuMarked ? " marked" : "")
               << "), flash " << o.flashMode << ", adjustment " << o.adjustmentMode
               << (o.previewMirrored ? ", mirrored" : "") << "}";
}

class CaptureFunctionChangesTest : public cameratest::CaptureScreenFixture {
protected:
    static constexpr int kFrontStillWidth = 480;  // the back camera's stills are 640 x 480

    void SetUp() override {
        cameratest::CaptureScreenFixture::SetUp();
        // The fixture's cameras again, the front one with stills of its own size.
        auto frontOptions = cameratest::captureTestCamera(Position::Front);
        frontOptions.stillDimensions = {kFrontStillWidth, kFrontStillWidth * 3 / 4};
        front = std::make_shared<capture::SyntheticCameraDriver>(frontOptions);
        provider = std::make_shared<capture::SyntheticDeviceProvider>(
            std::vector<std::shared_ptr<capture::Driver>>{back, front});
        capture::DeviceManager::setShared(std::make_shared<capture::DeviceManager>(
            std::vector<std::shared_ptr<capture::DeviceProvider>>{provider}));
    }

    // The screen open on the back camera in Standard, its stored settings applied, with the flash
    // and adjustment mode that Selfie changes and gives back.
    void open() {
        ZOVCameraSettings::resetCameraUserDefaults();
        openScreen();
        ASSERT_TRUE(showFrames(1));
        settleEverything();
        ASSERT_EQ(screen->currentCameraFunction(), ZOVCameraFunctionStandard);
        ASSERT_EQ(screen->captureManager()->cameraDevicePosition(), Position::Back);
        screen->setFlashMode(3);  // the torch: the screen's light on the front camera
        screen->setAdjustmentMode(2);
    }
    // A tap on the strip's button of `function`, through the window.
    void tapFunction(std::uint32_t function) {
        const auto& button = screen->functionView()->buttons().at(function);
        tapCentre(*button);
        base::RunLoop::drain();
    }
    // Delayed steps, the session's queue and what it posts back, until nothing more is under way.
    void settleEverything() {
        for (int round = 0; round < 3; ++round) {
            settle(1.2);
            ASSERT_TRUE(sessionControlDone());
        }
    }
    FunctionChangesOutcome outcome() const {
        FunctionChangesOutcome o;
        o.function = screen->currentCameraFunction();
        o.cameraPosition = std::int64_t(screen->captureManager()->cameraDevicePosition());
        o.cameraMode = screen->captureManager()->cameraMode();
        o.cropMode = screen->currentCropMode();
        o.cropMenuItem = screen->cropModeButton()->selectedItemIndex();
        o.cropMenuMarked = screen->cropModeButton()->isSelected();
        o.flashMode = screen->flashMode();
        o.adjustmentMode = screen->adjustmentMode();
        const base::AffineTransform turn = screen->devicePreviewTransform();
        o.previewMirrored = turn.a * turn.d - turn.b * turn.c < 0;
        return o;
    }
    // One photo from the shutter; answers the longer side of the photo stored.
    std::int64_t photoWidth() {
        auto library = photos::PhotoLibrary::shared();
        if (!library) return 0;
        const std::size_t before = library->fetchAssets().count();
        if (!waitFor([&] { return screen->shutterButton()->isEnabled(); })) return 0;
        screen->shutterAction();
        if (!waitFor([&] {
                base::RunLoop::drain();
                return library->fetchAssets().count() > before && screen->shutterButton()->isEnabled();
            }))
            return 0;
        const auto item = library->fetchAssets().lastObject();
        return item ? std::max(item->pixelWidth(), item->pixelHeight()) : 0;
    }
};

TEST_F(CaptureFunctionChangesTest, QuickFunctionChangesEndWithTheCameraAndSettingsOfSlowOnes) {
    const std::uint32_t Standard = ZOVCameraFunctionStandard, Selfie = ZOVCameraFunctionSelfie,
                        Stabilization = ZOVCameraFunctionStabilization, Big = ZOVCameraFunctionBigButton,
                        Timer = ZOVCameraFunctionSelfTimer, Video = ZOVCameraFunctionVideo;
    struct Case {
        const char* name;
        std::vector<std::uint32_t> taps;
        Position camera;  // where the slow taps end
    };
    const Case cases[] = {
        {"ten changes through Selfie twice",
         {Standard, Selfie, Video, Standard, Stabilization, Big, Video, Selfie, Timer, Standard},
         Position::Back},
        {"into Selfie and out before the camera has turned", {Selfie, Standard}, Position::Back},
        {"out of Selfie and back in before the camera has turned back", {Selfie, Big, Selfie}, Position::Front},
        {"Selfie left for Video and back to a photo", {Selfie, Video, Standard}, Position::Back},
        {"Video and back before the session has switched", {Video, Standard, Video, Big}, Position::Back},
        {"Selfie entered from Video, left for Video", {Video, Selfie, Video, Selfie, Standard}, Position::Back},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        open();
        for (std::uint32_t function : test.taps) {
            tapFunction(function);
            settleEverything();
        }
        const FunctionChangesOutcome slow = outcome();
        ASSERT_EQ(slow.cameraPosition, std::int64_t(test.camera)) << slow;
        ASSERT_EQ(slow.function, test.taps.back());
        closeScreen();

        open();
        // The session's switches (its camera's starts among them) wait while the taps come, 0.1 to
        // 0.2 s apart.
        testsupport::HeldQueue hold(screen->sessionControlQueue());
        for (std::size_t k = 0; k < test.taps.size(); ++k) {
            tapFunction(test.taps[k]);
            settle(k % 2 ? 0.1 : 0.2);
        }
        hold.release();
        settleEverything();
        const FunctionChangesOutcome quick = outcome();
        EXPECT_EQ(quick, slow);
        EXPECT_EQ(quick.previewMirrored, test.camera == Position::Front);
        EXPECT_EQ(photoWidth(), test.camera == Position::Front ? kFrontStillWidth : 640);
        closeScreen();
    }
}

}  // namespace
