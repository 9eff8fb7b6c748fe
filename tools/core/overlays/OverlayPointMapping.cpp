/*
 * Carries points between the overlay and the unedited input image in two stages, with the filtered
 * output image in between. One stage scales by the display rectangle and flips y; the other leaves
 * the geometry to the filter manager. Both directions return nullopt before any division when the
 * output size or the rectangle is unusable.
 */
#include "tools/core/overlays/OverlayPointMapping.h"

#include "editmodel/core/ZOVFilterManager.h"
#include "tools/core/overlays/OverlayValueRules.h"

namespace overlaymapping {

namespace {

bool hasPicture(const ZOVFilterManager& manager, base::Size& output) {
    output = manager.outputImageSize();
    return output.width > 0 && output.height > 0;
}

}  // namespace

std::optional<base::Point> inputPixelForOverlayPoint(const ZOVFilterManager& manager, base::Point point,
                                                     const base::Rect& displayRect) {
    base::Size output;
    if (!hasPicture(manager, output)) return std::nullopt;
    const auto normalized = overlayrules::normalizedPoint(point, displayRect);
    if (!normalized) return std::nullopt;
    // The output's own coordinates have their origin at the bottom left.
    const base::Point outputPixel{normalized->x * output.width, (1 - normalized->y) * output.height};
    return manager.convertPointFromFilteredImageToUnfilteredImage(outputPixel);
}

std::optional<base::Point> overlayPointForInputPixel(const ZOVFilterManager& manager, base::Point pixel,
                                                     const base::Rect& displayRect) {
    base::Size output;
    // The rectangle is tested here because pointFromNormalized does not test it; in the other
    // direction normalizedPoint does.
    if (!hasPicture(manager, output) || !overlayrules::isUsableDisplayRect(displayRect)) return std::nullopt;
    const base::Point outputPixel = manager.convertPointFromUnfilteredImageToFilteredImage(pixel);
    // With an output 200 high, outputPixel.y = 150 gives 1 - 0.75 = 0.25, a quarter of the way
    // down the rectangle.
    return overlayrules::pointFromNormalized({outputPixel.x / output.width, 1 - outputPixel.y / output.height},
                                             displayRect);
}

}  // namespace overlaymapping
