/*
 * Draws a white ellipse in the middle of a square image, with its proportions and turn picked by
 * the shape number, then blurs it if a feather is set. The turn is put on the drawing context
 * before the fill, so the ellipse itself is computed the same way for turned and unturned shapes.
 */
#include "effects/core/UIImageBrush.h"

#include <cmath>

#include "engine/core/UIImageFilters.h"
#include "platform/ui/ImageRenderer.h"

namespace UIImageBrush {

ui::Image brushImageWithImageDimension(int dimension, unsigned brushShape, float brushSize,
                                       float brushFeather) {
    if (dimension < 1) return {};
    const double n = dimension;
    const double size = brushSize;
    const bool upright = brushShape == 1 || brushShape == 3;
    const bool lying = brushShape == 2 || brushShape == 4;
    // For size 100, shapes 1 and 3 give 20 x 100, shapes 2 and 4 give 100 x 20, and other numbers
    // give 100 x 100.
    const double width = upright ? 0.2 * size : size;
    const double height = lying ? 0.2 * size : size;
    const bool turned = brushShape == 3 || brushShape == 4;
    ui::ImageRenderer renderer({n, n}, ui::ImageRendererFormat{.scale = 1});
    ui::Image image = renderer.image([&](ui::GraphicsContext& context) {
        if (turned) {
            // Rotation works about the origin, so the origin is moved to the centre first and back
            // afterwards.
            context.translate(n / 2, n / 2);
            context.rotate(-M_PI / 4);
            context.translate(-n / 2, -n / 2);
        }
        context.setFillColor(ui::Color::white());
        context.fillEllipse({(n - width) / 2, (n - height) / 2, width, height});
    });
    if (brushFeather == 0) return image;
    return UIImageFilters::imageFilteredWithGaussianBlurWithRadius(image, 0.05f * brushFeather);
}

}  // namespace UIImageBrush
