// Colour adjustments: per-pixel kernels on unpremultiplied colour in the working space.
#include "platform/imaging/KernelFilter.h"
#include "platform/imaging/filters/BuiltInFilters.h"

namespace imaging::filters {

// Registers three per-pixel colour adjustments as kernel descriptions. Each kernel reads one
// source pixel, divides out its alpha, changes the colour and multiplies the alpha back in, so
// partly covered edges are adjusted like solid areas. Setting names in the input lists equal the
// kernels' parameter names.
void registerColorFilters() {
    // Inverting premultiplied values would let colour exceed alpha: 0.1 at alpha 0.5 would become
    // 0.9, whereas here it goes 0.2, 0.8, 0.4.
    registerKernelFilter({
        .name = "CIColorInvert",
        .inputs = {imageInput()},
        .kernel = R"(
kernel vec4 colorInvert(Sampler inputImage) {
    vec4 c = unpremultiply(sampleHere(inputImage));
    return premultiply(vec4(1.0 - c.rgb, c.a));
})",
        .identityReturnsInput = false,
    });

    // Each vector yields one output channel as its dot product with the input RGBA, so the
    // unit-row defaults change nothing. Alpha is clamped before premultiplying because it scales
    // the colour.
    registerKernelFilter({
        .name = "CIColorMatrix",
        .inputs =
            {
                imageInput(),
                vectorInput("inputRVector", "Red Vector", {1, 0, 0, 0}, AttributeType::Vector, true),
                vectorInput("inputGVector", "Green Vector", {0, 1, 0, 0}, AttributeType::Vector, true),
                vectorInput("inputBVector", "Blue Vector", {0, 0, 1, 0}, AttributeType::Vector, true),
                vectorInput("inputAVector", "Alpha Vector", {0, 0, 0, 1}, AttributeType::Vector, true),
                vectorInput("inputBiasVector", "Bias Vector", {0, 0, 0, 0}, AttributeType::Vector, true),
            },
        .kernel = R"(
kernel vec4 colorMatrix(Sampler inputImage, vec4 inputRVector, vec4 inputGVector, vec4 inputBVector,
                        vec4 inputAVector, vec4 inputBiasVector) {
    vec4 c = unpremultiply(sampleHere(inputImage));
    vec4 r = vec4(dot(c, inputRVector), dot(c, inputGVector), dot(c, inputBVector), dot(c, inputAVector));
    r += inputBiasVector;
    r.a = clamp(r.a, 0.0, 1.0);
    return premultiply(r);
})",
        // A bias in alpha can make transparent surroundings visible.
        .extent =
            [](const Filter& filter) {
                // Element 3 is the alpha bias: with the default alpha row, 0.25 gives transparent
                // pixels alpha 0.25 however far out they lie.
                return filter.vectorForKey("inputBiasVector")[3] > 0
                           ? base::Rect::infinite()
                           : filter.imageForKey("inputImage").extent();
            },
    });

    // Brightness comes first, so contrast amplifies it: 0.5 with brightness 0.1 and contrast 2
    // gives 0.6, then 0.7. The luma weights sum to 1, so saturation leaves greys alone.
    registerKernelFilter({
        .name = "CIColorControls",
        .inputs =
            {
                imageInput(),
                scalarInput("inputSaturation", "Saturation", 1, 0, 2, 1),
                scalarInput("inputBrightness", "Brightness", 0, -1, 1, 0),
                scalarInput("inputContrast", "Contrast", 1, 0.25, 4, 1),
            },
        .kernel = R"(
kernel vec4 colorControls(Sampler inputImage, float inputSaturation, float inputBrightness, float inputContrast) {
    vec4 c = unpremultiply(sampleHere(inputImage));
    vec3 rgb = c.rgb + inputBrightness;
    rgb = (rgb - 0.5) * inputContrast + 0.5;
    float luma = dot(rgb, vec3(0.2126, 0.7152, 0.0722));
    rgb = mix(vec3(luma), rgb, inputSaturation);
    return premultiply(vec4(rgb, c.a));
})",
    });
}

}  // namespace imaging::filters
