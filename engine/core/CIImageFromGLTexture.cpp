/*
 * Wraps GL textures as images and renders images into textures, so that later filters start from
 * finished pixels. The wrapped image holds its texture as the source's owner, and the same owner
 * is how the texture is found again. The textureBacked functions reuse an image that already fits,
 * while the init functions render each time; both end in the wrapping function. A null image means
 * there was nothing to render or no texture could be made.
 */
#include "engine/core/CIImageFromGLTexture.h"

#include "platform/base/Log.h"

namespace {

constexpr GLenum kRGBA16FExt = 0x881A;

// A half-float context gets a half-float texture, so that values outside 0..1 survive the render.
GLenum formatFor(const imaging::Context& context) {
    return context.workingFormat() == imaging::PixelFormat::RGBAh ? kRGBA16FExt : GL_RGBA;
}

}  // namespace

imaging::Image CIImageFromGLTexture::imageFromGLTexture(std::shared_ptr<GLTexture> texture) {
    if (!texture) return {};
    imaging::TextureSource source;
    source.name = texture->glName();
    source.width = static_cast<int>(texture->width());
    source.height = static_cast<int>(texture->height());
    source.flipped = false;
    source.colorSpace = texture->colorSpace();
    // The owner keeps the texture alive as long as the source does. The move comes last because
    // the lines above still read from the pointer.
    source.owner = std::move(texture);
    return imaging::Image::fromTexture(std::move(source));
}

std::shared_ptr<GLTexture> CIImageFromGLTexture::texture(const imaging::Image& image) {
    const imaging::TextureSource* source = image.textureSource();
    if (!source) return nullptr;
    // The cast gives null when the source's owner is some other class, so a foreign texture counts
    // as not texture-backed.
    return std::dynamic_pointer_cast<GLTexture>(source->owner);
}

imaging::Image CIImageFromGLTexture::textureBackedImageFromImage(const imaging::Image& image,
                                                                 const imaging::Context& context,
                                                                 imaging::ColorSpace colorSpace) {
    return textureBackedImageFromImage(image, context, colorSpace, formatFor(context));
}

imaging::Image CIImageFromGLTexture::textureBackedImageFromImage(const imaging::Image& image,
                                                                 const imaging::Context& context,
                                                                 imaging::ColorSpace colorSpace,
                                                                 GLenum internalFormat) {
    if (!image) return {};
    // Our colour spaces all have names, so "both present with equal names" is equality.
    if (auto own = texture(image);
        own && own->glInternalFormat() == internalFormat && image.colorSpace() == colorSpace)
        return image;
    return initTextureBackedFromImage(image, context, colorSpace, internalFormat);
}

imaging::Image CIImageFromGLTexture::initTextureBackedFromImage(const imaging::Image& image,
                                                                const imaging::Context& context,
                                                                imaging::ColorSpace colorSpace) {
    return initTextureBackedFromImage(image, context, colorSpace, formatFor(context));
}

imaging::Image CIImageFromGLTexture::initTextureBackedFromImage(const imaging::Image& image,
                                                                const imaging::Context& context,
                                                                imaging::ColorSpace colorSpace,
                                                                GLenum internalFormat) {
    if (!image) return {};
    // The extent fixes the texture's size, so an unbounded image, such as a constant colour, must
    // be cropped before it comes here.
    const base::Rect extent = image.extent();
    if (extent.isEmpty() || extent.isInfinite()) {
        base::logf("Cannot create GLTexture for image with extent %s", extent.description().c_str());
        return {};
    }
    // Only the extent's size carries over to the result: an image at (10, 20) sized 100 x 50 comes
    // back at (0, 0) with the same size.
    auto texture =
        GLTexture::textureFromCIImage(image, context, colorSpace, extent.size, internalFormat, extent);
    if (!texture) return {};
    return imageFromGLTexture(std::move(texture));
}
