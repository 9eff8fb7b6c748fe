/*
 * Turns a slider value into the filter strength that is actually applied, and keeps the applied
 * strengths for the preview. A value goes through applyAdjustment, which picks the setter for its
 * mode and scales contrast and skin tune on the way. When the target is ZOVCaptureLiveAdjustments,
 * the setter stores the result under a mutex. For each frame copyInto moves the stored set into
 * the filter settings under the same mutex. What is stored is therefore the scaled strength, not
 * the slider position.
 */
#include "camera/core/ZOVCaptureAdjustments.h"

#include <cstdio>
#include <utility>

namespace {

// The mode number is the index into this table, so the rows must stay in the order of
// ZOVCaptureAdjustmentMode and their number must equal kModeCount. The numbers are minimum,
// maximum and default.
constexpr ZOVCaptureAdjustmentModeInfo kCaptureAdjustmentModes[] = {
    {"Brightness", "Adjust Brightness", "ModeIconBrightness", -1, 1, 0},
    {"Contrast", "Adjust Contrast", "ModeIconContrast", -1, 1, 0},
    {"Vibrance", "Adjust Vibrance", "ModeIconVibrance", -1, 1, 0},
    {"Sharpness", "Adjust Sharpness", "ModeIconSharpness", 0, 1, 0},
    {"Denoise", "Adjust Denoise", "ModeIconDenoise", 0, 1, 0},
    {"Clarity", "Adjust Clarity", "ModeIconClarity", -1, 1, 0},
    {"Skin Tune", "Adjust SkinTune", "ModeIconSkinTune", 0, 1, 0},
    {"Vignette", "Adjust Vignette", "ModeIconVignette", -1, 1, 0},
};

}  // namespace

namespace ZOVCaptureAdjustments {

const ZOVCaptureAdjustmentModeInfo* modeInfo(std::uint64_t mode) {
    // The mode is unsigned, so this one comparison covers every bad index: 7 gives the Vignette
    // row, 8 gives null.
    return mode < kModeCount ? &kCaptureAdjustmentModes[mode] : nullptr;
}

void applyAdjustment(std::uint64_t mode, double value, ZOVCaptureAdjustmentsTarget& target) {
    switch (mode) {
        case ZOVCaptureAdjustmentBrightness:
            target.setBrightness(value);
            break;
        case ZOVCaptureAdjustmentContrast:
            // A full slider of 1 arrives as 0.75, and that is also what values() reports later.
            target.setDevelopContrast(value * kContrastScale);
            break;
        case ZOVCaptureAdjustmentVibrance:
            target.setDevelopVibrance(value);
            break;
        case ZOVCaptureAdjustmentSharpness:
            target.setSharpnessIntensity(value);
            break;
        case ZOVCaptureAdjustmentDenoise:
            target.setDenoiseIntensity(value);
            break;
        case ZOVCaptureAdjustmentClarity:
            target.setClarityIntensity(value);
            break;
        case ZOVCaptureAdjustmentSkinTune: {
            // A slider at 0.5 gives 0.4. The scaled figure, not the slider's, goes to both setters
            // below.
            const double intensity = value * kSkinTuneScale;
            target.setSkinTuneIntensity(intensity);
            // Zero is not remembered, so switching skin tune off leaves the last positive Selfie
            // strength in place.
            if (target.selfieFunctionActive() && intensity > 0) target.setSelfieSkinTuneIntensity(intensity);
            break;
        }
        case ZOVCaptureAdjustmentVignette:
            target.setVignetteIntensity(value);
            break;
        default:
            break;
    }
}

std::string hudMessage(const std::string& label, double value) {
    char number[16];
    // The cast cuts toward zero: 0.256 shows +25, and 0.004 shows +0 because the sign depends on
    // the uncut value. The value times 100 must fit an int; the slider ranges need four characters
    // at most.
    std::snprintf(number, sizeof number, value == 0 ? "%d" : "%+d", int(value * 100));
    return label + " " + number;
}

}  // namespace ZOVCaptureAdjustments

