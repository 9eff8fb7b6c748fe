// ZOVCaptureSettingsModel: the camera screen's settings logic: the preference setters with their
// stored keys and side effects, the last-used state dictionary (built, applied, saved, restored with
// the age rule), the reset dictionaries, and the deferred choice of the camera function. The screen
// owns one model and serves it as its ZOVCaptureSettingsTarget: the setters of its controls and
// displays that a state dictionary drives. Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "camera/core/ZOVCameraSettings.h"
#include "platform/base/Value.h"

// Camera functions of the function strip.
enum ZOVCameraFunction : std::uint32_t {
    ZOVCameraFunctionStandard = 0,
    ZOVCameraFunctionSelfie = 1,
    ZOVCameraFunctionStabilization = 2,
    ZOVCameraFunctionBigButton = 3,
    ZOVCameraFunctionSelfTimer = 4,
    ZOVCameraFunctionVideo = 5,
};

// What the settings model reads from and drives on the camera screen.
class ZOVCaptureSettingsTarget {
public:
    virtual ~ZOVCaptureSettingsTarget() = default;

    // State read into the last-used dictionary.
    virtual std::int64_t cameraPosition() const = 0;
    virtual std::string cameraType() const = 0;  // "" without a camera
    virtual std::uint64_t cropModeForStillPhoto() const = 0;
    virtual std::uint64_t cropModeForVideoBackCamera() const = 0;
    virtual std::uint64_t cropModeForVideoFrontCamera() const = 0;
    virtual std::uint64_t focusMode() const = 0;
    virtual float lensPosition() const = 0;
    virtual double exposureBias() const = 0;
    virtual bool exposureLocked() const = 0;
    virtual bool shutterSpeedPriorityModeActive() const = 0;
    virtual float shutterSpeedSliderValue() const = 0;
    virtual std::uint64_t exposureBracketingMode() const = 0;
    virtual std::int64_t whiteBalancePreset() const = 0;
    virtual double whiteBalanceTemperature() const = 0;
    virtual double whiteBalanceTint() const = 0;
    virtual std::uint64_t poiMode() const = 0;
    virtual std::uint32_t currentFunction() const = 0;
    virtual std::uint64_t adjustmentMode() const = 0;
    virtual double brightness() const = 0;
    virtual base::Value developContrast() const = 0;  // the number as the develop filter holds it
    virtual base::Value developVibrance() const = 0;
    virtual double sharpnessIntensity() const = 0;
    virtual double denoiseIntensity() const = 0;
    virtual double clarityIntensity() const = 0;
    virtual double skinTuneIntensity() const = 0;
    virtual double vignetteIntensity() const = 0;
    virtual std::uint64_t flashMode() const = 0;
    virtual std::string effectFilterId() const = 0;
    virtual std::uint64_t selfTimerDuration() const = 0;
    virtual double torchLevelStepperValue() const = 0;
    virtual bool isCaptureSessionRunning() const = 0;
    virtual bool hasCameraAtPosition(std::int64_t position, const std::string& type) const = 0;
    // The tag of the first adjustment slider (the adjustment mode a reset selects).
    virtual std::uint64_t firstAdjustmentSliderTag() const { return 0; }

    // Setters a state dictionary drives, in the screen's own terms.
    virtual void setSelfTimerDuration(std::uint64_t seconds) = 0;
    virtual void setTorchLevelStepperValue(double value) = 0;
    virtual void setCameraPosition(std::int64_t position, const std::string& type) = 0;
    virtual void setCropModeForStillPhoto(std::uint64_t mode) = 0;
    virtual void setCropModeForVideoFrontCamera(std::uint64_t mode) = 0;
    virtual void setCropModeForVideoBackCamera(std::uint64_t mode) = 0;
    virtual void setFocusMode(std::uint64_t mode) = 0;
    virtual void setLensPosition(float position) = 0;
    virtual void setExposureBias(float bias) = 0;
    virtual void setExposureLocked(bool locked) = 0;
    virtual void setShutterSpeedPriorityModeActive(bool active) = 0;
    virtual void setShutterSpeedSliderValue(float position) = 0;
    virtual void setExposureBracketingMode(std::uint64_t mode) = 0;
    virtual void setWhiteBalancePreset(std::int64_t preset) = 0;
    virtual void setWhiteBalanceTemperature(float kelvin) = 0;
    virtual void setWhiteBalanceTint(float tint) = 0;
    virtual void setPoiMode(std::uint64_t mode) = 0;
    virtual void setCurrentFunction(std::uint32_t function) = 0;
    virtual void setAdjustmentMode(std::uint64_t mode) = 0;
    virtual void setBrightness(float brightness) = 0;
    virtual void setDevelopContrast(const base::Value& contrast) = 0;
    virtual void setDevelopVibrance(const base::Value& vibrance) = 0;
    virtual void setSharpnessIntensity(float intensity) = 0;
    virtual void setDenoiseIntensity(float intensity) = 0;
    virtual void setClarityIntensity(float intensity) = 0;
    virtual void setSkinTuneIntensity(float intensity) = 0;
    virtual void setVignetteIntensity(float intensity) = 0;
    // Moves the slider of an adjustment mode (0 brightness ... 7 vignette).
    virtual void setAdjustmentSliderValue(std::uint64_t adjustmentMode, float value) = 0;
    virtual void setFlashMode(std::uint64_t mode) = 0;
    virtual void setEffectFilterId(const std::string& effectId) = 0;
    // Auto focus and exposure at the centre of the preview rectangle.
    virtual void autoFocusAndExposeAtPreviewCenter() = 0;

