// The V4L2 back end against a scripted device: formats and still sizes, each control mapped onto the
// device's (or unsupported), a sensor board's further controls and its flash, a control that fails, frames and stills, RAW from a Bayer format, an
// unplug mid-stream, hot-plug, and nodes that refuse us.
#include "CaptureTestSupport.h"
#include "FakeV4L2Device.h"

#include "platform/capture/DeviceManager.h"
#include "platform/capture/v4l2/V4L2Driver.h"
#include "platform/imageio/ImageSource.h"

#include <cmath>

namespace capture {
namespace {

using testing::FakeCamera;
using testing::FakeV4L2Io;
using testing::kWait;

// Drives the V4L2 back end from above, through the device, session and photo calls a program would
// use, while FakeV4L2Io plays the kernel and records what reaches it. A test therefore checks two
// ends: what the Device reports, and what the fake's controls, formats or strobe count hold
// afterwards. Most tests build a FakeSession around one node; the hot-plug and refusal tests go
// through V4L2DeviceProvider and DeviceManager instead. Device settings are changed between
// lockForConfiguration() and unlockForConfiguration(). Frames, photos and errors come through
// delegates and observers, so the tests wait on semaphores, bounded by kWait, before they look at
// results.
constexpr const char* kNode = "/dev/video0";

// A session with one scripted webcam.
struct FakeSession : testing::DeviceSession {
    // The camera has to be plugged into the fake before probe() looks for the node. EXPECT is used
    // because gtest's ASSERT macros return from the function and cannot stand in a constructor.
    explicit FakeSession(FakeCamera camera = FakeCamera::webcam()) {
        io->plug(kNode, std::move(camera));
        driver = V4L2Driver::probe(io, kNode, "Acme");
        EXPECT_TRUE(driver);
        wire(Device::create(driver));
    }
    // This body runs while io and driver still exist. They are released before the base class is
    // destroyed, so leaving the stop to the base would come too late.
    ~FakeSession() { session->stopRunning(); }  // before the driver goes

