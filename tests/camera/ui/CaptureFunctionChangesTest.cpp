// Function changes and camera turns at a hand's pace. The strip tapped 0.1-0.2 s apart while the camera
// session's queue is held, so that every switch between photo and video and every turn of the camera
// is still under way when the next tap comes: each sequence ends as the same taps made slowly do (the
// same camera, crop, flash button and adjustment mode) and its photo is taken with the camera the
// screen shows and the flash its button shows. And the shutter pressed while the session turns, the
// turn held at each of its steps: the photo comes from the camera the user turned to.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "CaptureScreenFixture.h"
#include "camera/ui/ZOVButtonMenu.h"
#include "camera/ui/ZOVCameraFunctionView.h"
#include "camera/ui/ZOVFlashModeControl.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/photos/Asset.h"
#include "platform/photos/PhotoLibrary.h"
#include "tests/support/QueueControl.h"

namespace {

using capture::Position;

constexpr const char* kFlashButtonImages[] = {"FlashOffButton",   "FlashOnButton",       "FlashAutoButton",
                                              "FlashTorchButton", "FlashAndTorchButton", "FlashBracketingButton"};

using cameratest::CameraStartGate;

// What a sequence of function changes leaves, as the screen shows it.
struct FunctionChangesOutcome {
    std::uint32_t function = 0;
    std::int64_t cameraPosition = 0;  // the session's camera
    int cameraMode = 0;               // the session's mode
    std::uint64_t cropMode = 0;
    std::size_t cropMenuItem = 0;
    bool cropMenuMarked = false;
    int flashShown = -1;  // the mode whose picture the flash button shows
    std::uint64_t adjustmentMode = 0;
    bool previewMirrored = false;
    bool operator==(const FunctionChangesOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FunctionChangesOutcome& o) {
    return out << "{function " << o.function << ", camera " << o.cameraPosition << ", mode " << o.cameraMode
               << ", crop " << o.cropMode << " (menu " << o.cropMenuItem << (o.cropMenuMarked ? " marked" : "")
               << "), flash button " << o.flashShown << ", adjustment " << o.adjustmentMode
               << (o.previewMirrored ? ", mirrored" : "") << "}";
}

// One photo the shutter stored: its size, whether its Exif says the flash fired, and whether the
// screen lit up as the front camera's flash meanwhile.
struct StoredPhoto {
    std::int64_t width = 0;  // the longer side
    bool flashFired = false;
    bool screenFlashLit = false;
    bool operator==(const StoredPhoto&) const = default;
};

std::ostream& operator<<(std::ostream& out, const StoredPhoto& p) {
    return out << "{width " << p.width << (p.flashFired ? ", flash fired" : "")
               << (p.screenFlashLit ? ", screen lit" : "") << "}";
}

class CaptureFunctionChangesTest : public cameratest::CaptureScreenFixture {
protected:
    static constexpr int kFrontStillWidth = 480;  // the back camera's stills are 640 x 480
    static constexpr int kBackStillWidth = 640;

    void SetUp() override {
        cameratest::CaptureScreenFixture::SetUp();
        // The fixture's cameras again, the front one with stills of its own size and a start the
        // test can hold.
        auto frontOptions = cameratest::captureTestCamera(Position::Front);
        frontOptions.stillDimensions = {kFrontStillWidth, kFrontStillWidth * 3 / 4};
        frontOptions.startGate = [gate = frontStart] { gate->pass(); };
        front = std::make_shared<capture::SyntheticCameraDriver>(frontOptions);
        installCameras();
    }
    void TearDown() override {
        frontStart->release();
        cameratest::CaptureScreenFixture::TearDown();
    }

