// Declarative kernel-based filters: a name, inputs with defaults, a GLSL kernel whose arguments are
// named after the inputs, an extent rule and a region-of-interest rule. Adding a filter:
//
//   registerKernelFilter({
//       .name = "CIColorInvert",
//       .inputs = {imageInput()},
//       .kernel = "kernel vec4 colorInvert(Sampler inputImage) {"
//                 "  vec4 c = sampleHere(inputImage); return vec4(c.a - c.rgb, c.a); }",
//   });
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/imaging/Filter.h"
#include "platform/imaging/Kernel.h"

namespace imaging {

struct KernelFilterDescription {
    std::string name;
    std::vector<InputAttributes> inputs = {};
    // One kernel; each argument is the input of the same name. Values are converted to the
    // argument's type (numbers to float/int/bool, vectors and colours to vecN, transforms to mat3).
    std::string kernel = {};
    // The output extent; default: the extent of "inputImage".
    std::function<base::Rect(const Filter&)> extent = {};
    // The region of sampler `samplerIndex` needed for `destination`; default: the destination.
    std::function<base::Rect(const Filter&, int samplerIndex, const base::Rect& destination)>
        regionOfInterest = {};
    // When true, the output is "inputImage" itself while every input is at its identity.
    bool identityReturnsInput = true;
};

void registerKernelFilter(KernelFilterDescription description);

// A filter whose output is built from other images and filters rather than one kernel: declared
// inputs and a function of the filter's current values.
void registerFunctionFilter(const std::string& name, std::vector<InputAttributes> inputs,
                            std::function<Image(const Filter&)> output);

// Input declarations for descriptions.
InputAttributes imageInput(const std::string& name = "inputImage", const std::string& displayName = "Image");
InputAttributes scalarInput(const std::string& name, const std::string& displayName, double defaultValue,
                            std::optional<double> minimum = std::nullopt,
                            std::optional<double> maximum = std::nullopt,
                            std::optional<double> identity = std::nullopt,
                            AttributeType type = AttributeType::Scalar);
InputAttributes vectorInput(const std::string& name, const std::string& displayName, Vector defaultValue,
                            AttributeType type = AttributeType::Vector, bool defaultIsIdentity = false);
InputAttributes colorInput(const std::string& name, const std::string& displayName, Color defaultValue);

// Extent rules.
namespace extents {
std::function<base::Rect(const Filter&)> ofInput(const std::string& key);
std::function<base::Rect(const Filter&)> unionOf(std::vector<std::string> keys);
std::function<base::Rect(const Filter&)> infinite();
}  // namespace extents

}  // namespace imaging
