#include "engine/core/ZOVDetailFilters.h"

#include <cmath>

#include "engine/core/CIKernelEncryption.h"
#include "engine/core/GLStatus.h"
#include "platform/base/Log.h"
#include "platform/imaging/KernelFilter.h"

namespace {

using imaging::Image;

// The upsampling kernels at radius 2, the only radius the smoothing runs, in the order of their source.
enum class UpsampleTexels : std::size_t { Plain, ThroughMatrix, Grey, GreyThroughMatrix };

// Loaded once per process, at the class's first use; a failed load logs its line and is not retried.
const std::vector<std::shared_ptr<const imaging::Kernel>>& upsampleKernels() {
    static const std::vector<std::shared_ptr<const imaging::Kernel>> kernels = [] {
        auto all = CIKernelEncryption::kernelsForOwner("ZOVEdgePreserveUpsampleTexels");
        if (all.size() != 4) {
            base::log("ZOVEdgePreserveUpsampleFilter: Failed to obtain CIKernel");
            all.clear();
        }
        return all;
    }();
    return kernels;
}

std::shared_ptr<const imaging::Kernel> upsampleKernel(UpsampleTexels which = UpsampleTexels::Plain) {
    return upsampleKernels().empty() ? nullptr : upsampleKernels()[std::size_t(which)];
}

// `small` brought up to `full`'s extent by the upsampling `kernel`, guided by `full` (the arguments
// after the spatial and range spreads in `more`).
Image upsampledToFull(const imaging::Kernel& kernel, const Image& full, const Image& small,
                      const std::vector<imaging::Parameter>& more = {}) {
    const base::Rect fullExtent = full.extent(), smallExtent = small.extent();
    const double sx = smallExtent.size.width / fullExtent.size.width;
    const double sy = smallExtent.size.height / fullExtent.size.height;
    auto roi = [sx, sy](int sampler, const base::Rect& destination) {
        return sampler == 1 ? ZOVEdgePreserveUpsampleFilter::smallRegionOfInterest(destination, sx, sy)
                            : destination;
    };
    // The guide is read only where the output is written, inside its own extent: it needs no clamp
    // (a clamp would copy it whole in a pass of its own), and the kernel reads the pixels it has.
    std::vector<imaging::Parameter> arguments{full, small.clampedToExtent(), imaging::Vector{sx, sy}, 4.5,
                                              0.02};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return kernel.apply(fullExtent, roi, arguments);
}

const std::shared_ptr<const imaging::Kernel>& smoothLevelKernel() {
    static const auto kernel = CIKernelEncryption::loadOwnerKernel(
        "ZOVSmoothFilterLevel", "ZOVSmoothFilter: Failed to obtain CIKernel");
    return kernel;
}

// True when the matrix gives red, green and blue alike (a luma).
bool smoothMatrixIsGrey(const ZOVSmoothFilter::ChannelMatrix& matrix) {
    return matrix.red == matrix.green && matrix.green == matrix.blue && matrix.bias[0] == matrix.bias[1] &&
           matrix.bias[1] == matrix.bias[2];
}

const std::shared_ptr<const imaging::Kernel>& dehazeKernel() {
    static const auto kernel =
        CIKernelEncryption::loadOwnerKernel("ZOVDehazeFilter", "ZOVDehazeFilter: failed to load CIKernel");
    return kernel;
}

// The uncropped size, or the extent's when either side is 0.
base::Size sizeOrExtent(base::Size size, const Image& image) {
    return size.width == 0 || size.height == 0 ? image.extent().size : size;
}

}  // namespace

ZOVSharpenFilter::ZOVSharpenFilter() : imaging::Filter("ZOVSharpenFilter") {
    setDefaults();
}

