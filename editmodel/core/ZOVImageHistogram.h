// ZOVImageHistogram: red, green, blue and luma histograms (256 bins each) of an image, with their maxima.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/imaging/Context.h"
#include "platform/imaging/Image.h"
#include "platform/ui/Image.h"

class ZOVImageHistogram;
using ZOVImageHistogramPtr = std::shared_ptr<const ZOVImageHistogram>;

// Immutable once made: may be built on any thread and handed to another.
class ZOVImageHistogram {
public:
    using Bins = std::array<std::uint64_t, 256>;

    // Counts a tightly packed buffer of premultiplied 8-bit RGBA pixels (width x height x 4 bytes).
    ZOVImageHistogram(const std::uint8_t* rgba8, std::size_t width, std::size_t height);

    // A still image's pixels (drawn as premultiplied RGBA); none for a null image.
    static ZOVImageHistogramPtr imageHistogramFromUIImage(const ui::Image& image);
    // An image-filter image rendered over its extent (width and height rounded down) as RGBA8 without
    // colour matching; none for an infinite or empty extent or a failed render. Without a context one is
    // made whose output is not colour matched.
    static ZOVImageHistogramPtr imageHistogramFromCIImage(const imaging::Image& image,
                                                          const imaging::Context* context);

    const Bins& redHistogram() const { return red_; }
    const Bins& greenHistogram() const { return green_; }
    const Bins& blueHistogram() const { return blue_; }
    const Bins& lumaHistogram() const { return luma_; }
    std::uint64_t pixelCount() const { return pixelCount_; }
    std::uint64_t maxRedCount() const { return maxRed_; }
    std::uint64_t maxGreenCount() const { return maxGreen_; }
    std::uint64_t maxBlueCount() const { return maxBlue_; }
    std::uint64_t maxLumaCount() const { return maxLuma_; }
    std::uint64_t maxCount() const { return maxCount_; }
    // 1 (RGB) for every histogram made here; 0 (monochrome) is what a missing histogram reads as.
    int colorSpaceModel() const { return 1; }

    // The first bin at which the running count reaches round(percent% of the pixel count).
    static int percentile(double percent, const Bins& histogram, std::uint64_t pixelCount);

private:
    Bins red_{};
    Bins green_{};
    Bins blue_{};
    Bins luma_{};
    std::uint64_t pixelCount_ = 0;
    std::uint64_t maxRed_ = 0, maxGreen_ = 0, maxBlue_ = 0, maxLuma_ = 0, maxCount_ = 0;
};
