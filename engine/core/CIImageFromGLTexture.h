// CIImageFromGLTexture: images whose pixels live in a GLTexture — the way to cut a filter graph
// (render once, go on from the texture) and to hand GL-painted textures to image filters.
#pragma once

#include <memory>
#include <optional>

#include "engine/core/GLTexture.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Image.h"

class CIImageFromGLTexture {
public:
    CIImageFromGLTexture() = delete;

    // An image over the texture (shared, never copied): extent (0, 0, width, height), rows unflipped,
    // the texture's colour space. Null for no texture.
    static imaging::Image imageFromGLTexture(std::shared_ptr<GLTexture> texture);
    // Whether the image is a texture-backed image, and its texture.
    static bool isTextureBacked(const imaging::Image& image) { return texture(image) != nullptr; }
    static std::shared_ptr<GLTexture> texture(const imaging::Image& image);

    // A texture-backed copy in the format that suits the context (GL_RGBA16F for an RGBAh working
    // format, else GL_RGBA), or the image itself when it already is one in that format and space.
    static imaging::Image textureBackedImageFromImage(const imaging::Image& image,
                                                      const imaging::Context& context,
                                                      imaging::ColorSpace colorSpace);
    static imaging::Image textureBackedImageFromImage(const imaging::Image& image,
                                                      const imaging::Context& context,
                                                      imaging::ColorSpace colorSpace, GLenum internalFormat);
    // Always a new copy. Null (logged) for an empty or infinite extent.
    static imaging::Image initTextureBackedFromImage(const imaging::Image& image,
                                                     const imaging::Context& context,
                                                     imaging::ColorSpace colorSpace);
    static imaging::Image initTextureBackedFromImage(const imaging::Image& image,
                                                     const imaging::Context& context,
                                                     imaging::ColorSpace colorSpace, GLenum internalFormat);
};
