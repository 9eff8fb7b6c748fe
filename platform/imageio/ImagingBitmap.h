// Decoded files into the imaging layer's working space and rendered images back into bitmaps to
// write, with their colour profiles; header-only so that this layer does not depend on the GPU layer
// (callers link platform/imaging).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>

#include "platform/imageio/Bitmap.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/ColorProfile.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Image.h"

namespace imageio {

// The decoded pixels as an image in the working space: an image in one of the imaging layer's spaces
// is tagged with it (the GPU matches it); any other profile is matched on the CPU through Little CMS
// into extended linear sRGB. 16-bit pixels become half floats, so their depth is kept.
// The space of our own that a decoded bitmap's values are in; none when its profile is none of ours.
inline std::optional<imaging::ColorSpace> imagingSpaceOfBitmap(const Bitmap& bitmap) {
    const std::span<const std::uint8_t> profile = describingProfile(bitmap);
    if (profile.empty()) return imaging::ColorSpace::SRGB;
    return imaging::colorSpaceOfICCProfile(profile);
}

inline imaging::Image imagingImageFromBitmap(const Bitmap& bitmap) {
    if (bitmap.empty()) return {};
    const std::span<const std::uint8_t> profile = describingProfile(bitmap);
    const std::optional<imaging::ColorSpace> space = imagingSpaceOfBitmap(bitmap);
    const std::size_t count = std::size_t(bitmap.width) * std::size_t(bitmap.height);
    if (space && !bitmap.isDeep()) {
        imaging::Bitmap result = imaging::Bitmap::allocateUninitialized(bitmap.width, bitmap.height,
                                                                        imaging::PixelFormat::RGBA8, *space);
        for (int y = 0; y < bitmap.height; ++y) {
            const std::uint8_t* in = bitmap.pixel(0, y);
            std::uint8_t* out = result.row(y);
            for (int x = 0; x < bitmap.width * 4; x += 4) {
                const unsigned alpha = in[x + 3];
                for (int c = 0; c < 3; ++c) out[x + c] = std::uint8_t((in[x + c] * alpha + 127) / 255);
                out[x + 3] = std::uint8_t(alpha);
            }
        }
        return imaging::Image::fromBitmap(std::move(result));
    }
    // Straight-alpha floats, matched when the space is none of ours, then premultiplied halves.
    std::vector<float> values(count * 4);
    if (bitmap.isDeep())
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = bitmap.pixels16[i] / 65535.0f;
    else
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = bitmap.pixels[i] / 255.0f;
    imaging::ColorSpace tag = space.value_or(imaging::ColorSpace::LinearSRGB);
    if (!space && !imaging::matchToLinearSRGB(profile, values.data(), count)) tag = imaging::ColorSpace::SRGB;
    imaging::Bitmap result =
        imaging::Bitmap::allocateUninitialized(bitmap.width, bitmap.height, imaging::PixelFormat::RGBAh, tag);
    for (int y = 0; y < bitmap.height; ++y) {
        auto* out = reinterpret_cast<std::uint16_t*>(result.row(y));
        const float* in = values.data() + std::size_t(y) * std::size_t(bitmap.width) * 4;
        for (int x = 0; x < bitmap.width * 4; x += 4) {
            const float alpha = in[x + 3];
            for (int c = 0; c < 3; ++c) out[x + c] = imaging::floatToHalf(in[x + c] * alpha);
            out[x + 3] = imaging::floatToHalf(alpha);
        }
    }
    return imaging::Image::fromBitmap(std::move(result));
}

// The same for a decoded bitmap that is not needed afterwards: opaque 8-bit pixels in one of our
// spaces are the image's pixels as they are (premultiplying by an alpha of 1 changes nothing), so
// they move into the image without a copy.
inline imaging::Image imagingImageFromBitmap(Bitmap&& bitmap) {
    if (bitmap.empty()) return {};
    const std::optional<imaging::ColorSpace> space = imagingSpaceOfBitmap(bitmap);
    if (!space || bitmap.isDeep() || bitmap.hasAlpha())
        return imagingImageFromBitmap(static_cast<const Bitmap&>(bitmap));
    imaging::Bitmap result;
    result.width = bitmap.width;
    result.height = bitmap.height;
    result.format = imaging::PixelFormat::RGBA8;
    result.rowBytes = std::size_t(bitmap.width) * 4;
    result.colorSpace = *space;
    result.data = std::move(bitmap.pixels);
    bitmap = Bitmap();
    return imaging::Image::fromBitmap(std::move(result));
}

// One premultiplied RGBA8 pixel with straight alpha (`in` and `out` may be the same pixel).
inline void unpremultiplyPixel(const std::uint8_t* in, std::uint8_t* out) {
    const unsigned alpha = in[3];
    if (alpha == 255) {
        if (out != in) std::copy_n(in, 4, out);
        return;
    }
    for (int c = 0; c < 3; ++c)
        out[c] = alpha ? std::uint8_t(std::min(255u, (in[c] * 255u + alpha / 2) / alpha)) : 0;
    out[3] = std::uint8_t(alpha);
}

// A rendered bitmap (premultiplied RGBA8, RGBAh or L8) as a bitmap to write: straight alpha, 16 bits
// per channel beside the 8-bit pixels for half-float renders (values clamped to 0...1), and the ICC
// profile of the space it was rendered in.
inline Bitmap bitmapFromImagingBitmap(const imaging::Bitmap& rendered) {
    if (rendered.isNull()) return {};
    Bitmap bitmap = Bitmap::uninitialized(rendered.width, rendered.height);
    if (rendered.format == imaging::PixelFormat::RGBAh || rendered.format == imaging::PixelFormat::RGBAf) {
        bitmap.pixels16.resize(bitmap.pixels.size());
        for (int y = 0; y < rendered.height; ++y)
            for (int x = 0; x < rendered.width; ++x) {
                auto pixel = rendered.pixel(x, y);
                const float alpha = std::clamp(pixel[3], 0.0f, 1.0f);
                std::uint16_t* out = bitmap.pixel16(x, y);
                for (int c = 0; c < 3; ++c) {
                    const float value = alpha > 0 ? pixel[std::size_t(c)] / alpha : 0.0f;
                    out[c] = std::uint16_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 65535.0f));
                }
                out[3] = std::uint16_t(std::lround(alpha * 65535.0f));
            }
        bitmap.updatePixelsFrom16();
    } else {
        for (int y = 0; y < rendered.height; ++y)
            for (int x = 0; x < rendered.width; ++x) {
                std::uint8_t* out = bitmap.pixel(x, y);
                if (rendered.format == imaging::PixelFormat::L8) {
                    const std::uint8_t grey = rendered.row(y)[x];
                    out[0] = out[1] = out[2] = grey;
                    out[3] = 255;
                    continue;
                }
                unpremultiplyPixel(rendered.row(y) + std::size_t(x) * 4, out);
            }
    }
    // A grey profile cannot describe RGB pixels: grey renders are written without one.
    if (rendered.colorSpace != imaging::ColorSpace::GrayGamma22)
        bitmap.iccProfile = imaging::iccProfileData(rendered.colorSpace);
    return bitmap;
}

