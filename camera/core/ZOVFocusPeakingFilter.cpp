/*
 * Draws a grey copy of the picture with red laid over its edges. Two directional convolutions run
 * on the border-extended input, each result is squared, and their sum becomes the opacity of a
 * plain red layer. The image is described as a chain of framework filters, with the input and gain
 * read from the filter's stored values on each call.
 */
#include "camera/core/ZOVFocusPeakingFilter.h"

#include <mutex>

#include "platform/imaging/KernelFilter.h"
#include "platform/imaging/Parameter.h"

namespace {

// The gradient of one direction, squared around its bias: (2v - 1)^2 for v = gradient + 0.5.
imaging::Image focusPeakingGradientEnergy(const imaging::Image& image, const imaging::Vector& weights) {
    const imaging::Image gradient =
        image.applyingFilter("CIConvolution3X3", {{"inputWeights", weights}, {"inputBias", 0.5}});
    // The weights sum to zero, so a uniform alpha comes out as the bias 0.5. Opaque black
    // underneath brings alpha back to 1 and adds nothing to the colours.
    const imaging::Image opaque =
        gradient.compositedOver(imaging::Image::constantColor(imaging::Color{0, 0, 0, 1}));
    // Coefficients of 1 - 4v + 4v^2. A gradient of 0.25 gives v = 0.75 and energy 0.25; a flat
    // area gives v = 0.5 and energy 0.
    const imaging::Vector square{1, -4, 4, 0};
    return opaque.applyingFilter("CIColorPolynomial", {{"inputRedCoefficients", square},
                                                       {"inputGreenCoefficients", square},
                                                       {"inputBlueCoefficients", square}});
}

}  // namespace

ZOVFocusPeakingFilter::ZOVFocusPeakingFilter() : imaging::Filter("ZOVFocusPeakingFilter") {
    setValue("inputGain", 1.0);
}

void ZOVFocusPeakingFilter::registerFilter() {
    static std::once_flag once;
    std::call_once(once, [] {
        imaging::Filter::registerFilter("ZOVFocusPeakingFilter",
                                        [] { return std::make_shared<ZOVFocusPeakingFilter>(); });
    });
}

std::vector<imaging::InputAttributes> ZOVFocusPeakingFilter::inputAttributes() const {
    return {imaging::imageInput(), imaging::scalarInput("inputGain", "Gain", 1.0, 0.0)};
}

imaging::Image ZOVFocusPeakingFilter::outputImage() const {
    const imaging::Image input = imageForKey("inputImage");
    if (!input) return {};
    const double g = doubleForKey("inputGain", 1.0);
    // The frame's edge is no picture edge: the neighbours beyond it repeat the border.
    const imaging::Image source = input.clampedToExtent();
    // The gain scales the weights before squaring, so doubling it makes the energy four times as
    // large.
    const imaging::Image horizontal = focusPeakingGradientEnergy(source, {g, 0, -g, 2 * g, 0, -2 * g, g, 0, -g});
    const imaging::Image vertical = focusPeakingGradientEnergy(source, {-g, -2 * g, -g, 0, 0, 0, g, 2 * g, g});
    const imaging::Image energy =
        horizontal.applyingFilter("CIAdditionCompositing", {{"inputBackgroundImage", vertical}});
    // The bias sets red to 1 while the zero rows clear the colours, and alpha takes the energy's
    // red channel.
    const imaging::Image marks = energy.applyingFilter("CIColorMatrix", {{"inputRVector", imaging::Vector{0, 0, 0, 0}},
                                                                         {"inputGVector", imaging::Vector{0, 0, 0, 0}},
                                                                         {"inputBVector", imaging::Vector{0, 0, 0, 0}},
                                                                         {"inputAVector", imaging::Vector{1, 0, 0, 0}},
                                                                         {"inputBiasVector", imaging::Vector{1, 0, 0, 0}}});
    const imaging::Image grey = input.applyingFilter("CIColorControls", {{"inputSaturation", 0.0}});
    // Clamping made the extent infinite; the crop brings the marks back to the picture's own.
    return marks.cropped(input.extent()).compositedOver(grey);
}
