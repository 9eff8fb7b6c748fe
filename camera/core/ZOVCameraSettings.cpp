/*
 * Keeps camera settings in the standard user defaults as two independent groups. The preferences
 * are loaded and saved as one struct, while the last-used state is a single dictionary that is
 * read raw and then filtered by age before a restore applies it. The two groups meet only in that
 * store: saving preferences leaves the last-used state alone, and the launch resets leave the
 * preferences alone. The "Date" entry inside the dictionary links the reset to the filter, since
 * removing it makes the next filtering treat the state as expired.
 */
#include "camera/core/ZOVCameraSettings.h"

#include "platform/base/UserDefaults.h"

namespace {

// Entries of the last-used dictionary that expire with its "Date". A key missing from this list is
// restored whatever its age, so a new manual control has to be added here to expire too.
constexpr const char* kManualKeys[] = {"FocusMode",
                                       "LensPosition",
                                       "ExposureBias",
                                       "ExposureLocked",
                                       "ShutterSpeedPriorityModeActive",
                                       "WhiteBalancePreset",
                                       "WhiteBalanceTemperature",
                                       "WhiteBalanceTint",
                                       "BracketingMode"};

// The store holds signed integers, so the fallback and the result are cast on the way in and out.
// The casts mirror those in savePreferences, so a saved value reads back unchanged; a stored -1
// would read as the largest 64-bit unsigned value.
std::uint64_t unsignedForKey(const base::UserDefaults& defaults, const char* key, std::uint64_t fallback) {
    return static_cast<std::uint64_t>(defaults.integerForKey(key, static_cast<std::int64_t>(fallback)));
}

}  // namespace

// The fallbacks here repeat the member defaults of ZOVCameraPreferences. Keep both in step, or an
// absent key would read differently from one written by resetGeneralSettings.
ZOVCameraPreferences ZOVCameraSettings::preferencesFromUserDefaults() {
    const auto& defaults = base::UserDefaults::standard();
    ZOVCameraPreferences preferences;
    preferences.captureOnButtonUp = defaults.boolForKey("Camera.CaptureOnButtonUp", false);
    preferences.enableVolumeShutter = defaults.boolForKey("Camera.VolumeShutter", false);
    preferences.saveBracketedExposures = defaults.boolForKey("Camera.SaveHDRExposures", false);
    preferences.exposureWarningGestureEnabled = defaults.boolForKey("Camera.ExposureWarning", true);
    preferences.uiSoundsEnabled = defaults.boolForKey("Camera.PlaySounds", true);
    preferences.fullResolutionDNGPreview = defaults.boolForKey("Camera.FullResolutionDNGPreview", false);
    preferences.saveProcessedImage = defaults.boolForKey("Camera.SaveProcessedImage", false);
    preferences.preferredVideoStabilizationMode =
        defaults.integerForKey("Camera.PreferredVideoStabilizationMode", 0);
    preferences.imageOutputFormat = unsignedForKey(defaults, "Camera.ImageFormat", 0);
    preferences.imageCompressionQuality = defaults.doubleForKey("Camera.ImageCompressionQuality", 0.5);
    preferences.adjustedPhotoWriteMode = unsignedForKey(defaults, "Camera.AdjustedPhotoWriteMode", 1);
    preferences.rawMode = unsignedForKey(defaults, "Camera.RawMode", 0);
    preferences.gridOverlayEnabled = defaults.boolForKey("Camera.GridEnabled", false);
    preferences.levelOverlayEnabled = defaults.boolForKey("Camera.LevelEnabled", false);
    return preferences;
}

void ZOVCameraSettings::savePreferences(const ZOVCameraPreferences& preferences) {
    auto& defaults = base::UserDefaults::standard();
    defaults.setValue("Camera.PlaySounds", preferences.uiSoundsEnabled);
    defaults.setValue("Camera.ExposureWarning", preferences.exposureWarningGestureEnabled);
    defaults.setValue("Camera.SaveHDRExposures", preferences.saveBracketedExposures);
    defaults.setValue("Camera.VolumeShutter", preferences.enableVolumeShutter);
    defaults.setValue("Camera.CaptureOnButtonUp", preferences.captureOnButtonUp);
    defaults.setValue("Camera.RawMode", static_cast<std::int64_t>(preferences.rawMode));
    defaults.setValue("Camera.FullResolutionDNGPreview", preferences.fullResolutionDNGPreview);
    defaults.setValue("Camera.SaveProcessedImage", preferences.saveProcessedImage);
    defaults.setValue("Camera.PreferredVideoStabilizationMode", preferences.preferredVideoStabilizationMode);
    defaults.setValue("Camera.ImageFormat", static_cast<std::int64_t>(preferences.imageOutputFormat));
    defaults.setValue("Camera.ImageCompressionQuality", preferences.imageCompressionQuality);
    defaults.setValue("Camera.AdjustedPhotoWriteMode",
                      static_cast<std::int64_t>(preferences.adjustedPhotoWriteMode));
    defaults.setValue("Camera.LevelEnabled", preferences.levelOverlayEnabled);
    defaults.setValue("Camera.GridEnabled", preferences.gridOverlayEnabled);
}

base::Value ZOVCameraSettings::settingsFromUserDefaults() {
    return base::UserDefaults::standard().value(kLastUsedKey);
}

// Works on a copy, so the stored state keeps its manual entries even when they are filtered out
// here. An empty dictionary still gives an empty result, not none.
std::optional<base::Dictionary> ZOVCameraSettings::restorableSettings(const base::Value& stored,
                                                                      base::Date now) {
    const base::Dictionary* dictionary = stored.dictionaryValue();
    if (!dictionary) return std::nullopt;
    base::Dictionary settings = *dictionary;
    settings.erase("POIMode");
    auto date = settings.find("Date");
    // The checks run in order: the entry exists, it holds a date, and only then is its age
    // computed. With a state saved at second 1000, a restore at 1300 has age 300 and keeps the
    // manual entries, while one at 1301 drops them. A "Date" later than `now` gives a negative age
    // and also counts as fresh.
    bool fresh = date != settings.end() && date->second.date() &&
                 now.secondsSinceReferenceDate - date->second.date()->secondsSinceReferenceDate <=
                     kManualSettingsMaximumAge;
    if (!fresh)
        for (const char* key : kManualKeys) settings.erase(key);
    return settings;
}

void ZOVCameraSettings::resetManualSettings() {
    auto& defaults = base::UserDefaults::standard();
    base::Value stored = defaults.value(kLastUsedKey);
    const base::Dictionary* dictionary = stored.dictionaryValue();
    // Without a stored dictionary nothing is written, so an absent key stays absent.
    if (!dictionary) return;
    base::Dictionary settings = *dictionary;
    settings.erase("Date");
    // The manual entries themselves are written back untouched; it is restorableSettings that
    // leaves them out once "Date" is gone.
    defaults.setValue(kLastUsedKey, base::Value(std::move(settings)));
}

void ZOVCameraSettings::resetCameraUserDefaults() {
    base::UserDefaults::standard().removeValue(kLastUsedKey);
}

// Only reads the flag; the caller has to act on it by calling resetCameraUserDefaults. That call
// does not clear the flag, so it still holds at the next launch.
bool ZOVCameraSettings::resetCameraSettingsOnAppRestart() {
    return base::UserDefaults::standard().boolForKey(kResetOnAppRestartKey, false);
}
