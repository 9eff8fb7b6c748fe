// Each control of a device through the synthetic camera: set under the configuration lock, read back,
// heard by observers, and unsupported where the camera lacks it.
#include "CaptureTestSupport.h"

#include "platform/capture/Device.h"

#include <cmath>

namespace capture {
namespace {

using testing::kWait;

// Runs a device on the synthetic camera driver and checks that what is set under the configuration
// lock reaches the getters and the observers. A table describes each control through callbacks
// that query, set and read it, and one test runs the table twice per row, with the control present
// and then listed as unsupported. The other tests cover a missing or refused lock, controls that
// fail, clamping to the format's limits, white balance conversion and automatic adjustment. The
// setters take effect between lockForConfiguration and unlockForConfiguration, so the tests that
// change a value take the lock first.
struct ControlCase {
    const char* name;
    Control control;  // made unsupported for the second half of the case
    // Null where a row has no support query to check; the test then skips that expectation but
    // still compares the values.
    std::function<bool(const Device&)> supported;
    std::function<void(Device&)> apply;
    std::function<double(const Device&)> read;
    double expected;
    std::optional<DeviceProperty> observed;  // the property whose observers hear the change
    // A negative number means that the change is counted but its value is not compared. The white
    // balance row uses -1 because its change carries gains for three channels, not one number.
    double observedValue;
};

// A row needs a target that differs from the starting value, or the supported pass would read the
// expected number even if the setter did nothing. Modes are compared as integers, so a locked
// exposure reads 0 and a single automatic focus or white balance reads 1. The callbacks capture
// nothing, so the returned rows depend on no local state.
std::vector<ControlCase> controlCases() {
    return {
        {"custom exposure time", Control::ExposureTime,
         [](const Device& d) { return d.isExposureModeSupported(ExposureMode::Custom); },
         [](Device& d) { d.setExposureModeCustom(Time(1, 125), 0); },
         [](const Device& d) { return d.exposureDuration().seconds(); }, 1.0 / 125,
         DeviceProperty::ExposureDuration, 1.0 / 125},
        {"custom ISO", Control::ISO, nullptr, [](Device& d) { d.setExposureModeCustom(Time(1, 60), 400); },
         [](const Device& d) { return double(d.ISO()); }, 400, DeviceProperty::ISO, 400},
        {"locked exposure", Control::ExposureAuto,
         [](const Device& d) { return d.isExposureModeSupported(ExposureMode::Locked); },
         [](Device& d) { d.setExposureMode(ExposureMode::Locked); },
         [](const Device& d) { return double(int(d.exposureMode())); }, 0, DeviceProperty::ExposureMode, 0},
        {"exposure bias", Control::ExposureBias,
         [](const Device& d) { return d.maxExposureTargetBias() > 0; },
         [](Device& d) { d.setExposureTargetBias(1.5f); },
         [](const Device& d) { return double(d.exposureTargetBias()); }, 1.5, std::nullopt, 0},
        {"white balance gains", Control::WhiteBalanceTemperature,
         [](const Device& d) { return d.isLockingWhiteBalanceWithCustomDeviceGainsSupported(); },
         [](Device& d) {
             // 3200 K is turned into gains here and the read callback turns the gains back into
             // kelvin, so this row covers the setter and both conversions.
             d.setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains(
                 d.deviceWhiteBalanceGainsForTemperatureAndTintValues({3200, 0}));
         },
         [](const Device& d) {
             return double(d.temperatureAndTintValuesForDeviceWhiteBalanceGains(d.deviceWhiteBalanceGains())
                               .temperature);
         },
         3200, DeviceProperty::DeviceWhiteBalanceGains, -1},
        {"auto white balance once", Control::WhiteBalanceAuto,
         [](const Device& d) { return d.isWhiteBalanceModeSupported(WhiteBalanceMode::AutoWhiteBalance); },
         [](Device& d) { d.setWhiteBalanceMode(WhiteBalanceMode::AutoWhiteBalance); },
         [](const Device& d) { return double(int(d.whiteBalanceMode())); }, 1,
         DeviceProperty::WhiteBalanceMode, 1},
        {"lens position", Control::LensPosition,
         [](const Device& d) { return d.isLockingFocusWithCustomLensPositionSupported(); },
         [](Device& d) { d.setFocusModeLockedWithLensPosition(0.2f); },
         [](const Device& d) { return double(d.lensPosition()); }, 0.2, DeviceProperty::LensPosition, 0.2},
        {"focus once", Control::FocusAuto,
         [](const Device& d) { return d.isFocusModeSupported(FocusMode::AutoFocus); },
         [](Device& d) { d.setFocusMode(FocusMode::AutoFocus); },
         [](const Device& d) { return double(int(d.focusMode())); }, 1, DeviceProperty::FocusMode, 1},
        {"zoom", Control::Zoom, [](const Device& d) { return d.activeFormat()->videoMaxZoomFactor > 1; },
         [](Device& d) { d.setVideoZoomFactor(2.5); }, [](const Device& d) { return d.videoZoomFactor(); },
         2.5, std::nullopt, 0},
        {"torch", Control::Torch, [](const Device& d) { return d.hasTorch(); },
         [](Device& d) { (void)d.setTorchModeOnWithLevel(0.5f); },
         [](const Device& d) { return double(d.torchLevel()); }, 0.5, DeviceProperty::TorchActive, 1},
    };
}

// Both passes build a new device, so a value or a failure left by one cannot reach the next. The
// two SCOPED_TRACE calls put the row's name and the pass into a failure message, since the
// expectations are shared by the whole table.
TEST(DeviceControlTest, EachControlIsSetReadBackAndObservedOrUnsupported) {
    for (const auto& row : controlCases()) {
        SCOPED_TRACE(row.name);
        for (bool unsupported : {false, true}) {
            SCOPED_TRACE(unsupported ? "unsupported" : "supported");
            SyntheticCameraOptions options;
            options.frameRate = 0;
            if (unsupported) options.unsupportedControls = {row.control};
            auto device = Device::create(std::make_shared<SyntheticCameraDriver>(options));
            std::vector<DevicePropertyChange> heard;
            // Declared outside the if so that it lasts to the end of the pass, and after heard so
            // that it is destroyed before the vector its callback writes to.
            Observation observation;
            if (row.observed)
                observation = device->addObserver(
                    *row.observed, [&](const DevicePropertyChange& change) { heard.push_back(change); });
            // Taken before the lock, as the unsupported pass compares against it once the setter
            // has run.
            double before = row.read(*device);
            ASSERT_TRUE(device->lockForConfiguration().ok());
            row.apply(*device);
            device->unlockForConfiguration();
            if (!unsupported) {
                if (row.supported) {
                    EXPECT_TRUE(row.supported(*device));
                }
                // The tolerance is absolute: 1/125 s is 0.008, so 0.007 to 0.009 is accepted here,
                // while the observed value is held to 0.0001 further down.
                EXPECT_NEAR(row.read(*device), row.expected, 1e-3);
                if (row.observed) {
                    // One setter call gives exactly one change, and the ASSERT also guards the
                    // access to heard[0] below.
                    ASSERT_EQ(heard.size(), 1u);
                    if (row.observedValue >= 0) {
                        // An exposure duration change carries a Time and must be turned into
                        // seconds. The other compared rows read floatValue, including the modes
                        // and TorchActive, where 1 stands for on.
                        double value = *row.observed == DeviceProperty::ExposureDuration
                                           ? heard[0].timeValue().seconds()
                                           : heard[0].floatValue();
                        EXPECT_NEAR(value, row.observedValue, 1e-4);
                    }
                }
            } else {
                if (row.supported) {
                    EXPECT_FALSE(row.supported(*device));
                }
                // Compared without a tolerance, because an ignored setter must leave the very same
                // value and not one computed again.
                EXPECT_EQ(row.read(*device), before);
                EXPECT_TRUE(heard.empty());
            }
        }
    }
}

// Two devices are used: one is never locked and drops the setting quietly, the other answers the
// lock request itself with an error.
TEST(DeviceControlTest, SettersNeedTheConfigurationLockAndARefusedLockSaysWhy) {
    SyntheticCameraOptions options;
    options.frameRate = 0;
    auto device = Device::create(std::make_shared<SyntheticCameraDriver>(options));
    device->setFocusModeLockedWithLensPosition(0.9f);  // not locked: ignored
    // 0.5 is the lens position a new device starts at, so 0.9 here would mean that the setter had
    // worked without the lock.
    EXPECT_FLOAT_EQ(device->lensPosition(), 0.5f);

    options.refusesLock = true;
    auto refusing = Device::create(std::make_shared<SyntheticCameraDriver>(options));
    auto locked = refusing->lockForConfiguration();
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.error().code, kErrorDeviceLocked);
    // The description is searched and not compared whole, so its wording may change as long as it
    // names the camera.
    EXPECT_NE(locked.error().localizedDescription.find("Synthetic Back Camera"), std::string::npos);
}

// A failing control differs from an unsupported one in that the setter is tried and turned down. A
// custom exposure sets a time and an ISO that succeed or fail separately: 1/250 s is taken while
// ISO 800 is not.
TEST(DeviceControlTest, AControlTheDeviceRefusesKeepsItsValue) {
    SyntheticCameraOptions options;
    options.frameRate = 0;
    options.failingControls = {Control::LensPosition, Control::ISO};
    auto device = Device::create(std::make_shared<SyntheticCameraDriver>(options));
    std::vector<DevicePropertyChange> heard;
    auto lens = device->addObserver(DeviceProperty::LensPosition,
                                    [&](const auto& change) { heard.push_back(change); });
    auto iso = device->addObserver(DeviceProperty::ISO, [&](const auto& change) { heard.push_back(change); });
    // Read from the device because the test assumes no particular starting ISO, unlike the lens
    // position, which is known to be 0.5.
    float isoBefore = device->ISO();
    ASSERT_TRUE(device->lockForConfiguration().ok());
    device->setFocusModeLockedWithLensPosition(0.1f);
    device->setExposureModeCustom(Time(1, 250), 800);
    device->unlockForConfiguration();
    EXPECT_FLOAT_EQ(device->lensPosition(), 0.5f);
    EXPECT_FLOAT_EQ(device->ISO(), isoBefore);
    EXPECT_EQ(device->exposureDuration(), Time(1, 250));  // the time was taken
    // Neither registered property changed. The duration did, but no observer was added for it, so
    // it does not show up here.
    EXPECT_TRUE(heard.empty());
}

TEST(DeviceControlTest, CustomExposureIsClampedToTheFormatAndLongTimesStayExact) {
    SyntheticCameraOptions options;
    options.frameRate = 0;
    // A limit of 30 s leaves room for the 2.5 s exposure below and is then reached by asking for
    // 60 s.
    options.maxExposureDuration = Time(30, 1);
    auto device = Device::create(std::make_shared<SyntheticCameraDriver>(options));
    ASSERT_TRUE(device->lockForConfiguration().ok());
    device->setExposureModeCustom(Time::exposureDuration(2.5), 100);
    // Compared as a Time and not as floating-point seconds: 2.5 s has to come out as 5/2.
    EXPECT_EQ(device->exposureDuration(), Time(5, 2));
    device->setExposureModeCustom(Time(1, 100000), 100);
    // 1/100000 s is shorter than the format allows, so it is raised to the minimum of 1/8000 s.
    EXPECT_EQ(device->exposureDuration(), Time(1, 8000));
    device->setExposureModeCustom(Time(60, 1), 100000);
    // Time and ISO are limited independently in one call: 60 s drops to 30 s and ISO 100000 to
    // 3200.
    EXPECT_EQ(device->exposureDuration(), Time(30, 1));
    EXPECT_FLOAT_EQ(device->ISO(), 3200);
    device->unlockForConfiguration();
}

// Fifteen pairs of temperature and tint go to gains and back. The conversions change no setting,
// so the configuration lock is not needed.
TEST(DeviceControlTest, WhiteBalanceGainsAndTemperatureConvertBothWays) {
    auto device = Device::create(std::make_shared<SyntheticCameraDriver>(SyntheticCameraOptions{}));
    for (float kelvin : {2200.0f, 3200.0f, 5000.0f, 6500.0f, 15000.0f})
        for (float tint : {-40.0f, 0.0f, 40.0f}) {
            SCOPED_TRACE(kelvin);
            WhiteBalanceGains gains =
                device->deviceWhiteBalanceGainsForTemperatureAndTintValues({kelvin, tint});
            // Gains are scaled so that the weakest channel stays at 1 and the others are raised
            // relative to it.
            EXPECT_FLOAT_EQ(std::min({gains.redGain, gains.greenGain, gains.blueGain}), 1.0f);
            auto back = device->temperatureAndTintValuesForDeviceWhiteBalanceGains(gains);
            // The tolerance grows with the temperature: 2.2 K at 2200 K and 15 K at 15000 K. Tint
            // is held to a fixed 0.1 because it passes through zero.
            EXPECT_NEAR(back.temperature, kelvin, kelvin * 1e-3);
            EXPECT_NEAR(back.tint, tint, 0.1);
        }
    // Warm light needs more blue gain than red.
    WhiteBalanceGains tungsten = device->deviceWhiteBalanceGainsForTemperatureAndTintValues({2800, 0});
    EXPECT_GT(tungsten.blueGain, tungsten.redGain);
}

TEST(DeviceControlTest, AutomaticControlsSettleAndReportAdjusting) {
    SyntheticCameraOptions options;
    options.frameRate = 0;
    options.sceneLight = 0.25;
    // Eight frames are pushed below, well above this count, so that exposure and focus have time
    // to finish.
    options.adjustmentFrames = 3;
    testing::SyntheticSession camera(options);
    std::vector<std::pair<DeviceProperty, bool>> adjusting;
    std::vector<Observation> observations;
    // Both observers write to one list, and the property stored with each flag lets count tell
    // them apart later.
    for (auto property : {DeviceProperty::AdjustingExposure, DeviceProperty::AdjustingFocus})
        observations.push_back(camera.device->addObserver(property, [&](const DevicePropertyChange& change) {
            adjusting.push_back({change.property, change.boolValue()});
        }));
    ASSERT_TRUE(camera.device->lockForConfiguration().ok());
    // Moves the lens away from 0.5 first; otherwise the final check for 0.5 would pass without any
    // focusing.
    camera.device->setFocusModeLockedWithLensPosition(0.1f);
    camera.device->setFocusMode(FocusMode::AutoFocus);
    camera.device->unlockForConfiguration();
    camera.session->startRunning();
    for (int i = 0; i < 8; ++i) camera.driver->pushFrame();

    // A scene at a quarter of the light: four times the exposure of 1/60 s at ISO 50.
    double product = camera.device->exposureDuration().seconds() * camera.device->ISO();
    // 100 / 60 / 0.25 is about 6.67, which 1/15 s at ISO 100 would give, for example. Only the
    // product is checked, so the split between time and ISO is left to the camera.
    EXPECT_NEAR(product, 100.0 / 60.0 / 0.25, product * 0.02);
    EXPECT_NEAR(camera.device->exposureTargetOffset(), 0, 0.02);
    EXPECT_FALSE(camera.device->isAdjustingExposure());
    // Focusing once ends sharp and locked.
    EXPECT_FLOAT_EQ(camera.device->lensPosition(), 0.5f);
    EXPECT_EQ(camera.device->focusMode(), FocusMode::Locked);
    auto count = [&](DeviceProperty property, bool active) {
        return std::count(adjusting.begin(), adjusting.end(), std::make_pair(property, active));
    };
    // One true and one false per property mean a single adjustment that started and ended;
    // flickering between frames would raise the counts.
    EXPECT_EQ(count(DeviceProperty::AdjustingExposure, true), 1);
    EXPECT_EQ(count(DeviceProperty::AdjustingExposure, false), 1);
    EXPECT_EQ(count(DeviceProperty::AdjustingFocus, true), 1);
    EXPECT_EQ(count(DeviceProperty::AdjustingFocus, false), 1);
}

}  // namespace
}  // namespace capture