// The member pointer lets the setters share one locked write. The mutex is not recursive, so a
// caller must not hold it already.
void ZOVCaptureLiveAdjustments::store(double ZOVCaptureLiveAdjustments::*field, double value) {
    std::lock_guard lock(mutex_);
    this->*field = value;
}

void ZOVCaptureLiveAdjustments::setBrightness(double value) {
    store(&ZOVCaptureLiveAdjustments::brightness_, value);
}
void ZOVCaptureLiveAdjustments::setDevelopContrast(double contrast) {
    store(&ZOVCaptureLiveAdjustments::contrast_, contrast);
}
void ZOVCaptureLiveAdjustments::setDevelopVibrance(double vibrance) {
    store(&ZOVCaptureLiveAdjustments::vibrance_, vibrance);
}
void ZOVCaptureLiveAdjustments::setSharpnessIntensity(double intensity) {
    store(&ZOVCaptureLiveAdjustments::sharpness_, intensity);
}
void ZOVCaptureLiveAdjustments::setDenoiseIntensity(double intensity) {
    store(&ZOVCaptureLiveAdjustments::denoise_, intensity);
}
void ZOVCaptureLiveAdjustments::setClarityIntensity(double intensity) {
    store(&ZOVCaptureLiveAdjustments::clarity_, intensity);
}
void ZOVCaptureLiveAdjustments::setSkinTuneIntensity(double intensity) {
    store(&ZOVCaptureLiveAdjustments::skinTune_, intensity);
}
void ZOVCaptureLiveAdjustments::setVignetteIntensity(double intensity) {
    store(&ZOVCaptureLiveAdjustments::vignette_, intensity);
}

bool ZOVCaptureLiveAdjustments::selfieFunctionActive() const {
    std::lock_guard lock(mutex_);
    return selfie_;
}
void ZOVCaptureLiveAdjustments::setSelfieFunctionActive(bool active) {
    std::lock_guard lock(mutex_);
    selfie_ = active;
}
void ZOVCaptureLiveAdjustments::setSelfieSkinTuneIntensity(double intensity) {
    store(&ZOVCaptureLiveAdjustments::selfieSkinTune_, intensity);
}
double ZOVCaptureLiveAdjustments::selfieSkinTuneIntensity() const {
    std::lock_guard lock(mutex_);
    return selfieSkinTune_;
}

ZOVCaptureLiveAdjustments::Values ZOVCaptureLiveAdjustments::values() const {
    std::lock_guard lock(mutex_);
    // The order must follow the declaration of Values, since the fields are filled by position.
    // One lock over the read keeps a setter from changing a field midway.
    return {brightness_, contrast_, vibrance_, sharpness_, denoise_, clarity_, skinTune_, vignette_};
}

void ZOVCaptureLiveAdjustments::copyInto(ZOVCaptureFilterSettings& settings) const {
    std::lock_guard lock(mutex_);
    // The develop filter's exposure input carries the brightness, doubled. An input at its default is
    // left out: a photo with no adjustment counts as unfiltered and is stored as the camera made it.
    const std::pair<const char*, double> inputs[] = {
        {"inputExposure", 2 * brightness_}, {"inputContrast", contrast_}, {"inputVibrance", vibrance_}};
    for (const auto& [key, value] : inputs) {
        // The settings may already hold a key from before, so a zero has to erase it rather than
        // just skip it. Brightness 0.25 writes inputExposure 0.5; brightness 0 removes the key.
        if (value != 0)
            settings.developInputs[key] = value;
        else
            settings.developInputs.erase(key);
    }
    // The strengths are plain fields, so zero is written like any other value and replaces what
    // was there.
    settings.sharpnessIntensity = sharpness_;
    settings.denoiseIntensity = denoise_;
    settings.clarityIntensity = clarity_;
    settings.skinTuneIntensity = skinTune_;
    settings.vignetteIntensity = vignette_;
}
