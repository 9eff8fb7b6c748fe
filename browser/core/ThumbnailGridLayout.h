// The square thumbnail grid's geometry for a view size: spacing, item size, columns and the side
// insets that centre the columns; panoramas get one full-width column of 100-point rows.
#pragma once

#include "platform/base/Geometry.h"

struct ThumbnailGridLayout {
    double spacing = 0;  // both the inter-item and the line spacing
    base::Size itemSize;
    int columns = 0;
    base::EdgeInsets sectionInset;

    static ThumbnailGridLayout compute(base::Size bounds, bool panorama);
};
