// ZOVFocusFilter: selective focus — the input kept sharp inside a circular, elliptical, linear
// (mirrored band) or painted region and blurred outside it, the region laid out in the whole image.
#pragma once

#include <memory>

#include "platform/base/Geometry.h"
#include "platform/imaging/ColorSpace.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Filter.h"

class ZOVGradientFilter;

class ZOVFocusFilter : public imaging::Filter {
public:
    // inputMode values.
    static constexpr int kModeOff = 0, kModeCircular = 1, kModeElliptical = 2, kModeLinear = 3,
                         kModePainted = 4;

    ZOVFocusFilter();

    std::vector<imaging::InputAttributes> inputAttributes() const override;
    void setInputImage(const imaging::Image& image) { setValue("inputImage", image); }
    imaging::Image inputImage() const { return imageForKey("inputImage"); }

    // The uncropped image at the render scale and the part of it the input shows (at the render scale).
    void setUncroppedImageSize(base::Size size) { uncroppedImageSize_ = size; }
    base::Size uncroppedImageSize() const { return uncroppedImageSize_; }
    void setCropRect(const base::Rect& rect) { cropRect_ = rect; }
    base::Rect cropRect() const { return cropRect_; }
    void setColorSpace(imaging::ColorSpace space) { colorSpace_ = space; }
    void setCiContext(std::shared_ptr<imaging::Context> context) { ciContext_ = std::move(context); }

    // The in-focus region over the input's extent (1 sharp, 0 blurred): mode 0 an empty mask, 1..3
    // generated shapes, 4 the custom mask stretched over the whole image; none for other modes.
    imaging::Image maskImage() const;
    // The blurred copy of the input, made on first request and kept while caching is on and the input
    // and amount stay the same.
    imaging::Image blurredImage() const;
    bool cachingEnabled() const { return cachingEnabled_; }
    void setCachingEnabled(bool enabled);
    void clearCache() const;

    imaging::Image outputImage() const override;

private:
    std::shared_ptr<ZOVGradientFilter> shapeFilter() const;

    base::Size uncroppedImageSize_{};
    base::Rect cropRect_{};
    imaging::ColorSpace colorSpace_ = imaging::ColorSpace::SRGB;
    std::shared_ptr<imaging::Context> ciContext_;
    bool cachingEnabled_ = false;
    mutable imaging::Image blurredCache_;
    mutable imaging::Image blurredSource_;
    mutable double blurredAmount_ = -1;
};
