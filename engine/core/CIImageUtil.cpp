/*
 * Derives images from images by transforms, crops and named filters, then renders them to bitmaps
 * or UI images. Sizes and positions come from each image's extent, and scaling works about the
 * coordinate origin, so an image lying elsewhere has its position scaled along with its size. The
 * renders meet in createCGImageWithContext; bitmapOf first tries to avoid one and otherwise makes
 * its own context. Failures come back as an empty image or as no value, so callers test the
 * result.
 */
#include "engine/core/CIImageUtil.h"

#include <algorithm>

#include "platform/gl/Context.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/ImagingBitmap.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/UIImageConversion.h"

namespace CIImageUtil {

using base::AffineTransform;
using base::Rect;
using imaging::Image;

Image imageWithContentsOfURLApplyingOrientation(const std::string& path, int maxPixelSize) {
    auto source = imageio::ImageSource::createWithURL(path);
    if (!source) return {};
    // The decoder turns the pixels by the image's "Orientation" (1, nothing to do, when it has none).
    base::Dictionary options{{imageio::keys::SourceCreateThumbnailFromImageAlways, true},
                             {imageio::keys::SourceCreateThumbnailWithTransform, true}};
    // The limit is left out rather than passed as 0, so zero and negative values both mean full
    // size.
    if (maxPixelSize > 0) options[imageio::keys::SourceThumbnailMaxPixelSize] = maxPixelSize;
    auto bitmap = (*source)->thumbnailAtIndex(0, base::Value(options));
    if (!bitmap || bitmap->empty()) return {};
    return imageio::imagingImageFromBitmap(std::move(*bitmap));
}

Image invertedImage(const Image& image) {
    return image.applyingFilter("CIColorInvert");
}

// The square is centred on the shorter side: a 400 x 300 extent at (0, 0) gives side 300 and a
// crop starting at (200 - 150, 150 - 150) = (50, 0). The crop keeps that position, so the result
// is then moved back to (0, 0).
Image croppedToSquare(const Image& image) {
    const Rect e = image.extent();
    const double side = static_cast<float>(std::min(e.width(), e.height()));
    return imageTransformedToOrigin(
        image.cropped(Rect(e.midX() - side / 2, e.midY() - side / 2, side, side)));
}

// Width and height get separate factors, so the proportions may change. The extent must not be
// empty, because its sides are the divisors. An extent starting at (10, 20) and doubled in size
// starts at (20, 40) afterwards.
Image imageByScalingToSize(const Image& image, base::Size size) {
    const Rect e = image.extent();
    if (size.width == e.width() && size.height == e.height()) return image;
    return image.transformed(AffineTransform::scale(size.width / e.width(), size.height / e.height()));
}

// Here `scale` holds factors, not a target size as in imageByScalingToSize.
Image imageByApplyingScale(const Image& image, base::Size scale, bool hardEdges) {
    const AffineTransform transform = AffineTransform::scale(scale.width, scale.height);
    if (!hardEdges) return image.transformed(transform);
    const Rect scaledExtent = transform.apply(image.extent());
    // Clamping repeats the border pixels outwards, so resampling at the edge mixes in more of the
    // same colour instead of transparency. The clamped image has no bounds, which is why the crop
    // to the scaled extent has to come last.
    return image.clampedToExtent().transformed(transform).cropped(scaledExtent.integral());
}

Image imageByScalingToFitSize(const Image& image, base::Size size) {
    const Rect e = image.extent();
    if (size.width == e.width() && size.height == e.height()) return image;
    // The smaller ratio keeps both sides within `size`: 4000 x 3000 into 1000 x 1000 gives
    // min(0.25, 0.333) = 0.25, so 1000 x 750. Images smaller than `size` are enlarged by the same
    // rule.
    const double s = std::min(size.width / e.width(), size.height / e.height());
    return image.transformed(AffineTransform::scale(s, s));
}

Image imageTransformedToOrigin(const Image& image) {
    const Rect e = image.extent();
    if (e.origin.x == 0 && e.origin.y == 0) return image;
    return image.transformed(AffineTransform::translation(-e.origin.x, -e.origin.y));
}

Image imageByCompositingOverImage(const Image& image, const Image& background,
                                  const std::string& compositingFilterName, double opacity) {
    Image foreground = image;
    // Only the alpha row of the matrix is replaced, so the colours stay: alpha 0.8 at opacity 0.5
    // becomes 0.4. Full opacity skips the filter.
    if (opacity != 1)
        foreground =
            image.applyingFilter("CIColorMatrix", {{"inputAVector", imaging::Vector{0, 0, 0, opacity}}});
    auto filter = imaging::Filter::create(compositingFilterName);
    if (!filter) return {};
    filter->setValue("inputImage", foreground);
    filter->setValue("inputBackgroundImage", background);
    return filter->outputImage();
}

// Source-atop keeps the background's alpha, so the foreground shows only where the background has
// coverage.
Image imageByCompositingOverImage(const Image& image, const Image& background, double opacity) {
    return imageByCompositingOverImage(image, background, "CISourceAtopCompositing", opacity);
}

Image imageByCompositingOverImage(const Image& image, const Image& background, const Image& maskImage) {
    return image.applyingFilter("CIBlendWithMask",
                                {{"inputBackgroundImage", background}, {"inputMaskImage", maskImage}});
}

// The first three entries of each vector are 0, so the source's colours drop out and each output
// channel is the source alpha times one component of `color`. With color.alpha 0.8, a source alpha
// of 0.5 gives 0.4.
Image imageByApplyAlphaMaskWithColor(const Image& image, const imaging::Color& color) {
    return image.applyingFilter("CIColorMatrix", {{"inputRVector", imaging::Vector{0, 0, 0, color.red}},
                                                  {"inputGVector", imaging::Vector{0, 0, 0, color.green}},
                                                  {"inputBVector", imaging::Vector{0, 0, 0, color.blue}},
                                                  {"inputAVector", imaging::Vector{0, 0, 0, color.alpha}}});
}

std::optional<imaging::Bitmap> createCGImageWithContext(const Image& image, const imaging::Context& context,
                                                        std::optional<imaging::ColorSpace> colorSpace,
                                                        imaging::PixelFormat format) {
    return context.render(image, image.extent(), format, colorSpace.value_or(imaging::ColorSpace::SRGB));
}

std::optional<imaging::Bitmap> bitmapOf(const Image& image) {
    if (auto bitmap = image.bitmap()) return *bitmap;
    std::shared_ptr<gl::Context> current;
    // Sharing ownership keeps the current GL context alive while the imaging context uses it.
    // `current` stays null when the thread has none.
    if (auto* context = gl::Context::current()) current = context->shared_from_this();
    auto context = imaging::Context::create({}, current);
    if (!context) return std::nullopt;
    return createCGImageWithContext(image, *context, imaging::ColorSpace::SRGB, imaging::PixelFormat::RGBA8);
}

std::optional<ui::Image> createUIImageWithContext(const Image& image, const imaging::Context& context,
                                                  std::optional<imaging::ColorSpace> colorSpace,
                                                  imaging::PixelFormat format) {
    auto bitmap = createCGImageWithContext(image, context, colorSpace, format);
    if (!bitmap) return std::nullopt;
    return ui::Image(imaging::qimageFromBitmap(*bitmap));
}

// The scale is only attached to the UI image; the pixels are rendered at the extent's own size.
std::optional<ui::Image> createUIImageWithContext(const Image& image, const imaging::Context& context,
                                                  double scale) {
    auto bitmap =
        createCGImageWithContext(image, context, imaging::ColorSpace::SRGB, imaging::PixelFormat::RGBA8);
    if (!bitmap) return std::nullopt;
    return ui::Image(imaging::qimageFromBitmap(*bitmap), scale);
}

std::optional<ui::Image> UIImage(const Image& image) {
    auto bitmap = bitmapOf(image);
    if (!bitmap) return std::nullopt;
    return ui::Image(imaging::qimageFromBitmap(*bitmap));
}

}  // namespace CIImageUtil
