/*
 * Lays soft-edged masks out in the pixel space of the whole uncropped photo, then fits them to the
 * part being rendered. The frame turns fractional settings into pixels, and one radial gradient is
 * the source of each shape: used as it is for a circle, squeezed for an ellipse, smeared sideways
 * for a band. Placing comes last, since cropping or scaling earlier would change what the centre
 * and radii measure.
 */
#include "engine/core/GradientMasks.h"

#include <algorithm>
#include <cmath>

using base::AffineTransform;
using imaging::Image;

namespace GradientMasks {

namespace {

Image radial(base::Point center, float r0, float r1, const imaging::Color& color0,
             const imaging::Color& color1) {
    return Image().applyingFilter("CIRadialGradient", {{"inputCenter", imaging::Vector{center.x, center.y}},
                                                       {"inputRadius0", double(r0)},
                                                       {"inputRadius1", double(r1)},
                                                       {"inputColor0", color0},
                                                       {"inputColor1", color1}});
}

// The turn is about the origin, so the shape must arrive centred there; moving it first would
// swing its centre around the origin.
Image turnedAndMoved(const Image& image, float angle, base::Point center) {
    return image.transformed(AffineTransform::rotation(-double(angle)))
        .transformed(AffineTransform::translation(center.x, center.y));
}

}  // namespace

Frame frame(base::Size uncroppedSize, const base::Rect& extent, const imaging::Vector& position) {
    Frame frame;
    frame.size = uncroppedSize.width == 0 && uncroppedSize.height == 0 ? extent.size : uncroppedSize;
    // Radii follow the photo's area: 4000 x 1000 gives a unit of 1000, so a radius setting of 0.3
    // becomes 300 pixels.
    frame.unit = std::sqrt(static_cast<float>(frame.size.width * frame.size.height)) * 0.5f;
    frame.center = {frame.size.width * position[0], frame.size.height * (1 - position[1])};
    return frame;
}

base::Rect region(const base::Rect& cropRect, const base::Rect& extent) {
    return cropRect.isEmpty() ? extent : cropRect;
}

float innerRadius(float unit, float radius) {
    return std::max(unit * radius, 0.1f);
}

float outerRadius(float unit, float radius, float feathering) {
    return std::max(unit * (radius + feathering), 0.1f);
}

Image circle(base::Point center, float r0, float r1, const imaging::Color& color0,
             const imaging::Color& color1) {
    return radial(center, r0, r1, color0, color1);
}

Image ellipse(base::Point center, float r0, float r1, float radiusX, float radiusY, float angle,
              const imaging::Color& color0, const imaging::Color& color1) {
    // r0 and r1 hold along the unturned x axis: radii 200 and 100 squeeze by 0.5, so an r0 of 60
    // reaches 30 vertically. radiusX must not be zero.
    const float squeeze = radiusY / radiusX;
    return turnedAndMoved(
        radial({0, 0}, r0, r1, color0, color1).transformed(AffineTransform::scale(1, double(squeeze))), angle,
        center);
}

Image band(base::Point center, float r0, float r1, float angle, double height, const imaging::Color& color0,
           const imaging::Color& color1) {
    // One pixel column through the gradient's centre, lifted by half the height so that the crop
    // keeps both sides of the profile.
    const Image column = radial({0, 0}, r0, r1, color0, color1)
                             .transformed(AffineTransform::translation(0, height * 0.5))
                             .cropped(base::Rect(0, 0, 1, height));
    // Clamping repeats the column's edge pixels without end, which makes the band; the shift down
    // puts its middle line back on y = 0 for the turn.
    const Image rows =
        column.applyingFilter("CIAffineClamp", {{"inputTransform", AffineTransform::identity()}})
            .transformed(AffineTransform::translation(0, -height * 0.5));
    return turnedAndMoved(rows, angle, center);
}

Image placed(const Image& mask, const base::Rect& region, base::Size target) {
    if (!mask || region.isNull() || region.isInfinite() || region.isEmpty() || !(target.width > 0) ||
        !(target.height > 0))
        return {};
    // For region (100, 50, 400, 200) and target 200 x 100, the cut piece moves by (-100, -50) and
    // is then halved. The move must precede the scale, as its offset is in uncropped pixels.
    return mask.cropped(region)
        .transformed(AffineTransform::translation(-region.minX(), -region.minY()))
        .transformed(AffineTransform::scale(target.width / region.width(), target.height / region.height()));
}

}  // namespace GradientMasks
