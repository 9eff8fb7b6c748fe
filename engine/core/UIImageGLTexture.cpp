/*
 * Moves pictures between GL textures and UI images, so a GL context has to be current. Reading
 * attaches the texture to a temporary framebuffer, copies its bytes into a vector and builds an
 * image from them. Uploading goes the other way: UIImagePixelData turns the image into packed
 * bytes, which are handed to uploadTexture2D. GL errors are logged and do not stop either path.
 */
#include "engine/core/UIImageGLTexture.h"

#include <cstring>
#include <vector>

#include "engine/core/GLTexture.h"
#include "engine/core/UIImagePixelData.h"
#include "platform/base/Log.h"

namespace UIImageGLTexture {

namespace {

constexpr GLenum kRedExt = 0x1903, kR8Ext = 0x8229;

// glGetError also clears the error it returns. The check only logs, so the caller carries on with
// whatever GL produced.
void check() {
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) base::logf("UIImage (GLTexture): OpenGL error %04X", error);
}

bool isOneChannel(GLenum format) {
    return format == kRedExt || format == GL_ALPHA || format == GL_LUMINANCE || format == kR8Ext;
}

// Reads a texture through a temporary framebuffer; no framebuffer is bound afterwards.
std::vector<std::uint8_t> readPixels(GLuint texture, int width, int height, GLenum format,
                                     std::size_t bytesPerPixel) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                    bytesPerPixel);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    check();
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    check();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    check();
    // Rows must be packed without padding to fit the vector: at one byte per pixel, a width of 5
    // would take 8 bytes a row under alignment 4. GL's default of 4 is set again below, whatever
    // the value was before.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, format, GL_UNSIGNED_BYTE, bytes.data());
    check();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    check();
    return bytes;
}

}  // namespace

ui::Image imageWithGLTexture(GLuint texture, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    // Drops an error left by earlier GL work so that the first check does not report it as its
    // own.
    glGetError();
    const auto bytes = readPixels(texture, width, height, GL_RGBA, 4);
    QImage image(width, height, QImage::Format_RGBX8888);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), bytes.data() + static_cast<std::size_t>(y) * width * 4,
                    static_cast<std::size_t>(width) * 4);
    return ui::Image(std::move(image));
}

ui::Image grayscaleImageWithGLTexture(GLuint texture, int width, int height, GLenum format) {
    if (texture == 0 || width <= 0 || height <= 0) return {};
    std::vector<std::uint8_t> grey;
    if (isOneChannel(format)) {
        // OpenGL ES 3 reads one-channel colour buffers as GL_RED; keep the first byte of each pixel.
        const auto rgba = readPixels(texture, width, height, GL_RGBA, 4);
        grey.resize(rgba.size() / 4);
        for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = rgba[i * 4];
    } else if (format == GL_RGBA) {
        const auto rgba = readPixels(texture, width, height, GL_RGBA, 4);
        grey.resize(rgba.size() / 4);
        // GL row y lands in row height - 1 - y; with height 3, row 0 becomes row 2.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                grey[static_cast<std::size_t>(height - 1 - y) * width + x] =
                    rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    } else {
        return {};
    }
    return UIImagePixelData::grayscaleImageWithData(grey.data(), width, height, ui::ImageOrientation::Up);
}

GLuint glTextureWithFormat(const ui::Image& image, GLenum format, bool mipmapped) {
    if (image.isNull()) {
        base::log("UIImage-glTexture: CGImage is nil");
        return 0;
    }
    const int width = image.pixelWidth(), height = image.pixelHeight();
    std::vector<std::uint8_t> pixels;
    GLenum uploadFormat = format;
    GLenum internalFormat = format;
    if (isOneChannel(format)) {
        // The dereference relies on the null test above, the one case in which these functions
        // return no bytes.
        pixels = *UIImagePixelData::pixelGrayscaleData(image);
        // The sized kR8Ext describes storage and kRedExt the uploaded bytes, so either request
        // ends as the same pair; GL_ALPHA and GL_LUMINANCE serve as both.
        if (format == kR8Ext) uploadFormat = kRedExt;
        if (format == kRedExt) internalFormat = kR8Ext;
    } else {
        pixels = *UIImagePixelData::pixelBGRAData(image);
        uploadFormat = GL_RGBA;
        internalFormat = GL_RGBA;
    }
    const GLuint texture =
        uploadTexture2D(internalFormat, width, height, uploadFormat, pixels.data(), mipmapped, 1, check);
    return texture;
}

GLuint glTexture(const ui::Image& image) {
    return glTextureWithFormat(image, GL_RGBA, false);
}

}  // namespace UIImageGLTexture