// Renders `rect` of the image in `format` and `colorSpace` into a bitmap to write; none when the
// render fails.
inline std::optional<Bitmap> renderBitmap(const imaging::Context& context, const imaging::Image& image,
                                          const base::Rect& rect, imaging::PixelFormat format,
                                          imaging::ColorSpace colorSpace) {
    if (format == imaging::PixelFormat::RGBA8 && !rect.isNull() && !rect.isInfinite()) {
        // Rendered straight into the rows to write, and made straight-alpha in place.
        const base::Rect area = rect.standardized();
        const int width = int(area.width()), height = int(area.height());
        if (width <= 0 || height <= 0 || !checkDimensions(std::uint64_t(width), std::uint64_t(height)))
            return std::nullopt;
        Bitmap bitmap = Bitmap::uninitialized(width, height);
        if (!context.render(image, bitmap.pixels.data(), std::size_t(width) * 4, rect, format, colorSpace))
            return std::nullopt;
        for (std::size_t i = 0; i < bitmap.pixels.size(); i += 4)
            unpremultiplyPixel(bitmap.pixels.data() + i, bitmap.pixels.data() + i);
        if (colorSpace != imaging::ColorSpace::GrayGamma22)
            bitmap.iccProfile = imaging::iccProfileData(colorSpace);
        return bitmap;
    }
    auto rendered = context.render(image, rect, format, colorSpace);
    if (!rendered) return std::nullopt;
    return bitmapFromImagingBitmap(*rendered);
}

