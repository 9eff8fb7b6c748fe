#include "browser/core/ThumbnailGridLayout.h"

#include <algorithm>
#include <cmath>

ThumbnailGridLayout ThumbnailGridLayout::compute(base::Size bounds, bool panorama) {
    ThumbnailGridLayout layout;
    double w = bounds.width, h = bounds.height;
    // The shorter side is taken in single precision; std::round rounds halves away from zero.
    double m = std::min(static_cast<float>(w), static_cast<float>(h));
    double s = std::max(std::round(m / 100) - 4, 1.0);
    layout.spacing = s;
    if (panorama) {
        layout.columns = 1;
        layout.itemSize = {w, 100};
        layout.sectionInset = {s, 0, s, 0};
        return layout;
    }
    double n = std::max(std::round(m / 150), 4.0);
    double provisional = std::floor((m - s * n + 1) / n);
    double columns = std::max(std::round((w - s) / (provisional + s)), 1.0);
    if (!std::isfinite(columns)) columns = 1;
    double side = std::max(std::round((w - s) / columns - s), 0.0);
    // A side rounded up past the width (the columns and their gaps wider than the view) is rounded down:
    // no column is cut at the edges.
    if (side * columns + s * (columns - 1) > w)
        side = std::max(std::floor((w - s * (columns - 1)) / columns), 0.0);
    layout.columns = static_cast<int>(columns);
    layout.itemSize = {side, side};
    double sideInset = (w - side * columns - s * (columns - 1)) / 2;
    layout.sectionInset = {s, sideInset, s, sideInset};
    return layout;
}
