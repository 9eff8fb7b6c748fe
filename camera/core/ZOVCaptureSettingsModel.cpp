/*
 * Keeps the camera screen's preferences and last-used state in step with the user defaults and
 * drives the screen through its target interface. Each preference setter updates the in-memory
 * copy, writes the key and calls the target hooks that depend on it. The last-used state travels
 * as one dictionary: it is read from the target, saved whole, and later replayed through the
 * target's setters in a fixed order, because some steps read back what earlier ones set. Resets
 * take the same paths with constant values. A camera function asked for before the first live
 * frame is held in the model and takes precedence when the state is restored.
 */
#include "camera/core/ZOVCaptureSettingsModel.h"

#include "app/core/GAManager.h"
#include "platform/base/Clock.h"
#include "platform/base/UserDefaults.h"
#include "platform/capture/Types.h"

namespace {

// Slider position times this scale gives the intensity, so restoring divides by it: a contrast of
// 0.6 puts the slider at 0.6 / 0.75 = 0.8.
constexpr double kContrastSliderScale = 0.75;
// Works like the contrast scale: a skin tune of 0.4 puts the slider at 0.4 / 0.8 = 0.5.
constexpr double kSkinTuneSliderScale = 0.8;
constexpr std::uint64_t kFocusModeManual = 1;
constexpr std::int64_t kWhiteBalancePresetAutomatic = 1;

// These numbers are passed to the target as adjustment modes, so they must keep matching the 0 to
// 7 numbering that setAdjustmentSliderValue expects.
enum AdjustmentSlider : std::uint64_t {
    kBrightnessSlider = 0,
    kContrastSlider = 1,
    kVibranceSlider = 2,
    kSharpnessSlider = 3,
    kDenoiseSlider = 4,
    kClaritySlider = 5,
    kSkinTuneSlider = 6,
    kVignetteSlider = 7,
};

// Returns null for a missing key, which callers take as "leave this setting alone". The pointer
// leads into the dictionary itself, so it is good only while that dictionary lives and the entry
// stays in it.
const base::Value* find(const base::Dictionary& settings, std::string_view key) {
    auto found = settings.find(key);
    return found == settings.end() ? nullptr : &found->second;
}

// The stored number is read as a signed integer and then cast, so a negative one would wrap to a
// huge unsigned value instead of being rejected.
std::uint64_t unsignedValue(const base::Value& value) {
    return static_cast<std::uint64_t>(value.toInt());
}

// The camera type a stored string names: the dual and telephoto cameras by their exact names, the
// wide-angle camera for anything else (an empty string included).
std::string storedCameraType(const base::Value* stored) {
    std::string type = stored ? stored->toString() : std::string();
    if (type == capture::kDeviceTypeBuiltInDualCamera || type == capture::kDeviceTypeBuiltInTelephotoCamera)
        return type;
    return capture::kDeviceTypeBuiltInWideAngleCamera;
}

// The in-memory preferences before the stored ones are applied: every value cleared, so that the
// first application drives each setter's side effects.
ZOVCameraPreferences clearedPreferences() {
    ZOVCameraPreferences preferences;
    // These four are assigned explicitly and the other fields keep the struct's own initial
    // values. The setters that return early on an equal value depend on this: a stored quality of
    // 0.5 differs from the 0 set here, so its refreshes run.
    preferences.exposureWarningGestureEnabled = false;
    preferences.uiSoundsEnabled = false;
    preferences.imageCompressionQuality = 0;
    preferences.adjustedPhotoWriteMode = 0;
    return preferences;
}

}  // namespace

// Nothing is read from the user defaults here, so preferences() shows the cleared values until
// applyGeneralSettingsFromUserDefaults() has run.
ZOVCaptureSettingsModel::ZOVCaptureSettingsModel(ZOVCaptureSettingsTarget& target)
    : target_(target), preferences_(clearedPreferences()) {}

