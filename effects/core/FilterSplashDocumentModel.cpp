/*
 * Runs the document behind mask painting: it fits two pictures into textures, keeps one mask
 * texture between them, and blends the three into a merged image. The operations that compute a
 * mask from an image build a filter chain, render it into a new texture and only then swap
 * maskTexture_, so the old mask can be the source. Undo and redo go another way: the mask's red
 * channel is read into byte snapshots, exchanged with the undo manager, and uploaded again. Nearly
 * all of this needs a current GL context, and recording for undo is left to the caller, before the
 * mask changes.
 */
#include "effects/core/FilterSplashDocumentModel.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/CIImageFromGLTexture.h"
#include "engine/core/CIImageUtil.h"
#include "engine/core/GLStatus.h"
#include "engine/core/ZOVDetailFilters.h"
#include "engine/core/ZOVGradientFilter.h"
#include "platform/base/Log.h"
#include "platform/gl/Context.h"

namespace {

constexpr GLenum kFilterSplashRedExt = 0x1903;   // GL_RED_EXT
constexpr GLenum kFilterSplashR8 = 0x8229;       // GL_R8
constexpr GLenum kFilterSplashRGBA16F = 0x881A;  // GL_RGBA16F
constexpr GLenum kFilterSplashR16F = 0x822D;     // GL_R16F

// GL_RGBA and GL_LUMINANCE give false here, so maskCIImage leaves such masks unconverted and the
// upload below handles luminance by a test of its own.
bool filterSplashIsOneChannelMask(GLenum format) {
    return format == kFilterSplashRedExt || format == kFilterSplashR8 || format == kFilterSplashR16F;
}

// Reads a texture's red channel into the snapshot layout (rows of rowBytes, bottom row first).
std::vector<std::uint8_t> filterSplashReadMaskBytes(const GLTexture& texture) {
    const std::uint32_t width = texture.width(), height = texture.height();
    // The single-channel read further down lets GL lay out the rows with an alignment of 4, so
    // rowBytes has to be that same length: a width of 5 takes 8 bytes per row.
    const std::size_t rowBytes = MaskInfo::rowBytesForWidth(width);
    // The zeros remain in the padding at the row ends, and they are the whole result when the
    // framebuffer turns out incomplete.
    std::vector<std::uint8_t> bytes(rowBytes * height, 0);
    // The caller may have its own framebuffer bound, so the binding is remembered here and put
    // back on both paths out.
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.glName(), 0);
    if (checkFramebufferStatus()) {
        // One byte per pixel where the implementation reads red alone, else RGBA and the red byte kept.
        GLint readFormat = 0, readType = 0;
        // The preferred read format depends on the framebuffer bound at the time, so it is asked
        // for only after the mask is attached and found complete.
        glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &readFormat);
        glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &readType);
        // Only the one-byte read gets padded rows from this; RGBA rows, in bytes or floats, are
        // multiples of 4 already and come back tightly packed.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        if (texture.glInternalFormat() == kFilterSplashR16F) {
            // A half-float mask is read as floats (the form every implementation reads it in), each
            // value rounded to the nearest byte.
            std::vector<float> rgba(std::size_t(width) * height * 4);
            glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_FLOAT, rgba.data());
            // Clamping comes before the conversion because a half float can lie outside 0 to 1 and
            // would not fit a byte. A value of 0.5 becomes 127.5 and is stored as 128; 1.2 is cut
            // to 1 and stored as 255.
            for (std::uint32_t y = 0; y < height; ++y)
                for (std::uint32_t x = 0; x < width; ++x)
                    bytes[rowBytes * y + x] = std::uint8_t(
                        std::lround(std::clamp(rgba[(std::size_t(width) * y + x) * 4], 0.f, 1.f) * 255));
        } else if (filterSplashIsOneChannelMask(texture.glInternalFormat()) && readFormat == GL_RED &&
                   readType == GL_UNSIGNED_BYTE) {
            // The snapshot layout equals GL's own here, so the pixels land in the result without a
            // copy.
            glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RED, GL_UNSIGNED_BYTE, bytes.data());
        } else {
            std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
            glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            // Source and target rows differ in length. With a width of 5 and rows of 8 bytes,
            // pixel (2, 1) is taken from rgba[28] and written to bytes[10].
            for (std::uint32_t y = 0; y < height; ++y)
                for (std::uint32_t x = 0; x < width; ++x)
                    bytes[rowBytes * y + x] = rgba[(std::size_t(width) * y + x) * 4];
        }
        checkGLError();
    }
    // Rebinding comes before the delete, since deleting a framebuffer while it is bound resets the
    // binding to 0.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    glDeleteFramebuffers(1, &framebuffer);
    return bytes;
}

