/*
 * Draws a collage into an opaque image, either from a template's cells or as a strip of photos in
 * a row. Both functions first work out one factor k from screen size to output size, and use it
 * for spacing, corners and shadows so that the output keeps the look of the screen at any size.
 * They then fill the background and, cell by cell, cast the shadow before drawing the photo over
 * it. Unusable sizes give an empty image.
 */
#include "compose/core/CollageRenderer.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/BezierPath.h"
#include "platform/ui/ImageRenderer.h"

namespace {

ui::ImageRendererFormat outputFormat() {
    ui::ImageRendererFormat format;
    // At scale 1 a unit is a pixel, so the sizes computed below are the pixel sizes of the result.
    format.scale = 1;
    format.opaque = true;
    return format;
}

// Shadow of the cell's shape: the page colour filled under a black shadow towards the lower right.
void castShadow(ui::GraphicsContext& context, const ui::BezierPath& path, double shadow, double k,
                const ZOVCompositionFill& page) {
    if (shadow <= 0) return;
    const double offset = 1.5 * shadow * k;
    context.setShadow({offset, offset}, 2 * shadow * k, ui::Color::black());
    page.fillPath(context, path);
    // Without this the photo drawn next would cast a shadow of its own.
    context.clearShadow();
}

}  // namespace

ui::Image collageGridImage(const CollagePageTemplate& pageTemplate, base::Size pageSize, base::Size requested,
                           const CollageDecoration& decoration, const std::vector<CollageGridCell>& cells) {
    const base::Size dimensions = pageTemplate.pageDimensions();
    if (dimensions.width <= 0 || dimensions.height <= 0 || pageSize.width <= 0 || pageSize.height <= 0 ||
        requested.width <= 0 || requested.height <= 0)
        return {};
    // The smaller ratio fits the page inside the request with its proportions kept: a 300 x 400
    // page asked for at 600 x 600 gets k = 1.5 and becomes 450 x 600.
    const float k =
        std::min(float(requested.width / pageSize.width), float(requested.height / pageSize.height));
    const double width = std::round(pageSize.width * k), height = std::round(pageSize.height * k);
    const double c = decoration.cellInset * k, r = decoration.cornerRounding * k;
    // The inset is taken once here around the page and again inside each cell's path. With c = 10
    // a rectangular cell lies 20 from the page edge and 20 from its neighbour, so border and gaps
    // match.
    const base::Rect area(c, c, width - 2 * c, height - 2 * c);
    const double sx = area.size.width / dimensions.width, sy = area.size.height / dimensions.height;

    return ui::ImageRenderer({width, height}, outputFormat()).image([&](ui::GraphicsContext& context) {
        decoration.pageBackgroundColor.fillRect(context, {0, 0, width, height});
        const auto& elements = pageTemplate.elements();
        for (size_t i = 0; i < elements.size(); ++i) {
            const base::Rect b = elements[i]->boundingRect();
            const base::Rect frame(b.origin.x * sx + c, b.origin.y * sy + c, b.size.width * sx,
                                   b.size.height * sy);
            auto path = elements[i]->bezierPathWithScale(
                {frame.size.width / b.size.width, frame.size.height / b.size.height}, c, r);
            if (!path) continue;
            // The path was built from the template origin, so it needs the shift by c that `frame`
            // already includes.
            path->applyTransform(base::AffineTransform::translation(c, c));
            castShadow(context, *path, decoration.cellShadow, k, decoration.pageBackgroundColor);
            // A cell without a photo keeps the shadow already cast and shows the page colour.
            if (i >= cells.size() || cells[i].photo.isNull()) continue;
            const CollageGridCell& cell = cells[i];
            const base::Size photo = cell.photo.size();
            if (photo.width <= 0 || photo.height <= 0) continue;
            // The larger ratio makes the photo cover the whole frame. A 200 x 100 photo in a 100 x
            // 100 frame gets s = 1, and the overflow is cut by the clip.
            const float s =
                std::max(float(frame.size.width / photo.width), float(frame.size.height / photo.height));
            const double w = photo.width * s * cell.zoomScale, h = photo.height * s * cell.zoomScale;
            context.saveGState();
            context.clipToPath(*path);
            // The offset is a fraction of the drawn size: for that photo at zoom 1, an x offset of
            // 0.25 moves it 50 to the left and centres it.
            context.drawImage(cell.photo, {frame.origin.x - w * cell.contentOffset.x,
                                           frame.origin.y - h * cell.contentOffset.y, w, h});
            context.restoreGState();
        }
    });
}