// MARK: - Preferences

void ZOVCaptureSettingsModel::applyGeneralSettingsFromUserDefaults() {
    // All preferences are read into a local copy before the first setter runs, since setters write
    // to the same store. Changing the processed-image preference can, for instance, rewrite
    // "Camera.RawMode", but the copy still holds the value that was stored.
    ZOVCameraPreferences stored = ZOVCameraSettings::preferencesFromUserDefaults();
    setCaptureOnButtonUp(stored.captureOnButtonUp);
    setEnableVolumeShutter(stored.enableVolumeShutter);
    setSaveBracketedExposures(stored.saveBracketedExposures);
    setExposureWarningGestureEnabled(stored.exposureWarningGestureEnabled);
    setUiSoundsEnabled(stored.uiSoundsEnabled);
    setFullResolutionDNGPreview(stored.fullResolutionDNGPreview);
    setSaveProcessedImage(stored.saveProcessedImage);
    setPreferredVideoStabilizationMode(stored.preferredVideoStabilizationMode);
    setImageOutputFormat(stored.imageOutputFormat);
    setImageCompressionQuality(stored.imageCompressionQuality);
    setAdjustedPhotoWriteMode(stored.adjustedPhotoWriteMode);
    // Must come after setSaveProcessedImage, which may itself switch an active RAW mode to 1 or 3;
    // applied later, the stored mode has the last word.
    setRawMode(stored.rawMode);
    setGridOverlayEnabled(stored.gridOverlayEnabled);
    setLevelOverlayEnabled(stored.levelOverlayEnabled);
}

namespace {
// Stores `value` in `field` and writes it under `key` when it differs; true when it did.
template <typename T, typename Stored = T>
bool storeChanged(T& field, T value, const char* key) {
    // An equal value writes nothing and returns false, which callers use to skip their side
    // effects as well.
    if (field == value) return false;
    field = value;
    base::UserDefaults::standard().setValue(key, static_cast<Stored>(value));
    return true;
}
}  // namespace

void ZOVCaptureSettingsModel::setCaptureOnButtonUp(bool value) {
    storeChanged(preferences_.captureOnButtonUp, value, "Camera.CaptureOnButtonUp");
}

// The volume handler is set up on every call, even when the value is unchanged, so applying a
// stored value equal to the cleared one still reaches the target.
void ZOVCaptureSettingsModel::setEnableVolumeShutter(bool value) {
    storeChanged(preferences_.enableVolumeShutter, value, "Camera.VolumeShutter");
    target_.setupVolumeControlHandler();
}

void ZOVCaptureSettingsModel::setSaveBracketedExposures(bool value) {
    storeChanged(preferences_.saveBracketedExposures, value, "Camera.SaveHDRExposures");
}

void ZOVCaptureSettingsModel::setExposureWarningGestureEnabled(bool value) {
    storeChanged(preferences_.exposureWarningGestureEnabled, value, "Camera.ExposureWarning");
}

// The target hears only of changes. As the model starts with sounds off, a stored "off" makes no
// call on the first application.
void ZOVCaptureSettingsModel::setUiSoundsEnabled(bool value) {
    if (storeChanged(preferences_.uiSoundsEnabled, value, "Camera.PlaySounds"))
        target_.setUiSoundsEnabled(value);
}

void ZOVCaptureSettingsModel::setFullResolutionDNGPreview(bool value) {
    if (storeChanged(preferences_.fullResolutionDNGPreview, value, "Camera.FullResolutionDNGPreview"))
        target_.updateStilImageOutputType();
}

void ZOVCaptureSettingsModel::setSaveProcessedImage(bool value) {
    if (preferences_.saveProcessedImage == value) return;
    preferences_.saveProcessedImage = value;
    // RAW mode 0 stays 0, because this preference only chooses between the two modes that are on.
    // With mode 1 active, passing true leads to setRawMode(3), which stores the new mode and runs
    // the RAW and zoom steps too.
    if (preferences_.rawMode != 0) setRawMode(value ? 3 : 1);
    base::UserDefaults::standard().setValue("Camera.SaveProcessedImage", value);
    // Needed even after setRawMode, which returns before its own label update when RAW is off or
    // the mode already matches.
    target_.updateOutputModeLabel();
}

