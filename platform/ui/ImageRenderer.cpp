/*
 * Creates zeroed pixel buffers and runs drawing code on them to produce images measured in points.
 * image() sizes the buffer, draws through a scaled painter and a GraphicsContext, then hands the
 * pixels to an Image; templateIconImage() adds preset strokes. Large buffers carry a cleanup that
 * returns their pages when the last QImage sharing them goes.
 */
#include "platform/ui/ImageRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "platform/base/PageMemory.h"

#include "platform/ui/Screen.h"

namespace ui {

namespace {

void imageRendererReleasePages(void* info) {
    // The buffer's start and length travel together in the cleanup's block.
    auto* block = static_cast<std::pair<void*, std::size_t>*>(info);
    base::releasePageMemory(block->first, block->second);
    delete block;
}

}  // namespace

QImage clearedPixels(int width, int height, QImage::Format format) {
    if (width <= 0 || height <= 0) return {};
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Rows padded to 4 bytes, as QImage lays them out itself.
    const std::int64_t rowBytes = (std::int64_t(width) * depth + 31) / 32 * 4;
    // Five 24-bit pixels need 120 bits, which the line above rounds up to 16 bytes a row.
    const std::int64_t bytes = rowBytes * height;
    // Small images and rows too long for 32 bits are left to QImage's own allocation.
    if (depth <= 0 || rowBytes > INT32_MAX || std::size_t(bytes) < base::kPageMemoryMinimum) {
        QImage image(width, height, format);
        if (!image.isNull()) image.fill(0);
        return image;
    }
    void* memory = base::allocatePageMemory(std::size_t(bytes));
    if (!memory) return {};
    auto* block = new std::pair<void*, std::size_t>(memory, std::size_t(bytes));
    QImage image(static_cast<uchar*>(memory), width, height, qsizetype(rowBytes), format,
                 imageRendererReleasePages, block);
    // A null image has not taken over the buffer, so it is freed here.
    if (image.isNull()) imageRendererReleasePages(block);
    return image;
}

ImageRenderer::ImageRenderer(base::Size size, ImageRendererFormat format)
    : size_(size), scale_(format.scale > 0 ? format.scale : Screen::main().scale()), format_(format) {}

Image ImageRenderer::image(const std::function<void(GraphicsContext&)>& actions) const {
    // The 1e-6 absorbs rounding noise: 30.0000001 pixels stay 30, while 30.2 become 31. An empty
    // size still gives one pixel.
    int width = std::max(1, static_cast<int>(std::ceil(size_.width * scale_ - 1e-6)));
    int height = std::max(1, static_cast<int>(std::ceil(size_.height * scale_ - 1e-6)));
    QImage pixels = clearedPixels(width, height,
                                  format_.extendedRange ? QImage::Format_RGBA16FPx4_Premultiplied
                                                        : QImage::Format_RGBA8888_Premultiplied);
    if (pixels.isNull()) return Image();
    setPointResolution(pixels);
    if (format_.opaque) pixels.fill(Qt::black);
    {
        // This block ends the context and then the painter before the pixels are moved away.
        QPainter painter(&pixels);
        painter.scale(scale_, scale_);
        GraphicsContext context(painter, scale_);
        if (actions) actions(context);
    }
    return Image(std::move(pixels), scale_);
}

Image templateIconImage(base::Size size, const std::function<void(GraphicsContext&)>& draw) {
    return ImageRenderer(size, {3, false, false})
        .image([&](GraphicsContext& context) {
            // Only a template's alpha counts when it is tinted. These are starting values that
            // draw may change.
            context.setStrokeColor(Color::black());
            context.setFillColor(Color::black());
            context.setLineWidth(2);
            context.setLineCap(LineCap::Round);
            context.setLineJoin(LineJoin::Round);
            draw(context);
        })
        .withRenderingMode(ImageRenderingMode::AlwaysTemplate);
}

}  // namespace ui
