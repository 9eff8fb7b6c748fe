// The viewer's arithmetic: the swipe fraction, the thumbnail cache window, the photo page's zoom
// scales and centring, the aspect-fit rectangles of the zoom transitions and the fitted save preview.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/base/Geometry.h"

// A range of item indexes [location, location + length).
struct ViewerIndexRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    bool contains(std::int64_t index) const { return index >= location && index < location + length; }
    bool operator==(const ViewerIndexRange&) const = default;
};

namespace ViewerGeometry {

// How far a swipe has come, from 0 (outgoing page in place) to 1 (incoming page in place), given the
// horizontal positions of the outgoing (xo) and incoming (xi) page. Pages at the same position (or
// positions that are not numbers) give 0; the result is kept within 0..1.
double pageTransitionFraction(double outgoingX, double incomingX);

// The items kept cached around `current`: max(current - 10, 0) through min(current + 10, count - 1).
// Empty when the collection is.
ViewerIndexRange cacheWindow(std::int64_t current, std::int64_t count);

// The minimum zoom fits the content into the bounds; the maximum is three times that, raised so that the
// content can fill the bounds in both directions. {0, 0} while a side of the content is 0.
std::pair<double, double> zoomScalesForContent(base::Size bounds, base::Size content);

// The offset that keeps a zooming frame smaller than the bounds centred on that axis.
base::Point centredContentOffset(base::Point requested, base::Size bounds, base::Size zoomingFrame);

// The rect of `photo` shown whole (aspect fit) at the scale that fits it into `fitBounds`, centred on
// `centre`. Zero size when the photo has no size.
base::Rect aspectFitRect(base::Size photo, base::Point centre, base::Size fitBounds);

// The size a save preview is shown at: fitted into a square of side `side` (keeping its aspect ratio)
// when a side exceeds it, else as it comes.
base::Size fittedPreviewSize(base::Size preview, double side);

}  // namespace ViewerGeometry
