/*
 * Builds a grey mask that is white where the photo stays sharp, and blurs the photo where the mask
 * is dark. outputImage asks maskImage, which picks one builder by mode; the circle, ellipse and
 * band are laid out in the uncropped photo through GradientMasks, then cut and scaled to the input
 * by placed. The finished mask goes inverted into the framework's variable blur or, where that
 * blur is missing, as it is into a blend with blurredImage. The uncropped size and crop rect have
 * to describe the same photo as the input before a mask is built.
 */
#include "engine/core/ZOVFocusFilter.h"

#include <cmath>

#include "engine/core/CIImageUtil.h"
#include "engine/core/EngineFilter.h"
#include "engine/core/GradientMasks.h"
#include "engine/core/PerThreadRenderContext.h"
#include "engine/core/ZOVDetailFilters.h"

using base::AffineTransform;
using imaging::Color;
using imaging::Image;

namespace {

const char* const kClassName = "ZOVFocusFilter";
const Color kWhite{1, 1, 1, 1}, kBlack{0, 0, 0, 1};

}  // namespace

ZOVFocusFilter::ZOVFocusFilter() : imaging::Filter(kClassName) {
    // Mode 1 is the circle, so a new filter has a shape but no strength: inputAmount, inputAngle
    // and the images get no value here.
    setValue("inputMode", 1.0);
    setValue("inputPosition", imaging::Vector{0.5, 0.5});
    setValue("inputRadius", 0.3f);
    setValue("inputRadiusX", 0.4f);
    setValue("inputRadiusY", 0.2f);
    setValue("inputFeathering", 0.3f);
}

std::vector<imaging::InputAttributes> ZOVFocusFilter::inputAttributes() const {
    using EngineFilter::attribute;
    const EngineFilter::Range unit{0, 1, 0, 1};
    return {
        attribute("inputAmount", "Amount", unit, 0.0, 0.0),
        attribute("inputPosition", "Position", {}, imaging::Vector{0.5, 0.5}, imaging::Vector{0.5, 0.5}),
        attribute("inputRadius", "Radius", unit, 0.0, 0.0),
        attribute("inputFeathering", "Feathering", unit, 0.0, 0.0),
        attribute("inputIsLinear", "Is Tilt-shift", unit, 0.0, 0.0),
        attribute("inputAngle", "Angle", {-M_PI, M_PI, -180, 180}, 0.0, 0.0),
    };
}

bool ZOVFocusFilter::hasMaskedVariableBlur() {
    // The probe creates a filter on the first call only and the answer holds for the life of the
    // process, so outputImage can ask on every render.
    static const bool available = imaging::Filter::create("CIMaskedVariableBlur") != nullptr;
    return available;
}

void ZOVFocusFilter::setCiContext(std::shared_ptr<imaging::Context> context) {
    // The key is the class name, not the instance, so focus filters used on the same thread share
    // one context.
    setPerThreadRenderContext(kClassName, std::move(context));
}

std::shared_ptr<imaging::Context> ZOVFocusFilter::ciContext() const {
    return perThreadRenderContext(kClassName);
}

void ZOVFocusFilter::setCachingEnabled(bool enabled) {
    cachingEnabled_ = enabled;
    if (!enabled) clearCache();
}

// Turns the stored number into a mode. A fraction is cut off, so 2.7 gives 2, while an unset value
// (-1) or one outside 0 to 4 gives 5, which no case in maskImage matches. The range test comes
// before the cast because converting -1.0 to unsigned is undefined.
unsigned ZOVFocusFilter::mode() const {
    const double value = doubleForKey("inputMode", -1);
    return value >= 0 && value <= kModeCustom ? unsigned(value) : unsigned(kModeCustom + 1);
}

Image ZOVFocusFilter::placed(const Image& mask) const {
    const base::Rect extent = imageForKey("inputImage").extent();
    return GradientMasks::placed(mask, GradientMasks::region(cropRect_, extent), extent.size);
}

Image ZOVFocusFilter::emptyMaskImage() const {
    const base::Rect region = GradientMasks::region(cropRect_, imageForKey("inputImage").extent());
    if (region.isNull() || region.isInfinite()) return {};
    // A constant colour has no bounds, so it is cropped first and then moved to the origin: a
    // region of 400 x 300 at (100, 50) becomes 400 x 300 at (0, 0).
    return Image::constantColor(kWhite).cropped(region).transformed(
        AffineTransform::translation(-region.minX(), -region.minY()));
}

Image ZOVFocusFilter::circularMaskImage() const {
    const auto frame = GradientMasks::frame(uncroppedImageSize_, imageForKey("inputImage").extent(),
                                            vectorForKey("inputPosition"));
    const float radius = floatForKey("inputRadius"), feathering = floatForKey("inputFeathering");
    return placed(GradientMasks::circle(frame.center, GradientMasks::innerRadius(frame.unit, radius),
                                        GradientMasks::outerRadius(frame.unit, radius, feathering), kWhite,
                                        kBlack));
}

