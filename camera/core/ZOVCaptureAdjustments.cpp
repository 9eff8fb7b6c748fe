#include "camera/core/ZOVCaptureAdjustments.h"

#include <cstdio>

namespace {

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
    return mode < kModeCount ? &kCaptureAdjustmentModes[mode] : nullptr;
}

void applyAdjustment(std::uint64_t mode, double value, ZOVCaptureAdjustmentsTarget& target) {
    switch (mode) {
        case ZOVCaptureAdjustmentBrightness:
            target.setBrightness(value);
            break;
        case ZOVCaptureAdjustmentContrast:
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
            const double intensity = value * kSkinTuneScale;
            target.setSkinTuneIntensity(intensity);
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
    std::snprintf(number, sizeof number, value == 0 ? "%d" : "%+d", int(value * 100));
    return label + " " + number;
}

}  // namespace ZOVCaptureAdjustments

void ZOVCaptureLiveAdjustments::setBrightness(double value) {
    std::lock_guard lock(mutex_);
    brightness_ = value;
}
void ZOVCaptureLiveAdjustments::setDevelopContrast(double contrast) {
    std::lock_guard lock(mutex_);
    contrast_ = contrast;
}
void ZOVCaptureLiveAdjustments::setDevelopVibrance(double vibrance) {
    std::lock_guard lock(mutex_);
    vibrance_ = vibrance;
}
void ZOVCaptureLiveAdjustments::setSharpnessIntensity(double intensity) {
    std::lock_guard lock(mutex_);
    sharpness_ = intensity;
}
void ZOVCaptureLiveAdjustments::setDenoiseIntensity(double intensity) {
    std::lock_guard lock(mutex_);
    denoise_ = intensity;
}
void ZOVCaptureLiveAdjustments::setClarityIntensity(double intensity) {
    std::lock_guard lock(mutex_);
    clarity_ = intensity;
}
void ZOVCaptureLiveAdjustments::setSkinTuneIntensity(double intensity) {
    std::lock_guard lock(mutex_);
    skinTune_ = intensity;
}
void ZOVCaptureLiveAdjustments::setVignetteIntensity(double intensity) {
    std::lock_guard lock(mutex_);
    vignette_ = intensity;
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
    std::lock_guard lock(mutex_);
    selfieSkinTune_ = intensity;
}
double ZOVCaptureLiveAdjustments::selfieSkinTuneIntensity() const {
    std::lock_guard lock(mutex_);
    return selfieSkinTune_;
}

void ZOVCaptureLiveAdjustments::copyInto(ZOVCaptureFilterSettings& settings) const {
    std::lock_guard lock(mutex_);
    // The develop filter's exposure input carries the brightness, doubled.
    settings.developInputs["inputExposure"] = 2 * brightness_;
    settings.developInputs["inputContrast"] = contrast_;
    settings.developInputs["inputVibrance"] = vibrance_;
    settings.sharpnessIntensity = sharpness_;
    settings.denoiseIntensity = denoise_;
    settings.clarityIntensity = clarity_;
    settings.skinTuneIntensity = skinTune_;
    settings.vignetteIntensity = vignette_;
}
