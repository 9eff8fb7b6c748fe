// Image helper operations: UIKit and EXIF orientations, insetting into a coloured background, and
// colour vectors.
#pragma once

#include "platform/imaging/Image.h"
#include "platform/imaging/Parameter.h"
#include "platform/ui/Image.h"

namespace CIImageOrientation {

// The image of a UI image's pixels, turned by its orientation when that is not up; null for none.
imaging::Image imageWithUIImage(const ui::Image& image);

// UIKit orientation 0..7: the orientation's linear map, then the extent's lower-left corner moved to
// (0, 0) (for every value; values outside 0..7 map by the identity).
imaging::Image imageTransformedForUIImageOrientation(const imaging::Image& image, int orientation);
// EXIF orientation: the image itself for 1 and values outside 2..8; else the map, moved to the origin.
imaging::Image imageTransformedForExifOrientation(const imaging::Image& image, int orientation);
// The image scaled to `atRect`'s size and moved to its origin, source-over a colour cropped to `inRect`.
imaging::Image imageByInsettingInRect(const imaging::Image& image, const base::Rect& inRect,
                                      const base::Rect& atRect, const imaging::Color& backgroundColor);
// (red, green, blue, alpha).
imaging::Vector vectorWithColor(const imaging::Color& color);

}  // namespace CIImageOrientation