ui::Image collageStripImage(bool horizontal, base::Size requested, double screenThickness,
                            double screenSpacing, const CollageDecoration& decoration,
                            const std::vector<ui::Image>& photos) {
    // `sizes` and `shown` are filled together and share an index. `shown` points into the caller's
    // vector, which must stay unchanged until drawing ends.
    std::vector<base::Size> sizes;
    std::vector<const ui::Image*> shown;
    for (const auto& photo : photos) {
        const base::Size size = photo.isNull() ? base::Size{} : photo.size();
        if (size.width <= 0 || size.height <= 0) continue;
        sizes.push_back(size);
        shown.push_back(&photo);
    }
    if (shown.empty() || screenThickness <= 0 || requested.width <= 0 || requested.height <= 0) return {};
    // Only the photos drawn share the box (a missing one takes no share of its thickness).
    const double n = double(shown.size());
    // Along the strip: its length; across: its thickness.
    const double thickness = (horizontal ? requested.height : requested.width) / n;
    // Two square photos in a horizontal strip asked for at 1200 x 1200 give thickness 600. With
    // screen thickness 100 and spacing 5, k = 6, the gap is 30, the photos are 540 high and the
    // length is 30 + 2 * 570 = 1170. Gaps come from the spacing argument, not from the
    // decoration's cell inset.
    double k = thickness / screenThickness;
    double gap = screenSpacing * k;
    double photoThickness = thickness - 2 * gap;
    double length = gap;
    for (const auto& size : sizes)
        length += (horizontal ? photoThickness * size.width / size.height
                              : photoThickness * size.height / size.width) +
                  gap;

    // Fit the whole strip into the requested box.
    const double outWidth = horizontal ? length : thickness, outHeight = horizontal ? thickness : length;
    // The limit of 1 means a strip is shrunk but not enlarged: 2400 x 600 in a 1200 x 1200 box
    // gets 0.5 and becomes 1200 x 300.
    const double fit = std::min({1.0, requested.width / outWidth, requested.height / outHeight});
    // All three shrink together, and before the radius and shadows are derived from k, so the
    // decoration stays in proportion.
    k *= fit, gap *= fit, photoThickness *= fit;
    // Rounding down stays within the fitted size, and the minimum of 1 keeps a very thin strip
    // from having no pixels.
    const double width = std::max(1.0, std::floor(outWidth * fit)),
                 height = std::max(1.0, std::floor(outHeight * fit));
    const double radius = decoration.cornerRounding * k;

    return ui::ImageRenderer({width, height}, outputFormat()).image([&](ui::GraphicsContext& context) {
        decoration.pageBackgroundColor.fillRect(context, {0, 0, width, height});
        double along = gap;
        for (size_t i = 0; i < shown.size(); ++i) {
            const base::Size size = sizes[i];
            const double extent = horizontal ? photoThickness * size.width / size.height
                                             : photoThickness * size.height / size.width;
            const base::Rect rect = horizontal ? base::Rect(along, gap, extent, photoThickness)
                                               : base::Rect(gap, along, photoThickness, extent);
            // The position advances by the photo and one gap, the same sum as in `length`, so the
            // last photo is followed by a closing gap.
            along += extent + gap;
            const ui::BezierPath path = ui::BezierPath::roundedRect(rect, radius);
            castShadow(context, path, decoration.cellShadow, k, decoration.pageBackgroundColor);
            // Saving and restoring confines the clip to this photo; otherwise the next one would
            // be cut by it too.
            context.saveGState();
            if (radius > 0) context.clipToPath(path);
            context.drawImage(*shown[i], rect);
            context.restoreGState();
        }
    });
}
