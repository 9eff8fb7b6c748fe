// Pixel buffers of UI images: 4-byte R, G, B, A (premultiplied, alpha last — whatever the names
// say), grey and planar red/green/blue, rows top first; and UI images made from such buffers.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/imaging/ColorSpace.h"
#include "platform/ui/Image.h"

namespace UIImagePixelData {

using Bytes = std::vector<std::uint8_t>;

// width x height x 4 bytes, the image drawn at its pixel size; none without a bitmap.
std::optional<Bytes> pixelBGRAData(const ui::Image& image);
// width x height bytes of grey.
std::optional<Bytes> pixelGrayscaleData(const ui::Image& image);
// Bytes 0, 1 and 2 of each pixel as three planes (rows split over parallel tasks); false, outputs
// untouched, without a bitmap.
bool pixelRedData(const ui::Image& image, Bytes& red, Bytes& green, Bytes& blue);

// A UI image made from a copy of 4-byte pixels (no colour space: Display P3 on a P3 screen, else
// device RGB — the desktop screens this runs on are taken as sRGB).
ui::Image imageWithBGRAData(const std::uint8_t* data, int width, int height, double scale,
                            ui::ImageOrientation orientation, std::optional<imaging::ColorSpace> colorSpace);
ui::Image imageWithBGRAData(const std::uint8_t* data, int width, int height, ui::ImageOrientation orientation,
                            std::optional<imaging::ColorSpace> colorSpace);
// A grey UI image of scale 1 from one byte per pixel.
ui::Image grayscaleImageWithData(const std::uint8_t* data, int width, int height,
                                 ui::ImageOrientation orientation);

}  // namespace UIImagePixelData
