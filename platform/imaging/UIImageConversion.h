// Hand-over between imaging and the UI layer's bitmap images (ui::Image over QImage).
#pragma once

#include <optional>

#include <QImage>

#include "platform/imaging/Bitmap.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Image.h"
#include "platform/ui/Image.h"

namespace imaging {

// The pixels of a QImage as an RGBA8 premultiplied bitmap, top row first (Display P3 when the image
// is tagged so, sRGB otherwise). A null bitmap for a null image.
Bitmap bitmapFromQImage(const QImage& image);
// A QImage of a bitmap: RGBA8 premultiplied, grey 8-bit, or half-float premultiplied; tagged with
// the bitmap's colour space where Qt has one.
QImage qimageFromBitmap(const Bitmap& bitmap);

// The stored pixels of a UI image (its orientation not applied); null for a null image.
Image imageFromUIImage(const ui::Image& image);
// Renders `rect` of an image into a UI image with that scale and orientation.
std::optional<ui::Image> renderUIImage(const Context& context, const Image& image, const base::Rect& rect,
                                       PixelFormat format, ColorSpace colorSpace, double scale = 1,
                                       ui::ImageOrientation orientation = ui::ImageOrientation::Up);

}  // namespace imaging
