/*
 * Lays a picture or a repeated texture over a base image, optionally limited by a mask. Both entry
 * points only supply a drawing function; the shared path paints it into a layer of its own, scales
 * that by the mask and then blends it over the base. The work is done at the base image's pixel
 * size.
 */
#include "engine/core/UIImageCompositing.h"

#include <functional>

#include "platform/ui/ImageRenderer.h"

namespace UIImageCompositing {

namespace {

using Draw = std::function<void(ui::GraphicsContext&, const base::Rect& canvas)>;

// The overlay's layer: what `draw` paints, its coverage scaled by the mask's grey drawn over black.
ui::Image maskedLayer(const base::Size& size, const Draw& draw, const ui::Image& mask) {
    // At scale 1 one point is one pixel, so the layer and the mask coverage line up.
    const ui::ImageRenderer renderer(size, {.scale = 1});
    const base::Rect canvas(0, 0, size.width, size.height);
    ui::Image layer = renderer.image([&](ui::GraphicsContext& context) { draw(context, canvas); });
    if (mask.isNull() || layer.isNull()) return layer;
    // On an opaque black ground the transparent parts of a mask count as black and hide the
    // overlay. The mask is stretched to the whole canvas.
    const ui::ImageRenderer opaque(size, {.scale = 1, .opaque = true});
    const QImage coverage =
        opaque.image([&](ui::GraphicsContext& context) { context.drawImage(mask, canvas); })
            .qimage()
            .convertToFormat(QImage::Format_Grayscale8);
    // With premultiplied pixels, colour and alpha can all be multiplied by the same factor.
    QImage pixels = layer.qimage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // The loop below indexes both images with the same coordinates, so their sizes must agree.
    if (coverage.size() != pixels.size()) return layer;
    for (int y = 0; y < pixels.height(); ++y) {
        uchar* row = pixels.scanLine(y);
        const uchar* grey = coverage.constScanLine(y);
        // x counts bytes, so x / 4 is the pixel. Adding 127 rounds to nearest: 200 under grey 128
        // gives 25727 / 255 = 100.
        for (int x = 0; x < pixels.width() * 4; ++x)
            row[x] = static_cast<uchar>((row[x] * grey[x / 4] + 127) / 255);
    }
    return ui::Image(std::move(pixels), 1);
}

ui::Image overlay(const ui::Image& image, const Draw& draw, const ui::Image& mask, double alpha,
                  ui::BlendMode blendMode) {
    if (image.isNull() || image.pixelWidth() <= 0 || image.pixelHeight() <= 0) return {};
    const base::Size size(image.pixelWidth(), image.pixelHeight());
    const ui::Image layer = maskedLayer(size, draw, mask);
    return ui::ImageRenderer(size, {.scale = 1}).image([&](ui::GraphicsContext& context) {
        const base::Rect canvas(0, 0, size.width, size.height);
        context.drawImage(image, canvas);
        if (alpha == 1 && blendMode == ui::BlendMode::Normal)
            context.drawImage(layer, canvas);
        else
            context.drawImage(layer, canvas, blendMode, alpha);
    });
}

}  // namespace

ui::Image imageOverlayedWithImage(const ui::Image& image, const ui::Image& overlayImage,
                                  const ui::Image& mask, double alpha, ui::BlendMode blendMode) {
    return overlay(
        image,
        [&](ui::GraphicsContext& context, const base::Rect& canvas) {
            context.drawImage(overlayImage, canvas);
        },
        mask, alpha, blendMode);
}

ui::Image imageOverlayedWithTexture(const ui::Image& image, const ui::Image& texture, const ui::Image& mask,
                                    double alpha, ui::BlendMode blendMode) {
    const double w = texture.pixelWidth(), h = texture.pixelHeight();
    return overlay(
        image,
        [&](ui::GraphicsContext& context, const base::Rect& canvas) {
            // A step of zero would keep the loops below from ever ending.
            if (texture.isNull() || w <= 0 || h <= 0) return;
            // Tiles start at the top left in their own pixel size; a canvas 250 wide with tiles of
            // 100 starts them at 0, 100 and 200, the last reaching past the edge.
            for (double y = 0; y < canvas.height(); y += h)
                for (double x = 0; x < canvas.width(); x += w)
                    context.drawImage(texture, base::Rect(x, y, w, h));
        },
        mask, alpha, blendMode);
}

}  // namespace UIImageCompositing
