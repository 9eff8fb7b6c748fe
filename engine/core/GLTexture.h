// GLTexture: a wrapper around one 2-D OpenGL ES texture — made empty, from pixels, from bitmaps or by
// rendering an image; drawn into through a short-lived framebuffer; cleared; read back; copied.
// Texture row 0 holds the bottom row of the picture. An owned texture's lifetime is an imaging::Texture:
// empty render targets come from the share group's pool of intermediate textures and go back to it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/Geometry.h"
#include "platform/gl/Fence.h"
#include "platform/gl/GL.h"
#include "platform/gl/ShareGroup.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/SampledTexture.h"
#include "platform/imaging/Texture.h"
#include "platform/ui/Image.h"

// Creates a 2D texture on the current context and uploads one level of pixels (linear filtering, clamped
// unless mipmapped; mipmaps generated when asked). `check` runs after each group of GL calls, so each
// caller reports errors in its own words. Returns the texture name.
GLuint uploadTexture2D(GLenum internalFormat, int width, int height, GLenum uploadFormat, const void* pixels,
                       bool mipmapped, GLint unpackAlignment, void (*check)());

class GLTexture : public imaging::TextureOwner,
                  public imaging::SampledTexture,
                  public std::enable_shared_from_this<GLTexture> {
public:
    static std::shared_ptr<GLTexture> textureFromGLTextureNamed(GLuint name, GLenum internalFormat,
                                                                std::uint32_t width, std::uint32_t height,
                                                                bool isOwned);
    // From a bitmap (top row first, the CGImage path): drawn through a vertical flip.
    static std::shared_ptr<GLTexture> textureFromCGImage(const imaging::Bitmap& image, GLenum internalFormat,
                                                         bool mipmapped);
    static std::shared_ptr<GLTexture> textureFromCGImageRGBA(const imaging::Bitmap& image);
    // A UI image's pixels (the bitmap path); none for a null image (logged).
    static std::shared_ptr<GLTexture> textureFromUIImage(const ui::Image& image, GLenum internalFormat,
                                                         bool mipmapped);
    static std::shared_ptr<GLTexture> textureFromUIImageRGBA(const ui::Image& image);
    static std::shared_ptr<GLTexture> textureWithInternalFormat(GLenum internalFormat, std::uint32_t width,
                                                                std::uint32_t height);
    static std::shared_ptr<GLTexture> textureWithInternalFormat(GLenum internalFormat, std::uint32_t width,
                                                                std::uint32_t height, const void* pixelData,
                                                                GLenum pixelFormat);
    static std::shared_ptr<GLTexture> textureWithTexture(const GLTexture& texture);
    // Renders `fromRect` of the image into a new texture of `texureSize` (truncated).
    static std::shared_ptr<GLTexture> textureFromCIImage(const imaging::Image& image,
                                                         const imaging::Context& context,
                                                         imaging::ColorSpace colorSpace,
                                                         base::Size texureSize, GLenum internalFormat,
                                                         const base::Rect& fromRect);
    // A texture-backed image's own texture, else a new GL_RGBA render of the extent.
    static std::shared_ptr<GLTexture> textureFromCIImage(const imaging::Image& image,
                                                         const imaging::Context& context);

    ~GLTexture() override;
    GLTexture(const GLTexture&) = delete;
    GLTexture& operator=(const GLTexture&) = delete;

    GLuint glName() const { return texId_; }
    GLenum glInternalFormat() const { return internalFormat_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    GLenum glTexTarget() const { return GL_TEXTURE_2D; }
    bool isOwned() const { return owned_; }
    imaging::ColorSpace colorSpace() const { return colorSpace_; }
    void setColorSpace(imaging::ColorSpace colorSpace) { colorSpace_ = colorSpace; }
    const std::string& label() const { return label_; }
    void setLabel(const std::string& label);

    // Bound for sampling: the current context first waits (on the GPU) for the last drawing into the
    // texture, whichever context of the group drew it.
    void bind();
    void bindToTextureUnit(GLenum unit);
    // The end of the last drawing into the texture (made by endRenderingTarget), or null.
    std::shared_ptr<gl::Fence> writeFence() const;
    // Records the end of drawing done into the texture by other means (a render of the imaging layer).
    void fenceWrites();
    void willSample() const override;
    void beginRenderingTarget();
    void endRenderingTarget();
    void attachToFrameBuffer();
    void renderFromCIImage(const imaging::Image& image, const imaging::Context& context,
                           imaging::ColorSpace colorSpace, const base::Rect& imageRect);
    void renderFromCIImage(const imaging::Image& image, const imaging::Context& context);
    void clearToRed(double red, double green, double blue, double alpha);
    // The contents as an upright bitmap (top row first); none without a current context.
    std::optional<imaging::Bitmap> createCGImageWithColorSpace(imaging::ColorSpace colorSpace) const;
    std::optional<ui::Image> uiImageWithColorSpace(imaging::ColorSpace colorSpace) const;
    // A new owned texture with the same format, size and contents.
    std::shared_ptr<GLTexture> copy() const;
    std::string description() const;

private:
    GLTexture() = default;
    static std::shared_ptr<GLTexture> make(GLuint name, GLenum internalFormat, std::uint32_t width,
                                           std::uint32_t height, bool owned);
    static std::shared_ptr<GLTexture> make(std::shared_ptr<imaging::Texture> pooled, GLenum internalFormat);

    GLuint texId_ = 0;
    GLenum internalFormat_ = GL_RGBA;
    std::uint32_t width_ = 0, height_ = 0;
    bool owned_ = false;
    imaging::ColorSpace colorSpace_ = imaging::ColorSpace::None;
    GLuint fbo_ = 0;
    GLuint oldFBO_ = 0;
    std::array<float, 4> oldViewport_ = {};
    std::string label_;
    std::shared_ptr<imaging::Texture> texture_;  // the owned texture's lifetime; null when not owned
    mutable std::mutex fenceMutex_;                // guards writeFence_ (drawn on one thread, read on another)
    std::shared_ptr<gl::Fence> writeFence_;
};
