// The soft-edged grey masks of the gradient and focus filters, built in the coordinates of the whole
// uncropped image (origin bottom left) and placed over the rendered part of it.
#pragma once

#include "platform/base/Geometry.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/Parameter.h"

namespace GradientMasks {

// The whole photo the masks are laid out in: its size (the uncropped size, or the extent's when that
// is zero), half its geometric-mean side (single precision) and a position given as fractions with y
// from the top, in bottom-left pixel coordinates.
struct Frame {
    base::Size size;
    float unit = 0;
    base::Point center;
};
Frame frame(base::Size uncroppedSize, const base::Rect& extent, const imaging::Vector& position);
// The part of the uncropped photo the rendered image shows: the crop, or the extent when that is empty.
base::Rect region(const base::Rect& cropRect, const base::Rect& extent);

// Colour 0 within r0 of the centre, colour 1 beyond r1, a ramp between (radii at least 0.1 pixel).
imaging::Image circle(base::Point center, float r0, float r1, const imaging::Color& color0,
                      const imaging::Color& color1);
// The circle at the origin squeezed to radiusY / radiusX vertically, turned by -angle, moved to the centre.
imaging::Image ellipse(base::Point center, float r0, float r1, float radiusX, float radiusY, float angle,
                       const imaging::Color& color0, const imaging::Color& color1);
// A band along the horizontal line through the origin (colour 0 within r0, colour 1 beyond r1, the
// profile of a column of the circle extended sideways), turned by -angle and moved to the centre;
// `height` is the uncropped image's height, the extent of the profile taken.
imaging::Image band(base::Point center, float r0, float r1, float angle, double height,
                    const imaging::Color& color0, const imaging::Color& color1);

// The mask cut to `region` of the uncropped image, moved to the origin and scaled to `target` (the
// extent size of the image it covers); null when the region or the target is empty.
imaging::Image placed(const imaging::Image& mask, const base::Rect& region, base::Size target);

// Inner and outer radius in pixels: max(unit x radius, 0.1) and max(unit x (radius + feathering), 0.1).
float innerRadius(float unit, float radius);
float outerRadius(float unit, float radius, float feathering);

}  // namespace GradientMasks
