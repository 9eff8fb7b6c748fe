#include "engine/core/ZOVDenoiseFilter.h"

#include <vector>

#include "engine/core/CIKernelEncryption.h"
#include "engine/core/ZOVDetailFilters.h"
#include "platform/base/Log.h"

using imaging::Image;
using imaging::Vector;

namespace {

const std::vector<std::shared_ptr<const imaging::Kernel>>& kernels() {
    static const std::vector<std::shared_ptr<const imaging::Kernel>> loaded = [] {
        auto found = CIKernelEncryption::kernelsForOwner("ZOVDenoiseFilter");
        if (found.size() != 2) {
            base::log("ZOVDenoise2Filter: Failed to obtain CIKernels");
            found.clear();
        }
        return found;
    }();
    return loaded;
}

}  // namespace

ZOVDenoiseFilter::ZOVDenoiseFilter()
    : imaging::Filter("ZOVDenoiseFilter"), smoothFilter_(std::make_shared<ZOVSmoothFilter>()) {
    kernels();
    blendAndRecombineKernel();
    setValue("inputLumaAmount", 1.0f);
    setValue("inputLumaSigma", 0.0f);
    setValue("inputColorAmount", 1.0f);
    setValue("inputColorSigma", 0.0f);
    setValue("inputTonalWidth", 0.5f);
    setValue("inputRadius", 0.01f);
}

std::shared_ptr<const imaging::Kernel> ZOVDenoiseFilter::blendKernel() {
    return kernels().empty() ? nullptr : kernels()[0];
}

std::shared_ptr<const imaging::Kernel> ZOVDenoiseFilter::recombineKernel() {
    return kernels().empty() ? nullptr : kernels()[1];
}

std::shared_ptr<const imaging::Kernel> ZOVDenoiseFilter::blendAndRecombineKernel() {
    static const std::shared_ptr<const imaging::Kernel> loaded = CIKernelEncryption::loadOwnerKernel(
        "ZOVDenoiseFilterOutput", "ZOVDenoise2Filter: Failed to obtain CIKernels");
    return loaded;
}

Image ZOVDenoiseFilter::extractLuma(const Image& image) {
    const Vector luma{0.299, 0.587, 0.114, 0};
    return image.applyingFilter("CIColorMatrix",
                                {{"inputRVector", luma}, {"inputGVector", luma}, {"inputBVector", luma}});
}

Image ZOVDenoiseFilter::extractColor(const Image& image) {
    return image.applyingFilter("CIColorMatrix", {{"inputRVector", Vector{0.5, -0.418688, -0.081312, 0}},
                                                  {"inputGVector", Vector{0, 0, 0, 0}},
                                                  {"inputBVector", Vector{-0.168736, -0.331264, 0.5, 0}},
                                                  {"inputBiasVector", Vector{0.5, 0.5, 0.5, 0}}});
}

Image ZOVDenoiseFilter::outputImage() const {
    const Image input = imageForKey("inputImage");
    for (const char* key :
         {"inputLumaAmount", "inputLumaSigma", "inputColorAmount", "inputColorSigma", "inputTonalWidth"})
        if (!valueForKey(key).isNumber()) return {};
    const auto finish = blendAndRecombineKernel();
    if (!input || !blendKernel() || !recombineKernel() || !finish) return {};
    const Image luma = extractLuma(input), color = extractColor(input);
    const double radius = doubleForKey("inputRadius");
    smoothFilter_->setValue("inputImage", luma);
    smoothFilter_->setValue("inputRadius", radius);
    const Image smoothLuma = smoothFilter_->outputImage();
    smoothFilter_->setValue("inputImage", color);
    smoothFilter_->setValue("inputRadius", 2 * radius);
    const Image smoothColor = smoothFilter_->outputImage();
    smoothFilter_->setValue("inputImage", imaging::Parameter());
    if (!smoothLuma || !smoothColor) return {};
    // The two blends and the recombination run as one pass (the blend and recombining kernels' rules
    // over the input's luma and chroma), which follows the last pass of the luma's smoothing.
    return finish->apply(luma.extent(), {smoothLuma, smoothColor, input, doubleForKey("inputLumaAmount"),
                                         doubleForKey("inputLumaSigma"), doubleForKey("inputColorAmount"),
                                         doubleForKey("inputColorSigma"), doubleForKey("inputTonalWidth")});
}