std::vector<imaging::InputAttributes> ZOVSharpenFilter::inputAttributes() const {
    auto amount = imaging::scalarInput("inputAmount", "Amount", 0.0, 0, 1, 0);
    auto radius = imaging::scalarInput("inputNormalizedSharpenRadius", "Radius", 0.5, 0.01, 1, 0.5);
    amount.sliderMinimum = 0, amount.sliderMaximum = 1;
    radius.sliderMinimum = 0.01, radius.sliderMaximum = 1;
    return {imaging::imageInput(), amount, radius};
}

double ZOVSharpenFilter::radiusFor(base::Size size, double normalizedRadius) {
    return std::sqrt(size.width * size.height) * normalizedRadius / 500;
}

Image ZOVSharpenFilter::outputImage() const {
    const Image image = imageForKey("inputImage");
    if (!image) return {};
    const float amount = floatForKey("inputAmount");
    if (!(amount > 0)) return image;
    const base::Size size = sizeOrExtent(uncroppedImageSize_, image);
    const float radius = float(radiusFor(size, doubleForKey("inputNormalizedSharpenRadius", 0.5)));
    return image.applyingFilter("CIUnsharpMask", {{"inputIntensity", 2 * amount}, {"inputRadius", radius}});
}

ZOVBlurFilter::ZOVBlurFilter() : imaging::Filter("ZOVBlurFilter") {}

std::vector<imaging::InputAttributes> ZOVBlurFilter::inputAttributes() const {
    auto radius = imaging::scalarInput("inputNormalizedBlurRadius", "Radius", 0.0, 0, 1, 0);
    radius.sliderMinimum = 0, radius.sliderMaximum = 1;
    return {imaging::imageInput(), radius};
}

double ZOVBlurFilter::workingScale(double largerSide, int maxTextureSize) {
    const float limit = float(maxTextureSize) / 2;
    return largerSide > limit ? limit / largerSide : 1.0;
}

Image ZOVBlurFilter::outputImage() const {
    const Image image = imageForKey("inputImage");
    const float radius = floatForKey("inputNormalizedBlurRadius");
    if (!image || !(radius > 0)) return image;
    const base::Rect extent = image.extent();
    Image working =
        image.applyingFilter("CIAffineClamp", {{"inputTransform", base::AffineTransform::identity()}});
    const double scale = workingScale(std::max(extent.size.width, extent.size.height), maxGLTextureSize());
    if (scale != 1) working = working.transformed(base::AffineTransform::scale(scale, scale));
    const base::Size size = sizeOrExtent(uncroppedImageSize_, image);
    Image blurred = working.applyingFilter(
        "CIGaussianBlur", {{"inputRadius", scale * std::sqrt(size.width * size.height) * double(radius)}});
    if (scale != 1) blurred = blurred.transformed(base::AffineTransform::scale(1 / scale, 1 / scale));
    return blurred.cropped(extent);
}

ZOVEdgePreserveUpsampleFilter::ZOVEdgePreserveUpsampleFilter()
    : imaging::Filter("ZOVEdgePreserveUpsampleFilter") {
    upsampleKernel();
}

base::Rect ZOVEdgePreserveUpsampleFilter::smallRegionOfInterest(const base::Rect& destination, double sx,
                                                                double sy) {
    // The taps reach 2 small pixels either side of the small pixel centre at or below each output
    // pixel's position, up to 3 small pixels below the scaled destination.
    return {destination.origin.x * sx - 3, destination.origin.y * sy - 3, destination.size.width * sx + 6,
            destination.size.height * sy + 6};
}

Image ZOVEdgePreserveUpsampleFilter::outputImage() const {
    const Image full = imageForKey("inputImage"), small = imageForKey("inputSmallImage");
    if (!full || !small || !upsampleKernel()) return {};
    return upsampledToFull(*upsampleKernel(), full, small);
}

ZOVSmoothFilter::ZOVSmoothFilter() : imaging::Filter("ZOVSmoothFilter") {
    upsampleKernel();
    setValue("inputSpatialSigma", 10.0f);
    setValue("inputLumaSigma", 0.05f);
    setValue("inputRadius", 2.0f);
}

