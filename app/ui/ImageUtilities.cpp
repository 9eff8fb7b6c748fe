/*
 * Each image function draws its source onto a new canvas and leaves the original untouched; the
 * transform or the offset of the drawing rectangle decides what lands on it. Cropping splits by
 * pixel format: one-channel masks are painted with QPainter so that they stay one-channel, while
 * other images go through ImageRenderer. The square crop only works out a rectangle and hands it
 * to the general crop. Aspect drawing takes its placement from the public rectangle functions, so
 * a caller can compute beforehand exactly where an image will go. A null source yields a null
 * image or draws nothing.
 */
#include "app/ui/ImageUtilities.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/ui/ImageRenderer.h"

namespace ImageUtil {

namespace {

constexpr double kPi = 3.141592653589793;

// Grey masks and alpha masks: one 8-bit channel (palette images are colour images).
bool isGreyMask(const ui::Image& image) {
    QImage::Format format = image.qimage().format();
    return format == QImage::Format_Grayscale8 || format == QImage::Format_Alpha8;
}

// The mask's one channel as a grey image, upright.
QImage greyChannel(const ui::Image& image) {
    QImage pixels = image.orientedPixels();
    if (pixels.format() == QImage::Format_Grayscale8) return pixels;
    QImage grey(pixels.size(), QImage::Format_Grayscale8);
    // Bytes are copied unchanged, so an alpha of 200 becomes a grey of 200. The copy goes row by
    // row because QImage pads scan lines to four bytes: a 5-pixel row occupies 8.
    for (int y = 0; y < pixels.height(); ++y)
        std::copy_n(pixels.constScanLine(y), pixels.width(), grey.scanLine(y));
    return grey;
}

// A grey mask drawn into a w x h grey bitmap at (-x, -y), the image spanning its size in points.
ui::Image cropGreyMask(const ui::Image& image, const base::Rect& rect) {
    // Sides round to whole pixels and never reach zero: 10.5 gives 11, and 0.3 gives 1.
    int width = std::max(1, static_cast<int>(std::lround(rect.width())));
    int height = std::max(1, static_cast<int>(std::lround(rect.height())));
    QImage grey(width, height, QImage::Format_Grayscale8);
    if (grey.isNull()) return ui::Image();
    // QImage leaves new pixels uninitialised, and a crop reaching past the image would show them.
    grey.fill(0);
    QImage source = greyChannel(image);
    {
        // The inner block ends the painter before its target is moved into the result.
        QPainter painter(&grey);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setClipRect(QRectF(0, 0, width, height));
        base::Size size = image.size();
        // With a crop starting at x = 30 the image's left edge sits at -30, so its column 30 lands
        // in column 0.
        painter.drawImage(QRectF(-rect.minX(), -rect.minY(), size.width, size.height), source);
    }
    return ui::Image(std::move(grey), 1);
}

}  // namespace

ui::Image imageCroppedToRect(const ui::Image& image, const base::Rect& rect) {
    if (image.isNull() || rect.isNull() || rect.isEmpty()) return ui::Image();
    base::Rect r = rect.standardized();
    if (isGreyMask(image)) return cropGreyMask(image, r);
    base::Size size = image.size();
    return ui::ImageRenderer(r.size).image([&](ui::GraphicsContext& context) {
        context.clipToRect(base::Rect(0, 0, r.width(), r.height()));
        context.drawImage(image, base::Rect(-r.minX(), -r.minY(), size.width, size.height));
    });
}

ui::Image imageCroppedToSquare(const ui::Image& image) {
    base::Size size = image.size();
    // A 300 x 200 image gives side 200 at (50, 0).
    double side = static_cast<float>(std::min(size.width, size.height));
    return imageCroppedToRect(image,
                              base::Rect((size.width - side) / 2, (size.height - side) / 2, side, side));
}

ui::Image imageRotatedByDegrees(const ui::Image& image, double degrees) {
    if (image.isNull()) return ui::Image();
    double radians = degrees * kPi / 180;
    base::Size size = image.size();
    // Only the size of these bounds is used: 100 x 50 turned by 90 degrees needs a 50 x 100
    // canvas.
    base::Rect turned =
        base::AffineTransform::rotation(radians).apply(base::Rect(0, 0, size.width, size.height));
    base::Size canvas = turned.size;
    return ui::ImageRenderer(canvas).image([&](ui::GraphicsContext& context) {
        // The order matters: the origin moves to the canvas centre first, so the rotation turns
        // about that point and the image is drawn centred on it.
        context.translate(canvas.width / 2, canvas.height / 2);
        context.rotate(radians);
        context.drawImage(image, base::Rect(-size.width / 2, -size.height / 2, size.width, size.height));
    });
}

namespace {

base::Rect scaledRectCentredIn(base::Size imageSize, const base::Rect& rect, bool fill) {
    // Both quotients and their comparison in single precision.
    float horizontal = static_cast<float>(rect.width()) / static_cast<float>(imageSize.width);
    float vertical = static_cast<float>(rect.height()) / static_cast<float>(imageSize.height);
    // For 400 x 200 in a 100 x 100 rectangle the quotients are 0.25 and 0.5: fit gives 100 x 50,
    // fill 200 x 100. Both image sides must be nonzero, being divisors.
    double k = fill ? std::max(horizontal, vertical) : std::min(horizontal, vertical);
    double width = imageSize.width * k, height = imageSize.height * k;
    return base::Rect(rect.midX() - width / 2, rect.midY() - height / 2, width, height);
}

}  // namespace

base::Rect aspectFitDrawingRect(base::Size imageSize, const base::Rect& rect) {
    return scaledRectCentredIn(imageSize, rect, false);
}

base::Rect aspectFillDrawingRect(base::Size imageSize, const base::Rect& rect) {
    return scaledRectCentredIn(imageSize, rect, true);
}

void drawInRectAspectFit(const ui::Image& image, ui::GraphicsContext& context, const base::Rect& rect,
                         ui::BlendMode blendMode, double alpha) {
    if (image.isNull()) return;
    context.drawImage(image, aspectFitDrawingRect(image.size(), rect), blendMode, alpha);
}

void drawInRectAspectFill(const ui::Image& image, ui::GraphicsContext& context, const base::Rect& rect,
                          ui::BlendMode blendMode, double alpha) {
    if (image.isNull()) return;
    // Saving the state keeps the clip from affecting what the caller draws next.
    context.saveGState();
    context.clipToRect(rect);
    context.drawImage(image, aspectFillDrawingRect(image.size(), rect), blendMode, alpha);
    context.restoreGState();
}

ui::Image tintedImageWithColor(const ui::Image& image, const ui::Color& color) {
    if (image.isNull()) return ui::Image();
    base::Size size = image.size();
    base::Rect bounds(0, 0, size.width, size.height);
    return ui::ImageRenderer(size).image([&](ui::GraphicsContext& context) {
        context.setFillColor(color);
        // This pass matters only for the coverage it lays down; the fill below replaces its
        // colours.
        context.drawImage(image, bounds, ui::BlendMode::ColorBurn, 1);
        // Source-in keeps the colour wherever the image left coverage, with its alpha.
        context.setBlendMode(ui::BlendMode::SourceIn);
        context.fillRect(bounds);
        context.setBlendMode(ui::BlendMode::Normal);
    });
}

}  // namespace ImageUtil
