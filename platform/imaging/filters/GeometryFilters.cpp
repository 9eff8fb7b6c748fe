// Geometry: affine transforms, clamping, tiling, cropping and Lanczos scaling.
#include <cmath>

#include "platform/imaging/KernelFilter.h"
#include "platform/imaging/filters/BuiltInFilters.h"

namespace imaging::filters {

namespace {

using base::AffineTransform;
using base::Rect;

// Registers filters that move, extend, repeat, crop or resample an image. The affine ones share
// this input declaration and a reader that falls back to identity, then delegate to Image
// operations. Scaling is separable: one kernel runs first along x and then along y, the second
// pass reading the first one's result. Each pass must state its output extent and the source area
// it reads, and both have to agree with the kernel's sampling loop.
InputAttributes transformInput() {
    InputAttributes attributes;
    attributes.name = "inputTransform";
    attributes.type = AttributeType::Transform;
    attributes.displayName = "Transform";
    attributes.defaultValue = AffineTransform::identity();
    attributes.identity = AffineTransform::identity();
    return attributes;
}

AffineTransform transformOf(const Filter& filter) {
    return filter.transformForKey("inputTransform").value_or(AffineTransform::identity());
}

// One direction of a separable Lanczos (a = 3) resampling by `scale`.
const Kernel& lanczosPass() {
    // Parsed once, on first use, and shared by both directions. The loop visits source pixel
    // centres within the support around u, the destination position mapped back to the source.
    // When shrinking, f widens the support to cover the pixels being merged: scale 0.5 reaches 6
    // source pixels each way instead of 3. Dividing by the weight sum keeps flat areas flat,
    // because the sampled weights need not add up to exactly 1.
    static const auto kernel = Kernel::parse(R"(
kernel vec4 lanczosPass(Sampler image, vec2 direction, float scale) {
    vec2 p = destCoord();
    float along = dot(p, direction);
    vec2 across = p - direction * along;
    float u = along / scale;
    float f = min(scale, 1.0);
    float support = 3.0 / f;
    vec4 sum = vec4(0.0);
    float weights = 0.0;
    for (float c = floor(u - support) + 0.5; c <= u + support; c += 1.0) {
        float x = (c - u) * f;
        float w = 1.0;
        if (abs(x) >= 3.0) {
            w = 0.0;
        } else if (abs(x) > 1e-5) {
            float px = 3.14159265 * x;
            w = 3.0 * sin(px) * sin(px / 3.0) / (px * px);
        }
        sum += w * sampleAt(image, across + direction * c);
        weights += w;
    }
    return weights != 0.0 ? sum / weights : vec4(0.0);
})",
                                             nullptr)
                                   .at(0);
    return *kernel;
}

// Resamples along one axis and leaves the other coordinate untouched. A factor of 1 skips the
// pass, and nonpositive factors return early because the kernel and the region below divide by
// scale.
Image lanczosScale(const Image& image, double scale, bool horizontal) {
    if (scale == 1 || scale <= 0) return image;
    const Rect e = image.extent();
    Rect extent = e;
    if (!e.isInfinite()) {
        extent = horizontal ? Rect(e.minX() * scale, e.minY(), e.width() * scale, e.height())
                            : Rect(e.minX(), e.minY() * scale, e.width(), e.height() * scale);
    }
    // Must cover the kernel's support. The extra pixel allows for the loop starting up to half a
    // pixel before u - support and for the width of the sampled pixel itself.
    const double support = 3 / std::min(scale, 1.0) + 1;
    // Maps a destination rectangle back to the source and pads both ends: at scale 0.5 the support
    // is 7, so x from 0 to 100 needs source x from -7 to 207.
    auto roi = [scale, support, horizontal](int, const Rect& d) {
        if (horizontal)
            return Rect(d.minX() / scale - support, d.minY(), d.width() / scale + 2 * support, d.height());
        return Rect(d.minX(), d.minY() / scale - support, d.width(), d.height() / scale + 2 * support);
    };
    return lanczosPass().apply(extent, roi, {image, horizontal ? Vector{1, 0} : Vector{0, 1}, scale});
}

}  // namespace

void registerGeometryFilters() {
    registerFunctionFilter("CIAffineTransform", {imageInput(), transformInput()}, [](const Filter& filter) {
        const Image image = filter.imageForKey("inputImage");
        return image ? image.transformed(transformOf(filter)) : Image();
    });

    // The transform comes before the clamp, so the edges extended outward are those of the
    // transformed image.
    registerFunctionFilter("CIAffineClamp", {imageInput(), transformInput()}, [](const Filter& filter) {
        const Image image = filter.imageForKey("inputImage");
        return image ? image.transformed(transformOf(filter)).clampedToExtent() : Image();
    });

    registerFunctionFilter("CIAffineTile", {imageInput(), transformInput()}, [](const Filter& filter) {
        const Image image = filter.imageForKey("inputImage");
        return image ? image.affineTiled(transformOf(filter)) : Image();
    });

    const double huge = 8.98846567431158e307;
    registerFunctionFilter(
        "CICrop",
        {imageInput(), vectorInput("inputRectangle", "Rectangle", {-huge, -huge, 2 * huge, 2 * huge},
                                   AttributeType::Rectangle, true)},
        [huge](const Filter& filter) {
            const Image image = filter.imageForKey("inputImage");
            if (!image) return Image();
            const Vector rect = filter.vectorForKey("inputRectangle");
            // The default rectangle means no crop and is caught here, before its huge values reach
            // any rectangle arithmetic.
            if (rect[0] <= -huge && rect[2] >= 2 * huge) return image;
            return image.cropped(rect.rect());
        });

    registerFunctionFilter("CILanczosScaleTransform",
                           {imageInput(), scalarInput("inputScale", "Scale", 1, 0, 1.5, 1),
                            scalarInput("inputAspectRatio", "Aspect Ratio", 1, 0.05, 1.5, 1)},
                           [](const Filter& filter) {
                               const Image image = filter.imageForKey("inputImage");
                               if (!image) return Image();
                               const double scale = filter.doubleForKey("inputScale", 1);
                               const double aspect = filter.doubleForKey("inputAspectRatio", 1);
                               // Has to be tested here, since lanczosScale would hand back the
                               // image at full size for a nonpositive factor.
                               if (scale <= 0 || aspect <= 0) return Image::emptyImage();
                               // The aspect ratio affects width only: scale 0.5 with aspect 1.2
                               // turns 200 x 100 into 120 x 50.
                               return lanczosScale(lanczosScale(image, scale * aspect, true), scale, false);
                           });
}

}  // namespace imaging::filters