Image ZOVFocusFilter::ellipticalMaskImage() const {
    const auto frame = GradientMasks::frame(uncroppedImageSize_, imageForKey("inputImage").extent(),
                                            vectorForKey("inputPosition"));
    const float radiusX = floatForKey("inputRadiusX"), radiusY = floatForKey("inputRadiusY");
    // A zero radius along the ellipse's own x axis leaves nothing to squeeze.
    if (!(radiusX != 0)) return {};
    const float feathering = floatForKey("inputFeathering");
    // inputRadiusX alone sets the inner and outer radii; inputRadiusY goes in only to shape the
    // ellipse, and inputRadius is not read in this mode.
    return placed(GradientMasks::ellipse(frame.center, GradientMasks::innerRadius(frame.unit, radiusX),
                                         GradientMasks::outerRadius(frame.unit, radiusX, feathering), radiusX,
                                         radiusY, floatForKey("inputAngle"), kWhite, kBlack));
}

Image ZOVFocusFilter::linearMirroredMaskImage() const {
    const auto frame = GradientMasks::frame(uncroppedImageSize_, imageForKey("inputImage").extent(),
                                            vectorForKey("inputPosition"));
    const float radius = floatForKey("inputRadius"), feathering = floatForKey("inputFeathering");
    // The amount sets the band's grey: below 1 the band itself is blurred by what is left.
    const float amount = floatForKey("inputAmount");
    return placed(GradientMasks::band(frame.center, GradientMasks::innerRadius(frame.unit, radius),
                                      GradientMasks::outerRadius(frame.unit, radius, feathering),
                                      floatForKey("inputAngle"), frame.size.height,
                                      Color{amount, amount, amount, 1}, kBlack));
}

Image ZOVFocusFilter::customMaskImage() const {
    const Image mask = imageForKey("inputCustomMaskImage");
    const base::Rect extent = imageForKey("inputImage").extent();
    // Scaling needs a finite, non-empty size on both sides. The painted mask is fitted to the
    // whole input, so the crop rect and the uncropped size play no part here.
    if (!mask || mask.extent().isInfinite() || mask.extent().isEmpty() || extent.isInfinite() ||
        extent.isEmpty())
        return {};
    return CIImageUtil::imageByScalingToSize(mask, extent.size);
}

Image ZOVFocusFilter::maskImage() const {
    switch (mode()) {
        case kModeNone:
            return emptyMaskImage();
        case kModeCircular:
            return circularMaskImage();
        case kModeElliptical:
            return ellipticalMaskImage();
        case kModeLinearMirrored:
            return linearMirroredMaskImage();
        case kModeCustom:
            return customMaskImage();
        default:
            return {};
    }
}

Image ZOVFocusFilter::blurredImage() const {
    // Only an empty slot triggers the work. After a change of input, amount or uncropped size the
    // old copy is still returned until it is cleared.
    if (!blurredImage_) {
        const Image input = imageForKey("inputImage");
        ZOVBlurFilter blur;
        blur.setValue("inputImage", input);
        // Amount 0.5 gives about 0.0033, the same fraction that outputImage multiplies by the
        // photo's size for the variable blur.
        blur.setValue("inputNormalizedBlurRadius", double(floatForKey("inputAmount")) / 150);
        blur.setUncroppedImageSize(uncroppedImageSize_.width == 0 && uncroppedImageSize_.height == 0
                                       ? input.extent().size
                                       : uncroppedImageSize_);
        blurredImage_ = blur.outputImage();
    }
    return blurredImage_;
}

Image ZOVFocusFilter::outputImage() const {
    const Image input = imageForKey("inputImage");
    const float amount = floatForKey("inputAmount");
    // Tested before the extent, so an input without finite bounds still passes through in mode 0
    // or at amount 0.
    if (mode() == kModeNone || amount == 0 || !input) return input;
    const base::Rect extent = input.extent();
    if (extent.isInfinite() || extent.isEmpty()) return {};
    const Image mask = maskImage();
    if (!mask) return {};
    if (hasMaskedVariableBlur()) {
        base::Size size = uncroppedImageSize_;
        if (size.width == 0 || size.height == 0) size = extent.size;
        // The radius follows the uncropped size, so a crop is blurred as strongly as the whole
        // photo: 4000 x 3000 at amount 0.5 gives 3464 x 0.0033, about 11.5 pixels.
        const double radius = std::sqrt(size.width * size.height) * (double(amount) / 150);
        // Clamping repeats the edge pixels outward, so the blur does not pull in transparency at
        // the border; it also makes the extent infinite, hence the final crop. The mask is
        // inverted because this blur is strongest where its mask is white.
        return input.clampedToExtent()
            .applyingFilter("CIMaskedVariableBlur",
                            {{"inputMask", CIImageUtil::invertedImage(mask)}, {"inputRadius", radius}})
            .cropped(extent);
    }
    // The blend takes the mask uninverted: white shows the sharp input, black the blurred
    // background.
    const Image output = input.applyingFilter(
        "CIBlendWithMask", {{"inputBackgroundImage", blurredImage()}, {"inputMaskImage", mask}});
    // Without caching the copy is dropped after each blend, so the next render picks up changed
    // inputs.
    if (!cachingEnabled_) blurredImage_ = Image();
    return output;
}
