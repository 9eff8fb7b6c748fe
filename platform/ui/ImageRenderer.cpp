#include "platform/ui/ImageRenderer.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Screen.h"

namespace ui {

ImageRenderer::ImageRenderer(base::Size size, ImageRendererFormat format)
    : size_(size), scale_(format.scale > 0 ? format.scale : Screen::main().scale()), format_(format) {}

Image ImageRenderer::image(const std::function<void(GraphicsContext&)>& actions) const {
    int width = std::max(1, static_cast<int>(std::ceil(size_.width * scale_ - 1e-6)));
    int height = std::max(1, static_cast<int>(std::ceil(size_.height * scale_ - 1e-6)));
    QImage pixels(width, height,
                  format_.extendedRange ? QImage::Format_RGBA16FPx4_Premultiplied
                                        : QImage::Format_RGBA8888_Premultiplied);
    if (pixels.isNull()) return Image();
    setPointResolution(pixels);
    pixels.fill(format_.opaque ? Qt::black : Qt::transparent);
    {
        QPainter painter(&pixels);
        painter.scale(scale_, scale_);
        GraphicsContext context(painter, scale_);
        if (actions) actions(context);
    }
    return Image(std::move(pixels), scale_);
}

}  // namespace ui
