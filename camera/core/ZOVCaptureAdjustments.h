// ZOVCaptureAdjustments: the camera's eight live adjustments (brightness, contrast, vibrance,
// sharpness, denoise, clarity, skin tune, vignette): their ranges, defaults, labels and icons, how a
// slider value is applied to the live filters, and the confirmation text. ZOVCaptureLiveAdjustments
// keeps the applied values as the filter chain reads them for every frame.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "camera/core/ZOVCaptureFilterChain.h"

enum ZOVCaptureAdjustmentMode : std::uint64_t {
    ZOVCaptureAdjustmentBrightness = 0,
    ZOVCaptureAdjustmentContrast = 1,
    ZOVCaptureAdjustmentVibrance = 2,
    ZOVCaptureAdjustmentSharpness = 3,
    ZOVCaptureAdjustmentDenoise = 4,
    ZOVCaptureAdjustmentClarity = 5,
    ZOVCaptureAdjustmentSkinTune = 6,
    ZOVCaptureAdjustmentVignette = 7,
};

struct ZOVCaptureAdjustmentModeInfo {
    const char* label;           // English; localised where shown
    const char* analyticsLabel;  // "Adjust Brightness", ...
    const char* iconImageName;   // the mode button's image
    float minimumValue, maximumValue, defaultValue;
};

// Where applied adjustments go (the camera screen's setters).
class ZOVCaptureAdjustmentsTarget {
public:
    virtual ~ZOVCaptureAdjustmentsTarget() = default;
    virtual void setBrightness(double value) = 0;
    virtual void setDevelopContrast(double contrast) = 0;
    virtual void setDevelopVibrance(double vibrance) = 0;
    virtual void setSharpnessIntensity(double intensity) = 0;
    virtual void setDenoiseIntensity(double intensity) = 0;
    virtual void setClarityIntensity(double intensity) = 0;
    virtual void setSkinTuneIntensity(double intensity) = 0;
    virtual void setVignetteIntensity(double intensity) = 0;
    // The Selfie function remembers its own skin-tune strength.
    virtual bool selfieFunctionActive() const { return false; }
    virtual void setSelfieSkinTuneIntensity(double) {}
};

namespace ZOVCaptureAdjustments {

inline constexpr std::uint64_t kModeCount = 8;
inline constexpr double kContrastScale = 0.75;
inline constexpr double kSkinTuneScale = 0.8;
inline constexpr double kSelfieSkinTuneDefault = 0.4;

// The mode's row; none above 7.
const ZOVCaptureAdjustmentModeInfo* modeInfo(std::uint64_t mode);
// Applies a slider value of a mode as the table says (contrast x0.75, skin tune x0.8; a positive skin
// tune in Selfie is also remembered as the Selfie strength).
void applyAdjustment(std::uint64_t mode, double value, ZOVCaptureAdjustmentsTarget& target);
// "Contrast +25", "Brightness 0": the value x100 truncated, signed unless the value is exactly 0.
std::string hudMessage(const std::string& label, double value);

}  // namespace ZOVCaptureAdjustments

// The applied adjustments as the live filter chain reads them. Written on the main thread, read by the
// preview queue for every frame (copyInto), under one lock.
class ZOVCaptureLiveAdjustments : public ZOVCaptureAdjustmentsTarget {
public:
    void setBrightness(double value) override;
    void setDevelopContrast(double contrast) override;
    void setDevelopVibrance(double vibrance) override;
    void setSharpnessIntensity(double intensity) override;
    void setDenoiseIntensity(double intensity) override;
    void setClarityIntensity(double intensity) override;
    void setSkinTuneIntensity(double intensity) override;
    void setVignetteIntensity(double intensity) override;
    bool selfieFunctionActive() const override;
    void setSelfieFunctionActive(bool active);
    void setSelfieSkinTuneIntensity(double intensity) override;
    double selfieSkinTuneIntensity() const;

    // The applied values (the develop filter's contrast and vibrance, the strengths as applied).
    struct Values {
        double brightness = 0, contrast = 0, vibrance = 0;
        double sharpness = 0, denoise = 0, clarity = 0, skinTune = 0, vignette = 0;
    };
    Values values() const;

    // Writes the adjustments into a frame's filter settings (develop inputs and strengths).
    void copyInto(ZOVCaptureFilterSettings& settings) const;

private:
    void store(double ZOVCaptureLiveAdjustments::*field, double value);

    mutable std::mutex mutex_;  // guards the fields below
    double brightness_ = 0, contrast_ = 0, vibrance_ = 0;
    double sharpness_ = 0, denoise_ = 0, clarity_ = 0, skinTune_ = 0, vignette_ = 0;
    bool selfie_ = false;
    double selfieSkinTune_ = ZOVCaptureAdjustments::kSelfieSkinTuneDefault;
};
