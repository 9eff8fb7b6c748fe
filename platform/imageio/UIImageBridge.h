// Hand-over between imageio::Bitmap and ui::Image, for callers that link the UI layer; header-only so
// that this layer itself does not depend on Qt.
#pragma once

#include "platform/imageio/Bitmap.h"
#include "platform/ui/Image.h"

#include <QImage>

#include <array>
#include <cstring>

namespace imageio {

// EXIF orientation numbers 1..8 and the image orientations they correspond to.
inline ui::ImageOrientation uiOrientationFromExif(int orientation) {
    switch (orientation) {
        case 3:
            return ui::ImageOrientation::Down;
        case 8:
            return ui::ImageOrientation::Left;
        case 6:
            return ui::ImageOrientation::Right;
        case 2:
            return ui::ImageOrientation::UpMirrored;
        case 4:
            return ui::ImageOrientation::DownMirrored;
        case 5:
            return ui::ImageOrientation::LeftMirrored;
        case 7:
            return ui::ImageOrientation::RightMirrored;
        default:
            return ui::ImageOrientation::Up;
    }
}

inline int exifOrientationFromUI(ui::ImageOrientation orientation) {
    static constexpr std::array<int, 8> stored = {1, 3, 8, 6, 2, 4, 5, 7};
    int index = static_cast<int>(orientation);
    return index >= 0 && index < 8 ? stored[std::size_t(index)] : 1;
}

// The pixels as stored, with the orientation that says how to show them.
inline ui::Image uiImageFromBitmap(const Bitmap& bitmap, int exifOrientation = 1, double scale = 1) {
    QImage pixels(bitmap.width, bitmap.height, QImage::Format_RGBA8888);
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(pixels.scanLine(y), bitmap.pixel(0, y), std::size_t(bitmap.width) * 4);
    return ui::Image(std::move(pixels), scale, uiOrientationFromExif(exifOrientation));
}

// The image's pixels as stored (its orientation is not applied), straight alpha.
inline Bitmap bitmapFromUIImage(const ui::Image& image) {
    QImage pixels = image.qimage().convertToFormat(QImage::Format_RGBA8888);
    Bitmap bitmap(pixels.width(), pixels.height());
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(bitmap.pixel(0, y), pixels.constScanLine(y), std::size_t(bitmap.width) * 4);
    return bitmap;
}

}  // namespace imageio