// The rows a saved JPEG is rendered and encoded in at a time: the encoder compresses one strip while
// the GPU draws the next.
inline constexpr int kRenderedJPEGStripRows = 256;

// Renders `rect` of the image in `colorSpace` as 8-bit straight-alpha RGBA rows in strips of
// `stripRows` and hands them, top strip first, to `sink`: each strip is made straight-alpha in the
// read-back buffer itself and consumed there while the next one renders. False when the render fails
// or the sink returns false (then `sinkFailed` says which).
inline bool renderStraightAlphaRows(const imaging::Context& context, const imaging::Image& image,
                                    const base::Rect& rect, imaging::ColorSpace colorSpace, int stripRows,
                                    const ImageDestination::RowStripSink& sink, bool* sinkFailed = nullptr) {
    bool refused = false;
    const bool rendered = context.renderRows(
        image, rect, colorSpace, stripRows, [&](std::uint8_t* rows, std::size_t rowBytes, int count) {
            for (int row = 0; row < count; ++row) {
                std::uint8_t* pixel = rows + rowBytes * std::size_t(row);
                for (std::uint8_t* end = pixel + rowBytes; pixel < end; pixel += 4)
                    if (pixel[3] != 255) unpremultiplyPixel(pixel, pixel);
            }
            refused = !sink(rows, rowBytes, count);
            return !refused;
        });
    if (sinkFailed) *sinkFailed = refused;
    return rendered;
}

// Renders `rect` of the image in `colorSpace` strip by strip and writes it to `path` as a JPEG with
// the property dictionary's metadata and quality and the space's profile: each strip is encoded from
// the read-back buffer while the next renders, never gathered into a whole bitmap. The file appears
// only once complete; an error (and no file) when the render or the encoder fails.
inline base::Result<void> writeRenderedJPEG(const imaging::Context& context, const imaging::Image& image,
                                            const base::Rect& rect, imaging::ColorSpace colorSpace,
                                            const base::Value& properties, const std::string& path,
                                            int stripRows = kRenderedJPEGStripRows) {
    const base::Rect area = rect.standardized();
    if (rect.isNull() || rect.isInfinite() || area.width() < 1 || area.height() < 1 ||
        !checkDimensions(std::uint64_t(area.width()), std::uint64_t(area.height())))
        return makeError(kErrorWrite, "There is no image to write.");
    const std::vector<std::uint8_t> profile = colorSpace != imaging::ColorSpace::GrayGamma22
                                                  ? imaging::iccProfileData(colorSpace)
                                                  : std::vector<std::uint8_t>{};
    bool renderFailed = false, encoderFailed = false;
    auto result = ImageDestination::writeJPEGWithRowStrips(
        path, int(area.width()), int(area.height()), profile, properties,
        [&](const ImageDestination::RowStripSink& sink) {
            renderFailed =
                !renderStraightAlphaRows(context, image, rect, colorSpace, stripRows, sink, &encoderFailed);
            return !renderFailed;
        });
    if (!result && renderFailed && !encoderFailed)
        return makeError(kErrorWrite, "The image could not be rendered.");
    return result;
}

}  // namespace imageio
