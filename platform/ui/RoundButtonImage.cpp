#include "platform/ui/RoundButtonImage.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageRenderer.h"

namespace ui {

Image roundButtonImageWithSize(const Image& icon, base::Size size, const Color& tintColor,
                               const Color& borderColor, const Color& fillColor) {
    const base::Rect bounds(0, 0, size.width, size.height);
    return ImageRenderer(size).image([&](GraphicsContext& context) {
        const base::Rect disc = bounds.insetBy(2, 2);
        context.setFillColor(fillColor);
        context.fillEllipse(disc);
        context.setStrokeColor(borderColor);
        context.setLineWidth(1);
        context.strokeEllipse(disc);
        if (icon.isNull()) return;
        const base::Size iconSize = icon.size();
        context.setFillColor(tintColor);
        context.drawImageAsMask(
            icon, {{bounds.midX() - iconSize.width / 2, bounds.midY() - iconSize.height / 2}, iconSize});
    });
}

}  // namespace ui
