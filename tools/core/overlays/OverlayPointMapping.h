// Overlay points and the photo's own pixels: a point on the displayed picture (after flip, quarter turns,
// straighten and crop, as the filter manager's geometry draws it) to the pixel of the unedited input image
// it shows, and back.
#pragma once

#include <optional>

#include "platform/base/Geometry.h"

class ZOVFilterManager;

namespace overlaymapping {

// A point of the overlay, with the displayed picture at `displayRect` (y down), to the input pixel it
// shows (the image's own coordinates: origin at the bottom left, y up). None while the display
// rectangle is empty or the manager has no input.
std::optional<base::Point> inputPixelForOverlayPoint(const ZOVFilterManager& manager, base::Point point,
                                                     const base::Rect& displayRect);
// The reverse: where an input pixel shows in the overlay.
std::optional<base::Point> overlayPointForInputPixel(const ZOVFilterManager& manager, base::Point pixel,
                                                     const base::Rect& displayRect);

}  // namespace overlaymapping
