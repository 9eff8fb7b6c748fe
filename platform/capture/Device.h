// capture::Device: one camera or microphone. Discovered through DeviceManager, taken into a session
// through a DeviceInput. Settings follow one rule: lock for configuration, change, unlock; a setter
// called without the lock changes nothing (and logs). A control the device lacks is unsupported: its
// `is...Supported` answers false and its setter changes nothing.
//
// Threads: every operation may be called from any thread. Observers are called on the thread that made
// the change (the caller of a setter, or the device's streaming thread for changes the device makes by
// itself), never under the device's lock, so an observer may read the device.
#pragma once

#include "platform/base/Error.h"
#include "platform/capture/Driver.h"
#include "platform/capture/Observation.h"
#include "platform/capture/Time.h"
#include "platform/capture/Types.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace capture {

namespace detail {
struct DeviceAccess;
}

// The observable properties of a device, with the key paths they go by.
enum class DeviceProperty {
    FocusMode,                  // "focusMode", integer
    LensPosition,               // "lensPosition", float
    ExposureMode,               // "exposureMode", integer
    ExposureTargetOffset,       // "exposureTargetOffset", float (EV)
    ISO,                        // "ISO", float
    ExposureDuration,           // "exposureDuration", time
    WhiteBalanceMode,           // "whiteBalanceMode", integer
    DeviceWhiteBalanceGains,    // "deviceWhiteBalanceGains", gains
    AutoFocusRangeRestriction,  // "autoFocusRangeRestriction", integer
    AdjustingFocus,             // "adjustingFocus", bool
    AdjustingExposure,          // "adjustingExposure", bool
    AdjustingWhiteBalance,      // "adjustingWhiteBalance", bool
    LowLightBoostEnabled,       // "lowLightBoostEnabled", bool
    TorchActive,                // "torchActive", bool
    Connected,                  // "connected", bool (false once unplugged)
};
const char* keyPath(DeviceProperty property);
std::optional<DeviceProperty> devicePropertyForKeyPath(std::string_view keyPath);

// A change of one property and its new value.
struct DevicePropertyChange {
    DeviceProperty property = DeviceProperty::FocusMode;
    std::variant<bool, std::int64_t, float, Time, WhiteBalanceGains> newValue;

    bool boolValue() const;
    std::int64_t integerValue() const;
    float floatValue() const;
    Time timeValue() const;  // the zero time when the value is not a time
    WhiteBalanceGains gainsValue() const;
};

class Device : public std::enable_shared_from_this<Device> {
public:
    using Completion = std::function<void(Time syncTime)>;
    using Observer = std::function<void(const DevicePropertyChange&)>;

    // Made by DeviceManager (and by tests, around a driver of their own).
    static std::shared_ptr<Device> create(std::shared_ptr<Driver> driver);
    ~Device();

    // Identity.
    std::string uniqueID() const;
    std::string localizedName() const;
    std::string manufacturer() const;
    std::string modelID() const;
    Position position() const;
    std::string deviceType() const;
    bool hasMediaType(MediaType type) const;
    bool isConnected() const;

    // Configuration lock. Fails (with the reason) for a device that is gone or refuses; locks nest.
    base::Result<void> lockForConfiguration();
    void unlockForConfiguration();

    // Formats.
    const std::vector<Format>& formats() const;
    // The format in use; none for a microphone or a device without formats.
    std::optional<Format> activeFormat() const;
    void setActiveFormat(const Format& format);
    ColorSpace activeColorSpace() const;
    // A microphone's sound as it delivers it (known before its first block); none for a camera.
    std::optional<AudioStreamDescription> audioFormat() const;

    // Focus.
    bool isFocusModeSupported(FocusMode mode) const;
    FocusMode focusMode() const;
    void setFocusMode(FocusMode mode);
    bool isFocusPointOfInterestSupported() const;
    PointOfInterest focusPointOfInterest() const;
    void setFocusPointOfInterest(PointOfInterest point);
    bool isLockingFocusWithCustomLensPositionSupported() const;
    float lensPosition() const;
    void setFocusModeLockedWithLensPosition(float lensPosition, Completion completion = {});
    bool isAdjustingFocus() const;
    bool isAutoFocusRangeRestrictionSupported() const;
    AutoFocusRangeRestriction autoFocusRangeRestriction() const;
    void setAutoFocusRangeRestriction(AutoFocusRangeRestriction restriction);
    bool isSmoothAutoFocusSupported() const;
    bool isSmoothAutoFocusEnabled() const;
    void setSmoothAutoFocusEnabled(bool enabled);
    bool isSubjectAreaChangeMonitoringEnabled() const;
    void setSubjectAreaChangeMonitoringEnabled(bool enabled);

