#include "engine/core/CIImageOrientation.h"

#include <cmath>
#include <numbers>

#include "engine/core/CIImageUtil.h"
#include "platform/imaging/UIImageConversion.h"

namespace CIImageOrientation {

using base::AffineTransform;

namespace {

// The maps by EXIF number; S (x -> -x) is applied first, then the rotation.
AffineTransform exifMap(int orientation) {
    const AffineTransform mirror = AffineTransform::scale(-1, 1);
    const double pi = std::numbers::pi;
    auto rotation = [](double angle) {
        // Exact quarter turns, free of rounding noise in the extent.
        const double c = std::round(std::cos(angle)), s = std::round(std::sin(angle));
        return AffineTransform{c, s, -s, c, 0, 0};
    };
    switch (orientation) {
        case 2:
            return mirror;
        case 3:
            return rotation(pi);
        case 4:
            return mirror.concatenating(rotation(pi));
        case 5:
            return mirror.concatenating(rotation(pi / 2));
        case 6:
            return rotation(-pi / 2);
        case 7:
            return mirror.concatenating(rotation(-pi / 2));
        case 8:
            return rotation(pi / 2);
        default:
            return AffineTransform::identity();
    }
}

int exifForUIKit(int orientation) {
    static const int table[] = {1, 3, 8, 6, 2, 4, 5, 7};
    return orientation >= 0 && orientation <= 7 ? table[orientation] : 1;
}

}  // namespace

imaging::Image imageWithUIImage(const ui::Image& image) {
    const imaging::Image pixels = imaging::imageFromUIImage(image);
    if (!pixels || image.imageOrientation() == ui::ImageOrientation::Up) return pixels;
    return imageTransformedForUIImageOrientation(pixels, static_cast<int>(image.imageOrientation()));
}

imaging::Image imageTransformedForUIImageOrientation(const imaging::Image& image, int orientation) {
    const imaging::Image mapped = image.transformed(exifMap(exifForUIKit(orientation)));
    const base::Rect e = mapped.extent();
    return mapped.transformed(AffineTransform::translation(-e.minX(), -e.minY()));
}

imaging::Image imageTransformedForExifOrientation(const imaging::Image& image, int orientation) {
    if (orientation < 2 || orientation > 8) return image;
    return CIImageUtil::imageTransformedToOrigin(image.transformed(exifMap(orientation)));
}

imaging::Image imageByInsettingInRect(const imaging::Image& image, const base::Rect& inRect,
                                      const base::Rect& atRect, const imaging::Color& backgroundColor) {
    const base::Rect e = image.extent();
    const imaging::Image placed =
        image.transformed(AffineTransform::scale(atRect.width() / e.width(), atRect.height() / e.height())
                              .concatenating(AffineTransform::translation(atRect.minX(), atRect.minY())));
    const imaging::Image background = imaging::Image::constantColor(backgroundColor).cropped(inRect);
    return placed.applyingFilter("CISourceOverCompositing", {{"inputBackgroundImage", background}});
}

imaging::Vector vectorWithColor(const imaging::Color& color) {
    return {color.red, color.green, color.blue, color.alpha};
}

}  // namespace CIImageOrientation