    // The screen open on the back camera in Standard, its stored settings applied, with the flash
    // mode picked on its control and the adjustment mode that Selfie changes and gives back.
    void open(std::uint64_t flash) {
        ZOVCameraSettings::resetCameraUserDefaults();
        openScreen();
        ASSERT_TRUE(showFrames(1));
        settleEverything();
        ASSERT_EQ(screen->currentCameraFunction(), ZOVCameraFunctionStandard);
        ASSERT_EQ(screen->captureManager()->cameraDevicePosition(), Position::Back);
        pickFlash(flash);
        ASSERT_EQ(flashShown(), int(flash));
        screen->setAdjustmentMode(2);
    }
    // The flash picked as the user does: the button, then the mode in its row.
    void pickFlash(std::uint64_t mode) {
        auto control = screen->flashModeControl();
        tapCentre(*control->mainButton());
        // The row of modes opens beside the button; the user presses one once it is there, past the
        // double-click interval (a press sooner, near the first, is taken as that click's second).
        settle(0.5);
        for (const auto& button : control->flashModeButtons())
            if (std::uint64_t(button->tag()) == mode) tapCentre(*button);
        settle(0.3);
    }
    // The mode whose picture the flash button shows (-1 for none).
    int flashShown() const {
        const QImage shown = screen->flashModeControl()->mainButton()->imageForState(ui::ControlState::Normal).qimage();
        for (int mode = 0; mode < 6; ++mode)
            if (ui::Image::named(kFlashButtonImages[mode]).qimage() == shown) return mode;
        return -1;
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
        o.flashShown = flashShown();
        o.adjustmentMode = screen->adjustmentMode();
        o.previewMirrored = previewMirrored();
        return o;
    }
    bool previewMirrored() const {
        const base::AffineTransform turn = screen->devicePreviewTransform();
        return turn.a * turn.d - turn.b * turn.c < 0;
    }
    std::size_t storedCount() const { return photos::PhotoLibrary::shared()->fetchAssets().count(); }
    // The shutter pressed through the window once it can be.
    bool pressShutter() {
        if (!waitFor([&] { return screen->shutterButton()->isEnabled(); })) return false;
        tapCentre(*screen->shutterButton());
        return true;
    }
    // Steps the clock (a front-flash shot waits for the exposure or its timeout) until the photo a
    // press asked for is stored and the shutter is back; what the newest photo holds. While the screen
    // waits for the exposure only its timeout brings the shot (the test's cameras make frames only when
    // pushed, so no adjustment ends): the clock steps on without a pause then.
    StoredPhoto awaitStoredPhoto(std::size_t before) {
        StoredPhoto photo;
        auto library = photos::PhotoLibrary::shared();
        auto stored = [&] {
            base::RunLoop::drain();
            photo.screenFlashLit |= screen->frontFlashActive();
            return library->fetchAssets().count() > before && screen->shutterButton()->isEnabled();
        };
        for (int step = 0; step < 400 && !stored(); ++step) {
            advance(0.05);
            if (!screen->doCaptureWhenExposureFinishes()) base::RunLoop::runUntil(stored, 0.05);
        }
        if (!stored()) return {};
        const auto item = library->fetchAssets().lastObject();
        if (!item) return {};
        photo.width = std::max(item->pixelWidth(), item->pixelHeight());
        for (const auto& resource : photos::AssetResource::assetResourcesForAsset(*item)) {
            if (resource.type() != photos::ResourceType::Photo) continue;
            auto source = imageio::ImageSource::createWithURL(resource.filePath());
            if (!source) continue;
            auto properties = (*source)->propertiesAtIndex(0);
            if (!properties) continue;
            const base::Value& flash = (*properties)[imageio::keys::ExifDictionary][imageio::keys::ExifFlash];
            photo.flashFired = (flash.toInt(0) & 1) != 0;  // bit 0: the flash fired
        }
        return photo;
    }
    StoredPhoto takePhoto() {
        const std::size_t before = storedCount();
        if (!pressShutter()) return {};
        return awaitStoredPhoto(before);
    }