void ZOVCaptureSettingsModel::setPreferredVideoStabilizationMode(std::int64_t value) {
    storeChanged(preferences_.preferredVideoStabilizationMode, value,
                 "Camera.PreferredVideoStabilizationMode");
}

// Has no equality check, so every call refreshes the output type and label and writes the key. The
// field is assigned first so that a hook reading preferences() gets the new format.
void ZOVCaptureSettingsModel::setImageOutputFormat(std::uint64_t value) {
    preferences_.imageOutputFormat = value;
    target_.updateStilImageOutputType();
    target_.updateOutputModeLabel();
    base::UserDefaults::standard().setValue("Camera.ImageFormat", static_cast<std::int64_t>(value));
}

void ZOVCaptureSettingsModel::setImageCompressionQuality(double value) {
    if (preferences_.imageCompressionQuality == value) return;
    preferences_.imageCompressionQuality = value;
    target_.updateStilImageOutputType();
    target_.updateOutputModeLabel();
    base::UserDefaults::standard().setValue("Camera.ImageCompressionQuality", value);
}

void ZOVCaptureSettingsModel::setAdjustedPhotoWriteMode(std::uint64_t value) {
    preferences_.adjustedPhotoWriteMode = value;
    base::UserDefaults::standard().setValue("Camera.AdjustedPhotoWriteMode",
                                            static_cast<std::int64_t>(value));
}

// The mode is stored as a signed integer, and it is stored even when the device cannot capture
// RAW; support only decides whether the back end's RAW switch goes on.
void ZOVCaptureSettingsModel::setRawMode(std::uint64_t value) {
    if (!storeChanged<std::uint64_t, std::int64_t>(preferences_.rawMode, value, "Camera.RawMode")) return;
    target_.setEnableRawCapture(value != 0 && target_.isRawCaptureSupported());
    target_.updateOutputModeLabel();
    // Asked only after the RAW switch has been set, because the answer may depend on it. Without
    // zoom support the controls are disabled and the level goes back to 1.0, so no earlier zoom
    // stays in force.
    bool zooming = target_.isZoomingSupported();
    target_.setZoomControlsEnabled(zooming);
    if (!zooming) target_.setZoomLevel(1.0);
}

void ZOVCaptureSettingsModel::setGridOverlayEnabled(bool value) {
    if (preferences_.gridOverlayEnabled == value) return;
    preferences_.gridOverlayEnabled = value;
    target_.setGridOverlayVisible(value);
    base::UserDefaults::standard().setValue("Camera.GridEnabled", value);
}

void ZOVCaptureSettingsModel::setLevelOverlayEnabled(bool value) {
    if (preferences_.levelOverlayEnabled == value) return;
    preferences_.levelOverlayEnabled = value;
    target_.setLevelOverlayVisible(value);
    base::UserDefaults::standard().setValue("Camera.LevelEnabled", value);
}

// MARK: - Last-used state