    // Display refreshes and hooks (nothing by default).
    virtual void updateExposurePanelToggleButtonImage() {}
    virtual void imageFilteringParametersDidChange() {}
    virtual void updateAdjustmentSlidersVisibility() {}
    virtual void updateShutterButton() {}
    // Preference side effects.
    virtual void setupVolumeControlHandler() {}
    virtual void updateStilImageOutputType() {}
    virtual void updateOutputModeLabel() {}
    virtual void setUiSoundsEnabled(bool) {}
    virtual void setGridOverlayVisible(bool) {}
    virtual void setLevelOverlayVisible(bool) {}
    // RAW mode: the back end's RAW switch, what it says about zoom, and the zoom controls.
    virtual bool isRawCaptureSupported() const { return false; }
    virtual void setEnableRawCapture(bool) {}
    virtual bool isZoomingSupported() const { return true; }
    virtual void setZoomControlsEnabled(bool) {}
    virtual void setZoomLevel(double) {}
};

class ZOVCaptureSettingsModel {
public:
    static constexpr double kDefaultSelfieSkinTuneIntensity = 0.4;

    // `target` is not owned; it outlives the model (the screen owns both).
    explicit ZOVCaptureSettingsModel(ZOVCaptureSettingsTarget& target);

    // Preferences, each setter storing its key as the table of camera preferences says.
    const ZOVCameraPreferences& preferences() const { return preferences_; }
    void applyGeneralSettingsFromUserDefaults();
    void setCaptureOnButtonUp(bool value);
    void setEnableVolumeShutter(bool value);
    void setSaveBracketedExposures(bool value);
    void setExposureWarningGestureEnabled(bool value);
    void setUiSoundsEnabled(bool value);
    void setFullResolutionDNGPreview(bool value);
    // Switches a RAW mode that is on between 3 (RAW and processed as two items) and 1 (RAW only).
    void setSaveProcessedImage(bool value);
    void setPreferredVideoStabilizationMode(std::int64_t value);
    void setImageOutputFormat(std::uint64_t value);
    void setImageCompressionQuality(double value);
    void setAdjustedPhotoWriteMode(std::uint64_t value);
    void setRawMode(std::uint64_t value);
    void setGridOverlayEnabled(bool value);
    void setLevelOverlayEnabled(bool value);

    // The last-used state.
    base::Dictionary currentSettingsDictionary() const;
    void setSettingsFromDictionary(const base::Dictionary& settings);
    void saveCurrentSettingsToUserDefaults();
    void restoreSettingsFromUserDefaults();
    // The state the screen saved on leaving, applied on its return to the foreground: the function
    // the user had then is taken again, not the one asked for when the camera opened.
    void restoreSettingsOnReturnToForeground();

    // The dictionaries the resets apply.
    static base::Dictionary resetAdjustmentSettingsDictionary();
    base::Dictionary resetCameraSettingsDictionary() const;
    void resetAdjustmentSettings();
    void resetCameraSettings();
    void resetGeneralSettings();
    void resetAllSettings();

    // The camera function an outside request asks for: recorded until the first live frame, applied
    // at once afterwards.
    void setCameraFunction(std::uint32_t function);
    std::uint32_t initialCameraFunction() const { return initialCameraFunction_; }
    // The camera the user turned to before the first live frame (the flip pressed while the camera
    // appears): the stored camera yields to it when the stored state is restored at that frame.
    void setInitialCameraPosition(std::int64_t position) { initialCameraPosition_ = position; }
    // The first live frame has arrived (the screen then restores the stored state).
    void setDidLoadDefaultSettings() { didLoadDefaultSettings_ = true; }
    bool didLoadDefaultSettings() const { return didLoadDefaultSettings_; }
    bool didApplyDefaultSettings() const { return didApplyDefaultSettings_; }

    double selfiewModeSkinTuneIntensity() const { return selfiewModeSkinTuneIntensity_; }
    void setSelfiewModeSkinTuneIntensity(double value) { selfiewModeSkinTuneIntensity_ = value; }

private:
    ZOVCaptureSettingsTarget& target_;
    ZOVCameraPreferences preferences_;
    std::uint32_t initialCameraFunction_ = ZOVCameraSettings::kNoCameraFunction;
    std::optional<std::int64_t> initialCameraPosition_;
    double selfiewModeSkinTuneIntensity_ = kDefaultSelfieSkinTuneIntensity;
    bool didLoadDefaultSettings_ = false;
    bool didApplyDefaultSettings_ = false;
    bool initialFunctionWins_ = true;  // the stored function yields to the one asked for at opening
};
