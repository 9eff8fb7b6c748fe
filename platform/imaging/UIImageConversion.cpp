/*
 * Copies pixels row by row between Qt images and the imaging layer's bitmaps, and carries the
 * colour space over as a tag without converting values. The two UI image functions build on these
 * copies: one wraps the copied bitmap as an Image, the other has the context render a bitmap and
 * hands it out through a QImage. A failed render gives nullopt, not a null image.
 */
#include "platform/imaging/UIImageConversion.h"

#include <QColorSpace>
#include <cstring>

namespace imaging {

Bitmap bitmapFromQImage(const QImage& image) {
    if (image.isNull()) return {};
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // The tag is read from `image` itself. An untagged image, or one with any other profile,
    // counts as sRGB with its values unchanged.
    const ColorSpace space =
        image.colorSpace() == QColorSpace(QColorSpace::DisplayP3) ? ColorSpace::DisplayP3 : ColorSpace::SRGB;
    Bitmap bitmap = Bitmap::allocate(rgba.width(), rgba.height(), PixelFormat::RGBA8, space);
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(bitmap.row(y), rgba.constScanLine(y), bitmap.rowBytes);
    return bitmap;
}

QImage qimageFromBitmap(const Bitmap& bitmap) {
    if (bitmap.isNull()) return {};
    QImage::Format format = QImage::Format_RGBA8888_Premultiplied;
    if (bitmap.format == PixelFormat::L8) format = QImage::Format_Grayscale8;
    if (bitmap.format == PixelFormat::RGBAh) format = QImage::Format_RGBA16FPx4_Premultiplied;
    if (bitmap.format == PixelFormat::RGBAf) format = QImage::Format_RGBA32FPx4_Premultiplied;
    QImage image(bitmap.width, bitmap.height, format);
    // Only the pixels are copied, not the padding: Qt aligns scan lines to 4 bytes, so a grey row
    // 5 pixels wide puts 5 bytes into a line of 8.
    const std::size_t rowBytes = bytesPerPixel(bitmap.format) * static_cast<std::size_t>(bitmap.width);
    for (int y = 0; y < bitmap.height; ++y) std::memcpy(image.scanLine(y), bitmap.row(y), rowBytes);
    switch (bitmap.colorSpace) {
        case ColorSpace::SRGB:
            image.setColorSpace(QColorSpace(QColorSpace::SRgb));
            break;
        case ColorSpace::DisplayP3:
            image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
            break;
        case ColorSpace::LinearSRGB:
            image.setColorSpace(QColorSpace(QColorSpace::SRgbLinear));
            break;
        // These two leave the QImage without a colour space.
        case ColorSpace::GrayGamma22:
        case ColorSpace::None:
            break;
    }
    return image;
}

Image imageFromUIImage(const ui::Image& image) {
    if (image.isNull()) return {};
    return Image::fromBitmap(bitmapFromQImage(image.qimage()));
}

std::optional<ui::Image> renderUIImage(const Context& context, const Image& image, const base::Rect& rect,
                                       PixelFormat format, ColorSpace colorSpace, double scale,
                                       ui::ImageOrientation orientation) {
    auto bitmap = context.render(image, rect, format, colorSpace);
    if (!bitmap) return std::nullopt;
    return ui::Image(qimageFromBitmap(*bitmap), scale, orientation);
}

}  // namespace imaging