// Uploads snapshot bytes over the whole texture (of the snapshot's size), in the texture's own format.
void filterSplashUploadMaskBytes(GLTexture& texture, const std::vector<std::uint8_t>& bytes) {
    // The sizes are the texture's, not the snapshot's: bytes must hold rowBytes x height for this
    // texture, so both callers see to it that the sizes agree before calling.
    const std::uint32_t width = texture.width(), height = texture.height();
    const std::size_t rowBytes = MaskInfo::rowBytesForWidth(width);
    const GLenum format = texture.glInternalFormat();
    // glTexSubImage2D takes no texture name and writes to whatever is bound to the active unit, so
    // the bind has to come first.
    texture.bindToTextureUnit(GL_TEXTURE0);
    // A byte survives the trip through half floats: 128 is stored as about 0.50196, with an error
    // far below half of 1/255, and filterSplashReadMaskBytes rounds it back to 128. Repeated undo
    // and redo therefore do not shift the mask.
    if (format == kFilterSplashR16F) {
        std::vector<float> values(std::size_t(width) * height);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                values[std::size_t(width) * y + x] = float(bytes[rowBytes * y + x]) / 255;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), GL_RED, GL_FLOAT,
                        values.data());
    } else if (filterSplashIsOneChannelMask(format) || format == GL_LUMINANCE) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // The transfer format must suit the texture's format, so luminance is named as itself.
        // GL_RED has the same value as GL_RED_EXT and serves all three red formats. The bytes go
        // up as they are, the row padding matching the alignment of 4.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height),
                        format == GL_LUMINANCE ? GL_LUMINANCE : GL_RED, GL_UNSIGNED_BYTE, bytes.data());
    } else {
        // A four-channel mask holds the value in red, green and blue alike with alpha 1.
        std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint8_t m = bytes[rowBytes * y + x];
                std::uint8_t* pixel = &rgba[(std::size_t(width) * y + x) * 4];
                pixel[0] = pixel[1] = pixel[2] = m;
                pixel[3] = 255;
            }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE,
                        rgba.data());
    }
    checkGLError();
}

}  // namespace

// While the flag is false, setBaseImageCIImage renders both pictures in sRGB, whatever colour
// space the base picture has.
FilterSplashDocumentModel::FilterSplashDocumentModel() {
    // Desktop screens are taken as sRGB (no wide-gamut display is reported), so pictures stay sRGB.
    wideColorDisplay_ = false;
}

namespace {

// The document's textures are made in whichever context of the group is current and drawn into or read
// by others (the painting view stamps strokes into the mask with its own context): the commands that
// made or changed them are submitted before another context uses them, so that they cannot land after
// (a stroke made at once would otherwise be overwritten by the clearing of the mask it was drawn into).
void filterSplashSubmitForOtherContexts() {
    // glFlush submits the commands without waiting for them to finish; with no current context
    // there is nothing to submit to, and the call is skipped.
    if (gl::Context::current()) glFlush();
}

}  // namespace

void FilterSplashDocumentModel::setBaseImageCIImage(const imaging::Image& baseImage,
                                                    const imaging::Image& filteredImage,
                                                    const imaging::Context& context) {
    // The base picture alone decides the colour space, and the filtered one is rendered into the
    // same, so that the two are alike when blended.
    const bool wide =
        wideColorDisplay_ && baseImage && baseImage.colorSpace() == imaging::ColorSpace::DisplayP3;
    const imaging::ColorSpace colorSpace = wide ? imaging::ColorSpace::DisplayP3 : imaging::ColorSpace::SRGB;
    const base::Size box{kMaximumImageSide, kMaximumImageSide};
    // A null picture stays null, which later makes mergedOutputCIImage return null instead of
    // failing here.
    auto fitted = [&](const imaging::Image& image) -> imaging::Image {
        if (!image) return {};
        return CIImageFromGLTexture::textureBackedImageFromImage(
            CIImageUtil::imageByScalingToFitSize(image, box), context, colorSpace);
    };
    baseImage_ = fitted(baseImage);
    filteredImage_ = fitted(filteredImage);
    filterSplashSubmitForOtherContexts();
}

