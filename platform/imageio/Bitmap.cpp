/*
 * Checks, colour-converts, orients and shrinks decoded RGBA pictures. The 8-bit pixels are the
 * working copy; a deep picture also has 16-bit ones, which must agree with them or be dropped. The
 * colour description travels with the pixels through orientation and scaling until matchToSRGB
 * uses it up. Shrinking goes through RowReducer, which takes source rows from top to bottom, keeps
 * running sums for one output row and writes that row once its last source row is in.
 */
#include "platform/imageio/Bitmap.h"

#include "platform/imaging/ColorProfile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace imageio {

base::Error makeError(ErrorCode code, std::string message) {
    return base::Error{kErrorDomain, code, std::move(message)};
}

base::Result<void> checkDimensions(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) return makeError(kErrorCorrupt, "The image has no pixels.");
    // The product is formed only once both sides are known to be within kMaxDimension.
    if (width > kMaxDimension || height > kMaxDimension || width * height > kMaxPixels)
        return makeError(kErrorTooLarge, "The image is too large to decode.");
    return {};
}

std::span<const std::uint8_t> describingProfile(const Bitmap& bitmap) {
    // An embedded profile wins over the EXIF colour space. The span may point into the bitmap, so
    // it must be used before iccProfile is cleared.
    if (!bitmap.iccProfile.empty()) return bitmap.iccProfile;
    if (bitmap.exifColorSpace == ExifSpace::AdobeRGB) return imaging::adobeRGBProfileData();
    return {};
}

void matchToSRGB(Bitmap& bitmap) {
    const std::span<const std::uint8_t> profile = describingProfile(bitmap);
    if (profile.empty()) return;
    imaging::matchToSRGB(profile, bitmap.pixels.data(), bitmap.pixels.size() / 4);
    // With the description gone, a second call changes nothing. The 16-bit pixels go too, as they
    // still hold the colours from before the conversion.
    bitmap.iccProfile.clear();
    bitmap.exifColorSpace = ExifSpace::Unspecified;
    bitmap.pixels16.clear();
}

bool Bitmap::hasAlpha() const {
    // The bytewise AND of a block's pixels holds 255 in its alpha byte only when every pixel of the
    // block is opaque: one vectorisable pass, block by block so that a translucent picture stops early.
    constexpr std::size_t kBlockPixels = 4096;
    const std::size_t count = pixels.size() / 4;
    const std::uint8_t* data = pixels.data();
    for (std::size_t start = 0; start < count; start += kBlockPixels) {
        const std::size_t end = std::min(count, start + kBlockPixels);
        // Starts with every bit set, which leaves an AND unchanged. Alphas 255 and 254 give 254,
        // so one translucent pixel shows.
        std::uint32_t all = ~0u;
        for (std::size_t i = start; i < end; ++i) {
            std::uint32_t pixel;
            // Copying bytes in and out needs no alignment and keeps alpha at byte 3 in either byte
            // order.
            std::memcpy(&pixel, data + i * 4, sizeof pixel);
            all &= pixel;
        }
        std::uint8_t bytes[4];
        std::memcpy(bytes, &all, sizeof bytes);
        if (bytes[3] != 255) return true;
    }
    return false;
}

void orientedSize(int width, int height, int orientation, int& outWidth, int& outHeight) {
    auto known = ui::imageOrientationFromExif(orientation);
    // An unknown orientation keeps the size; one that swaps the axes turns 4000x3000 into
    // 3000x4000.
    bool swap = known && ui::orientationSwapsAxes(*known);
    outWidth = swap ? height : width;
    outHeight = swap ? width : height;
}

void Bitmap::updatePixelsFrom16() {
    pixels.resize(pixels16.size());
    for (std::size_t i = 0; i < pixels16.size(); ++i)
        pixels[i] = std::uint8_t((std::uint32_t(pixels16[i]) * 255 + 32767) / 65535);
}

Bitmap applyOrientation(const Bitmap& bitmap, int orientation) {
    auto known = ui::imageOrientationFromExif(orientation);
    if (!known || *known == ui::ImageOrientation::Up || bitmap.empty()) return bitmap;
    Bitmap result = orientPixels(bitmap, orientation);
    result.iccProfile = bitmap.iccProfile;
    result.exifColorSpace = bitmap.exifColorSpace;
    if (bitmap.isDeep()) {
        // The deep pixels go where the 8-bit ones went.
        result.pixels16.resize(bitmap.pixels16.size());
        for (int y = 0; y < bitmap.height; ++y)
            for (int x = 0; x < bitmap.width; ++x) {
                // The loop walks the source and asks where each pixel lands, so the target is
                // indexed by the result's own, possibly swapped, width.
                auto [seenX, seenY] = ui::orientedPixelPosition(*known, x, y, bitmap.width, bitmap.height);
                std::copy_n(bitmap.pixel16(x, y), 4, result.pixel16(seenX, seenY));
            }
    }
    return result;
}

