/*
 * Converts between slider positions and camera values, and derives the texts, warnings and image
 * choices the camera screen needs. The functions keep no state of their own. Time and ISO are tied
 * by one product, exposure = seconds x ISO: the slider gives a time and the ISO follows by
 * division. shutterSpeedSliderEnabled guards the shutter maps, so the divisions and logarithms
 * behind it meet positive, ordered durations.
 */
#include "camera/core/ZOVCaptureValueMaps.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/base/Format.h"
#include "platform/base/Localized.h"

namespace ZOVCaptureValueMaps {

namespace {

constexpr double kMinimumTemperature = 2200;
constexpr double kTemperatureSpan = 12800;
constexpr float kPoorLightExposure = 100;
constexpr std::array<float, 4> kTorchLevels = {0.4f, 0.8f, 0.9f, 1.0f};
constexpr std::array<const char*, 4> kTorchLabels = {"25%", "50%", "75%", "100%"};

// NaN becomes `low`; everything else is held to [low, high].
template <typename T>
T held(T value, T low, T high) {
    // std::clamp would let NaN through, because its comparisons are false.
    if (std::isnan(value)) return low;
    return std::clamp(value, low, high);
}

std::size_t torchIndex(double stepperValue) {
    // The negated test catches NaN as well as negatives. Limiting to 3 before the cast keeps the
    // index inside both tables; 2.7 gives 2.
    if (!(stepperValue >= 0)) return 0;
    return static_cast<std::size_t>(std::min(stepperValue, 3.0));
}

}  // namespace

bool shutterSpeedSliderEnabled(const std::optional<ZOVExposureLimits>& limits) {
    return limits && limits->minExposureDuration > 0 &&
           limits->maxExposureDuration > limits->minExposureDuration &&
           std::isfinite(limits->maxExposureDuration);
}

std::optional<double> shutterSpeedValueFromSlider(float position,
                                                  const std::optional<ZOVExposureLimits>& limits) {
    if (!shutterSpeedSliderEnabled(limits)) return std::nullopt;
    double inverseMinimum = 1.0 / limits->minExposureDuration;
    // An exponential scale, shifted so that position 0 gives 1/max. With times from 1/4 s to
    // 1/1024 s, position 0.5 gives 2^5 + 4 - 1 = 35, so 1/35 s. Position 1 gives 1027, which the
    // min below cuts to 1024, the format's shortest time.
    double d =
        std::exp2(double(position) * std::log2(inverseMinimum)) + (1.0 / limits->maxExposureDuration - 1.0);
    return 1.0 / double(std::min(float(inverseMinimum), float(d)));
}

float shutterSpeedSliderValueForExposureTime(double seconds, const std::optional<ZOVExposureLimits>& limits) {
    if (!shutterSpeedSliderEnabled(limits)) return 0;
    // Logarithmic between the two limits: from 1/4 s to 1/1024 s, a time of 1/32 s gives log2(8) /
    // log2(256) = 0.375.
    float numerator = std::log2(float(limits->maxExposureDuration / seconds));
    double position =
        double(numerator) / std::log2(limits->maxExposureDuration / limits->minExposureDuration);
    return float(held(position, 0.0, 1.0));
}

float shutterSpeedSliderValueForExposureDuration(std::int64_t value, std::int32_t timescale,
                                                 const std::optional<ZOVExposureLimits>& limits) {
    if (!shutterSpeedSliderEnabled(limits) || value <= 0 || timescale <= 0) return 0;
    double seconds = double(value) / double(timescale);
    // Measured from one second, not from the format's longest time: with a shortest time of 1/1024
    // s, 1/32 s gives 5 / 10 = 0.5. Times of a second or more end at 0.
    float numerator = std::log2(float(1.0 / seconds));
    double denominator = std::log2(1.0 / limits->minExposureDuration);
    if (!(denominator > 0)) return 0;
    return float(held(double(numerator) / denominator, 0.0, 1.0));
}

std::optional<float> adaptedISOValue(double exposure, float position,
                                     const std::optional<ZOVExposureLimits>& limits) {
    std::optional<double> seconds = shutterSpeedValueFromSlider(position, limits);
    if (!seconds) return std::nullopt;
    // Exposure 2 (1/50 s at ISO 100) at 1/100 s gives ISO 200. The std::max is there because
    // std::clamp requires ordered bounds.
    return held(float(exposure / *seconds), limits->minISO, std::max(limits->minISO, limits->maxISO));
}

std::pair<float, float> shutterSpeedSliderRange(double exposure,
                                                const std::optional<ZOVExposureLimits>& limits) {
    if (!shutterSpeedSliderEnabled(limits) || !(limits->minISO > 0) || !(limits->maxISO > 0)) return {0, 0};
    // The lowest ISO needs the longest time, hence the lower position. Exposure 2 with ISO 32 to
    // 1024 needs 1/16 s to 1/512 s: 0.25 to 0.875 when the format runs from 1/4 s to 1/1024 s.
    return {shutterSpeedSliderValueForExposureTime(exposure / limits->minISO, limits),
            shutterSpeedSliderValueForExposureTime(exposure / limits->maxISO, limits)};
}

ZOVShootingInfo shootingInfo(const ZOVShootingInfoInput& input) {
    ZOVShootingInfo info;
    double exposure = input.currentExposureSeconds * input.currentISO;
    // 1/10 s at ISO 1600 gives 160 and warns. 1/30 s at ISO 1500 gives only 50, yet warns if the
    // format ends at ISO 1600, since the limit is then 1440.
    if (exposure > kPoorLightExposure)
        info.poorLightWarningActive = true;
    else
        info.poorLightWarningActive = input.limits && input.currentISO > 0.9f * input.limits->maxISO;

    float iso = input.currentISO;
    double shutterNumber = 0;
    std::optional<double> sliderTime;
    if (input.shutterSpeedPriorityModeActive)
        sliderTime = shutterSpeedValueFromSlider(input.shutterSpeedSliderPosition, input.limits);
    // A slider time implies that the limits are present, so this branch may read them.
    if (sliderTime) {
        iso = held(float(exposure / *sliderTime), input.limits->minISO,
                   std::max(input.limits->minISO, input.limits->maxISO));
        info.isoLabelWarning = iso <= 1.01f * input.limits->minISO || iso >= 0.99f * input.limits->maxISO;
        shutterNumber = 1.0 / *sliderTime;
    } else {
        info.shootingInfoViewWarning = info.poorLightWarningActive;
        // The 0.5 rounds, as the cast below cuts fractions: 1000000 / 16667 = 59.99 shows as 1/60.
        if (input.currentDurationValue > 0 && input.currentDurationTimescale > 0)
            shutterNumber = double(input.currentDurationTimescale) / double(input.currentDurationValue) + 0.5;
    }
    info.isoText = base::format("ISO %d", int(held(iso, 0.0f, 2147483520.0f)));
    info.shutterSpeedText = base::format("1/%d", int(held(shutterNumber, 0.0, 2147483647.0)));
    return info;
}

double whiteBalanceTemperatureForSliderValue(double position) {
    // The power gives low temperatures more slider travel: position 0.5 is about 4986 K, not the
    // midpoint 8600 K.
    return std::pow(held(position, 0.0, 1.0), double(2.2f)) * kTemperatureSpan + kMinimumTemperature;
}

double sliderValueForWhiteBalanceTemperature(float kelvin) {
    float quotient =
        (held(kelvin, float(kMinimumTemperature), float(kMinimumTemperature + kTemperatureSpan)) -
         float(kMinimumTemperature)) /
        float(kTemperatureSpan);
    // The exponent is 1 / 2.2f, so both powers must change together.
    return std::pow(double(quotient), 0.4545454446934474);
}

float torchLevelForStepperValue(double stepperValue) {
    return kTorchLevels[torchIndex(stepperValue)];
}

std::string torchLevelLabelForStepperValue(double stepperValue) {
    return kTorchLabels[torchIndex(stepperValue)];
}

std::string exposureBiasHUDMessage(double exposureBias) {
    const char* pattern = std::fabs(exposureBias) < 0.01 ? "%s %.2f eV" : "%s %+.2f eV";
    return base::format(pattern, base::localized("Exposure").c_str(), exposureBias);
}

bool isRawCaptureSupported(const ZOVCaptureState& state) {
    return state.photoOutputOffersRaw && state.flashMode != 5;
}

namespace {
bool isBurstForFusion(const ZOVCaptureState& state) {
    return state.flashMode == 5 || state.exposureBracketingMode == 5;
}
}  // namespace

bool isRawModeActive(const ZOVCaptureState& state) {
    if (!state.saveBracketedExposures && isBurstForFusion(state)) return false;
    if (!isRawCaptureSupported(state)) return false;
    return state.rawMode != 0;
}

bool shouldSaveProcessedImage(const ZOVCaptureState& state) {
    // If mode 1 is chosen but RAW is unsupported, the mode is not active and an ordinary capture
    // still stores its processed image.
    bool base = !(isRawModeActive(state) && state.rawMode == 1);
    if (isBurstForFusion(state)) return base && state.saveBracketedExposures;
    return base;
}

}  // namespace ZOVCaptureValueMaps
