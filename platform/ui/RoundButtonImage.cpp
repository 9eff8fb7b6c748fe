/*
 * Renders an icon as a mask over a filled, outlined oval and returns the result as an image.
 */
#include "platform/ui/RoundButtonImage.h"

#include "platform/ui/ImageRenderer.h"

namespace ui {

Image roundButtonImage(const Image& icon, base::Size size, const Color& tint, const Color& border,
                       const Color& fill) {
    return ImageRenderer(size).image([&](GraphicsContext& context) {
        // A 44 by 44 size gives an oval from 2 to 42 on both axes.
        const base::Rect oval = base::Rect{{0, 0}, size}.insetBy(2, 2);
        context.setFillColor(fill);
        context.fillEllipse(oval);
        context.setStrokeColor(border);
        context.setLineWidth(1);
        context.strokeEllipse(oval);
        const base::Size iconSize = icon.size();
        context.setFillColor(tint);
        // A 24 point icon in 44 points starts at 10.
        context.drawImageAsMask(
            icon, {{(size.width - iconSize.width) / 2, (size.height - iconSize.height) / 2}, iconSize});
    });
}

}  // namespace ui
