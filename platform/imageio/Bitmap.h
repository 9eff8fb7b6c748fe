// imageio::Bitmap: decoded pixels handed between the codecs and their callers, and the pixel limits.
#pragma once

#include "platform/base/Error.h"
#include "platform/imaging/PixelStorage.h"
#include "platform/ui/ImageOrientation.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace imageio {

// No decoder allocates more pixels than this for one image (a hostile header cannot make us reserve
// gigabytes); 268 million pixels is a 16384 x 16384 image.
inline constexpr std::uint64_t kMaxPixels = 16384ull * 16384ull;
// Neither side of an image may exceed this.
inline constexpr std::uint64_t kMaxDimension = 65535;

// An embedded ICC profile larger than this is not read or written.
inline constexpr std::size_t kMaxICCProfileBytes = 4u << 20;

// Error domain of this layer.
inline constexpr const char* kErrorDomain = "ImageIO";
enum ErrorCode {
    kErrorUnknownType = 1,
    kErrorCorrupt = 2,
    kErrorTooLarge = 3,
    kErrorIndex = 4,
    kErrorWrite = 5,
    kErrorUnsupported = 6,
    kErrorCancelled = 7  // a RAW develop stopped: its readers had gone, or the process is ending
};
base::Error makeError(ErrorCode code, std::string message);

// Succeeds when an image of width x height may be decoded.
base::Result<void> checkDimensions(std::uint64_t width, std::uint64_t height);

// The colour spaces Exif names without a profile: 1 is sRGB; "uncalibrated" (65535) with the
// interoperability index "R03" is Adobe RGB (1998).
enum class ExifSpace { Unspecified, SRGB, AdobeRGB };

// RGBA, 8 bits per channel, straight (not premultiplied) alpha, rows packed top to bottom, with the
// colour space the values are encoded in and, for 16-bit files, the same pixels at their full depth.
struct Bitmap {
    int width = 0;
    int height = 0;
    imaging::PixelBytes pixels;
    // The embedded ICC profile of the file (or the one to embed when writing); empty when none.
    std::vector<std::uint8_t> iccProfile;
    // When the file carries no profile: the space its Exif "ColorSpace" names (none when it names none).
    ExifSpace exifColorSpace = ExifSpace::Unspecified;
    // RGBA, 16 bits per channel (0...65535), straight alpha, rows top to bottom: filled by readers of
    // 16-bit files and read by the writers that store 16 bits (PNG, TIFF); empty for 8-bit images.
    // `pixels` always holds the same image at 8 bits.
    std::vector<std::uint16_t> pixels16;

    Bitmap() = default;
    // Cleared to transparent black.
    Bitmap(int w, int h) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h) * 4, 0) {}
    // Not cleared: for a decoder or render that writes every pixel.
    static Bitmap uninitialized(int w, int h) {
        Bitmap bitmap;
        bitmap.width = w;
        bitmap.height = h;
        bitmap.pixels.resize(std::size_t(w) * std::size_t(h) * 4);
        return bitmap;
    }
    bool empty() const { return width <= 0 || height <= 0; }
    std::uint8_t* pixel(int x, int y) { return pixels.data() + (std::size_t(y) * width + x) * 4; }
    const std::uint8_t* pixel(int x, int y) const { return pixels.data() + (std::size_t(y) * width + x) * 4; }
    bool hasAlpha() const;  // any pixel not fully opaque
    bool isDeep() const { return !pixels16.empty(); }
    std::uint16_t* pixel16(int x, int y) { return pixels16.data() + (std::size_t(y) * width + x) * 4; }
    const std::uint16_t* pixel16(int x, int y) const {
        return pixels16.data() + (std::size_t(y) * width + x) * 4;
    }
    // Fills `pixels` from `pixels16` (rounded to 8 bits).
    void updatePixelsFrom16();
};

// The profile that describes a decoded bitmap's values: its own, or the one its Exif names; empty for
// sRGB (the assumption for files that say nothing).
std::span<const std::uint8_t> describingProfile(const Bitmap& bitmap);

// The bitmap's 8-bit pixels in sRGB, as every picture of a file is shown outside the working space (a
// thumbnail, a page, an item handed to another program): matched from the profile that describes
// them, the same match the working space's input makes (`imageio::imagingImageFromBitmap`), then
// tagged sRGB (no profile, no Exif space). A 16-bit bitmap keeps its 8-bit pixels alone. A profile
// that cannot be matched leaves the pixels as they are.
void matchToSRGB(Bitmap& bitmap);

// RGBA, 32-bit float per channel, linear light (the RAW filter's working form).
struct FloatBitmap {
    int width = 0;
    int height = 0;
    std::vector<float> pixels;

    FloatBitmap() = default;
    FloatBitmap(int w, int h) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h) * 4, 0.0f) {}
    bool empty() const { return width <= 0 || height <= 0; }
    float* pixel(int x, int y) { return pixels.data() + (std::size_t(y) * width + x) * 4; }
    const float* pixel(int x, int y) const { return pixels.data() + (std::size_t(y) * width + x) * 4; }
};

// The EXIF orientation number (1..8) applied to any RGBA bitmap: each stored pixel goes where the
// orientation table says it is seen. Other numbers leave the bitmap as it is.
template <typename AnyBitmap>
AnyBitmap orientPixels(const AnyBitmap& bitmap, int orientation) {
    auto known = ui::imageOrientationFromExif(orientation);
    if (!known || *known == ui::ImageOrientation::Up || bitmap.empty()) return bitmap;
    const int w = bitmap.width, h = bitmap.height;
    const bool swap = ui::orientationSwapsAxes(*known);
    AnyBitmap result(swap ? h : w, swap ? w : h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            auto [seenX, seenY] = ui::orientedPixelPosition(*known, x, y, w, h);
            std::copy_n(bitmap.pixel(x, y), 4, result.pixel(seenX, seenY));
        }
    }
    return result;
}

// The EXIF orientation number (1..8) applied to the pixels: the result shows the image upright.
// Other numbers leave the bitmap as it is.
Bitmap applyOrientation(const Bitmap& bitmap, int orientation);
FloatBitmap applyOrientation(const FloatBitmap& bitmap, int orientation);
// Width and height after applying an orientation (5..8 swap them).
void orientedSize(int width, int height, int orientation, int& outWidth, int& outHeight);
// Reduced by area averaging so that neither side exceeds maxPixelSize (returned as is when it fits).
Bitmap scaledToFit(const Bitmap& bitmap, int maxPixelSize);

// scaledToFit as the rows of an image arrive, top to bottom, one at a time: what a reduced decode
// holds is one source row and one row of sums, never the whole source.
class RowReducer {
public:
    // The size scaledToFit gives a width x height image for maxPixelSize.
    static std::pair<int, int> fittedSize(int width, int height, int maxPixelSize);
    RowReducer(int width, int height, int maxPixelSize);
    // The next source row: width RGBA pixels, straight alpha.
    void addRow(const std::uint8_t* row);
    // The reduced image, once every row has been added.
    Bitmap finish() { return std::move(result_); }
    int sourceWidth() const { return width_; }

private:
    void emitRow();
    int width_, height_, row_ = 0, outputRow_ = 0, rowEnd_ = 0;
    std::vector<int> columnStart_;     // source column where each output column begins (+ the end)
    std::vector<std::uint64_t> sums_;  // per output column: r, g, b (alpha-weighted), a, count
    Bitmap result_;
};

}  // namespace imageio