    // Initialised before the constructor body plugs a camera into it. Being declared ahead of
    // driver, this reference is also released after the driver's.
    std::shared_ptr<FakeV4L2Io> io = std::make_shared<FakeV4L2Io>();
    std::shared_ptr<V4L2Driver> driver;
};

TEST(V4L2DriverTest, FormatsComeFromTheSizesTheDeviceListsWithTheLargestForStills) {
    FakeSession camera;
    const auto& formats = camera.device->formats();
    // ASSERT, because the checks below mean little with another set of formats.
    ASSERT_EQ(formats.size(), 3u);  // the MJPG format lists no size and adds none
    for (const auto& format : formats)
        EXPECT_EQ(format.highResolutionStillImageDimensions, (Dimensions{1600, 1200}));
    // No preset has been chosen yet, so this is the format a newly wired session starts with.
    EXPECT_EQ(camera.device->activeFormat()->videoDimensions, (Dimensions{1600, 1200}));
    // A smaller preset changes the video size only: the loop above has shown that stills keep
    // 1600x1200 in each format, 640x480 included.
    camera.session->setSessionPreset(SessionPreset::Medium);
    EXPECT_EQ(camera.device->activeFormat()->videoDimensions, (Dimensions{640, 480}));
    // V4L2 counts absolute exposure in units of 100 µs, so a control range of 3 to 2047 becomes
    // 3/10000 s to 2047/10000 s. Time compares exactly, so a duration rounded on the way would not
    // match.
    EXPECT_EQ(camera.device->activeFormat()->minExposureDuration, Time(3, 10000));
    EXPECT_EQ(camera.device->activeFormat()->maxExposureDuration, Time(2047, 10000));
    EXPECT_DOUBLE_EQ(camera.device->activeFormat()->videoMaxZoomFactor, 5.0);
    // The plain webcam lists no Bayer format. The RAW test further down adds one and gets a RAW
    // type.
    EXPECT_FALSE(camera.device->activeFormat()->rawPixelFormat);
    EXPECT_EQ(camera.device->localizedName(), "Fake Webcam");
    EXPECT_EQ(camera.device->manufacturer(), "Acme");
    // This driver was probed directly. Back and front are seen only in the hot-plug test, where
    // the cameras come through a provider.
    EXPECT_EQ(camera.device->position(), Position::Unspecified);
    // The camera was asked to find the mains frequency itself.
    EXPECT_EQ(camera.io->camera(kNode).controls.at(V4L2_CID_POWER_LINE_FREQUENCY).value, 3);
}

// One row of the webcam table: a setting made through Device, the value read back, and the raw
// number expected in the control.
struct V4L2ControlCase {
    const char* name;
    std::uint32_t id;  // removed from the device for the unsupported half
    std::function<void(Device&)> apply;
    // Returns double whatever the property is, so enums, durations and factors share one
    // comparison; enum rows cast through int.
    std::function<double(const Device&)> read;
    double expected;
    std::int32_t deviceValue;  // what the device's control holds afterwards
    // Empty for zoom, whose row registers no observer and so expects no notification.
    std::optional<DeviceProperty> observed;
};

// Runs each row twice, on a webcam that has the control and on one that lacks it. The first must
// change the device and notify once; the second must change nothing and stay silent.
TEST(V4L2DriverTest, EachControlMapsOntoTheDevicesOrIsUnsupported) {
    // The two value columns use different units. An exposure of 1/100 s is 100 units of 100 µs,
    // ISO 700 is scaled to a gain of 102, lens position 0.8 becomes focus value 50, and zoom 2.5
    // becomes 250. White balance is in kelvin on both sides.
    const std::vector<V4L2ControlCase> cases = {
        {"exposure time", V4L2_CID_EXPOSURE_ABSOLUTE,
         [](Device& d) { d.setExposureModeCustom(Time(1, 100), 0); },
         [](const Device& d) { return d.exposureDuration().seconds(); }, 0.01, 100,
         DeviceProperty::ExposureDuration},
        {"ISO as gain", V4L2_CID_GAIN, [](Device& d) { d.setExposureModeCustom(Time(1, 100), 700); },
         [](const Device& d) { return double(d.ISO()); }, 700, 102, DeviceProperty::ISO},
        {"exposure locked", V4L2_CID_EXPOSURE_AUTO,
         [](Device& d) { d.setExposureMode(ExposureMode::Locked); },
         [](const Device& d) { return double(int(d.exposureMode())); }, 0, std::int32_t(V4L2_EXPOSURE_MANUAL),
         DeviceProperty::ExposureMode},
        {"white balance", V4L2_CID_WHITE_BALANCE_TEMPERATURE,
         [](Device& d) {
             // Device takes gains, not a temperature, so 3000 K is first turned into gains. The
             // control must end at 3000, which means the gains are converted back on the way to
             // the device.
             d.setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains(
                 d.deviceWhiteBalanceGainsForTemperatureAndTintValues({3000, 0}));
         },
         [](const Device& d) {
             // Rounded because the temperature has been through gains and back in floating point,
             // which need not return exactly 3000.
             return std::round(
                 d.temperatureAndTintValuesForDeviceWhiteBalanceGains(d.deviceWhiteBalanceGains())
                     .temperature);
         },
         3000, 3000, DeviceProperty::DeviceWhiteBalanceGains},
        {"automatic white balance off", V4L2_CID_AUTO_WHITE_BALANCE,
         [](Device& d) { d.setWhiteBalanceMode(WhiteBalanceMode::Locked); },
         [](const Device& d) { return double(int(d.whiteBalanceMode())); }, 0, 0,
         DeviceProperty::WhiteBalanceMode},
        {"lens position", V4L2_CID_FOCUS_ABSOLUTE,
         [](Device& d) { d.setFocusModeLockedWithLensPosition(0.8f); },
         [](const Device& d) { return double(d.lensPosition()); }, 0.8, 50, DeviceProperty::LensPosition},
        {"continuous focus off", V4L2_CID_FOCUS_AUTO, [](Device& d) { d.setFocusMode(FocusMode::Locked); },
         [](const Device& d) { return double(int(d.focusMode())); }, 0, 0, DeviceProperty::FocusMode},
        {"zoom", V4L2_CID_ZOOM_ABSOLUTE, [](Device& d) { d.setVideoZoomFactor(2.5); },
         [](const Device& d) { return d.videoZoomFactor(); }, 2.5, 250, std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        for (bool unsupported : {false, true}) {
            SCOPED_TRACE(unsupported ? "unsupported" : "supported");
            // A new camera for each half, so that neither an erased control nor a changed value
            // carries over to the next.
            FakeCamera webcam = FakeCamera::webcam();
            if (unsupported) webcam.controls.erase(row.id);
            FakeSession camera(webcam);
            std::vector<DevicePropertyChange> heard;
            // Declared outside the if below, so the observation is still held when the setting is
            // applied.
            Observation observation;
            if (row.observed)
                observation = camera.device->addObserver(
                    *row.observed, [&](const DevicePropertyChange& change) { heard.push_back(change); });
            // Read before the setting is applied; the unsupported half compares against it.
            double before = row.read(*camera.device);
            ASSERT_TRUE(camera.device->lockForConfiguration().ok());
            row.apply(*camera.device);
            camera.device->unlockForConfiguration();
            // A copy of the fake's controls, taken after unlocking so that the whole configuration
            // has been applied.
            auto controls = camera.io->camera(kNode).controls;
            if (!unsupported) {
                // The tolerance allows for float properties read as double, such as 0.8f against
                // 0.8. The number in the device is an integer and is compared exactly on the next
                // line.
                EXPECT_NEAR(row.read(*camera.device), row.expected, 0.01);
                EXPECT_EQ(controls.at(row.id).value, row.deviceValue);
                if (row.observed) {
                    // One change, one notification: a second for the same setting would fail here
                    // too. The ISO row also sets a duration, but only ISO is observed.
                    EXPECT_EQ(heard.size(), 1u);
                }
            } else {
                // Exact equality, with no tolerance: a setting the camera cannot take must leave
                // the reported value alone, not nudge or clamp it.
                EXPECT_EQ(row.read(*camera.device), before);
                // Also catches a write that would have added the erased control to the fake.
                EXPECT_FALSE(controls.count(row.id));
                EXPECT_TRUE(heard.empty());
            }
        }
    }
}

// Looks at the same refused control from two levels: Device keeps its old value and says nothing
// to observers, while the driver returns the error.
TEST(V4L2DriverTest, AControlThatFailsLeavesTheDeviceAsItWas) {
    FakeSession camera;
    camera.io->setControlFails(kNode, V4L2_CID_FOCUS_ABSOLUTE);
    std::vector<DevicePropertyChange> heard;
    auto observation = camera.device->addObserver(DeviceProperty::LensPosition,
                                                  [&](const auto& change) { heard.push_back(change); });
    float before = camera.device->lensPosition();
    ASSERT_TRUE(camera.device->lockForConfiguration().ok());
    // Device gives no result to check here, so the refusal can be seen only in the unchanged lens
    // position and the silent observer.
    camera.device->setFocusModeLockedWithLensPosition(0.2f);
    camera.device->unlockForConfiguration();
    EXPECT_FLOAT_EQ(camera.device->lensPosition(), before);
    EXPECT_TRUE(heard.empty());
    // Goes past Device to the driver itself, where the same refusal comes back as an error with a
    // code.
    auto direct = camera.driver->set(Control::LensPosition, 0.2);
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(direct.error().code, kErrorOperationFailed);
}

// A sensor board's further controls: each is found and reported, set (the device's value checked,
// and the control it rides on), and where the camera lacks it the device reports it unsupported.
struct SensorControlCase {
    const char* name;
    std::vector<std::uint32_t> ids;  // removed for the absent half; the first holds `deviceValue`
    // These functions take the whole FakeSession, not just the Device, because stabilisation is
    // set and read on the video output's connection.
    std::function<bool(FakeSession&)> supported;
    std::function<void(FakeSession&)> apply;
    std::function<double(FakeSession&)> read;
    double expected;
    std::int32_t deviceValue;
    std::optional<std::pair<std::uint32_t, std::int32_t>> alongside;  // another control and its value
};

// Follows the webcam test in shape, with a present and an absent half for each row, but also
// checks how support is reported and any second control that has to move along with the first.
TEST(V4L2DriverTest, SensorControlsMapOntoTheDevicesOrAreUnsupported) {
    // Bias and ISO are menus in V4L2, so the device holds an index, not the value: bias 1.2 snaps
    // to the item 1.0 at index 3, and ISO 700 snaps to 800, also at index 3. The ISO row removes
    // gain as well, since gain alone can carry ISO, as the webcam table shows. Half torch level is
    // an intensity of 200.
    const std::vector<SensorControlCase> cases = {
        {"exposure bias, nearest item", {V4L2_CID_AUTO_EXPOSURE_BIAS},
         [](FakeSession& c) {
             // The range doubles as the support check: without the control the device must report
             // some other range.
             return c.device->minExposureTargetBias() == -2 && c.device->maxExposureTargetBias() == 2;
         },
         [](FakeSession& c) { c.device->setExposureTargetBias(1.2f); },
         [](FakeSession& c) { return double(c.device->exposureTargetBias()); }, 1.0, 3, std::nullopt},
        {"ISO from its menu, automatic ISO off", {V4L2_CID_ISO_SENSITIVITY, V4L2_CID_ISO_SENSITIVITY_AUTO, V4L2_CID_GAIN},
         [](FakeSession& c) { return c.device->activeFormat()->maxISO == 3200; },
         [](FakeSession& c) { c.device->setExposureModeCustom(Time(1, 100), 700); },
         [](FakeSession& c) { return double(c.device->ISO()); }, 800, 3,
         std::pair{std::uint32_t(V4L2_CID_ISO_SENSITIVITY_AUTO), std::int32_t(V4L2_ISO_SENSITIVITY_MANUAL)}},
        {"focus range near", {V4L2_CID_AUTO_FOCUS_RANGE},
         [](FakeSession& c) { return c.device->isAutoFocusRangeRestrictionSupported(); },
         [](FakeSession& c) { c.device->setAutoFocusRangeRestriction(AutoFocusRangeRestriction::Near); },
         [](FakeSession& c) { return double(int(c.device->autoFocusRangeRestriction())); }, 1,
         V4L2_AUTO_FOCUS_RANGE_MACRO, std::nullopt},
        {"focus range far", {V4L2_CID_AUTO_FOCUS_RANGE},
         [](FakeSession& c) { return c.device->isAutoFocusRangeRestrictionSupported(); },
         [](FakeSession& c) { c.device->setAutoFocusRangeRestriction(AutoFocusRangeRestriction::Far); },
         [](FakeSession& c) { return double(int(c.device->autoFocusRangeRestriction())); }, 2,
         V4L2_AUTO_FOCUS_RANGE_INFINITY, std::nullopt},
        {"video stabilisation", {V4L2_CID_IMAGE_STABILIZATION},
         [](FakeSession& c) { return c.video->connectionWithMediaType(MediaType::Video)->isVideoStabilizationSupported(); },
         [](FakeSession& c) {
             // Auto is only a preference. The V4L2 control is a plain switch, so it goes to 1 and
             // the active mode is read back as Standard.
             c.video->connectionWithMediaType(MediaType::Video)
                 ->setPreferredVideoStabilizationMode(VideoStabilizationMode::Auto);
         },
         [](FakeSession& c) {
             return double(int(c.video->connectionWithMediaType(MediaType::Video)->activeVideoStabilizationMode()));
         },
         double(int(VideoStabilizationMode::Standard)), 1, std::nullopt},
        {"torch at half level", {V4L2_CID_FLASH_LED_MODE},
         [](FakeSession& c) { return c.device->hasTorch() && c.device->isTorchModeSupported(TorchMode::On); },
         [](FakeSession& c) { (void)c.device->setTorchModeOnWithLevel(0.5f); },
         [](FakeSession& c) { return double(c.device->torchLevel()); }, 0.5, V4L2_FLASH_LED_MODE_TORCH,
         std::pair{std::uint32_t(V4L2_CID_FLASH_TORCH_INTENSITY), std::int32_t(200)}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        for (bool absent : {false, true}) {
            SCOPED_TRACE(absent ? "absent" : "present");
            FakeCamera board = FakeCamera::sensorBoard();
            // Every id of the row goes, so that no related control can still provide the feature.
            if (absent)
                for (auto id : row.ids) board.controls.erase(id);
            FakeSession camera(board);
            // Checked before anything is set, so support must follow from what the camera lists,
            // not from a setting that worked.
            EXPECT_EQ(row.supported(camera), !absent);
            double before = row.read(camera);
            ASSERT_TRUE(camera.device->lockForConfiguration().ok());
            row.apply(camera);
            camera.device->unlockForConfiguration();
            auto controls = camera.io->camera(kNode).controls;
            if (absent) {
                EXPECT_EQ(row.read(camera), before);
                // The rest looks up controls with at(), which throws for the ids just erased.
                continue;
            }
            EXPECT_NEAR(row.read(camera), row.expected, 0.01);
            // The first id is the control that holds the setting itself; the others are in the
            // list only to be removed.
            EXPECT_EQ(controls.at(row.ids.front()).value, row.deviceValue);
            if (row.alongside) {
                EXPECT_EQ(controls.at(row.alongside->first).value, row.alongside->second);
            }
        }
    }
}

// Covers the way back from manual settings, which the table above does not: automatic exposure has
// to switch automatic ISO on again, and turning the torch off has to reach the LED.
TEST(V4L2DriverTest, AutomaticExposureGivesTheISOBackToTheCameraAndTheTorchGoesOff) {
    FakeSession camera(FakeCamera::sensorBoard());
    std::vector<bool> torch;
    auto observation = camera.device->addObserver(
        DeviceProperty::TorchActive, [&](const DevicePropertyChange& change) { torch.push_back(change.boolValue()); });
    ASSERT_TRUE(camera.device->lockForConfiguration().ok());
    camera.device->setExposureModeCustom(Time(1, 100), 1600);
    ASSERT_TRUE(camera.device->setTorchModeOnWithLevel(1.0f).ok());
    // Full level is 400, twice the 200 that level 0.5 gives in the table above.
    EXPECT_EQ(camera.io->camera(kNode).controls.at(V4L2_CID_FLASH_TORCH_INTENSITY).value, 400);
    camera.device->setExposureMode(ExposureMode::ContinuousAutoExposure);
    camera.device->setTorchMode(TorchMode::Off);
    camera.device->unlockForConfiguration();
    auto controls = camera.io->camera(kNode).controls;
    // The menu still stands at index 4, the item for 1600. Going back to automatic flips the
    // switch checked next and leaves the last manual choice where it was.
    EXPECT_EQ(controls.at(V4L2_CID_ISO_SENSITIVITY).value, 4);
    // The two names look alike: the one with CID is the control, the other is the menu value it
    // should hold.
    EXPECT_EQ(controls.at(V4L2_CID_ISO_SENSITIVITY_AUTO).value, V4L2_ISO_SENSITIVITY_AUTO);
    EXPECT_EQ(controls.at(V4L2_CID_FLASH_LED_MODE).value, V4L2_FLASH_LED_MODE_NONE);
    EXPECT_FALSE(camera.device->isTorchActive());
    // Exactly one change each way; the exposure changes in between must not be reported as torch
    // changes.
    EXPECT_EQ(torch, (std::vector<bool>{true, false}));
}

// Takes one still with the torch already lit, on a board with a strobe control and on one without.
// The LED has to pass from torch to flash and back, and the board without a strobe must keep its
// torch throughout.
TEST(V4L2DriverTest, AFlashStillStrobesTheLedOnceAndPutsItsModeBack) {
    for (bool hasFlash : {true, false}) {
        SCOPED_TRACE(hasFlash ? "with a flash" : "without a flash");
        FakeCamera board = FakeCamera::sensorBoard();
        // Only the strobe control is removed. The LED mode stays, so the torch still works and
        // hasFlash() has to depend on the strobe.
        if (!hasFlash) board.controls.erase(V4L2_CID_FLASH_STROBE);
        FakeSession camera(board);
        EXPECT_EQ(camera.device->hasFlash(), hasFlash);
        EXPECT_EQ(camera.photo->supportedFlashModes().size(), hasFlash ? 3u : 1u);
        // The torch is on while the flash fires; it comes back afterwards.
        ASSERT_TRUE(camera.device->lockForConfiguration().ok());
        ASSERT_TRUE(camera.device->setTorchModeOnWithLevel(0.5f).ok());
        camera.device->unlockForConfiguration();
        camera.session->startRunning();
        // Keeps frames coming, so the still has some to take without the test emitting them one by
        // one.
        camera.io->setContinuous(kNode, true);
        auto delegate = std::make_shared<testing::CollectingPhotoDelegate>();
        auto settings = PhotoSettings::photoSettings(PhotoFormat::withPixelFormat(PixelFormat::BGRA32));
        // The board without a strobe offers a single flash mode, so that round asks for Off and
        // expects no strobe at all.
        settings->setFlashMode(hasFlash ? FlashMode::On : FlashMode::Off);
        camera.photo->capturePhoto(settings, delegate);
        ASSERT_TRUE(delegate->finished.wait(kWait));
        ASSERT_EQ(delegate->photos.size(), 1u);
        // Read only after the delegate has finished, when the LED must already be back in its
        // earlier mode.
        auto state = camera.io->camera(kNode);
        EXPECT_EQ(state.strobes, hasFlash ? 1 : 0);
        if (hasFlash) {
            // The fake notes the LED mode at the moment of the strobe, because the final mode is
            // torch again and would not show whether flash mode was ever set.
            EXPECT_EQ(state.ledModeAtStrobe, V4L2_FLASH_LED_MODE_FLASH);
        }
        EXPECT_EQ(state.controls.at(V4L2_CID_FLASH_LED_MODE).value, V4L2_FLASH_LED_MODE_TORCH);
    }
}

// Follows one session through three stages: streaming at 640x480, a still at 1600x1200, then
// streaming at 640x480 again. The fake's list of formats shows that the device was really switched
// both ways.
TEST(V4L2DriverTest, StreamsConvertedFramesAndTakesStillsAtTheLargestSize) {
    FakeSession camera;
    camera.session->setSessionPreset(SessionPreset::Medium);
    // Lets the still use the format's high resolution size in place of the 640x480 video size.
    camera.photo->setHighResolutionCaptureEnabled(true);
    camera.session->startRunning();
    ASSERT_TRUE(camera.session->isRunning());
    // One frame at a time: a frame that came while the one before still waited for the delegate would
    // replace it (the newest frame wins), and one of the two would never arrive.
    for (int i = 0; i < 2; ++i) {
        camera.io->emitFrames(kNode, 1);
        ASSERT_TRUE(camera.frames->arrived.wait(kWait));
    }
    auto frame = camera.frames->last()->imageBuffer();
    EXPECT_EQ(frame->width(), 640);
    EXPECT_EQ(frame->height(), 480);
    EXPECT_EQ(frame->pixelFormat(), PixelFormat::BGRA32);
    const std::uint8_t* pixel = frame->baseAddress();
    // In BGRA32, byte 0 is blue and byte 2 is red; for a grey picture they agree up to conversion
    // rounding.
    EXPECT_NEAR(pixel[0], pixel[2], 2);  // grey
    // Green after limited range video, where black is 16 and the span to white is 219, is
    // stretched to 0-255. The luma is 16 + 78 = 94, so the result is 78 * 255 / 219 = 90 in
    // integer arithmetic, give or take 3.
    EXPECT_NEAR(pixel[1], (16 + 156 / 2 - 16) * 255 / 219, 3);

    auto delegate = std::make_shared<testing::CollectingPhotoDelegate>();
    camera.io->setContinuous(kNode, true);
    camera.photo->capturePhoto(
        PhotoSettings::photoSettings(PhotoFormat::withPixelFormat(PixelFormat::BGRA32)), delegate);
    ASSERT_TRUE(delegate->finished.wait(kWait));
    ASSERT_EQ(delegate->photos.size(), 1u)
        << (delegate->errors.empty() ? "" : delegate->errors[0].localizedDescription);
    EXPECT_EQ(delegate->photos[0]->pixelBuffer()->width(), 1600);
    // Make is the manufacturer handed to probe(), and Model is the card name the device reports.
    EXPECT_EQ(*delegate->photos[0]->metadata().at("{TIFF}")["Make"].string(), "Acme");
    EXPECT_EQ(*delegate->photos[0]->metadata().at("{TIFF}")["Model"].string(), "Fake Webcam");
    // The stream goes on at its own size afterwards.
    auto taken = camera.io->camera(kNode).formatsTaken;
    // At least three entries: the stream's size, the still's and the stream's again. The checks
    // count from the end because setting up may have added formats at the front.
    ASSERT_GE(taken.size(), 3u);
    EXPECT_EQ(taken[taken.size() - 2].second, 1600u);
    EXPECT_EQ(taken.back().second, 640u);
    // The semaphore may still hold signals from earlier frames, so the loop waits until the count
    // itself has grown.
    std::size_t before = camera.frames->count();
    while (camera.frames->count() == before) ASSERT_TRUE(camera.frames->arrived.wait(kWait));
    EXPECT_EQ(camera.frames->last()->imageBuffer()->width(), 640);
}

TEST(V4L2DriverTest, FramesAreStampedOnTheHostClock) {
    FakeSession camera;
    camera.session->startRunning();
    ASSERT_TRUE(camera.session->isRunning());
    // A driver that stamps on the monotonic clock (time since boot): its stamp is kept.
    const double stamped = hostTime().seconds() - 0.25;
    // A quarter of a second in the past, so a kept stamp cannot be confused with the time the
    // frame was taken.
    camera.io->setMonotonicStamp(kNode, stamped);
    camera.io->emitFrames(kNode, 1);
    ASSERT_TRUE(camera.frames->arrived.wait(kWait));
    // V4L2 carries stamps as seconds and whole microseconds, so a kept stamp can differ by about a
    // microsecond.
    EXPECT_NEAR(camera.frames->last()->presentationTimeStamp().seconds(), stamped, 2e-6);
    // A driver whose stamps are of another kind: the frame is stamped when it is taken.
    camera.io->setMonotonicStamp(kNode, std::nullopt);
    // With no usable stamp the exact time is unknown, so the test brackets it between two readings
    // of the host clock.
    const double before = hostTime().seconds();
    camera.io->emitFrames(kNode, 1);
    ASSERT_TRUE(camera.frames->arrived.wait(kWait));
    const double taken = camera.frames->last()->presentationTimeStamp().seconds();
    EXPECT_GE(taken, before - 1e-6);
    EXPECT_LE(taken, hostTime().seconds() + 1e-6);
}

// Takes a RAW still and then opens its file data with the image reader, so the capture side and
// the reader have to agree on the format.
TEST(V4L2DriverTest, BayerFormatGivesRawPhotosThatTheRawReaderDevelops) {
    FakeCamera sensor = FakeCamera::webcam();
    // Ten-bit samples, which V4L2 stores in 16-bit words; this is why the type offered below is
    // BayerRGGB16.
    sensor.formats.push_back({V4L2_PIX_FMT_SRGGB10, {{1600, 1200}}});
    FakeSession camera(sensor);
    camera.session->setSessionPreset(SessionPreset::Photo);
    camera.session->startRunning();
    auto raw = camera.photo->availableRawPhotoPixelFormatTypes();
    // Besides checking the list, this ASSERT makes sure that raw[0] exists for the capture below.
    ASSERT_EQ(raw, (std::vector<std::uint32_t>{std::uint32_t(PixelFormat::BayerRGGB16)}));
    auto delegate = std::make_shared<testing::CollectingPhotoDelegate>();
    camera.io->setContinuous(kNode, true);
    camera.photo->capturePhoto(PhotoSettings::photoSettingsWithRawPixelFormat(raw[0], {}), delegate);
    ASSERT_TRUE(delegate->finished.wait(kWait));
    ASSERT_EQ(delegate->photos.size(), 1u)
        << (delegate->errors.empty() ? "" : delegate->errors[0].localizedDescription);
    ASSERT_TRUE(delegate->photos[0]->isRawPhoto());
    auto source = imageio::ImageSource::createWithData(delegate->photos[0]->fileDataRepresentation());
    ASSERT_TRUE(source.ok());
    auto developed = (*source)->imageAtIndex(0);
    ASSERT_TRUE(developed.ok()) << developed.error().localizedDescription;
    EXPECT_EQ(developed->width, 1600);
    EXPECT_EQ(developed->height, 1200);
}

// Goes through DeviceManager, not FakeSession, because connection events come from there. A second
// camera is added and removed by rescans; then the first is pulled out under a running session,
// which must fail with an error and still give only one Disconnected event.
TEST(V4L2DriverTest, UnplugMidStreamEndsTheSessionAndHotPlugIsFollowed) {
    auto io = std::make_shared<FakeV4L2Io>();
    io->plug(kNode, FakeCamera::webcam());
    // The function passed in lists the fake's nodes, so each rescan sees what is plugged in at
    // that moment.
    auto provider = std::make_shared<V4L2DeviceProvider>(
        io, [io] { return io->nodes(); }, false);
    DeviceManager manager({provider});
    std::vector<std::pair<DeviceConnectionEvent, std::string>> events;
    base::Semaphore disconnected;
    // Registered once the manager already has the first camera, so the expected events hold no
    // Connected for it.
    auto connections = manager.addConnectionObserver(
        [&](DeviceConnectionEvent event, const std::shared_ptr<Device>& device) {
            events.push_back({event, device->uniqueID()});
            if (event == DeviceConnectionEvent::Disconnected) disconnected.signal();
        });
    auto device = manager.deviceWithUniqueID(kNode);
    ASSERT_TRUE(device);

    // A second camera comes and goes.
    FakeCamera second = FakeCamera::webcam();
    second.card = "Second Webcam";
    io->plug("/dev/video2", second);
    manager.rescan();
    ASSERT_TRUE(manager.deviceWithUniqueID("/dev/video2"));
    EXPECT_EQ(manager.deviceWithUniqueID("/dev/video2")->localizedName(), "Second Webcam");
    // The first camera is the back one, the second the front one.
    EXPECT_EQ(device->position(), Position::Back);
    EXPECT_EQ(manager.defaultDevice(kDeviceTypeBuiltInWideAngleCamera, MediaType::Video, Position::Front)
                  ->uniqueID(),
              "/dev/video2");
    io->unplug("/dev/video2");
    manager.rescan();
    EXPECT_FALSE(manager.deviceWithUniqueID("/dev/video2"));
    // Uses up the signal for the second camera. Otherwise the wait after the first is unplugged
    // would return at once on this older one.
    ASSERT_TRUE(disconnected.wait(kWait));

    // The first is pulled out while it streams.
    auto session = Session::create();
    auto input = DeviceInput::create(device);
    ASSERT_TRUE(input.ok());
    session->addInput(*input);
    auto video = VideoDataOutput::create();
    auto frames = std::make_shared<testing::CollectingSampleDelegate>();
    base::Queue queue("test.samples");
    video->setSampleBufferDelegate(frames, queue);
    session->addOutput(video);
    base::Semaphore failed;
    std::optional<base::Error> runtimeError;
    // The error is stored before the signal, so the test can read it once its wait has returned.
    auto errors = session->addRuntimeErrorObserver([&](const base::Error& error) {
        runtimeError = error;
        failed.signal();
    });
    session->startRunning();
    io->emitFrames(kNode, 1);
    // A delivered frame proves that the stream is running, so the unplug really happens in the
    // middle of it.
    ASSERT_TRUE(frames->arrived.wait(kWait));
    io->unplug(kNode);
    ASSERT_TRUE(failed.wait(kWait));
    // No rescan has been asked for since the unplug: losing the device while it streams is enough
    // to bring both the error and the disconnection.
    ASSERT_TRUE(disconnected.wait(kWait));
    EXPECT_EQ(runtimeError->code, kErrorDeviceDisconnected);
    EXPECT_FALSE(session->isRunning());
    EXPECT_FALSE(device->isConnected());
    session->stopRunning();
    // The camera is already known to be gone. This rescan must leave it out of the list without
    // reporting it a second time, which the exact event list below would show.
    manager.rescan();
    EXPECT_TRUE(manager.devices().empty());
    using Event = std::pair<DeviceConnectionEvent, std::string>;
    EXPECT_EQ(events, (std::vector<Event>{{DeviceConnectionEvent::Connected, "/dev/video2"},
                                          {DeviceConnectionEvent::Disconnected, "/dev/video2"},
                                          {DeviceConnectionEvent::Disconnected, kNode}}));
}

// A node that cannot be opened is still listed as a device. The refusal appears only when an input
// is made from it, with an error code and a text a user can act on.
TEST(V4L2DriverTest, NodesThatRefuseUsNameTheDeviceAndWhy) {
    struct Case {
        int openErrno;
        ErrorCode code;
        const char* words;
    };
    // The error number decides both the code and the wording: EACCES is a matter of permission,
    // EBUSY of another program holding the camera.
    for (const Case& row : {Case{EACCES, kErrorAccessDenied, "permission denied"},
                            Case{EBUSY, kErrorDeviceNotAvailable, "in use by another program"}}) {
        SCOPED_TRACE(row.words);
        auto io = std::make_shared<FakeV4L2Io>();
        FakeCamera locked = FakeCamera::webcam();
        locked.openErrno = row.openErrno;
        io->plug("/dev/video7", locked);
        auto provider = std::make_shared<V4L2DeviceProvider>(
            io, [io] { return io->nodes(); }, false);
        DeviceManager manager({provider});
        auto device = manager.deviceWithUniqueID("/dev/video7");
        ASSERT_TRUE(device);
        auto input = DeviceInput::create(device);
        ASSERT_FALSE(input.ok());
        EXPECT_EQ(input.error().code, row.code);
        EXPECT_NE(input.error().localizedDescription.find("/dev/video7"), std::string::npos);
        EXPECT_NE(input.error().localizedDescription.find(row.words), std::string::npos);
        // Only a permission refusal changes the authorization status; a camera that is merely busy
        // leaves it Authorized.
        EXPECT_EQ(manager.authorizationStatus(MediaType::Video),
                  row.openErrno == EACCES ? AuthorizationStatus::Denied : AuthorizationStatus::Authorized);
    }
}

}  // namespace
}  // namespace capture
