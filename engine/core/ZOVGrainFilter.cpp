/*
 * Chains the framework's filters into two looks. For grain, grainImage turns random noise into an
 * opaque grey layer the size of the photo, and outputImage overlays it and fades the result in by
 * the amount; the X-ray look tones and then inverts. The filter objects are kept and given new
 * inputs on each call, so an instance serves one call at a time.
 */
#include "engine/core/ZOVGrainFilter.h"

#include <cstdlib>

using base::AffineTransform;
using imaging::Image;

namespace {

// The name counts only while the slot is empty, and it has to be one the framework knows, as the
// pointer is dereferenced at once.
imaging::Filter& kept(std::shared_ptr<imaging::Filter>& filter, const char* name) {
    if (!filter) filter = imaging::Filter::create(name);
    return *filter;
}

}  // namespace

ZOVGrainFilter::ZOVGrainFilter() : imaging::Filter("ZOVGrainFilter") {
    setValue("inputAmount", 0.15f);
    setValue("inputGrainSize", 0.005f);
}

Image ZOVGrainFilter::grainImage() const {
    const Image input = imageForKey("inputImage");
    const double size = doubleForKey("inputGrainSize");
    const base::Rect extent = input.extent();
    if (!input || !(size > 0) || extent.isEmpty() || extent.isInfinite()) return {};
    imaging::Filter& matrix = kept(colorMatrix_, "CIColorMatrix");
    matrix.setValue("inputImage", kept(random_, "CIRandomGenerator").outputImage());
    // Red, green and blue all read the noise's alpha channel, which makes it grey; the zero alpha
    // row with a bias of 1 makes it opaque.
    for (const char* key : {"inputRVector", "inputGVector", "inputBVector"})
        matrix.setValue(key, imaging::Vector{0, 0, 0, 1});
    matrix.setValue("inputAVector", imaging::Vector{0, 0, 0, 0});
    matrix.setValue("inputBiasVector", imaging::Vector{0, 0, 0, 1});
    const double dx = std::rand() % 1000, dy = std::rand() % 1000;
    // Grain size 0.005 on a 3000 x 2000 photo gives a patch of 200 x 133.3, enlarged 15 times both
    // ways, so the grains keep their shape.
    const double patchWidth = 1 / size, patchHeight = (1 / size) * (extent.height() / extent.width());
    // The random shift comes before the crop, to choose which noise falls in the patch, and the
    // move to the photo's corner after the scaling, which would otherwise multiply it.
    return matrix.outputImage()
        .transformed(AffineTransform::translation(dx, dy))
        .cropped(base::Rect(0, 0, patchWidth, patchHeight))
        .transformed(AffineTransform::scale(extent.width() / patchWidth, extent.height() / patchHeight))
        .transformed(AffineTransform::translation(extent.minX(), extent.minY()));
}

Image ZOVGrainFilter::outputImage() const {
    const Image input = imageForKey("inputImage");
    const double amount = doubleForKey("inputAmount");
    if (!input || !(amount > 0) || !(doubleForKey("inputGrainSize") > 0)) return input;
    const Image grain = grainImage();
    if (!grain) return input;
    imaging::Filter& overlay = kept(overlay_, "CIOverlayBlendMode");
    overlay.setValue("inputImage", grain);
    overlay.setValue("inputBackgroundImage", input);
    imaging::Filter& dissolve = kept(dissolve_, "CIDissolveTransition");
    dissolve.setValue("inputImage", input);
    dissolve.setValue("inputTargetImage", overlay.outputImage());
    // The time is the share of the overlaid picture: 0.15 keeps 85% of the input.
    dissolve.setValue("inputTime", amount);
    return dissolve.outputImage();
}

ZOVXRayFilter::ZOVXRayFilter() : imaging::Filter("ZOVXRayFilter") {}

Image ZOVXRayFilter::outputImage() const {
    const Image input = imageForKey("inputImage");
    if (!input) return {};
    // Toning comes first, so the inversion turns the warm brown into a cold, bluish tint.
    imaging::Filter& sepia = kept(sepia_, "CISepiaTone");
    sepia.setValue("inputImage", input);
    imaging::Filter& invert = kept(invert_, "CIColorInvert");
    invert.setValue("inputImage", sepia.outputImage());
    return invert.outputImage();
}