std::shared_ptr<GLTexture> FilterSplashDocumentModel::baseImageTexture() const {
    return baseImage_ ? CIImageFromGLTexture::texture(baseImage_) : nullptr;
}

// A negative answer would turn into a huge unsigned number, hence the floor of 0. A result of 0
// makes optimalMaskSizeForBaseImage return a size of 0 x 0.
std::uint32_t FilterSplashDocumentModel::maxTextureSize() {
    if (gl::Context::current()) {
        GLint size = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        return static_cast<std::uint32_t>(std::max(size, 0));
    }
    return static_cast<std::uint32_t>(std::max(maxGLTextureSize(), 0));
}

// A stroke lays a hundred or so faint stamps over each pixel (a few percent of the way to the brush's
// value each): in a byte per pixel their sum stalls at levels set by the rounding of each stamp, which
// draws steps and lighter rows along the stroke's soft edge. Where half floats can be drawn into and
// blended, the mask keeps them; what is read back and stored is still a byte per pixel.
GLenum FilterSplashDocumentModel::maskInternalTextureFormat() {
    auto* current = gl::Context::current();
    if (current && current->apiVersion() >= 3) {
        // The extensions are asked for once, in the first ES 3 context to get here, and that
        // answer holds for the rest of the process.
        static const bool halfFloats = isGLExtensionSupported("GL_EXT_color_buffer_half_float") ||
                                       isGLExtensionSupported("GL_EXT_color_buffer_float");
        return halfFloats ? kFilterSplashR16F : kFilterSplashR8;
    }
    if (isGLExtensionSupported("GL_EXT_texture_rg")) return kFilterSplashRedExt;
    return GL_RGBA;
}

base::Size FilterSplashDocumentModel::optimalMaskSizeForBaseImage() const {
    // The base picture can be set without a texture behind it, in which case its extent gives the
    // size, provided that it is neither empty nor infinite.
    auto base = baseImageTexture();
    if (!base) {
        if (!baseImage_) return {};
        const base::Rect extent = baseImage_.extent();
        if (extent.isEmpty() || extent.isInfinite()) return {};
    }
    const float width = base ? float(base->width()) : float(baseImage_.extent().size.width);
    const float height = base ? float(base->height()) : float(baseImage_.extent().size.height);
    // Written as a negation so that a NaN side is turned away along with zero and negative ones.
    if (!(width > 0 && height > 0)) return {};
    const float limit = std::min(float(maxTextureSize()), float(kMaximumMaskSide));
    // One factor for both sides keeps the proportions, and the 1 prevents enlarging. With a limit
    // of 2048, a 4096 x 3000 base gets min(0.5, 0.683, 1) = 0.5 and a mask of 2048 x 1500; an 800
    // x 600 base keeps its size.
    const float scale = std::min({limit / width, limit / height, 1.0f});
    return {double(width * scale), double(height * scale)};
}

void FilterSplashDocumentModel::createMaskWithConstantValue(double value) {
    const base::Size size = optimalMaskSizeForBaseImage();
    // The casts drop fractions: a 4096 x 3001 base gives a height of 1500.5, so the mask is 1500
    // high.
    const auto width = static_cast<std::uint32_t>(size.width);
    const auto height = static_cast<std::uint32_t>(size.height);
    auto texture = GLTexture::textureWithInternalFormat(maskInternalTextureFormat(), width, height);
    // On failure the previous mask, if there was one, stays in place.
    if (!texture) {
        base::logf("FilterSplashDocumentModel: cannot create a %ux%u mask", unsigned(width),
                   unsigned(height));
        return;
    }
    // The value goes into red, green and blue with alpha 1, the form a four-channel mask needs; a
    // one-channel texture keeps just the red.
    texture->clearToRed(value, value, value, 1);
    texture->setColorSpace(maskColorSpace());
    maskTexture_ = std::move(texture);
    filterSplashSubmitForOtherContexts();
}

// Working and output space are both the mask's own, so mask values are not converted between
// colour spaces while a filter runs. The context is tied to the current GL context when there is
// one.
std::shared_ptr<imaging::Context> FilterSplashDocumentModel::maskRenderingContext() const {
    imaging::ContextOptions options;
    options.workingColorSpace = maskColorSpace();
    options.outputColorSpace = maskColorSpace();
    auto* current = gl::Context::current();
    return imaging::Context::create(options, current ? current->shared_from_this() : nullptr);
}