base::Dictionary ZOVCaptureSettingsModel::currentSettingsDictionary() const {
    const ZOVCaptureSettingsTarget& t = target_;
    base::Dictionary settings{
        {"CameraPosition", t.cameraPosition()},
        {"CameraType", t.cameraType()},
        {"CropModeForStillPhoto", t.cropModeForStillPhoto()},
        {"CropModeForVideoBackCamera", t.cropModeForVideoBackCamera()},
        {"CropModeForVideoFrontCamera", t.cropModeForVideoFrontCamera()},
        {"FocusMode", t.focusMode()},
        {"LensPosition", t.lensPosition()},
        {"ExposureBias", t.exposureBias()},
        {"ExposureLocked", t.exposureLocked()},
        {"ShutterSpeedPriorityModeActive", t.shutterSpeedPriorityModeActive()},
        {"ShutterSpeed", t.shutterSpeedSliderValue()},
        {"BracketingMode", t.exposureBracketingMode()},
        {"WhiteBalancePreset", t.whiteBalancePreset()},
        {"WhiteBalanceTemperature", t.whiteBalanceTemperature()},
        {"WhiteBalanceTint", t.whiteBalanceTint()},
        {"POIMode", t.poiMode()},
        {"CameraFunction", t.currentFunction()},
        {"AdjustmentMode", t.adjustmentMode()},
        {"Adjustment.Brightness", t.brightness()},
        {"Adjustment.Contrast", t.developContrast()},
        {"Adjustment.Vibrance", t.developVibrance()},
        {"Adjustment.Sharpness", t.sharpnessIntensity()},
        {"Adjustment.Denoise", t.denoiseIntensity()},
        {"Adjustment.Clarity", t.clarityIntensity()},
        {"Adjustment.SkinTuneIntensity", t.skinTuneIntensity()},
        {"Adjustment.VignetteIntensity", t.vignetteIntensity()},
        {"FlashMode", t.flashMode()},
        {"EffectID", t.effectFilterId()},
        {"Date", base::Clock::current().wallTime()},
        {"Selfie.SkinTuneIntensity", selfiewModeSkinTuneIntensity_},
        {"SelfTimer.Duration", t.selfTimerDuration()},
        {"TorchLevel", t.torchLevelStepperValue()},
    };
    // The Selfie function picks the front camera and its own skin tune by itself.
    if (t.currentFunction() == ZOVCameraFunctionSelfie) {
        // Absent keys are skipped when a dictionary is applied, so restoring a Selfie snapshot
        // requests no camera change. The Selfie skin tune remains under its own key.
        settings.erase("CameraPosition");
        settings.erase("CameraType");
        settings.erase("Adjustment.SkinTuneIntensity");
    }
    return settings;
}