    std::shared_ptr<CameraStartGate> frontStart = std::make_shared<CameraStartGate>();
};

// The flash a photo is taken with is the one its button shows: the back camera's flash fires, the
// front camera lights the screen.
bool flashShownFires(int shown) {
    return shown == ZOVFlashModeOn || shown == ZOVFlashModeTorchAndFlash || shown == ZOVFlashModeFlashBracketing;
}

TEST_F(CaptureFunctionChangesTest, QuickFunctionChangesEndWithTheCameraAndSettingsOfSlowOnes) {
    const std::uint32_t Standard = ZOVCameraFunctionStandard, Selfie = ZOVCameraFunctionSelfie,
                        Stabilization = ZOVCameraFunctionStabilization, Big = ZOVCameraFunctionBigButton,
                        Timer = ZOVCameraFunctionSelfTimer, Video = ZOVCameraFunctionVideo;
    const std::uint64_t FlashOff = ZOVFlashModeOff, FlashOn = ZOVFlashModeOn, Torch = ZOVFlashModeTorch;
    struct Case {
        const char* name;
        std::uint64_t flash;  // picked before the taps
        std::vector<std::uint32_t> taps;
        Position camera;          // where the slow taps end
        std::uint64_t flashShown;  // the flash button at the end
    };
    const std::vector<std::uint32_t> tenChanges = {Standard, Selfie, Video,  Standard, Stabilization,
                                                   Big,      Video,  Selfie, Timer,    Standard};
    const Case cases[] = {
        {"ten changes through Selfie twice", Torch, tenChanges, Position::Back, Torch},
        {"into Selfie and out before the camera has turned", Torch, {Selfie, Standard}, Position::Back, Torch},
        {"out of Selfie and back in before the camera has turned back", Torch, {Selfie, Big, Selfie},
         Position::Front, Torch},
        {"Selfie left for Video and back to a photo", Torch, {Selfie, Video, Standard}, Position::Back, Torch},
        {"Video and back before the session has switched", Torch, {Video, Standard, Video, Big}, Position::Back,
         Torch},
        {"Selfie entered from Video, left for Video", Torch, {Video, Selfie, Video, Selfie, Standard},
         Position::Back, Torch},
        // Video has no flash: the flash it switched off stays off when a photo function follows.
        {"flash on, to Video and back", FlashOn, {Video, Standard}, Position::Back, FlashOff},
        {"flash on, ten changes through Selfie and Video", FlashOn, tenChanges, Position::Back, FlashOff},
        {"flash on, Selfie left for Video and back to a photo", FlashOn, {Selfie, Video, Standard},
         Position::Back, FlashOff},
        {"flash on, Video then Selfie", FlashOn, {Video, Selfie}, Position::Front, FlashOff},
        // Selfie keeps the flash (the screen's on the front camera) and gives it back.
        {"flash on, into Selfie", FlashOn, {Selfie}, Position::Front, FlashOn},
        {"flash on, into Selfie and out", FlashOn, {Selfie, Standard}, Position::Back, FlashOn},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        open(test.flash);
        for (std::uint32_t function : test.taps) {
            tapFunction(function);
            settleEverything();
        }
        const FunctionChangesOutcome slow = outcome();
        ASSERT_EQ(slow.cameraPosition, std::int64_t(test.camera)) << slow;
        ASSERT_EQ(slow.function, test.taps.back());
        EXPECT_EQ(slow.flashShown, int(test.flashShown)) << slow;
        const StoredPhoto slowPhoto = takePhoto();
        closeScreen();

        open(test.flash);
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
        const StoredPhoto quickPhoto = takePhoto();
        EXPECT_EQ(quickPhoto, slowPhoto);
        closeScreen();

        // Each photo is the screen's: its camera, and the flash its button shows.
        const bool frontCamera = test.camera == Position::Front;
        for (const auto& [photo, shown] : {std::pair{slowPhoto, slow}, std::pair{quickPhoto, quick}}) {
            EXPECT_EQ(photo.width, frontCamera ? kFrontStillWidth : kBackStillWidth) << photo;
            EXPECT_EQ(photo.flashFired, !frontCamera && flashShownFires(shown.flashShown)) << photo << shown;
            EXPECT_EQ(photo.screenFlashLit, frontCamera && flashShownFires(shown.flashShown)) << photo << shown;
        }
    }
}

// The shutter pressed while the session turns to the front camera, at each step of the turn: at once
// after the tap (the turn chosen, not yet asked of the session), while the turn waits behind the
// session's earlier work, and while the front camera's start is held in the middle of the turn. The
// press is taken once the front camera streams: one photo, from the camera the screen shows.
TEST_F(CaptureFunctionChangesTest, AShutterPressWhileTheSessionTurnsTakesThePhotoWithTheCameraTurnedTo) {
    const std::uint32_t Standard = ZOVCameraFunctionStandard, Selfie = ZOVCameraFunctionSelfie,
                        Stabilization = ZOVCameraFunctionStabilization, Big = ZOVCameraFunctionBigButton,
                        Timer = ZOVCameraFunctionSelfTimer, Video = ZOVCameraFunctionVideo;
    enum class Road { Flip, SelfieTap, TenTaps };
    enum class PressAt { AtOnce, TurnQueued, CameraStarting, AfterTheTurn };
    const std::vector<std::uint32_t> tenTaps = {Selfie, Video,  Standard, Stabilization, Big,
                                                Video,  Selfie, Timer,    Standard,      Selfie};
    const std::pair<Road, const char*> roads[] = {
        {Road::Flip, "the flip button"}, {Road::SelfieTap, "a Selfie tap"}, {Road::TenTaps, "ten taps ending on Selfie"}};
    const std::pair<PressAt, const char*> moments[] = {
        {PressAt::AtOnce, "at once"},
        {PressAt::TurnQueued, "the turn queued behind the session's work"},
        {PressAt::CameraStarting, "the front camera's start held"},
        {PressAt::AfterTheTurn, "after the turn"},
    };
    for (const auto& [road, roadName] : roads) {
        for (const auto& [moment, momentName] : moments) {
            // The taps' own turns and switches end while the last turn's start is held, and the
            // screen takes each up with settings made on the device starting: those wait for it.
            if (road == Road::TenTaps && moment == PressAt::CameraStarting) continue;
            SCOPED_TRACE(std::string(roadName) + ", pressed " + momentName);
            // The back camera's flash on: a photo from it would say so.
            open(ZOVFlashModeOn);
            std::optional<testsupport::HeldQueue> queue;
            if (moment == PressAt::TurnQueued || road == Road::TenTaps) queue.emplace(screen->sessionControlQueue());
            if (moment == PressAt::CameraStarting) frontStart->hold();
            const int startsBefore = frontStart->entered();

            if (road == Road::Flip) {
                tapCentre(*screen->toggleCameraButton());
                base::RunLoop::drain();
            } else if (road == Road::SelfieTap) {
                tapFunction(Selfie);
            } else {
                for (std::size_t k = 0; k < tenTaps.size(); ++k) {
                    tapFunction(tenTaps[k]);
                    settle(k % 2 ? 0.1 : 0.2);
                }
                if (moment != PressAt::TurnQueued) queue.reset();
            }
            if (moment != PressAt::AtOnce) settle(0.05);  // the turn is asked of the session
            if (moment == PressAt::CameraStarting) {
                ASSERT_TRUE(frontStart->waitEntered(startsBefore + 1));
            }
            if (moment == PressAt::AfterTheTurn) {
                queue.reset();
                settleEverything();
                ASSERT_TRUE(previewMirrored());
            }

            const std::size_t before = storedCount();
            ASSERT_TRUE(pressShutter());
            if (moment == PressAt::TurnQueued || moment == PressAt::CameraStarting) {
                // While the turn is held the press waits: nothing is taken from the back camera.
                settle(0.5);
                EXPECT_EQ(storedCount(), before) << "a photo was taken before the camera turned";
                EXPECT_FALSE(screen->shutterButton()->isEnabled());
            }
            queue.reset();
            frontStart->release();
            const StoredPhoto photo = awaitStoredPhoto(before);
            settleEverything();
            EXPECT_EQ(storedCount(), before + 1);
            EXPECT_EQ(photo.width, kFrontStillWidth) << photo;
            EXPECT_FALSE(photo.flashFired) << photo;
            EXPECT_EQ(screen->captureManager()->cameraDevicePosition(), Position::Front);
            EXPECT_TRUE(previewMirrored()) << "the screen does not show the front camera";
            closeScreen();
        }
    }
}

}  // namespace