// The common last step of the operations that compute a mask from an image. The new mask takes the
// size of the image's extent, and a null image, an empty or infinite extent or a failed render
// leaves the old mask as it was.
void FilterSplashDocumentModel::replaceMaskWithImage(const imaging::Image& image,
                                                     const imaging::Context& context) {
    if (!image) return;
    const base::Rect extent = image.extent();
    if (extent.isEmpty() || extent.isInfinite()) return;
    auto texture = GLTexture::textureFromCIImage(image, context, maskColorSpace(), extent.size,
                                                 maskInternalTextureFormat(), extent);
    if (!texture) {
        base::logf("FilterSplashDocumentModel: cannot render the mask image %s",
                   extent.description().c_str());
        return;
    }
    // Swapped only after rendering, because the image is often built on the old mask texture,
    // which must stay unchanged while it is read.
    maskTexture_ = std::move(texture);
    filterSplashSubmitForOtherContexts();
}

void FilterSplashDocumentModel::setMaskImageCIImage(const imaging::Image& image,
                                                    const imaging::Context& context) {
    replaceMaskWithImage(image, context);
}

void FilterSplashDocumentModel::fitMaskToBaseImage() {
    if (!maskTexture_) return;
    const base::Size size = optimalMaskSizeForBaseImage();
    // Truncated exactly as in createMaskWithConstantValue; otherwise a mask made there could
    // differ by a pixel and be resampled for nothing.
    const auto width = static_cast<std::uint32_t>(size.width), height = static_cast<std::uint32_t>(size.height);
    if (width == 0 || height == 0 || (width == maskTexture_->width() && height == maskTexture_->height())) return;
    auto context = maskRenderingContext();
    if (!context) return;
    // Width and height are scaled independently, so a mask of other proportions is stretched to
    // cover the whole base picture.
    replaceMaskWithImage(CIImageUtil::imageByScalingToSize(CIImageFromGLTexture::imageFromGLTexture(maskTexture_),
                                                           {double(width), double(height)}),
                         *context);
}

imaging::Image FilterSplashDocumentModel::maskCIImage() const {
    return maskCIImage(base::AffineTransform::identity());
}

imaging::Image FilterSplashDocumentModel::maskCIImage(const base::AffineTransform& placement) const {
    if (!maskTexture_) return {};
    imaging::Image image = CIImageFromGLTexture::imageFromGLTexture(maskTexture_);
    if (!placement.isIdentity()) image = placedImage(image, placement);
    // A red-only texel reads as (m, 0, 0). The maximum of its components spreads m to a grey,
    // which CIMaskToAlpha turns into white with alpha m. Both filters come after the move, so they
    // work on the placed pixels.
    if (filterSplashIsOneChannelMask(maskTexture_->glInternalFormat()))
        image = image.applyingFilter("CIMaximumComponent").applyingFilter("CIMaskToAlpha");
    return image;
}

void FilterSplashDocumentModel::invertMask() {
    if (!maskTexture_) return;
    auto context = maskRenderingContext();
    if (!context) return;
    // Works on the raw texture image, not on maskCIImage, whose value sits in alpha. Red m becomes
    // 1 - m, so 0.25 turns into 0.75.
    replaceMaskWithImage(
        CIImageFromGLTexture::imageFromGLTexture(maskTexture_).applyingFilter("CIColorInvert"), *context);
}

void FilterSplashDocumentModel::createGradientMask(int gradientType, double radius,
                                                   std::optional<double> angle) {
    // The gradient filter takes the current mask as its input image, so one must exist first; if
    // it cannot be created, nothing more happens.
    if (!maskTexture_) createMaskWithConstantValue(0);
    if (!maskTexture_) return;
    auto context = maskRenderingContext();
    if (!context) return;
    ZOVGradientFilter filter;
    filter.setInputImage1(maskCIImage());
    filter.setInputGradientType(gradientType);
    filter.setInputRadius(radius);
    filter.setInputFeathering(1.0);
    // Without an angle the filter keeps its own default.
    if (angle) filter.setInputAngle(*angle);
    replaceMaskWithImage(filter.outputGradientImage(), *context);
}

void FilterSplashDocumentModel::createCircularGradientMask() {
    createGradientMask(ZOVGradientFilter::kGradientTypeCircular, 0.25, std::nullopt);
}

