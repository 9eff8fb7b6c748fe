// ZOVPresenceFilter: skin smoothing and brightening, clarity (local contrast), soft light and the
// Orton glow, with radii measured against the whole image at the render scale.
#pragma once

#include "platform/base/Geometry.h"
#include "platform/imaging/Filter.h"

class ZOVPresenceFilter : public imaging::Filter {
public:
    ZOVPresenceFilter();

    std::vector<imaging::InputAttributes> inputAttributes() const override;
    void setInputImage(const imaging::Image& image) { setValue("inputImage", image); }
    void setUncroppedImageSize(base::Size size) { uncroppedImageSize_ = size; }
    base::Size uncroppedImageSize() const { return uncroppedImageSize_; }

    // The input itself when every amount is 0; none without an input.
    imaging::Image outputImage() const override;

private:
    base::Size uncroppedImageSize_{};
};
