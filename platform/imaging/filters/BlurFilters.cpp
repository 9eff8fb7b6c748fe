// Blurs: a separable Gaussian, at reduced resolution for large deviations.
#include <algorithm>
#include <cmath>

#include "platform/imaging/KernelFilter.h"
#include "platform/imaging/detail/Node.h"
#include "platform/imaging/filters/BuiltInFilters.h"

namespace imaging::filters {

namespace {

using base::Rect;

Image blurPass(const Image& image, double sigma, bool horizontal) {
    const double radius = std::ceil(3 * sigma);
    const Rect e = image.extent();
    const Rect extent = e.isInfinite() ? e : (horizontal ? e.insetBy(-radius, 0) : e.insetBy(0, -radius));
    auto roi = [radius, horizontal](int, const Rect& d) {
        return horizontal ? d.insetBy(-radius, 0) : d.insetBy(0, -radius);
    };
    return detail::gaussianPassKernel().apply(
        extent, roi, {image, horizontal ? Vector{1, 0} : Vector{0, 1}, sigma, radius});
}

// Deviations above this blur a half-size image: a separable pass costs 6 sigma + 1 taps per pixel.
constexpr double kReducedResolutionAbove = 10;

// The Gaussian of deviation `sigma`: two separable passes, at half size (recursively) for large
// deviations. Halving averages each 2x2 block (one bilinear tap in the middle of it) and scaling
// back up is bilinear; together they blur by about half a pixel, which the half-size Gaussian leaves out.
Image gaussianBlur(const Image& image, double sigma) {
    if (sigma <= kReducedResolutionAbove) return blurPass(blurPass(image, sigma, true), sigma, false);
    const Image half = image.transformed(base::AffineTransform::scale(0.5, 0.5));
    const double remaining = std::sqrt(std::max(sigma * sigma - 0.5, 1.0)) / 2;
    const Image blurred = gaussianBlur(half, remaining).transformed(base::AffineTransform::scale(2, 2));
    const Rect e = image.extent();
    return e.isInfinite() ? blurred
                          : blurred.cropped(e.insetBy(-std::ceil(3 * sigma), -std::ceil(3 * sigma)));
}

}  // namespace

void registerBlurFilters() {
    // The radius is the standard deviation of the Gaussian, in pixels; the result grows by three
    // deviations on every side and fades into the transparent surroundings.
    registerFunctionFilter(
        "CIGaussianBlur",
        {imageInput(), scalarInput("inputRadius", "Radius", 10, 0, 100, 0, AttributeType::Distance)},
        [](const Filter& filter) {
            const Image image = filter.imageForKey("inputImage");
            const double sigma = filter.doubleForKey("inputRadius", 10);
            if (!image || sigma <= 0) return image;
            return gaussianBlur(image, sigma);
        });
}

}  // namespace imaging::filters
