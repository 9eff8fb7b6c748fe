// ZOVBlendFilter: one image placed over a background — resized, tiled or edge-extended, turned,
// scaled, mirrored, moved, made into a luminance mask, colourised and hue-shifted — then joined to it
// by a named compositing filter and faded against the untouched background.
#pragma once

#include <string>

#include "platform/base/Geometry.h"
#include "platform/imaging/Filter.h"

// Resize and wrap modes: each constant's value is its own name (stored in saved settings).
extern const std::string ZOVBlendFilterResizeModeCenter;
extern const std::string ZOVBlendFilterResizeModeScaleToFill;
extern const std::string ZOVBlendFilterResizeModeScaleAspectFill;
extern const std::string ZOVBlendFilterResizeModeScaleAspectFit;
extern const std::string ZOVBlendFilterWrapModeTransparent;
extern const std::string ZOVBlendFilterWrapModeTile;
extern const std::string ZOVBlendFilterWrapModeClamp;

class ZOVBlendFilter : public imaging::Filter {
public:
    ZOVBlendFilter();

    std::vector<imaging::InputAttributes> inputAttributes() const override;
    // The composite over the background's extent; the unprocessed inputImage when the compositing
    // filter's name names none.
    imaging::Image outputImage() const override;

    void setInputImage(const imaging::Image& image) { setValue("inputImage", image); }
    void setInputBackgroundImage(const imaging::Image& image) { setValue("inputBackgroundImage", image); }
    void setInputCICompositingFilterName(const std::string& name) {
        setValue("inputCICompositingFilterName", name);
    }
    void setInputResizeMode(const std::string& mode) { setValue("inputResizeMode", mode); }
    void setInputWrapMode(const std::string& mode) { setValue("inputWrapMode", mode); }
    void setInputBlendAmount(float amount) { setValue("inputBlendAmount", amount); }
    void setInputOffset(base::Point offset) { setValue("inputOffset", imaging::Vector::fromPoint(offset)); }
    void setInputAngle(double angle) { setValue("inputAngle", angle); }
    void setInputScale(double scale) { setValue("inputScale", scale); }
    void setInputFlipHorz(bool flip) { setValue("inputFlipHorz", flip); }
    void setInputFlipVert(bool flip) { setValue("inputFlipVert", flip); }
    void setInputHueShift(double shift) { setValue("inputHueShift", shift); }
    void setInputCreateAlpha(bool create) { setValue("inputCreateAlpha", create); }
    void setInputColorInvert(bool invert) { setValue("inputColorInvert", invert); }
    void setInputColorizeColor(const imaging::Color& color) { setValue("inputColorizeColor", color); }
};
