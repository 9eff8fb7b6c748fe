// ui::ImageRenderer: draws into a new ui::Image through a GraphicsContext.
#pragma once

#include <QImage>
#include <functional>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

namespace ui {

struct ImageRendererFormat {
    double scale = 0;            // device pixels per point; 0 means the main screen's scale
    bool opaque = false;         // opaque images start black, others transparent
    bool extendedRange = false;  // half-float pixels
};

// A new image of `width` x `height` whose every byte is zero (transparent in premultiplied formats),
// null when there is no memory for it. Large ones are made of fresh pages (base::PageMemory): no fill,
// and few page faults when first drawn.
QImage clearedPixels(int width, int height, QImage::Format format);
inline QImage clearedPixels(QSize size, QImage::Format format) {
    return clearedPixels(size.width(), size.height(), format);
}

class ImageRenderer {
public:
    explicit ImageRenderer(base::Size size, ImageRendererFormat format = {});
    // Runs `actions` with a context whose units are points (origin top-left) and returns the image.
    Image image(const std::function<void(GraphicsContext&)>& actions) const;
    base::Size size() const { return size_; }
    double scale() const { return scale_; }

private:
    base::Size size_;
    double scale_;
    ImageRendererFormat format_;
};

// A system icon: `draw` strokes and fills in black (2-point round lines) on a transparent image of
// `size` points at 3 pixels a point, which views tint (a template image).
Image templateIconImage(base::Size size, const std::function<void(GraphicsContext&)>& draw);

}  // namespace ui
