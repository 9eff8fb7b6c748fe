// imaging::Bitmap: CPU pixels in one of the formats a context renders to, top row first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/imaging/ColorSpace.h"
#include "platform/imaging/PixelStorage.h"

namespace imaging {

// RGBA8: 4 bytes per pixel R, G, B, A, colour premultiplied by alpha.
// RGBAh: 4 half floats per pixel (8 bytes), premultiplied; values beyond 0...1 are kept.
// L8: 1 byte per pixel, grey.
// RGBAf: 4 floats per pixel (16 bytes), premultiplied; input-only convenience for tests and tools.
enum class PixelFormat { RGBA8, RGBAh, L8, RGBAf };

std::size_t bytesPerPixel(PixelFormat format);

struct Bitmap {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::RGBA8;
    std::size_t rowBytes = 0;
    ColorSpace colorSpace = ColorSpace::SRGB;
    PixelBytes data;  // rowBytes x height, top row first

    bool isNull() const { return width <= 0 || height <= 0 || data.empty(); }
    // Cleared to zero (transparent black).
    static Bitmap allocate(int width, int height, PixelFormat format,
                           ColorSpace colorSpace = ColorSpace::SRGB);
    // Not cleared: for a caller that writes every pixel.
    static Bitmap allocateUninitialized(int width, int height, PixelFormat format,
                                        ColorSpace colorSpace = ColorSpace::SRGB);
    std::uint8_t* row(int y) { return data.data() + rowBytes * static_cast<std::size_t>(y); }
    const std::uint8_t* row(int y) const { return data.data() + rowBytes * static_cast<std::size_t>(y); }

    // Pixel (x, y), y counted from the top, as premultiplied RGBA floats (grey fills r, g, b; a = 1).
    std::array<float, 4> pixel(int x, int y) const;
    void setPixel(int x, int y, std::array<float, 4> rgba);
};

// IEEE half-precision conversions used for RGBAh pixels.
std::uint16_t floatToHalf(float value);
float halfToFloat(std::uint16_t half);

}  // namespace imaging
