// ZOVCameraSettings: the camera's stored settings: the preferences (one "Camera." key each, with the
// fallbacks readers supply), the last-used state under "Camera.Settings.LastUsed" with the rule that
// applies its manual-control part only within five minutes of saving, and the resets the
// application runs at launch. The camera screen applies what this model reads.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/base/Value.h"

struct ZOVCameraPreferences {
    bool captureOnButtonUp = false;
    bool enableVolumeShutter = false;
    bool saveBracketedExposures = false;
    bool exposureWarningGestureEnabled = true;
    bool uiSoundsEnabled = true;
    bool fullResolutionDNGPreview = false;
    bool saveProcessedImage = false;
    std::int64_t preferredVideoStabilizationMode = 0;
    std::uint64_t imageOutputFormat = 0;  // 0 JPG, 1 HEIC, 2 PNG, 3 TIFF
    double imageCompressionQuality = 0.5;
    std::uint64_t adjustedPhotoWriteMode = 1;
    std::uint64_t rawMode = 0;
    bool gridOverlayEnabled = false;
    bool levelOverlayEnabled = false;
    bool operator==(const ZOVCameraPreferences&) const = default;
};

class ZOVCameraSettings {
public:
    static constexpr const char* kLastUsedKey = "Camera.Settings.LastUsed";
    static constexpr const char* kResetOnAppRestartKey = "Camera.ResetCameraSettingsOnAppRestart";
    static constexpr double kManualSettingsMaximumAge = 300;
    static constexpr std::uint32_t kNoCameraFunction = 0xFFFFFFFF;

    // The preferences as stored, each absent key giving its default.
    static ZOVCameraPreferences preferencesFromUserDefaults();
    // Writes every preference key.
    static void savePreferences(const ZOVCameraPreferences& preferences);
    // The defaults written through the setters (resetGeneralSettings).
    static void resetGeneralSettings() { savePreferences(ZOVCameraPreferences{}); }

    // The object stored under "Camera.Settings.LastUsed" (null when absent).
    static base::Value settingsFromUserDefaults();
    // What a restore applies of a stored state at `now`: never "POIMode"; the manual-control keys
    // only when "Date" is present and at most 300 seconds old. None when nothing usable is stored.
    static std::optional<base::Dictionary> restorableSettings(const base::Value& stored,
                                                              base::Date now = base::Date::now());
    // Launch: drops "Date" from the stored state so that the next restore skips the manual part.
    static void resetManualSettings();
    // Launch, when "Camera.ResetCameraSettingsOnAppRestart" is true: removes the stored state.
    static void resetCameraUserDefaults();
    static bool resetCameraSettingsOnAppRestart();
};