// This and the vertical gradient are the same mirrored linear gradient with radius 0, told apart
// by the angle alone: a quarter turn here, 0 there.
void FilterSplashDocumentModel::createHorizontalGradientMask() {
    createGradientMask(ZOVGradientFilter::kGradientTypeLinearMirrored, 0, M_PI / 2);
}

void FilterSplashDocumentModel::createVerticalGradientMask() {
    createGradientMask(ZOVGradientFilter::kGradientTypeLinearMirrored, 0, 0.0);
}

// The amount is handed on as a normalized radius, not as pixels; turning it into pixels is left to
// the blur filter.
void FilterSplashDocumentModel::featherMaskByAmount(double amount) {
    if (!maskTexture_) return;
    auto context = maskRenderingContext();
    if (!context) return;
    ZOVBlurFilter blur;
    blur.setValue("inputImage", maskCIImage());
    blur.setValue("inputNormalizedBlurRadius", amount);
    replaceMaskWithImage(blur.outputImage(), *context);
}

imaging::Image FilterSplashDocumentModel::placedImage(const imaging::Image& image,
                                                      const base::AffineTransform& placement) {
    const imaging::TextureSource* source = image.textureSource();
    if (!source || source->colorSpace == imaging::ColorSpace::None) return image.transformed(placement);
    // A copy of the source is marked as having no colour space, which holds back the matching; it
    // is then applied from the original space after the transform. An image without a texture
    // source or colour space has nothing to postpone and is just moved.
    imaging::TextureSource unmatched = *source;
    unmatched.colorSpace = imaging::ColorSpace::None;
    return imaging::Image::fromTexture(std::move(unmatched))
        .transformed(placement)
        .colorMatchedToWorkingSpace(source->colorSpace);
}

imaging::Image FilterSplashDocumentModel::mergedOutputCIImage() const {
    return mergedOutputCIImage(base::AffineTransform::identity());
}

imaging::Image FilterSplashDocumentModel::mergedOutputCIImage(const base::AffineTransform& placement) const {
    if (!baseImage_ || !filteredImage_ || !maskTexture_) return {};
    const base::Rect baseExtent = baseImage_.extent();
    const double maskWidth = maskTexture_->width(), maskHeight = maskTexture_->height();
    if (maskWidth <= 0 || maskHeight <= 0 || baseExtent.isEmpty()) return {};
    // Takes mask pixels to base pixels: a 2048 x 1500 mask over a 4096 x 3000 base is scaled by 2
    // both ways. Each axis has its own factor, so a mask side cut by rounding still reaches the
    // edge.
    const base::AffineTransform stretch =
        base::AffineTransform::scale(baseExtent.size.width / maskWidth, baseExtent.size.height / maskHeight);
    const bool placed = !placement.isIdentity();
    // The stretch must come first in the concatenation, since placement is given in base pixels
    // and the mask starts in its own.
    const imaging::Image mask =
        placed ? maskCIImage(stretch.concatenating(placement)) : maskCIImage().transformed(stretch);
    if (!mask) return {};
    const imaging::Image base = placed ? placedImage(baseImage_, placement) : baseImage_;
    const imaging::Image filtered = placed ? placedImage(filteredImage_, placement) : filteredImage_;
    // Swapping the pictures has the effect of an inverted mask without touching the mask. At m =
    // 0.25 the result is a quarter filtered and three quarters base; swapped, it is a quarter base
    // and three quarters filtered.
    const imaging::Image& input = invertMaskWhenMerging_ ? base : filtered;
    const imaging::Image& background = invertMaskWhenMerging_ ? filtered : base;
    return input.applyingFilter("CIBlendWithMask",
                                {{"inputBackgroundImage", background}, {"inputMaskImage", mask}});
}

std::optional<ui::Image> FilterSplashDocumentModel::mergedOutputUIImage() const {
    const imaging::Image merged = mergedOutputCIImage();
    if (!merged) return std::nullopt;
    auto base = baseImageTexture();
    // The base texture's format decides the depth of the result: half floats are exported as half
    // floats in Display P3, anything else, including a base without a texture, as 8 bits in sRGB.
    const bool deep = base && base->glInternalFormat() == kFilterSplashRGBA16F;
    imaging::ContextOptions options;
    options.workingFormat = deep ? imaging::PixelFormat::RGBAh : imaging::PixelFormat::RGBA8;
    auto* current = gl::Context::current();
    auto context = imaging::Context::create(options, current ? current->shared_from_this() : nullptr);
    if (!context) return std::nullopt;
    return CIImageUtil::createUIImageWithContext(
        merged, *context, deep ? imaging::ColorSpace::DisplayP3 : imaging::ColorSpace::SRGB,
        deep ? imaging::PixelFormat::RGBAh : imaging::PixelFormat::RGBA8);
}

