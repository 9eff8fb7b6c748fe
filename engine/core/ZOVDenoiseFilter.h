// ZOVDenoiseFilter: luma noise and colour noise reduced apart. The image is split into full-range
// Y and CbCr, each smoothed edge-preservingly (the chroma at twice the radius), each pixel blended
// towards its smoothed value by a weight that falls off at edges, texture and (for luma) highlights,
// and the two recombined into RGB.
#pragma once

#include <memory>

#include "platform/imaging/Filter.h"
#include "platform/imaging/Kernel.h"

class ZOVSmoothFilter;

class ZOVDenoiseFilter : public imaging::Filter {
public:
    ZOVDenoiseFilter();

    // None without an image, an amount, a sigma or the tonal width, or without the kernels.
    imaging::Image outputImage() const override;

    void setInputImage(const imaging::Image& image) { setValue("inputImage", image); }
    void setInputLumaAmount(float amount) { setValue("inputLumaAmount", amount); }
    void setInputLumaSigma(float sigma) { setValue("inputLumaSigma", sigma); }
    void setInputColorAmount(float amount) { setValue("inputColorAmount", amount); }
    void setInputColorSigma(float sigma) { setValue("inputColorSigma", sigma); }
    void setInputTonalWidth(float width) { setValue("inputTonalWidth", width); }
    void setInputRadius(float radius) { setValue("inputRadius", radius); }

    // The blend kernel (image, smoothed, amount, sigma, tonal width) and the recombining kernel
    // (luma, chroma); null when the stored source did not give all its kernels.
    static std::shared_ptr<const imaging::Kernel> blendKernel();
    static std::shared_ptr<const imaging::Kernel> recombineKernel();
    // Both blends and the recombination in one kernel (smoothed luma, smoothed chroma, image, luma
    // amount, luma sigma, chroma amount, chroma sigma, tonal width); what the output runs.
    static std::shared_ptr<const imaging::Kernel> blendAndRecombineKernel();
    // Y in red, green and blue; and Cr + 0.5, 0.5, Cb + 0.5.
    static imaging::Image extractLuma(const imaging::Image& image);
    static imaging::Image extractColor(const imaging::Image& image);

    const std::shared_ptr<ZOVSmoothFilter>& smoothFilter() const { return smoothFilter_; }

private:
    std::shared_ptr<ZOVSmoothFilter> smoothFilter_;
};
