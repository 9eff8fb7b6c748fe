/*
 * Counts an image's pixels into 256-bin red, green, blue and luma histograms and finds percentiles
 * in such bins. Both factories turn their image into a tightly packed buffer of four bytes per
 * pixel and pass it to the constructor, which does all the counting. They return null when the
 * image is null or its pixels can't be obtained.
 */
#include "editmodel/core/ZOVImageHistogram.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/UIImagePixelData.h"

ZOVImageHistogram::ZOVImageHistogram(const std::uint8_t* rgba8, std::size_t width, std::size_t height) {
    if (!rgba8) return;
    for (std::size_t row = 0; row < height; ++row) {
        const std::uint8_t* pixel = rgba8 + row * width * 4;
        for (std::size_t column = 0; column < width; ++column, pixel += 4) {
            const unsigned alpha = pixel[3];
            // Fully transparent pixels carry no colour and would divide by zero below. They are
            // also left out of pixelCount_, which can therefore be less than width * height.
            if (alpha == 0) continue;
            unsigned r = pixel[0], g = pixel[1], b = pixel[2];
            if (alpha != 255) {
                // Undoes premultiplied alpha: a stored 64 at alpha 128 counts as 127. A channel
                // larger than its alpha goes past 255, as 200 at alpha 100 gives 510, hence the
                // clamps on the bin indexes.
                r = r * 255 / alpha;
                g = g * 255 / alpha;
                b = b * 255 / alpha;
            }
            // The weights add up to 1000, and the 500 rounds to nearest, so white gives exactly
            // 255.
            const unsigned y = (299 * r + 587 * g + 114 * b + 500) / 1000;
            ++red_[std::min(r, 255u)];
            ++green_[std::min(g, 255u)];
            ++blue_[std::min(b, 255u)];
            ++luma_[std::min(y, 255u)];
            ++pixelCount_;
        }
    }
    maxRed_ = *std::max_element(red_.begin(), red_.end());
    maxGreen_ = *std::max_element(green_.begin(), green_.end());
    maxBlue_ = *std::max_element(blue_.begin(), blue_.end());
    maxLuma_ = *std::max_element(luma_.begin(), luma_.end());
    maxCount_ = std::max({maxRed_, maxGreen_, maxBlue_, maxLuma_});
}

ZOVImageHistogramPtr ZOVImageHistogram::imageHistogramFromUIImage(const ui::Image& image) {
    if (image.isNull()) return nullptr;
    const auto bytes = UIImagePixelData::pixelBGRAData(image);
    if (!bytes) return nullptr;
    const QImage& pixels = image.qimage();
    const auto width = static_cast<std::size_t>(pixels.width());
    const auto height = static_cast<std::size_t>(pixels.height());
    // The constructor takes no buffer length and reads width * height * 4 bytes, so a shorter
    // buffer must be refused here.
    if (bytes->size() < width * height * 4) return nullptr;
    return std::make_shared<ZOVImageHistogram>(bytes->data(), width, height);
}

ZOVImageHistogramPtr ZOVImageHistogram::imageHistogramFromCIImage(const imaging::Image& image,
                                                                  const imaging::Context* context) {
    if (image.isNull()) return nullptr;
    const base::Rect extent = image.extent();
    if (extent.isInfinite() || extent.isEmpty()) return nullptr;
    // Declared outside the if block so that the raw context pointer stays valid until the render
    // is done.
    std::shared_ptr<imaging::Context> ownContext;
    if (!context) {
        imaging::ContextOptions options;
        options.workingColorSpace = imaging::ColorSpace::None;
        options.outputColorSpace = imaging::ColorSpace::None;
        ownContext = imaging::Context::create(options);
        if (!ownContext) return nullptr;
        context = ownContext.get();
    }
    // Fractional extents round down, so 100.7 wide gives 100 columns, and anything under one pixel
    // is refused.
    const auto width = static_cast<std::size_t>(std::floor(static_cast<float>(extent.size.width)));
    const auto height = static_cast<std::size_t>(std::floor(static_cast<float>(extent.size.height)));
    if (width == 0 || height == 0) return nullptr;
    std::vector<std::uint8_t> buffer(width * 4 * height, 0);
    const base::Rect rect{extent.origin, base::Size{double(width), double(height)}};
    // Device RGB, which the desktop screens this runs on are taken to be: sRGB.
    if (!context->render(image, buffer.data(), width * 4, rect, imaging::PixelFormat::RGBA8,
                         imaging::ColorSpace::SRGB))
        return nullptr;
    return std::make_shared<ZOVImageHistogram>(buffer.data(), width, height);
}

int ZOVImageHistogram::percentile(double percent, const Bins& histogram, std::uint64_t pixelCount) {
    // The target is a rank in pixels. With 4 pixels and percent 50 it is 2, so bins 10, 20 and 30
    // holding 1, 1 and 2 return 20. A target of 0, as with no pixels, returns bin 0 at once.
    const auto target = static_cast<std::uint64_t>(std::llround(percent * 0.01 * double(pixelCount)));
    std::uint64_t sum = 0;
    for (int bin = 0; bin < 256; ++bin) {
        sum += histogram[static_cast<std::size_t>(bin)];
        if (sum >= target) return bin;
    }
    // Reached when the bins sum to less than the target, for example with percent above 100.
    return 255;
}
