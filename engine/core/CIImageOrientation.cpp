/*
 * Turns and mirrors images according to UIKit or EXIF orientation values, and places an image on a
 * coloured background. Both orientation paths use one map about the origin, which can push the
 * picture to negative coordinates, so each then moves the extent back to (0, 0).
 */
#include "engine/core/CIImageOrientation.h"

#include <cmath>
#include <optional>

#include "engine/core/CIImageUtil.h"
#include "platform/imaging/UIImageConversion.h"
#include "platform/ui/ImageOrientation.h"

namespace CIImageOrientation {

using base::AffineTransform;

namespace {

// The orientation table's map in this layer's coordinates, whose y axis points up: the table's
// top-left map conjugated by the flip of y.
AffineTransform mapOf(std::optional<ui::ImageOrientation> orientation) {
    if (!orientation) return AffineTransform::identity();
    const auto& m = ui::orientationEntry(*orientation);
    // Flipping y before and after the map keeps the diagonal and negates the other two terms. A
    // clockwise quarter turn, x' = -y and y' = x with y down, becomes x' = y and y' = -x with y
    // up.
    return AffineTransform{double(m.xx), double(-m.yx), double(-m.xy), double(m.yy), 0, 0};
}

}  // namespace

imaging::Image imageWithUIImage(const ui::Image& image) {
    const imaging::Image pixels = imaging::imageFromUIImage(image);
    if (!pixels || image.imageOrientation() == ui::ImageOrientation::Up) return pixels;
    return imageTransformedForUIImageOrientation(pixels, static_cast<int>(image.imageOrientation()));
}

imaging::Image imageTransformedForUIImageOrientation(const imaging::Image& image, int orientation) {
    const imaging::Image mapped = image.transformed(mapOf(ui::imageOrientationFromRawValue(orientation)));
    const base::Rect e = mapped.extent();
    // A 100 x 50 image turned clockwise covers (0, -100) to (50, 0); this shift puts its corner at
    // (0, 0).
    return mapped.transformed(AffineTransform::translation(-e.minX(), -e.minY()));
}

imaging::Image imageTransformedForExifOrientation(const imaging::Image& image, int orientation) {
    auto known = ui::imageOrientationFromExif(orientation);
    // An unknown or upright value returns the image with its extent's origin untouched, unlike the
    // UIKit variant, which moves it to (0, 0) even then.
    if (!known || *known == ui::ImageOrientation::Up) return image;
    return CIImageUtil::imageTransformedToOrigin(image.transformed(mapOf(known)));
}

imaging::Image imageByInsettingInRect(const imaging::Image& image, const base::Rect& inRect,
                                      const base::Rect& atRect, const imaging::Color& backgroundColor) {
    // The image needs a non-empty extent starting at (0, 0), since scaling happens about the
    // origin: 200 x 100 placed in (10, 20, 100, 50) is halved, then shifted by (10, 20).
    const base::Rect e = image.extent();
    const imaging::Image placed =
        image.transformed(AffineTransform::scale(atRect.width() / e.width(), atRect.height() / e.height())
                              .concatenating(AffineTransform::translation(atRect.minX(), atRect.minY())));
    // A constant colour has no bounds, so the crop is what makes the background finite.
    const imaging::Image background = imaging::Image::constantColor(backgroundColor).cropped(inRect);
    return placed.applyingFilter("CISourceOverCompositing", {{"inputBackgroundImage", background}});
}

imaging::Vector vectorWithColor(const imaging::Color& color) {
    return {color.red, color.green, color.blue, color.alpha};
}

}  // namespace CIImageOrientation