// Applies whichever keys are present and leaves the rest of the screen as it is, so partial
// dictionaries such as the adjustment reset work. The order matters: focus mode comes before lens
// position, white balance preset before temperature and tint, and camera function before skin
// tune.
void ZOVCaptureSettingsModel::setSettingsFromDictionary(const base::Dictionary& settings) {
    ZOVCaptureSettingsTarget& t = target_;
    if (auto* value = find(settings, "SelfTimer.Duration")) t.setSelfTimerDuration(unsignedValue(*value));
    if (auto* value = find(settings, "TorchLevel")) t.setTorchLevelStepperValue(value->toDouble());

    const base::Value* position = find(settings, "CameraPosition");
    const base::Value* type = find(settings, "CameraType");
    // The camera the user turned to while the camera appeared stays (its turn is under way).
    if (initialCameraPosition_ && initialFunctionWins_) position = type = nullptr;
    // A camera change needs a running session. A missing position counts as 0 and a missing type
    // as wide-angle, and if the target has no such camera the present one stays.
    if (t.isCaptureSessionRunning() && (position || type)) {
        std::int64_t cameraPosition = position ? position->toInt() : 0;
        std::string cameraType = storedCameraType(type);
        if (t.hasCameraAtPosition(cameraPosition, cameraType))
            t.setCameraPosition(cameraPosition, cameraType);
    }

    if (auto* value = find(settings, "CropModeForStillPhoto"))
        t.setCropModeForStillPhoto(unsignedValue(*value));
    if (auto* value = find(settings, "CropModeForVideoFrontCamera"))
        t.setCropModeForVideoFrontCamera(unsignedValue(*value));
    if (auto* value = find(settings, "CropModeForVideoBackCamera"))
        t.setCropModeForVideoBackCamera(unsignedValue(*value));

    if (auto* value = find(settings, "FocusMode")) t.setFocusMode(unsignedValue(*value));
    // Reads the mode back from the target, so a lens position also applies when the dictionary has
    // no "FocusMode" but the screen is already in manual focus.
    if (t.focusMode() == kFocusModeManual)
        if (auto* value = find(settings, "LensPosition")) t.setLensPosition(value->toFloat());

    if (auto* value = find(settings, "ExposureBias")) t.setExposureBias(value->toFloat());
    if (auto* value = find(settings, "ExposureLocked")) t.setExposureLocked(value->toInt() != 0);
    if (auto* value = find(settings, "ShutterSpeedPriorityModeActive"))
        t.setShutterSpeedPriorityModeActive(value->toBool());
    if (auto* value = find(settings, "ShutterSpeed")) {
        t.setShutterSpeedSliderValue(value->toFloat());
        t.updateExposurePanelToggleButtonImage();
    }

    if (auto* value = find(settings, "BracketingMode")) t.setExposureBracketingMode(unsignedValue(*value));

    if (auto* value = find(settings, "WhiteBalancePreset")) t.setWhiteBalancePreset(value->toInt());
    // As with focus, the preset now in force decides: under the automatic preset, temperature and
    // tint in the dictionary are ignored.
    if (t.whiteBalancePreset() != kWhiteBalancePresetAutomatic) {
        if (auto* value = find(settings, "WhiteBalanceTemperature"))
            t.setWhiteBalanceTemperature(value->toFloat());
        if (auto* value = find(settings, "WhiteBalanceTint")) t.setWhiteBalanceTint(value->toFloat());
    }

    if (auto* value = find(settings, "POIMode")) t.setPoiMode(unsignedValue(*value));

    // A function asked for from outside beats the stored one unless a return to the foreground has
    // lowered the flag. A stored "no function" marker is skipped, leaving the current function in
    // place.
    if (initialCameraFunction_ != ZOVCameraSettings::kNoCameraFunction && initialFunctionWins_) {
        t.setCurrentFunction(initialCameraFunction_);
    } else if (auto* value = find(settings, "CameraFunction")) {
        std::uint64_t function = unsignedValue(*value);
        if (function != ZOVCameraSettings::kNoCameraFunction) t.setCurrentFunction(std::uint32_t(function));
    }

    if (auto* value = find(settings, "AdjustmentMode")) t.setAdjustmentMode(unsignedValue(*value));

    if (auto* value = find(settings, "Adjustment.Brightness")) {
        t.setBrightness(value->toFloat());
        // Uses the value read back from the target, so the slider shows what the screen actually
        // kept.
        t.setAdjustmentSliderValue(kBrightnessSlider, float(t.brightness()));
    }
    if (auto* value = find(settings, "Adjustment.Contrast")) {
        // Contrast and vibrance are handed over as the stored value object, not as a float, and
        // their sliders are computed from the dictionary instead of being read back.
        t.setDevelopContrast(*value);
        t.setAdjustmentSliderValue(kContrastSlider, float(value->toFloat() / kContrastSliderScale));
    }
    if (auto* value = find(settings, "Adjustment.Vibrance")) {
        t.setDevelopVibrance(*value);
        t.setAdjustmentSliderValue(kVibranceSlider, value->toFloat());
    }
    if (auto* value = find(settings, "Adjustment.Sharpness")) {
        t.setSharpnessIntensity(value->toFloat());
        t.setAdjustmentSliderValue(kSharpnessSlider, float(t.sharpnessIntensity()));
    }
    if (auto* value = find(settings, "Adjustment.Denoise")) {
        t.setDenoiseIntensity(value->toFloat());
        t.setAdjustmentSliderValue(kDenoiseSlider, float(t.denoiseIntensity()));
    }
    if (auto* value = find(settings, "Adjustment.Clarity")) {
        t.setClarityIntensity(value->toFloat());
        t.setAdjustmentSliderValue(kClaritySlider, float(t.clarityIntensity()));
    }

    if (auto* value = find(settings, "Selfie.SkinTuneIntensity")) {
        selfiewModeSkinTuneIntensity_ = value->toFloat();
        // A stored 0 is replaced by the default 0.4 in the model, and that is what the next
        // snapshot saves.
        if (selfiewModeSkinTuneIntensity_ == 0)
            selfiewModeSkinTuneIntensity_ = kDefaultSelfieSkinTuneIntensity;
    }
    // Depends on the function set above. Choosing the key any earlier would go by the function
    // that was active before this dictionary was applied.
    const char* skinTuneKey = t.currentFunction() == ZOVCameraFunctionSelfie ? "Selfie.SkinTuneIntensity"
                                                                             : "Adjustment.SkinTuneIntensity";
    if (auto* value = find(settings, skinTuneKey)) {
        t.setSkinTuneIntensity(value->toFloat());
        t.setAdjustmentSliderValue(kSkinTuneSlider, float(t.skinTuneIntensity() / kSkinTuneSliderScale));
    }
    if (auto* value = find(settings, "Adjustment.VignetteIntensity")) {
        t.setVignetteIntensity(value->toFloat());
        t.setAdjustmentSliderValue(kVignetteSlider, float(t.vignetteIntensity()));
    }

    if (auto* value = find(settings, "FlashMode")) t.setFlashMode(unsignedValue(*value));
    if (auto* value = find(settings, "EffectID")) t.setEffectFilterId(value->toString());

    // Automatic focus is held back in manual mode so that it does not compete with the lens
    // position. In the other modes it runs after each application, even of a dictionary holding
    // only adjustments.
    if (t.focusMode() != kFocusModeManual) t.autoFocusAndExposeAtPreviewCenter();
    t.imageFilteringParametersDidChange();
    t.updateAdjustmentSlidersVisibility();
}

