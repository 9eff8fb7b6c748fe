// ZOVCaptureManualControls: the manual exposure, focus and white-balance state of the camera screen and
// its setters, which drive the capture back end, and the back end's reports, which move the state back
// (the lens position while focusing automatically, the temperature while the white balance is
// automatic). Views follow through an observer. The screen owns one and forwards the back end's
// reports to it (it is an AVCamCaptureManagerDelegate, so it can also be the back end's delegate
// itself). Reports arriving on the capture layer's threads are handled on the main queue; everything
// else runs on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "camera/core/AVCamCaptureManager.h"
#include "camera/core/ZOVCaptureValueMaps.h"

enum ZOVCaptureFocusMode : std::uint64_t {
    ZOVCaptureFocusModeAuto = 0,
    ZOVCaptureFocusModeManual = 1,
};

class ZOVCaptureManualControlsObserver {
public:
    virtual ~ZOVCaptureManualControlsObserver() = default;
    virtual void manualControlsExposureBiasChanged(double /*bias*/) {}
    virtual void manualControlsExposureLockedChanged(bool /*locked*/) {}
    virtual void manualControlsBracketingModeChanged(std::uint64_t /*mode*/) {}
    virtual void manualControlsFocusModeChanged(std::uint64_t /*mode*/) {}
    // The lens moved on its own (automatic focus): the focus slider follows.
    virtual void manualControlsLensPositionReported(float /*position*/) {}
    // Any set lens position (the toggle image shows the near and far ends).
    virtual void manualControlsLensPositionChanged(float /*position*/) {}
    virtual void manualControlsWhiteBalancePresetChanged(std::int64_t /*preset*/) {}
    // `reported`: the automatic white balance moved it (the slider takes it as its default too).
    virtual void manualControlsWhiteBalanceTemperatureChanged(double /*kelvin*/, bool /*reported*/,
                                                              bool /*animated*/) {}
    // A set tint (the slider, which shows the temperature, stays).
    virtual void manualControlsWhiteBalanceTintChanged(double /*tint*/) {}
    // Exposure time or ISO changed: the shooting information and the shutter-speed range.
    virtual void manualControlsExposureReported() {}
};

class ZOVCaptureManualControls : public AVCamCaptureManagerDelegate,
                                 public std::enable_shared_from_this<ZOVCaptureManualControls> {
public:
    static constexpr double kDefaultWhiteBalanceTemperature = 5500;

    static std::shared_ptr<ZOVCaptureManualControls> create(std::shared_ptr<AVCamCaptureManager> manager);

    const std::shared_ptr<AVCamCaptureManager>& captureManager() const { return manager_; }
    // The screen is closing: the back end (and with it the camera) is let go; the values stay.
    void releaseCaptureManager() { manager_.reset(); }
    void setObserver(std::weak_ptr<ZOVCaptureManualControlsObserver> observer) {
        observer_ = std::move(observer);
    }

    // Exposure.
    double exposureBias() const { return exposureBias_; }
    void setExposureBias(double bias);
    bool exposureLocked() const { return exposureLocked_; }
    void setExposureLocked(bool locked);
    bool shutterSpeedPriorityModeActive() const { return shutterSpeedPriority_; }
    void setShutterSpeedPriorityModeActive(bool active) { shutterSpeedPriority_ = active; }
    std::uint64_t exposureBracketingMode() const { return bracketingMode_; }
    void setExposureBracketingMode(std::uint64_t mode);
    // The current camera's exposure-time and ISO limits; none without a camera or an active format.
    std::optional<ZOVExposureLimits> exposureLimits() const;
    // The current camera's exposure time as a duration (the invalid time without a camera).
    capture::Time currentExposureDuration() const;

    // Focus.
    std::uint64_t focusMode() const { return focusMode_; }
    void setFocusMode(std::uint64_t mode);
    // Switches to manual focus first, then moves the lens.
    void setLensPosition(float position);
    float lensPosition() const;
    bool canFocusManually() const;

    // White balance.
    std::int64_t whiteBalancePreset() const { return whiteBalancePreset_; }
    void setWhiteBalancePreset(std::int64_t preset);
    double whiteBalanceTemperature() const { return whiteBalanceTemperature_; }
    // `animated`: the slider showing it moves there over its animation.
    void setWhiteBalanceTemperature(double kelvin, bool animated = false);
    double whiteBalanceTint() const { return whiteBalanceTint_; }
    void setWhiteBalanceTint(double tint);
    bool canLockWhiteBalance() const;

    // The back end's reports (any thread).
    void captureManagerFocusLensPositionChanged(AVCamCaptureManager&, float position) override;
    void captureManagerWhiteBalanceChanged(AVCamCaptureManager&, float temperature, float tint) override;
    void captureManagerExposureDurationChanged(AVCamCaptureManager&, capture::Time) override;
    void captureManagerISOChanged(AVCamCaptureManager&, float) override;

private:
    explicit ZOVCaptureManualControls(std::shared_ptr<AVCamCaptureManager> manager);
    std::shared_ptr<ZOVCaptureManualControlsObserver> observer() const { return observer_.lock(); }
    void onMain(std::function<void(ZOVCaptureManualControls&)> work);

    std::shared_ptr<AVCamCaptureManager> manager_;
    std::weak_ptr<ZOVCaptureManualControlsObserver> observer_;
    double exposureBias_ = 0;
    bool exposureLocked_ = false;
    bool shutterSpeedPriority_ = false;
    std::uint64_t bracketingMode_ = 0;
    std::uint64_t focusMode_ = ZOVCaptureFocusModeAuto;
    std::int64_t whiteBalancePreset_ = 1;
    double whiteBalanceTemperature_ = kDefaultWhiteBalanceTemperature;
    double whiteBalanceTint_ = 0;
};
