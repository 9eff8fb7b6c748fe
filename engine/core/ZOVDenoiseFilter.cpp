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

namespace {

// The full-range YCbCr of the JPEG file interchange format: Y in red, green and blue; and Cr + 0.5,
// 0.5, Cb + 0.5.
const ZOVSmoothFilter::ChannelMatrix& denoiseLumaMatrix() {
    static const Vector luma{0.299, 0.587, 0.114, 0};
    static const ZOVSmoothFilter::ChannelMatrix matrix{luma, luma, luma, Vector{0, 0, 0, 0}};
    return matrix;
}

const ZOVSmoothFilter::ChannelMatrix& denoiseChromaMatrix() {
    static const ZOVSmoothFilter::ChannelMatrix matrix{
        Vector{0.5, -0.418688, -0.081312, 0}, Vector{0, 0, 0, 0}, Vector{-0.168736, -0.331264, 0.5, 0},
        Vector{0.5, 0.5, 0.5, 0}};
    return matrix;
}

}  // namespace

Image ZOVDenoiseFilter::extractLuma(const Image& image) {
    return denoiseLumaMatrix().appliedTo(image);
}

Image ZOVDenoiseFilter::extractColor(const Image& image) {
    return denoiseChromaMatrix().appliedTo(image);
}

Image ZOVDenoiseFilter::outputImage() const {
    const Image input = imageForKey("inputImage");
    for (const char* key :
         {"inputLumaAmount", "inputLumaSigma", "inputColorAmount", "inputColorSigma", "inputTonalWidth"})
        if (!valueForKey(key).isNumber()) return {};
    const auto finish = blendAndRecombineKernel();
    if (!input || !blendKernel() || !recombineKernel() || !finish) return {};
    // The luma and chroma images are never drawn: the smoothing's first levels and the output pass
    // read the input through the extraction matrices.
    const double radius = doubleForKey("inputRadius");
    const Image smoothLuma = smoothFilter_->smoothedThroughMatrix(input, denoiseLumaMatrix(), radius);
    const Image smoothColor = smoothFilter_->smoothedThroughMatrix(input, denoiseChromaMatrix(), 2 * radius);
    if (!smoothLuma || !smoothColor) return {};
    // The two blends and the recombination run as one pass (the blend and recombining kernels' rules
    // over the input's luma and chroma), which follows the last pass of the luma's smoothing.
    return finish->apply(input.extent(), {smoothLuma, smoothColor, input, doubleForKey("inputLumaAmount"),
                                          doubleForKey("inputLumaSigma"), doubleForKey("inputColorAmount"),
                                          doubleForKey("inputColorSigma"), doubleForKey("inputTonalWidth")});
}
