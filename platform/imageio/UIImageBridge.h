// Hand-over between imageio::Bitmap and ui::Image.
#pragma once

#include "platform/base/File.h"
#include "platform/imageio/Bitmap.h"
#include "platform/imageio/Codecs.h"
#include "platform/ui/Image.h"

#include <QImage>

#include <algorithm>
#include <cstring>

namespace imageio {

namespace detail {
inline ui::Image uiImageOfPixels(const Bitmap& bitmap, int exifOrientation, double scale) {
    QImage pixels(bitmap.width, bitmap.height, QImage::Format_RGBA8888);
    if (pixels.isNull()) return ui::Image();  // no memory for it
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(pixels.scanLine(y), bitmap.pixel(0, y), std::size_t(bitmap.width) * 4);
    return ui::Image(std::move(pixels), scale, ui::imageOrientationFromExifOrUp(exifOrientation));
}
}  // namespace detail

// The pixels as stored, in sRGB (a ui::Image holds sRGB: pixels in another profile are matched, as
// `matchToSRGB` does), with the orientation that says how to show them.
inline ui::Image uiImageFromBitmap(Bitmap&& bitmap, int exifOrientation = 1, double scale = 1) {
    matchToSRGB(bitmap);
    return detail::uiImageOfPixels(bitmap, exifOrientation, scale);
}

inline ui::Image uiImageFromBitmap(const Bitmap& bitmap, int exifOrientation = 1, double scale = 1) {
    if (describingProfile(bitmap).empty()) return detail::uiImageOfPixels(bitmap, exifOrientation, scale);
    Bitmap copy = Bitmap::uninitialized(bitmap.width, bitmap.height);
    std::copy(bitmap.pixels.begin(), bitmap.pixels.end(), copy.pixels.begin());
    copy.iccProfile = bitmap.iccProfile;
    copy.exifColorSpace = bitmap.exifColorSpace;
    return uiImageFromBitmap(std::move(copy), exifOrientation, scale);
}

// The image's pixels as stored (its orientation is not applied), straight alpha.
inline Bitmap bitmapFromUIImage(const ui::Image& image) {
    QImage pixels = image.qimage().convertToFormat(QImage::Format_RGBA8888);
    Bitmap bitmap(pixels.width(), pixels.height());
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(bitmap.pixel(0, y), pixels.constScanLine(y), std::size_t(bitmap.width) * 4);
    return bitmap;
}

// Makes the PNG codec the decoder of the interface's PNG files (bundle images and the like), in
// premultiplied ARGB as views draw them.
inline void installUIImagePNGDecoder() {
    ui::Image::setPNGFileDecoder([](const std::string& path) {
        const auto data = base::File::read(path);
        if (!data) return QImage();
        const auto bitmap = codec::pngDecode(data->data(), data->size());
        if (!bitmap || bitmap->empty()) return QImage();
        return uiImageFromBitmap(*bitmap).qimage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    });
}

}  // namespace imageio