std::shared_ptr<MaskInfo> FilterSplashDocumentModel::maskInfoForTexture(const GLTexture& texture) {
    if (!gl::Context::current() || texture.width() == 0 || texture.height() == 0) return nullptr;
    return MaskInfo::initWithPixelData(filterSplashReadMaskBytes(texture),
                                       base::Rect(0, 0, texture.width(), texture.height()));
}

std::shared_ptr<GLTexture> FilterSplashDocumentModel::textureWithMaskInfo(const MaskInfo& maskInfo,
                                                                      const GLTexture& like) {
    base::Error error;
    // Decoding comes before the texture is made, so a snapshot that does not decode costs no GL
    // work.
    auto bytes = maskInfo.pixelData(&error);
    if (!bytes) {
        base::logf("FilterSplashDocumentModel: mask snapshot not applied: %s", error.localizedDescription.c_str());
        return nullptr;
    }
    // The size comes from the snapshot; `like` supplies only the format and the colour space, and
    // its pixels are not read.
    auto texture = GLTexture::textureWithInternalFormat(like.glInternalFormat(), maskInfo.width(), maskInfo.height());
    if (!texture) return nullptr;
    texture->setColorSpace(like.colorSpace());
    filterSplashUploadMaskBytes(*texture, *bytes);
    filterSplashSubmitForOtherContexts();
    return texture;
}

bool FilterSplashDocumentModel::setMaskWithMaskInfo(const MaskInfo& maskInfo) {
    if (!maskTexture_) return false;
    base::Error error;
    // The bytes are decoded before anything changes, so a failure here leaves the mask intact.
    auto bytes = maskInfo.pixelData(&error);
    if (!bytes) {
        base::logf("FilterSplashDocumentModel: mask snapshot not applied: %s",
                   error.localizedDescription.c_str());
        return false;
    }
    // A snapshot taken before a mask operation changed the size comes back at its own size.
    if (maskInfo.width() != maskTexture_->width() || maskInfo.height() != maskTexture_->height()) {
        // Equal sizes are written into the existing texture, but a different size puts a new
        // object into maskTexture_. Code that holds the earlier pointer must fetch maskTexture()
        // again afterwards.
        auto texture = GLTexture::textureWithInternalFormat(maskTexture_->glInternalFormat(),
                                                            maskInfo.width(), maskInfo.height());
        if (!texture) return false;
        texture->setColorSpace(maskTexture_->colorSpace());
        maskTexture_ = std::move(texture);
    }
    filterSplashUploadMaskBytes(*maskTexture_, *bytes);
    filterSplashSubmitForOtherContexts();
    return true;
}

// Has to run before the operation it protects, as it reads the mask's pixels at the moment of the
// call.
void FilterSplashDocumentModel::pushCurrentMask() {
    if (maskTexture_) pushMaskForUndo(*maskTexture_);
}

// Takes a separate texture because maskTexture_ already contains the stroke when this is called;
// the saved one still has the values to return to.
void FilterSplashDocumentModel::pushMaskForUndo(const GLTexture& savedMask) {
    undoManager_.pushMaskForUndo(maskInfoForTexture(savedMask));
}

bool FilterSplashDocumentModel::undoMask() {
    if (!maskTexture_ || !undoManager_.canUndo()) return false;
    // The present mask is read back and handed over in the same call that yields the earlier one,
    // so redo can return to it. This must happen before setMaskWithMaskInfo overwrites the
    // texture. The canUndo test comes first and spares the read when the history is empty.
    auto previous = undoManager_.undoMaskFromCurrentMask(maskInfoForTexture(*maskTexture_));
    return previous && setMaskWithMaskInfo(*previous);
}

bool FilterSplashDocumentModel::redoMask() {
    if (!maskTexture_ || !undoManager_.canRedo()) return false;
    // The mirror of undoMask: the present mask is handed over in exchange for the next one, so the
    // step can be undone again.
    auto next = undoManager_.redoMaskFromCurrentMask(maskInfoForTexture(*maskTexture_));
    return next && setMaskWithMaskInfo(*next);
}