FloatBitmap applyOrientation(const FloatBitmap& bitmap, int orientation) {
    return orientPixels(bitmap, orientation);
}

Bitmap scaledToFit(const Bitmap& bitmap, int maxPixelSize) {
    // Pictures are never enlarged: one that already fits comes back as a copy.
    if (maxPixelSize <= 0 || bitmap.empty() || std::max(bitmap.width, bitmap.height) <= maxPixelSize)
        return bitmap;
    RowReducer reducer(bitmap.width, bitmap.height, maxPixelSize);
    for (int y = 0; y < bitmap.height; ++y) reducer.addRow(bitmap.pixel(0, y));
    Bitmap result = reducer.finish();
    // The reducer sees only rows of pixels, so the colour description is carried over here.
    result.iccProfile = bitmap.iccProfile;
    result.exifColorSpace = bitmap.exifColorSpace;
    return result;
}

std::pair<int, int> RowReducer::fittedSize(int width, int height, int maxPixelSize) {
    if (maxPixelSize <= 0 || width <= 0 || height <= 0 || std::max(width, height) <= maxPixelSize)
        return {width, height};
    double scale = double(maxPixelSize) / std::max(width, height);
    // For a limit of 1000, 4000x3000 becomes 1000x750, while 10000x3 would round to a height of 0
    // and is lifted to 1.
    int fittedWidth = std::min(maxPixelSize, std::max(1, int(std::lround(width * scale))));
    int fittedHeight = std::min(maxPixelSize, std::max(1, int(std::lround(height * scale))));
    return {fittedWidth, fittedHeight};
}

// Box filter: each output pixel averages the source rectangle it covers (alpha-weighted colour).
RowReducer::RowReducer(int width, int height, int maxPixelSize) : width_(width), height_(height) {
    auto [outputWidth, outputHeight] = fittedSize(width, height, maxPixelSize);
    result_ = Bitmap(outputWidth, outputHeight);
    columnStart_.resize(std::size_t(outputWidth) + 1);
    // Output column x covers the source columns from its start up to the next one's: 10 columns
    // into 4 start at 0, 2, 5 and 7, with 10 closing the last. The 64-bit product cannot overflow.
    // Width and height must be positive, since the output size divides here.
    for (int x = 0; x <= outputWidth; ++x) columnStart_[x] = int(std::int64_t(x) * width / outputWidth);
    // Five sums per output column: red, green and blue weighted by alpha, then alpha, then the
    // pixel count.
    sums_.assign(std::size_t(outputWidth) * 5, 0);
    rowEnd_ = std::max(1, int(std::int64_t(1) * height / outputHeight));
}

void RowReducer::addRow(const std::uint8_t* row) {
    // Rows beyond the last output row are ignored.
    if (outputRow_ >= result_.height) return;
    for (int x = 0; x < result_.width; ++x) {
        int xa = columnStart_[x], xb = std::max(xa + 1, columnStart_[x + 1]);
        std::uint64_t* sum = sums_.data() + std::size_t(x) * 5;
        for (const std::uint8_t* p = row + std::size_t(xa) * 4; xa < xb; ++xa, p += 4) {
            // Weighting keeps the hidden colour of transparent pixels out: opaque red beside
            // transparent green averages to pure red at alpha 128.
            sum[0] += std::uint64_t(p[0]) * p[3];
            sum[1] += std::uint64_t(p[1]) * p[3];
            sum[2] += std::uint64_t(p[2]) * p[3];
            sum[3] += p[3];
            sum[4] += 1;
        }
    }
    // The end is exclusive: 10 rows into 4 emit after 2, 5, 7 and 10 rows.
    if (++row_ >= rowEnd_) emitRow();
}

void RowReducer::emitRow() {
    for (int x = 0; x < result_.width; ++x) {
        std::uint64_t* sum = sums_.data() + std::size_t(x) * 5;
        std::uint64_t a = sum[3], n = std::max<std::uint64_t>(1, sum[4]);
        std::uint8_t* out = result_.pixel(x, outputRow_);
        // Wholly transparent areas have no weight to divide by, so their colour bytes are left
        // alone.
        if (a > 0) {
            out[0] = std::uint8_t((sum[0] + a / 2) / a);
            out[1] = std::uint8_t((sum[1] + a / 2) / a);
            out[2] = std::uint8_t((sum[2] + a / 2) / a);
        }
        // Alpha is averaged over every pixel covered, transparent ones included; adding half the
        // divisor rounds to nearest.
        out[3] = std::uint8_t((a + n / 2) / n);
    }
    std::fill(sums_.begin(), sums_.end(), 0);
    ++outputRow_;
    if (outputRow_ < result_.height) {
        // Same spacing as the columns, so the last end equals the source height and the final row
        // is completed by the last source row.
        int start = int(std::int64_t(outputRow_) * height_ / result_.height);
        rowEnd_ = std::max(start + 1, int(std::int64_t(outputRow_ + 1) * height_ / result_.height));
    }
}

}  // namespace imageio
