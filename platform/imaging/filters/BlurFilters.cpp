// Blurs: a separable Gaussian, at reduced resolution for large deviations.
#include <algorithm>
#include <cmath>

#include "platform/imaging/KernelFilter.h"
#include "platform/imaging/filters/BuiltInFilters.h"

namespace imaging::filters {

namespace {

using base::Rect;

const Kernel& gaussianPass() {
    static const auto kernel = Kernel::parse(R"(
kernel vec4 gaussianPass(Sampler image, vec2 direction, float sigma, float radius) {
    vec2 p = destCoord();
    vec4 sum = sampleAt(image, p);
    float weights = 1.0;
    // exp(-i^2 / 2s^2) by its recurrence from the centre outwards: two exponentials per pixel instead
    // of one per tap, and weights that only shrink (no overflow for small deviations).
    float k = 1.0 / (2.0 * sigma * sigma);
    float w = 1.0;
    float ratio = exp(-k);
    float step = ratio * ratio;
    // Where the image is a texture read one texel per unit along the pass, at texel centres, and every
    // tap lies inside its valid pixels (and inside its clamp, which then changes nothing), taps i and
    // i + 1 are one filtered read between them, weighed by their sum: the same sum from half the reads.
    // (A drawn texture spans its rectangle with one texel per unit, its height negative when its rows
    // run top down.)
    vec2 t = (image.transform * vec3(p, 1.0)).xy;
    vec2 along = (image.transform * vec3(direction, 0.0)).xy;
    vec2 reach = abs(along) * radius;
    vec2 texel = (t - image.rect.xy) * sign(image.rect.zw);
    vec4 valid = image.clamped ? vec4(max(image.bounds.xy, image.clampArea.xy), min(image.bounds.zw, image.clampArea.zw))
                               : image.bounds;
    bool pairs = all(lessThan(abs(along - direction), vec2(1e-4))) &&
                 all(lessThan(abs(fract(texel) - 0.5), vec2(1e-3))) &&
                 all(greaterThanEqual(t - reach, valid.xy)) && all(lessThan(t + reach, valid.zw));
    if (pairs) {
        for (float i = 1.0; i <= radius; i += 2.0) {
            w *= ratio;
            ratio *= step;
            float first = w, second = 0.0;
            if (i + 1.0 <= radius) {
                w *= ratio;
                ratio *= step;
                second = w;
            }
            float both = first + second;
            vec2 offset = along * (i + second / both);
            sum += both * (texture(image.tex, (t + offset - image.rect.xy) / image.rect.zw) +
                           texture(image.tex, (t - offset - image.rect.xy) / image.rect.zw));
            weights += 2.0 * both;
        }
        return sum / weights;
    }
    for (float i = 1.0; i <= radius; i += 1.0) {
        w *= ratio;
        ratio *= step;
        sum += w * (sampleAt(image, p + direction * i) + sampleAt(image, p - direction * i));
        weights += 2.0 * w;
    }
    return sum / weights;
})",
                                             nullptr)
                                   .at(0);
    return *kernel;
}

Image blurPass(const Image& image, double sigma, bool horizontal) {
    const double radius = std::ceil(3 * sigma);
    const Rect e = image.extent();
    const Rect extent = e.isInfinite() ? e : (horizontal ? e.insetBy(-radius, 0) : e.insetBy(0, -radius));
    auto roi = [radius, horizontal](int, const Rect& d) {
        return horizontal ? d.insetBy(-radius, 0) : d.insetBy(0, -radius);
    };
    return gaussianPass().apply(extent, roi,
                                {image, horizontal ? Vector{1, 0} : Vector{0, 1}, sigma, radius});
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
