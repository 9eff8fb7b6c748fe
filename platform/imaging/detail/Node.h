// The nodes of an image graph (internal to the imaging layer).
#pragma once

#include <memory>
#include <vector>

#include "platform/imaging/Bitmap.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/Kernel.h"
#include "platform/imaging/Parameter.h"

namespace imaging::detail {

struct Node {
    enum class Kind { Bitmap, Texture, Kernel, ColorMatch };
    explicit Node(Kind kind) : kind(kind) {}
    virtual ~Node() = default;
    Kind kind;
    base::Rect extent;
};

struct BitmapNode final : Node {
    BitmapNode() : Node(Kind::Bitmap) {}
    Bitmap bitmap;
};

struct TextureNode final : Node {
    TextureNode() : Node(Kind::Texture) {}
    TextureSource source;
};

struct KernelNode final : Node {
    KernelNode() : Node(Kind::Kernel) {}
    std::shared_ptr<const Kernel> kernel;
    std::vector<Parameter> arguments;
    Kernel::ROICallback roi;  // null: pointwise
    // Set on transform nodes so that consecutive transforms fold into one.
    bool isTransform = false;
    base::AffineTransform transform;
    Image transformInput;
};

// Values of `input` taken as encoded in `space` and brought into the working space (toWorking),
// or working-space values encoded into `space` (!toWorking).
struct ColorMatchNode final : Node {
    ColorMatchNode() : Node(Kind::ColorMatch) {}
    Image input;
    ColorSpace space = ColorSpace::None;
    bool toWorking = true;
};

// The images a node reads, in argument order (samplers only).
std::vector<Image> inputsOf(const Node& node);

// The framework's own kernels.
const Kernel& transformKernel();
const Kernel& cropKernel();
const Kernel& clampKernel();
const Kernel& tileKernel();
const Kernel& constantKernel();
const Kernel& sourceOverKernel();
const Kernel& colorMatchKernel();
// The mean of `samples` evenly spread samples over a `footprint` around each position.
const Kernel& areaAverageKernel();
// One pass of a separable Gaussian: (image, direction, sigma, radius), taps out to the radius along the
// direction.
const Kernel& gaussianPassKernel();

// The framework's own kernels and those of the registered kernel filters (shaders prepared ahead).
std::vector<std::shared_ptr<const Kernel>> knownKernels();
// Adds a kernel to knownKernels().
void rememberKernel(std::shared_ptr<const Kernel> kernel);

// The GLSL text shared by every kernel's fragment shader (helpers and colour functions).
const std::string& kernelPrelude();
// Column-major mat3 of an affine transform.
Vector matrixOf(const base::AffineTransform& transform);

}  // namespace imaging::detail
