// ZOVPresenceFilter: clarity, soft light, an Orton glow, skin smoothing and skin brightening in one
// kernel pass over the image and a blurred copy of it, steered by a tone table (the strengths as curves
// over the tone range) and, when a skin effect is on, a colour cube of skin weights.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/Kernel.h"

class ZOVPresenceFilter : public imaging::Filter {
public:
    ZOVPresenceFilter();

    std::vector<imaging::InputAttributes> inputAttributes() const override;
    std::vector<imaging::InputAttributes> customAttributes() const { return inputAttributes(); }

    // The input itself when every effect is 0 or the kernels did not load; none without an input.
    imaging::Image outputImage() const override;
    // The blurred copy the kernel reads beside the image.
    imaging::Image maskImageFromImage(const imaging::Image& image) const;

    // 256 RGBA entries: clarity (x 0.5), Orton and soft-light strengths over the tone range, each
    // stored as 128 + round(127 x strength).
    std::vector<std::uint8_t> lutData() const;
    imaging::Image lutImage() const;
    // A 16 x 16 x 16 cube as 256 x 16 RGBA pixels (column 16 b + r of data row g): the skin-smoothing
    // and skin-brightening weights of every colour.
    std::vector<std::uint8_t> skinLUTData() const;
    imaging::Image skinLUTImage() const;

    void setInputImage(const imaging::Image& image) { setValue("inputImage", image); }
    void setInputClarity(float value) { setValue("inputClarity", value); }
    void setInputSoftLight(float value) { setValue("inputSoftLight", value); }
    void setInputOrton(float value) { setValue("inputOrton", value); }
    void setInputSkinSmoothing(float value) { setValue("inputSkinSmoothing", value); }
    void setInputSkinBrightening(float value) { setValue("inputSkinBrightening", value); }
    void setInputTonalWidth(float value) { setValue("inputTonalWidth", value); }
    void setInputRadius(float value) { setValue("inputRadius", value); }
    void setUncroppedImageSize(base::Size size) { uncroppedImageSize_ = size; }
    base::Size uncroppedImageSize() const { return uncroppedImageSize_; }

    // (image, mask, tone table, tone-table offset) and the same with (skin table, skin-table offset);
    // null when the stored source did not give exactly two kernels.
    static std::shared_ptr<const imaging::Kernel> toneKernel();
    static std::shared_ptr<const imaging::Kernel> toneAndSkinKernel();

    // enc(s): 128 + round(127 x s), ties away from zero, held to the signed byte's range.
    static std::uint8_t encodedStrength(float strength);

private:
    base::Size uncroppedImageSize_{};
};
