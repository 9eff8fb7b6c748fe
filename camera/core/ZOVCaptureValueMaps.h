// ZOVCaptureValueMaps: the maps between the manual-control sliders (positions 0..1) and camera values
// (exposure time, ISO, white-balance temperature), the shooting-info texts with the poor-light warning,
// the torch levels, the exposure-bias message and the capture-state queries about RAW and processed
// images. Pure functions of the values the camera screen reads from the capture back end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// The exposure-time and ISO limits of a device's active format. A device without an active format has
// none: the shutter-speed slider is then disabled and the maps give defined values (position 0, no time).
struct ZOVExposureLimits {
    double minExposureDuration = 0;  // seconds
    double maxExposureDuration = 0;  // seconds
    float minISO = 0;
    float maxISO = 0;
};

namespace ZOVCaptureValueMaps {

// Whether the shutter-speed slider can be used with these limits (a format whose durations are
// positive and ordered).
bool shutterSpeedSliderEnabled(const std::optional<ZOVExposureLimits>& limits);

// Slider position to exposure time: position 0 gives the longest time of the format, position 1 the
// shortest (whenever the longest is at most a second). None while the slider is disabled.
std::optional<double> shutterSpeedValueFromSlider(float position,
                                                  const std::optional<ZOVExposureLimits>& limits);
// Exposure time to slider position, clamped to 0..1 (0 while the slider is disabled).
float shutterSpeedSliderValueForExposureTime(double seconds, const std::optional<ZOVExposureLimits>& limits);
// A device exposure duration (value / timescale) to the slider position it is shown at, held to 0..1
// (0 while the slider is disabled or for an empty duration).
float shutterSpeedSliderValueForExposureDuration(std::int64_t value, std::int32_t timescale,
                                                 const std::optional<ZOVExposureLimits>& limits);
// The ISO that keeps the metered exposure (`exposure` = current time x current ISO) at the slider's
// time, held to the format's ISO range. None while the slider is disabled.
std::optional<float> adaptedISOValue(double exposure, float position,
                                     const std::optional<ZOVExposureLimits>& limits);
// The slider's selected range: the positions the format's ISO range can reach at `exposure`.
std::pair<float, float> shutterSpeedSliderRange(double exposure,
                                                const std::optional<ZOVExposureLimits>& limits);

// What the shooting-info display shows.
struct ZOVShootingInfoInput {
    std::optional<ZOVExposureLimits> limits;
    double currentExposureSeconds = 0;          // the device's exposure duration
    std::int64_t currentDurationValue = 0;      // the same duration as value / timescale
    std::int32_t currentDurationTimescale = 0;  //
    float currentISO = 0;
    bool shutterSpeedPriorityModeActive = false;
    float shutterSpeedSliderPosition = 0;
};
struct ZOVShootingInfo {
    std::string isoText;           // "ISO %d"
    std::string shutterSpeedText;  // "1/%d"
    bool poorLightWarningActive = false;
    bool isoLabelWarning = false;          // priority mode: the ISO sits at an end of the format's range
    bool shootingInfoViewWarning = false;  // otherwise: the poor-light warning is shown on the view
};
ZOVShootingInfo shootingInfo(const ZOVShootingInfoInput& input);

// White-balance slider position (0..1) to kelvin (2200..15000) and back; values outside the ranges
// are held to them.
double whiteBalanceTemperatureForSliderValue(double position);
double sliderValueForWhiteBalanceTemperature(float kelvin);

// The device torch level of a torch-level stepper value (0..3; values beyond are held to the table).
float torchLevelForStepperValue(double stepperValue);
// The stepper's label: "25%", "50%", "75%" or "100%".
std::string torchLevelLabelForStepperValue(double stepperValue);

// "Exposure 0.00 eV" below a hundredth, else "Exposure +0.50 eV" with its sign.
std::string exposureBiasHUDMessage(double exposureBias);

// The capture state the RAW and processed-image queries read.
struct ZOVCaptureState {
    bool photoOutputOffersRaw = false;         // the back end's photo output offers a RAW pixel format
    std::int64_t flashMode = 0;                // 5: flash bracketing
    std::uint64_t exposureBracketingMode = 0;  // 5: HDR
    bool saveBracketedExposures = false;
    std::uint64_t rawMode = 0;
};
bool isRawCaptureSupported(const ZOVCaptureState& state);
bool isRawModeActive(const ZOVCaptureState& state);
bool shouldSaveProcessedImage(const ZOVCaptureState& state);

}  // namespace ZOVCaptureValueMaps
