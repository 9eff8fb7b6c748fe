// Compositing: Porter-Duff operators on premultiplied colour, blends through masks, dissolve.
#include "platform/imaging/KernelFilter.h"
#include "platform/imaging/filters/BuiltInFilters.h"

namespace imaging::filters {

// Registers filters that combine two images pixel by pixel, by coverage, by a mask or by time. The
// kernels work directly on premultiplied samples, since their weighted sums are only correct when
// colour already carries its alpha. Each extent rule follows from where the formula can give a
// visible result, so a changed formula needs its extent checked too.
void registerCompositingFilters() {
    // Shared by the five filters that have a background; its key must match the kernel parameter
    // and the names given to the extent helpers.
    const auto background = imageInput("inputBackgroundImage", "Background Image");

    registerKernelFilter({
        .name = "CISourceOverCompositing",
        .inputs = {imageInput(), background},
        .kernel = R"(
kernel vec4 sourceOver(Sampler inputImage, Sampler inputBackgroundImage) {
    vec4 s = sampleHere(inputImage);
    return s + sampleHere(inputBackgroundImage) * (1.0 - s.a);
})",
        .extent = extents::unionOf({"inputImage", "inputBackgroundImage"}),
    });

    // The result's alpha is s.a * d.a + d.a * (1 - s.a) = d.a, so nothing appears outside the
    // background and its extent is enough.
    registerKernelFilter({
        .name = "CISourceAtopCompositing",
        .inputs = {imageInput(), background},
        .kernel = R"(
kernel vec4 sourceAtop(Sampler inputImage, Sampler inputBackgroundImage) {
    vec4 s = sampleHere(inputImage);
    vec4 d = sampleHere(inputBackgroundImage);
    return s * d.a + d * (1.0 - s.a);
})",
        .extent = extents::ofInput("inputBackgroundImage"),
    });

    // Input survives only where the background lacks coverage: a background alpha of 0.75 leaves a
    // quarter of it. Beyond the background the input is unchanged, hence the input's extent.
    registerKernelFilter({
        .name = "CISourceOutCompositing",
        .inputs = {imageInput(), background},
        .kernel = R"(
kernel vec4 sourceOut(Sampler inputImage, Sampler inputBackgroundImage) {
    return sampleHere(inputImage) * (1.0 - sampleHere(inputBackgroundImage).a);
})",
        .extent = extents::ofInput("inputImage"),
    });

    // The mask's luma is taken from premultiplied colour, so a transparent mask pixel counts as
    // black and selects the background. The mask therefore adds nothing to the extent. Clamping
    // keeps bright masks from extrapolating past the input.
    registerKernelFilter({
        .name = "CIBlendWithMask",
        .inputs = {imageInput(), background, imageInput("inputMaskImage", "Mask Image")},
        .kernel = R"(
kernel vec4 blendWithMask(Sampler inputImage, Sampler inputBackgroundImage, Sampler inputMaskImage) {
    float m = clamp(dot(sampleHere(inputMaskImage).rgb, vec3(0.2126, 0.7152, 0.0722)), 0.0, 1.0);
    return mix(sampleHere(inputBackgroundImage), sampleHere(inputImage), m);
})",
        .extent = extents::unionOf({"inputImage", "inputBackgroundImage"}),
    });

    // Coverage alone decides here: an opaque black mask pixel selects the input, where the luma
    // version would select the background.
    registerKernelFilter({
        .name = "CIBlendWithAlphaMask",
        .inputs = {imageInput(), background, imageInput("inputMaskImage", "Mask Image")},
        .kernel = R"(
kernel vec4 blendWithAlphaMask(Sampler inputImage, Sampler inputBackgroundImage, Sampler inputMaskImage) {
    float m = clamp(sampleHere(inputMaskImage).a, 0.0, 1.0);
    return mix(sampleHere(inputBackgroundImage), sampleHere(inputImage), m);
})",
        .extent = extents::unionOf({"inputImage", "inputBackgroundImage"}),
    });

    // At time 0.25 the result is 75% input and 25% target; times outside 0 to 1 hold the nearer
    // end image.
    registerKernelFilter({
        .name = "CIDissolveTransition",
        .inputs = {imageInput(), imageInput("inputTargetImage", "Target Image"),
                   scalarInput("inputTime", "Time", 0, 0, 1, 0, AttributeType::Time)},
        .kernel = R"(
kernel vec4 dissolve(Sampler inputImage, Sampler inputTargetImage, float inputTime) {
    return mix(sampleHere(inputImage), sampleHere(inputTargetImage), clamp(inputTime, 0.0, 1.0));
})",
        .extent = extents::unionOf({"inputImage", "inputTargetImage"}),
    });
}

}  // namespace imaging::filters
