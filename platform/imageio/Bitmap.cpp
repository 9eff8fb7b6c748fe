#include "platform/imageio/Bitmap.h"

#include <algorithm>
#include <cmath>

namespace imageio {

base::Error makeError(ErrorCode code, std::string message) {
    return base::Error{kErrorDomain, code, std::move(message)};
}

base::Result<void> checkDimensions(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) return makeError(kErrorCorrupt, "The image has no pixels.");
    if (width > kMaxDimension || height > kMaxDimension || width * height > kMaxPixels)
        return makeError(kErrorTooLarge, "The image is too large to decode.");
    return {};
}

bool Bitmap::hasAlpha() const {
    for (std::size_t i = 3; i < pixels.size(); i += 4)
        if (pixels[i] != 255) return true;
    return false;
}

void orientedSize(int width, int height, int orientation, int& outWidth, int& outHeight) {
    auto known = ui::imageOrientationFromExif(orientation);
    bool swap = known && ui::orientationSwapsAxes(*known);
    outWidth = swap ? height : width;
    outHeight = swap ? width : height;
}

Bitmap applyOrientation(const Bitmap& bitmap, int orientation) {
    return orientPixels(bitmap, orientation);
}

FloatBitmap applyOrientation(const FloatBitmap& bitmap, int orientation) {
    return orientPixels(bitmap, orientation);
}

Bitmap scaledToFit(const Bitmap& bitmap, int maxPixelSize) {
    if (maxPixelSize <= 0 || bitmap.empty() || std::max(bitmap.width, bitmap.height) <= maxPixelSize)
        return bitmap;
    double scale = double(maxPixelSize) / std::max(bitmap.width, bitmap.height);
    int width = std::max(1, int(std::lround(bitmap.width * scale)));
    int height = std::max(1, int(std::lround(bitmap.height * scale)));
    width = std::min(width, maxPixelSize);
    height = std::min(height, maxPixelSize);
    Bitmap result(width, height);
    // Box filter: each destination pixel averages the source rectangle it covers (alpha-weighted colour).
    std::vector<int> x0(width + 1);
    for (int x = 0; x <= width; ++x) x0[x] = int(std::int64_t(x) * bitmap.width / width);
    for (int y = 0; y < height; ++y) {
        int ya = int(std::int64_t(y) * bitmap.height / height);
        int yb = std::max(ya + 1, int(std::int64_t(y + 1) * bitmap.height / height));
        for (int x = 0; x < width; ++x) {
            int xa = x0[x], xb = std::max(xa + 1, x0[x + 1]);
            std::uint64_t r = 0, g = 0, b = 0, a = 0, n = 0;
            for (int sy = ya; sy < yb; ++sy) {
                const std::uint8_t* p = bitmap.pixel(xa, sy);
                for (int sx = xa; sx < xb; ++sx, p += 4) {
                    r += std::uint64_t(p[0]) * p[3];
                    g += std::uint64_t(p[1]) * p[3];
                    b += std::uint64_t(p[2]) * p[3];
                    a += p[3];
                    ++n;
                }
            }
            std::uint8_t* out = result.pixel(x, y);
            if (a > 0) {
                out[0] = std::uint8_t((r + a / 2) / a);
                out[1] = std::uint8_t((g + a / 2) / a);
                out[2] = std::uint8_t((b + a / 2) / a);
            }
            out[3] = std::uint8_t((a + n / 2) / n);
        }
    }
    return result;
}

}  // namespace imageio
