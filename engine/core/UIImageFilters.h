// Filters of bitmap images on the CPU: a constant-time tent blur and the per-pixel grey, sepia,
// colourise, brighten, darken, soft-focus, Orton, magic-light and invert filters, over the image's
// 8-bit R, G, B, A (premultiplied) pixel buffer. Each gives a new image in the source's orientation
// and colour space, or a null image for a null or empty source.
#pragma once

#include <cstdint>
#include <span>

#include "platform/ui/Image.h"

namespace UIImageFilters {

ui::Image imageFilteredWithGaussianBlurWithRadius(const ui::Image& image, float radius);
ui::Image imageFilteredWithGrayscale(const ui::Image& image);
ui::Image imageFilteredWithSepia(const ui::Image& image);
// Hue -1 (or saturation 0) colours with grey.
ui::Image imageColorizedWithHue(const ui::Image& image, float hue, float saturation, float lightness);
ui::Image imageBrightenedByAmount(const ui::Image& image, float amount);
ui::Image imageDarkenedByAmount(const ui::Image& image, float amount);
// `contrast` takes no part in the result.
ui::Image imageFilteredWithSoftFocusWithRadius(const ui::Image& image, float radius, float amount,
                                               float brightness, float contrast);
ui::Image imageFilteredWithOrtonStrength(const ui::Image& image, float strength, float radius);
ui::Image imageFilteredWithMagicLightWithRadius(const ui::Image& image, float radius, float amount);
ui::Image imageWithInvertedColors(const ui::Image& image);

// The blur's half-width in pixels for an image of that size: about 1.25 x diagonal x radius + 1,
// at least 1.
int blurHalfWidth(int width, int height, float radius);
// The tent blur of a 4-byte-per-pixel buffer (width x 4 bytes per row) with half-width d, into a new
// buffer; false (output untouched) when the buffer does not hold width x height pixels.
bool blurPixels(std::span<const std::uint8_t> pixels, int width, int height, int halfWidth,
                std::span<std::uint8_t> output);

}  // namespace UIImageFilters
