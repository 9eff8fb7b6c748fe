// The RAW filter's output as an imaging::Image (half-float RGBA in linear sRGB), for callers that link
// platform/imaging; header-only so that this layer itself does not depend on the GPU layer.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/imageio/RawFilter.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/Parameter.h"

namespace imageio {

// The RAW filter's linear pixels (alpha 1 everywhere, so already premultiplied) as an image.
inline imaging::Image imagingImageFromLinearPixels(const FloatBitmap& pixels) {
    imaging::Bitmap bitmap = imaging::Bitmap::allocate(
        pixels.width, pixels.height, imaging::PixelFormat::RGBAh, imaging::ColorSpace::LinearSRGB);
    for (int y = 0; y < pixels.height; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(bitmap.row(y));
        const float* in = pixels.pixel(0, y);
        for (int i = 0; i < pixels.width * 4; ++i) row[i] = imaging::floatToHalf(in[i]);
    }
    return imaging::Image::fromBitmap(std::move(bitmap));
}

// The null image when developing failed.
inline imaging::Image rawFilterOutputImage(RawFilter& filter) {
    auto pixels = filter.outputPixels();
    if (!pixels) return {};
    return imagingImageFromLinearPixels(*pixels);
}

// The picture an editor works over for a RAW: the filter's develop from a half-size demosaic (seconds
// less than a full-size one for a large file), spread over the photo's full size, at the filter's
// inputs of now. The pictures the editor shows and saves are developed from the filter itself, each at
// the scale it is drawn at; the null image when developing failed.
inline imaging::Image rawFilterWorkingImage(RawFilter& filter) {
    std::lock_guard lock(filter.lock());
    const base::Value scale = filter.value(RawFilter::kInputScaleFactorKey);
    filter.setValue(RawFilter::kInputScaleFactorKey, base::Value(0.5));
    const imaging::Image half = rawFilterOutputImage(filter);
    filter.setValue(RawFilter::kInputScaleFactorKey, scale);
    const base::Size size = half.extent().size;
    if (half.isNull() || size.width <= 0 || size.height <= 0) return {};
    return half.transformed(
        base::AffineTransform::scale(filter.nativeWidth() / size.width, filter.nativeHeight() / size.height));
}

// A filter of the imaging layer (by name, with its inputs besides the image) as the RAW filter's
// linear-space filter: the decoder's linear pixels go through it in `context`, in linear sRGB, and
// come back in place. Pixels stay as they were when the render fails.
inline RawFilter::LinearSpaceFilter linearSpaceFilterFromImagingFilter(
    std::string name, std::map<std::string, imaging::Parameter> inputs,
    std::shared_ptr<imaging::Context> context) {
    return [name = std::move(name), inputs = std::move(inputs),
            context = std::move(context)](FloatBitmap& pixels) {
        if (!context || pixels.empty()) return;
        const imaging::Image filtered = imagingImageFromLinearPixels(pixels).applyingFilter(name, inputs);
        if (!filtered) return;
        auto rendered = context->render(filtered, base::Rect(0, 0, pixels.width, pixels.height),
                                        imaging::PixelFormat::RGBAh, imaging::ColorSpace::LinearSRGB);
        if (!rendered) return;
        for (int y = 0; y < pixels.height; ++y) {
            const auto* row = reinterpret_cast<const std::uint16_t*>(rendered->row(y));
            float* out = pixels.pixel(0, y);
            for (int i = 0; i < pixels.width * 4; ++i) out[i] = imaging::halfToFloat(row[i]);
        }
    };
}

}  // namespace imageio
