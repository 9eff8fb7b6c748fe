// Drawing a collage page into one image at a requested size: the grid form (each photo in its
// template cell, framed as the user framed it on screen) and the strip form (whole photos in a row or
// a column at their own proportions). Both fit the page into the requested box.
#pragma once

#include <vector>

#include "compose/core/CollagePageTemplate.h"
#include "decorations/core/ZOVCompositionBackgrounds.h"
#include "platform/base/Geometry.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

struct CollageDecoration {
    ZOVCompositionFill pageBackgroundColor{ui::Color::white(), {}};  // a colour or a pattern
    double cellInset = 3;                                            // points on screen
    double cornerRounding = 0;                                       // points on screen
    double cellShadow = 0;                                           // points on screen, 0 for none
};

// One cell of a grid page: its photo (none leaves the cell empty) and the framing the user chose:
// the zoom and the offset as fractions of the zoomed, covering size.
struct CollageGridCell {
    ui::Image photo;
    double zoomScale = 1;
    base::Point contentOffset;
};

// The page of `pageSize` points (as on screen, without its margin) laid out on `pageTemplate` and
// fitted into `requested`; element i shows cells[i] (missing cells stay empty). The decoration is in
// page points and scales with the page.
ui::Image collageGridImage(const CollagePageTemplate& pageTemplate, base::Size pageSize, base::Size requested,
                           const CollageDecoration& decoration, const std::vector<CollageGridCell>& cells);

// A strip of whole photos. `horizontal` runs them in a row; `screenThickness` is the strip's
// thickness on screen inside its margins and `screenSpacing` the gap between photos there, from which
// the gaps and the rounding scale. The strip is 1/n of the requested height (a row) or width (a
// column), then reduced as a whole when it would not fit the requested box. Photos without pixels
// are left out.
ui::Image collageStripImage(bool horizontal, base::Size requested, double screenThickness,
                            double screenSpacing, const CollageDecoration& decoration,
                            const std::vector<ui::Image>& photos);
