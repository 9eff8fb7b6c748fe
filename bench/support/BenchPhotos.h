// Photo-like test files for the benchmarks: gradients with some noise, so that encoded files have the
// entropy of a photograph.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/base/File.h"
#include "platform/imageio/DngWriter.h"

#include "platform/base/Value.h"
#include "platform/imageio/Bitmap.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"

namespace benchsupport {

inline imageio::Bitmap photoLikeBitmap(int width, int height, unsigned seed = 7) {
    imageio::Bitmap bitmap(width, height);
    std::minstd_rand random(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.pixel(x, y);
            const int noise = int(random() % 17) - 8;
            p[0] = std::uint8_t(std::clamp(x * 255 / width + noise, 0, 255));
            p[1] = std::uint8_t(std::clamp(y * 255 / height + noise, 0, 255));
            p[2] = std::uint8_t(std::clamp((x + y) * 255 / (width + height) - noise, 0, 255));
            p[3] = 255;
        }
    }
    return bitmap;
}

// A JPEG (quality 0.9) of a photo-like picture; false when it could not be written.
inline bool writePhotoLikeJpeg(const std::string& path, int width, int height, unsigned seed = 7) {
    auto destination = imageio::ImageDestination::createWithURL(path, imageio::types::JPEG);
    if (!destination) return false;
    destination->addImage(photoLikeBitmap(width, height, seed),
                          base::Value::dictionary({{imageio::keys::DestinationLossyCompressionQuality, 0.9}}));
    return destination->finalize();
}

// A DNG as a camera writes it: the Bayer mosaic (RGGB, 16 bits) of a photo-like picture, no preview;
// false when it could not be written.
inline bool writeCameraDng(const std::string& path, int width, int height, unsigned seed = 7) {
    const imageio::Bitmap picture = photoLikeBitmap(width, height, seed);
    std::vector<std::uint16_t> samples(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int colour = (y % 2) * 2 + (x % 2);
            const int channel = colour == 0 ? 0 : colour == 3 ? 2 : 1;
            const double v = picture.pixel(x, y)[channel] / 255.0;
            samples[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                std::uint16_t(65535 * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4)));
        }
    imageio::BayerMosaic mosaic;
    mosaic.width = width;
    mosaic.height = height;
    mosaic.samples = samples.data();
    auto dng = imageio::dngEncodeMosaic(mosaic, {}, nullptr);
    return dng && base::File::writeAtomically(path, *dng).ok();
}

}  // namespace benchsupport
