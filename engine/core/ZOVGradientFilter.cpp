/*
 * Makes a grey mask and uses it to show a second image over a first. outputImage returns early
 * when the blend would change nothing, then outputGradientImage picks the mask by type, and the
 * second image is stretched to the first one's size and blended. The shaped masks take their
 * measures and colours from layout, in coordinates of the uncropped image, and go through placed
 * to be cut and scaled to the first image. The constant mask needs neither step.
 */
#include "engine/core/ZOVGradientFilter.h"

#include <cmath>

#include "engine/core/EngineFilter.h"
#include "engine/core/GradientMasks.h"

using imaging::Color;
using imaging::Image;

// The quantities every mask type but the constant one shares.
struct ZOVGradientFilter::Layout {
    double width = 0, height = 0;  // the uncropped size
    // A 4000 x 3000 image gives sqrt(12,000,000) / 2, about 1732, and so does a 3000 x 4000 one:
    // measures based on it do not depend on orientation.
    float unit = 0;                // U = sqrt(W x H) / 2
    base::Point center;            // the position in bottom-left coordinates
    Color color0, color1;          // the radial generators' colours (on inside, off outside)
};

ZOVGradientFilter::ZOVGradientFilter() : imaging::Filter("ZOVGradientFilter") {
    // No gradient type is set here, so with both images given the output is none until a caller
    // chooses one.
    setValue("inputAmount", 1.0f);
    setValue("inputPosition", imaging::Vector{0.5, 0.5});
    setValue("inputRadius", 0.3f);
    setValue("inputRadiusX", 0.2f);
    setValue("inputRadiusY", 0.3f);
    setValue("inputFeathering", 0.3f);
}

std::vector<imaging::InputAttributes> ZOVGradientFilter::inputAttributes() const {
    using EngineFilter::attribute;
    using imaging::AttributeType;
    const EngineFilter::Range unit{0, 1, 0, 1};
    // The angle is stored in radians: linearMaskImage passes it straight to sin and cos.
    return {
        attribute("inputAmount", "Amount", unit, 1.0, 0.0),
        attribute("inputPosition", "Position", {}, imaging::Vector{0.5, 0.5}, imaging::Vector{0.5, 0.5}),
        attribute("inputRadius", "Radius", unit, 0.0, 0.0),
        attribute("inputRadiusX", "Radius", unit, 0.0, 0.0),
        attribute("inputRadiusY", "Radius", unit, 0.0, 0.0),
        attribute("inputFeathering", "Feathering", unit, 0.0, 0.0),
        attribute("inputGradientType", "Gradient Type", {}, 1, 1, AttributeType::Integer),
        attribute("inputInvertGradient", "Invert Gradient", {}, false, false, AttributeType::Boolean),
        attribute("inputAngle", "Angle", {-M_PI, M_PI, -180, 180}, 0.0, 0.0),
    };
}

ZOVGradientFilter::Layout ZOVGradientFilter::layout() const {
    const GradientMasks::Frame frame = GradientMasks::frame(
        uncroppedImageSize_, imageForKey("inputImage1").extent(), vectorForKey("inputPosition"));
    Layout layout;
    layout.width = frame.size.width;
    layout.height = frame.size.height;
    layout.unit = frame.unit;
    layout.center = frame.center;
    const float amount = floatForKey("inputAmount");
    // The amount is the brightness of the on colour: at 0.6 the second image shows only in part,
    // even where the mask is strongest.
    const Color on{amount, amount, amount, 1}, off{0, 0, 0, 1};
    const bool inverted = doubleForKey("inputInvertGradient") != 0;
    // Inverting swaps the two colours; it does not take one minus the mask. At amount 0.6 the
    // inside becomes 0 and the outside 0.6, so the amount still caps the effect.
    layout.color0 = inverted ? off : on;
    layout.color1 = inverted ? on : off;
    return layout;
}

Image ZOVGradientFilter::placed(const Image& mask) const {
    // The first image decides the mask's size because the output covers it; the second is fitted
    // to it later, in outputImage.
    const base::Rect extent = imageForKey("inputImage1").extent();
    return GradientMasks::placed(mask, GradientMasks::region(cropRect_, extent), extent.size);
}

Image ZOVGradientFilter::constantMaskImage() const {
    const float amount = floatForKey("inputAmount");
    // A constant colour is unbounded, so it is cropped to the first image. It is the same
    // everywhere, so position and crop rect do not matter, and the invert flag is not read here.
    return Image::constantColor(Color{amount, amount, amount, 1})
        .cropped(imageForKey("inputImage1").extent());
}