std::vector<base::Size> ZOVSmoothFilter::passSizes(double width, double height, double radius) {
    std::vector<base::Size> sizes;
    for (double c = 1 / (radius + 1); c < 1; c *= 2)
        sizes.push_back({std::round(c * width), std::round(c * height)});
    return sizes;
}

Image ZOVSmoothFilter::ChannelMatrix::appliedTo(const Image& image) const {
    return image.applyingFilter(
        "CIColorMatrix",
        {{"inputRVector", red}, {"inputGVector", green}, {"inputBVector", blue}, {"inputBiasVector", bias}});
}

Image ZOVSmoothFilter::outputImage() const {
    const Image image = imageForKey("inputImage");
    if (!image) {
        base::log("ZOVSmoothFilter: inputImage is nil");
        return {};
    }
    return smoothed(image, doubleForKey("inputRadius", 2.0), nullptr);
}

Image ZOVSmoothFilter::smoothedThroughMatrix(const Image& image, const ChannelMatrix& matrix,
                                             double radius) const {
    if (!image) return {};
    return smoothed(image, radius, &matrix);
}

Image ZOVSmoothFilter::smoothed(const Image& image, double radius, const ChannelMatrix* matrix) const {
    // A negative radius asks for no smoothing.
    if (radius == 0 || !(radius > 0)) return matrix ? matrix->appliedTo(image) : image;
    // With a matrix, the first level reads the input through it: its small image is the matrix of the
    // reduced input (the matrix is linear, so this is the reduction of the matrix's image) and its
    // guide the matrix of each input pixel as it is read; the matrix's full-size image is never drawn.
    // A grey matrix (a luma) keeps every level grey, which the grey kernels compute from red and alpha.
    if (!upsampleKernel()) return {};
    const bool grey = matrix && smoothMatrixIsGrey(*matrix);
    const imaging::Kernel& level = *upsampleKernel(grey ? UpsampleTexels::Grey : UpsampleTexels::Plain);
    Image current = image, result = image;
    bool throughMatrix = matrix != nullptr;
    for (double c = 1 / (radius + 1); c < 1; c *= 2) {
        const base::Rect extent = current.extent();
        const base::Rect small{0, 0, std::round(c * extent.size.width), std::round(c * extent.size.height)};
        Image reduced =
            current.clampedToExtent().transformed(base::AffineTransform::scale(c, c)).cropped(small);
        // A reduction by more than 2 may be averaged on the way into a texture off the level's grid:
        // drawn at its own size (as the matrix of the first level through a matrix is), the upsampling
        // reads it texel by texel.
        if (c < 0.5 && !throughMatrix && smoothLevelKernel())
            reduced = smoothLevelKernel()->apply(small, {reduced});
        if (throughMatrix) {
            result = upsampledToFull(
                *upsampleKernel(grey ? UpsampleTexels::GreyThroughMatrix : UpsampleTexels::ThroughMatrix),
                current, matrix->appliedTo(reduced),
                {matrix->red, matrix->green, matrix->blue, matrix->bias});
            throughMatrix = false;
        } else {
            result = upsampledToFull(level, current, reduced);
        }
        if (!result) return {};
        current = result;
    }
    return result;
}

ZOVDehazeFilter::ZOVDehazeFilter() : imaging::Filter("ZOVDehazeFilter") {
    dehazeKernel();
    setValue("inputAmount", 0.0f);
    setValue("inputRadius", 100.0f);
}

Image ZOVDehazeFilter::outputImage() const {
    const Image image = imageForKey("inputImage");
    if (!image || !dehazeKernel()) return {};
    ZOVSmoothFilter smooth;
    smooth.setValue("inputImage", image);
    smooth.setValue("inputRadius", valueForKey("inputRadius"));
    const Image smoothed = smooth.outputImage();
    if (!smoothed) return {};
    return dehazeKernel()->apply(image.extent(), {image, smoothed, floatForKey("inputAmount")});
}
