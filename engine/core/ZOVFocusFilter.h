// ZOVFocusFilter: keeps a region of the photo sharp and blurs the rest. The region — a circle, an
// ellipse, a band (tilt-shift) or a painted mask — is laid out in the whole uncropped photo, with a
// soft edge, and its mask is cut to the rendered part and scaled over the input.
#pragma once

#include <memory>
#include <optional>

#include "platform/base/Geometry.h"
#include "platform/imaging/ColorSpace.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Filter.h"

class ZOVFocusFilter : public imaging::Filter {
public:
    // The modes (inputMode).
    static constexpr int kModeNone = 0;
    static constexpr int kModeCircular = 1;
    static constexpr int kModeElliptical = 2;
    static constexpr int kModeLinearMirrored = 3;
    static constexpr int kModeCustom = 4;

    ZOVFocusFilter();

    std::vector<imaging::InputAttributes> inputAttributes() const override;
    std::vector<imaging::InputAttributes> customAttributes() const { return inputAttributes(); }

    // The input itself in mode 0 or at amount 0; otherwise the input blurred through the inverted
    // mask, cropped to its extent. None without a mask.
    imaging::Image outputImage() const override;

    // White sharp, black blurred, over the input's extent; none for a mode without a mask.
    imaging::Image maskImage() const;
    imaging::Image emptyMaskImage() const;
    imaging::Image circularMaskImage() const;
    imaging::Image ellipticalMaskImage() const;
    imaging::Image linearMirroredMaskImage() const;
    imaging::Image customMaskImage() const;

    // The blurred copy the blend falls back on, made on first use and kept until the cache is cleared.
    imaging::Image blurredImage() const;
    void clearCache() { blurredImage_ = imaging::Image(); }
    // Turning caching off drops the blurred copy.
    void setCachingEnabled(bool enabled);
    bool cachingEnabled() const { return cachingEnabled_; }

    void setInputImage(const imaging::Image& image) { setValue("inputImage", image); }
    void setInputMode(unsigned mode) { setValue("inputMode", double(mode)); }
    void setInputAmount(float amount) { setValue("inputAmount", amount); }
    void setInputPosition(base::Point position) {
        setValue("inputPosition", imaging::Vector::fromPoint(position));
    }
    void setInputRadius(float radius) { setValue("inputRadius", radius); }
    void setInputRadiusX(float radius) { setValue("inputRadiusX", radius); }
    void setInputRadiusY(float radius) { setValue("inputRadiusY", radius); }
    void setInputFeathering(float feathering) { setValue("inputFeathering", feathering); }
    void setInputAngle(float angle) { setValue("inputAngle", angle); }
    void setInputCustomMaskImage(const imaging::Image& mask) { setValue("inputCustomMaskImage", mask); }

    base::Size uncroppedImageSize() const { return uncroppedImageSize_; }
    void setUncroppedImageSize(base::Size size) { uncroppedImageSize_ = size; }
    base::Rect cropRect() const { return cropRect_; }
    void setCropRect(const base::Rect& rect) { cropRect_ = rect; }

    // The calling thread's render context (kept per thread) and the working colour space its owner
    // renders in; the filter's own computation uses neither.
    void setCiContext(std::shared_ptr<imaging::Context> context);
    std::shared_ptr<imaging::Context> ciContext() const;
    void setColorSpace(std::optional<imaging::ColorSpace> space) { colorSpace_ = space; }
    std::optional<imaging::ColorSpace> colorSpace() const { return colorSpace_; }

    // Whether the framework offers the masked variable blur (else the blend with the blurred copy).
    static bool hasMaskedVariableBlur();

private:
    imaging::Image placed(const imaging::Image& mask) const;
    unsigned mode() const;

    base::Size uncroppedImageSize_{};
    base::Rect cropRect_{};
    bool cachingEnabled_ = false;
    std::optional<imaging::ColorSpace> colorSpace_;
    mutable imaging::Image blurredImage_;
};