    // Exposure.
    bool isExposureModeSupported(ExposureMode mode) const;
    ExposureMode exposureMode() const;
    void setExposureMode(ExposureMode mode);
    bool isExposurePointOfInterestSupported() const;
    PointOfInterest exposurePointOfInterest() const;
    void setExposurePointOfInterest(PointOfInterest point);
    Time exposureDuration() const;
    float ISO() const;
    // Custom exposure: the duration and ISO are clamped to the active format's limits; the completion
    // runs (on the device's thread) once the device has applied them.
    void setExposureModeCustom(Time duration, float iso, Completion completion = {});
    float exposureTargetBias() const;
    float minExposureTargetBias() const;
    float maxExposureTargetBias() const;
    void setExposureTargetBias(float bias, Completion completion = {});
    // How far the metered exposure is from the target, in EV.
    float exposureTargetOffset() const;
    bool isAdjustingExposure() const;

    // White balance.
    bool isWhiteBalanceModeSupported(WhiteBalanceMode mode) const;
    WhiteBalanceMode whiteBalanceMode() const;
    void setWhiteBalanceMode(WhiteBalanceMode mode);
    bool isLockingWhiteBalanceWithCustomDeviceGainsSupported() const;
    WhiteBalanceGains deviceWhiteBalanceGains() const;
    float maxWhiteBalanceGain() const;
    void setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains(WhiteBalanceGains gains,
                                                              Completion completion = {});
    // The device's conversions between gains and temperature and tint.
    WhiteBalanceGains deviceWhiteBalanceGainsForTemperatureAndTintValues(
        WhiteBalanceTemperatureAndTint values) const;
    WhiteBalanceTemperatureAndTint temperatureAndTintValuesForDeviceWhiteBalanceGains(
        WhiteBalanceGains gains) const;
    bool isAdjustingWhiteBalance() const;

    // Torch and flash.
    bool hasTorch() const;
    bool hasFlash() const;
    bool isTorchAvailable() const;
    bool isFlashAvailable() const;
    bool isTorchModeSupported(TorchMode mode) const;
    TorchMode torchMode() const;
    void setTorchMode(TorchMode mode);
    float torchLevel() const;
    bool isTorchActive() const;
    // Level in (0, 1] or kMaxAvailableTorchLevel; fails for a level outside that or without a torch.
    base::Result<void> setTorchModeOnWithLevel(float level);

    // Low-light boost (no Linux camera offers it: unsupported).
    bool isLowLightBoostSupported() const;
    bool isLowLightBoostEnabled() const;
    bool automaticallyEnablesLowLightBoostWhenAvailable() const;
    void setAutomaticallyEnablesLowLightBoostWhenAvailable(bool enabled);

    // Zoom: 1 ... the active format's videoMaxZoomFactor.
    double videoZoomFactor() const;
    void setVideoZoomFactor(double factor);

    // Observers of one property; see the threading note above.
    Observation addObserver(DeviceProperty property, Observer observer);

    // Turns the camera's own stabilisation on or off; answers whether it runs (false without one).
    // Connections call it for their preferred video stabilization.
    bool setVideoStabilizationActive(bool active);

    // The back end (tests reach the synthetic camera's hooks through it).
    std::shared_ptr<Driver> driver() const { return driver_; }

    struct State;  // defined with the implementation

private:
    explicit Device(std::shared_ptr<Driver> driver);
    friend class DeviceManager;
    friend class Session;
    friend class PhotoOutput;
    friend class DeviceInput;
    friend struct detail::DeviceAccess;

    std::shared_ptr<Driver> driver_;
    std::unique_ptr<State> state_;
};

}  // namespace capture
