// The RAW filter's output as an imaging::Image (half-float RGBA in linear sRGB), for callers that link
// platform/imaging; header-only so that this layer itself does not depend on the GPU layer.
#pragma once

#include "platform/imageio/RawFilter.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/Image.h"

namespace imageio {

// The null image when developing failed.
inline imaging::Image rawFilterOutputImage(RawFilter& filter) {
    auto pixels = filter.outputPixels();
    if (!pixels) return {};
    imaging::Bitmap bitmap = imaging::Bitmap::allocate(
        pixels->width, pixels->height, imaging::PixelFormat::RGBAh, imaging::ColorSpace::LinearSRGB);
    for (int y = 0; y < pixels->height; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(bitmap.row(y));
        const float* in = pixels->pixel(0, y);
        // Alpha is 1 everywhere, so the colour is already premultiplied.
        for (int i = 0; i < pixels->width * 4; ++i) row[i] = imaging::floatToHalf(in[i]);
    }
    return imaging::Image::fromBitmap(std::move(bitmap));
}

}  // namespace imageio
