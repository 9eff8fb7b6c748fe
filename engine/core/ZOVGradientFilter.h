// ZOVGradientFilter: two images blended through a generated grey mask — constant, linear, linear
// mirrored (a band), circular or elliptical — laid out in the uncropped image and placed over the
// part of it that the first image shows.
#pragma once

#include "platform/base/Geometry.h"
#include "platform/imaging/Filter.h"

class ZOVGradientFilter : public imaging::Filter {
public:
    // The gradient types (inputGradientType).
    static constexpr int kGradientTypeConstant = 0;
    static constexpr int kGradientTypeLinear = 1;
    static constexpr int kGradientTypeLinearMirrored = 2;
    static constexpr int kGradientTypeCircular = 3;
    static constexpr int kGradientTypeElliptical = 4;

    ZOVGradientFilter();

    std::vector<imaging::InputAttributes> inputAttributes() const override;
    // inputImage2 over inputImage1 through the mask; inputImage1 itself at amount 0 or without both
    // images; none without a mask (an unset or unknown type).
    imaging::Image outputImage() const override;
    // The mask of the current type; none for an unset or unknown type.
    imaging::Image outputGradientImage() const;
    imaging::Image constantMaskImage() const;
    imaging::Image linearMaskImage() const;
    imaging::Image linearMirroredMaskImage() const;
    imaging::Image circularMaskImage() const;
    imaging::Image ellipticalMaskImage() const;

    void setInputImage1(const imaging::Image& image) { setValue("inputImage1", image); }
    void setInputImage2(const imaging::Image& image) { setValue("inputImage2", image); }
    void setInputAmount(double amount) { setValue("inputAmount", amount); }
    void setInputPosition(base::Point position) {
        setValue("inputPosition", imaging::Vector::fromPoint(position));
    }
    void setInputRadius(double radius) { setValue("inputRadius", radius); }
    void setInputRadiusX(double radius) { setValue("inputRadiusX", radius); }
    void setInputRadiusY(double radius) { setValue("inputRadiusY", radius); }
    void setInputFeathering(double feathering) { setValue("inputFeathering", feathering); }
    void setInputGradientType(int type) { setValue("inputGradientType", type); }
    void setInputInvertGradient(bool invert) { setValue("inputInvertGradient", invert); }
    void setInputAngle(double angle) { setValue("inputAngle", angle); }

    base::Size uncroppedImageSize() const { return uncroppedImageSize_; }
    void setUncroppedImageSize(base::Size size) { uncroppedImageSize_ = size; }
    base::Rect cropRect() const { return cropRect_; }
    void setCropRect(const base::Rect& rect) { cropRect_ = rect; }

private:
    struct Layout;
    Layout layout() const;
    imaging::Image placed(const imaging::Image& mask) const;

    base::Size uncroppedImageSize_;
    base::Rect cropRect_;
};