// Replaces the whole saved dictionary under a single key, so keys left out of the new snapshot do
// not survive from an older one.
void ZOVCaptureSettingsModel::saveCurrentSettingsToUserDefaults() {
    auto& defaults = base::UserDefaults::standard();
    defaults.setValue(ZOVCameraSettings::kLastUsedKey, base::Value(currentSettingsDictionary()));
    defaults.synchronize();
}

void ZOVCaptureSettingsModel::restoreSettingsFromUserDefaults() {
    // The saved state and the present time go in together; an empty result means there is nothing
    // to restore, and then only a function asked for at opening is applied.
    std::optional<base::Dictionary> restorable = ZOVCameraSettings::restorableSettings(
        ZOVCameraSettings::settingsFromUserDefaults(), base::Clock::current().wallTime());
    if (restorable)
        setSettingsFromDictionary(*restorable);
    else if (initialCameraFunction_ != ZOVCameraSettings::kNoCameraFunction)
        target_.setCurrentFunction(initialCameraFunction_);
    // Covers the case where neither path chose a function, such as a first start with nothing
    // saved and nothing asked for. The screen therefore leaves this step with Standard instead of
    // no function.
    if (target_.currentFunction() == ZOVCameraSettings::kNoCameraFunction) {
        target_.setCurrentFunction(ZOVCameraFunctionStandard);
        target_.updateShutterButton();
    }
    didApplyDefaultSettings_ = true;
}

void ZOVCaptureSettingsModel::restoreSettingsOnReturnToForeground() {
    // The flag governs both the function and the camera position recorded at opening, so while it
    // is lowered the saved values of both apply. It must be raised again afterwards, or later
    // applications would ignore the opening request.
    initialFunctionWins_ = false;
    restoreSettingsFromUserDefaults();
    initialFunctionWins_ = true;
}

// MARK: - Resets