Image ZOVGradientFilter::linearMaskImage() const {
    const Layout l = layout();
    // This is half the length of the ramp; inputFeathering has no part in the linear type.
    const float d = floatForKey("inputRadius") * l.unit;
    const double angle = floatForKey("inputAngle");
    // Angle 0 points straight up, as y grows upward here. For 4000 x 3000, a centred position and
    // radius 0.3, the ramp runs from (2000, 2020) down to (2000, 980), black above and the
    // amount's grey below unless inverted.
    const base::Point along{double(d) * std::sin(angle), double(d) * std::cos(angle)};
    // The linear generator runs from its colour 0 to colour 1: off to on, the other way round from the radial
    // ones.
    const Image mask = Image().applyingFilter(
        "CILinearGradient", {{"inputPoint0", imaging::Vector{l.center.x + along.x, l.center.y + along.y}},
                             {"inputPoint1", imaging::Vector{l.center.x - along.x, l.center.y - along.y}},
                             {"inputColor0", l.color1},
                             {"inputColor1", l.color0}});
    return placed(mask);
}

Image ZOVGradientFilter::linearMirroredMaskImage() const {
    const Layout l = layout();
    const float r = floatForKey("inputRadius"), f = floatForKey("inputFeathering");
    // The inner radius depends on the radius alone; feathering enters only in the outer one, where
    // the fade ends.
    return placed(GradientMasks::band(l.center, GradientMasks::innerRadius(l.unit, r),
                                      GradientMasks::outerRadius(l.unit, r, f), floatForKey("inputAngle"),
                                      l.height, l.color0, l.color1));
}

Image ZOVGradientFilter::circularMaskImage() const {
    const Layout l = layout();
    const float r = floatForKey("inputRadius"), f = floatForKey("inputFeathering");
    return placed(GradientMasks::circle(l.center, GradientMasks::innerRadius(l.unit, r),
                                        GradientMasks::outerRadius(l.unit, r, f), l.color0, l.color1));
}

Image ZOVGradientFilter::ellipticalMaskImage() const {
    const Layout l = layout();
    const float rx = floatForKey("inputRadiusX"), ry = floatForKey("inputRadiusY");
    // A zero horizontal radius has no ellipse to squeeze.
    if (!(rx != 0)) return {};
    const float f = floatForKey("inputFeathering");
    return placed(GradientMasks::ellipse(l.center, GradientMasks::innerRadius(l.unit, rx),
                                         GradientMasks::outerRadius(l.unit, rx, f), rx, ry,
                                         floatForKey("inputAngle"), l.color0, l.color1));
}

Image ZOVGradientFilter::outputGradientImage() const {
    const imaging::Parameter type = valueForKey("inputGradientType");
    // An unset type is turned away before the conversion, so it cannot be taken for 0, the
    // constant type.
    if (!type.isNumber()) return {};
    const double value = type.toDouble();
    // The value is compared without rounding, so 1.5 matches no type and gives no mask.
    if (value == kGradientTypeConstant) return constantMaskImage();
    if (value == kGradientTypeLinear) return linearMaskImage();
    if (value == kGradientTypeLinearMirrored) return linearMirroredMaskImage();
    if (value == kGradientTypeCircular) return circularMaskImage();
    if (value == kGradientTypeElliptical) return ellipticalMaskImage();
    return {};
}

Image ZOVGradientFilter::outputImage() const {
    const Image first = imageForKey("inputImage1");
    Image second = imageForKey("inputImage2");
    // At amount 0 both mask colours are black and the blend would give the first image anyway, so
    // the mask is not built.
    if (doubleForKey("inputAmount") == 0 || !first || !second) return first;
    const Image mask = outputGradientImage();
    if (!mask) return {};
    const base::Rect extent1 = first.extent(), extent2 = second.extent();
    // Width and height scale separately, so proportions can change: a 1000 x 1000 second image
    // over a 2000 x 1500 first one is scaled by 2 and 1.5. The tests for a positive size keep the
    // division from meeting a zero. The scale works about the origin, so it matches extents that
    // start there.
    if (!(extent1 == extent2) && extent2.width() > 0 && extent2.height() > 0)
        second = second.transformed(base::AffineTransform::scale(extent1.width() / extent2.width(),
                                                                 extent1.height() / extent2.height()));
    // White in the mask shows the second image, black the first, and grey mixes them.
    return second.applyingFilter("CIBlendWithMask",
                                 {{"inputBackgroundImage", first}, {"inputMaskImage", mask}});
}
