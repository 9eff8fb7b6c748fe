/*
 * Works out positions, ranges and scales for paging and zooming from plain numbers. The functions
 * share no state and can be called in any order. Empty or degenerate input is caught with a
 * neutral result, such as an empty range, zero scales or the value passed in, so that callers get
 * no division by a zero content size.
 */
#include "viewer/core/ViewerGeometry.h"

#include <algorithm>
#include <cmath>

namespace ViewerGeometry {

double pageTransitionFraction(double outgoingX, double incomingX) {
    double span = incomingX - outgoingX;
    // The span is the signed distance between the pages, so both directions work: -100 and 300
    // give 100 / 400 = 0.25, and 100 and -300 give -100 / -400 = 0.25.
    if (!std::isfinite(span) || std::abs(span) < 1e-9) return 0;
    double t = -outgoingX / span;
    if (!std::isfinite(t)) return 0;
    return std::clamp(t, 0.0, 1.0);
}

ViewerIndexRange cacheWindow(std::int64_t current, std::int64_t count) {
    if (count <= 0) return {};
    // Item 50 of 100 gives 40 to 60, length 21; item 3 gives 0 to 13, length 14.
    std::int64_t first = std::max<std::int64_t>(current - 10, 0);
    std::int64_t last = std::min<std::int64_t>(current + 10, count - 1);
    // Happens when current lies more than 10 outside the collection: item 25 of 10 gives first 15
    // and last 9, which would otherwise be a negative length.
    if (last < first) return {first, 0};
    return {first, last - first + 1};
}

std::pair<double, double> zoomScalesForContent(base::Size bounds, base::Size content) {
    if (content.width <= 0 || content.height <= 0) return {0, 0};
    double minimum = std::min(bounds.width / content.width, bounds.height / content.height);
    double maximum = 3 * minimum;
    // Content of 4000 x 1000 in bounds of 400 x 800 has minimum 0.1 and maximum 0.3. At 0.3 it is
    // only 300 high, so the next test raises the maximum to 0.8. Each step can only raise it, so
    // the first result still holds after the second.
    if (content.width * maximum < bounds.width) maximum = bounds.width / content.width;
    if (content.height * maximum < bounds.height) maximum = bounds.height / content.height;
    return {minimum, maximum};
}

base::Point centredContentOffset(base::Point requested, base::Size bounds, base::Size zoomingFrame) {
    if (zoomingFrame.width <= 0 || zoomingFrame.height <= 0) return requested;
    base::Point offset = requested;
    // A negative offset moves the content inwards: a frame 300 wide in bounds of 400 gets -50,
    // leaving 50 on both sides. An axis on which the frame fills the bounds keeps the requested
    // offset.
    if (zoomingFrame.width < bounds.width) offset.x = -(bounds.width - zoomingFrame.width) / 2;
    if (zoomingFrame.height < bounds.height) offset.y = -(bounds.height - zoomingFrame.height) / 2;
    return offset;
}

base::Rect aspectFitRect(base::Size photo, base::Point centre, base::Size fitBounds) {
    if (photo.width <= 0 || photo.height <= 0) return {centre.x, centre.y, 0, 0};
    double scale = std::min(fitBounds.width / photo.width, fitBounds.height / photo.height);
    // Unusable fit bounds collapse the rect to zero size at the centre.
    if (!std::isfinite(scale) || scale < 0) scale = 0;
    double width = photo.width * scale, height = photo.height * scale;
    return {centre.x - width / 2, centre.y - height / 2, width, height};
}

base::Size fittedPreviewSize(base::Size preview, double side) {
    // A preview that already fits is never enlarged. With side 300, 4000 x 3000 is scaled by 0.075
    // to 300 x 225.
    if (preview.width <= side && preview.height <= side) return preview;
    if (preview.width <= 0 || preview.height <= 0) return preview;
    double scale = std::min(side / preview.width, side / preview.height);
    return {std::round(preview.width * scale), std::round(preview.height * scale)};
}

}  // namespace ViewerGeometry