base::Dictionary ZOVCaptureSettingsModel::resetAdjustmentSettingsDictionary() {
    return {
        {"Adjustment.Brightness", 0.0f},
        {"Adjustment.Contrast", 0.0f},
        {"Adjustment.Vibrance", 0.0f},
        {"Adjustment.Sharpness", 0.0f},
        {"Adjustment.Denoise", 0.0f},
        {"Adjustment.Clarity", 0.0f},
        {"Adjustment.SkinTuneIntensity", 0.0f},
        {"Adjustment.VignetteIntensity", 0.0f},
        {"Selfie.SkinTuneIntensity", kDefaultSelfieSkinTuneIntensity},
    };
}

// Lens position, temperature and tint are left out: with focus mode 0 and white balance preset 1,
// applying the dictionary would skip them anyway. It is not static because the adjustment mode is
// the target's first slider.
base::Dictionary ZOVCaptureSettingsModel::resetCameraSettingsDictionary() const {
    return {
        {"CameraPosition", 1},
        {"CameraType", capture::kDeviceTypeBuiltInWideAngleCamera},
        {"CropModeForStillPhoto", 1},
        {"CropModeForVideoBackCamera", 3},
        {"CropModeForVideoFrontCamera", 3},
        {"FocusMode", 0},
        {"ExposureBias", 0.0},
        {"ExposureLocked", false},
        {"ShutterSpeedPriorityModeActive", false},
        {"ShutterSpeed", 0.5},
        {"BracketingMode", 0},
        {"WhiteBalancePreset", 1},
        {"POIMode", 0},
        {"CameraFunction", 0},
        {"FlashMode", 0},
        {"EffectID", "None"},
        {"AdjustmentMode", target_.firstAdjustmentSliderTag()},
        {"SelfTimer.Duration", 3},
        {"TorchLevel", 3},
    };
}

void ZOVCaptureSettingsModel::resetAdjustmentSettings() {
    selfiewModeSkinTuneIntensity_ = kDefaultSelfieSkinTuneIntensity;
    setSettingsFromDictionary(resetAdjustmentSettingsDictionary());
}

// The two dictionaries share no keys, so the second pass does not undo the first. Saving comes
// last so that the snapshot holds the reset state.
void ZOVCaptureSettingsModel::resetCameraSettings() {
    resetAdjustmentSettings();
    setSettingsFromDictionary(resetCameraSettingsDictionary());
    saveCurrentSettingsToUserDefaults();
}

void ZOVCaptureSettingsModel::resetGeneralSettings() {
    setUiSoundsEnabled(true);
    setExposureWarningGestureEnabled(true);
    setSaveBracketedExposures(false);
    setEnableVolumeShutter(false);
    setCaptureOnButtonUp(false);
    // Turned off before the processed-image preference is reset. In the opposite order an active
    // mode 3 would first be switched to 1, with all its side effects, and only then to 0.
    setRawMode(0);
    setFullResolutionDNGPreview(false);
    setSaveProcessedImage(false);
    setPreferredVideoStabilizationMode(0);
    setImageOutputFormat(0);
    setImageCompressionQuality(0.5);
    setAdjustedPhotoWriteMode(1);
    setLevelOverlayEnabled(false);
    setGridOverlayEnabled(false);
}

void ZOVCaptureSettingsModel::resetAllSettings() {
    GAManager::trackEvent(GAManagerText::kCategoryUI, GAManagerText::kActionCamera,
                          GAManagerText::kCameraResetAllSettings);
    resetCameraSettings();
    resetGeneralSettings();
    // Resetting the camera settings already synchronises, but the preference keys are written
    // after that, so a second call is needed to cover them.
    base::UserDefaults::standard().synchronize();
}

// MARK: - Camera function

void ZOVCaptureSettingsModel::setCameraFunction(std::uint32_t function) {
    if (!didLoadDefaultSettings_)
        initialCameraFunction_ = function;
    else
        target_.setCurrentFunction(function);
}
