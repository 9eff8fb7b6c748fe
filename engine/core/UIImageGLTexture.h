// UI images to and from GL textures: read a texture back into an image, upload an image into a new
// texture the caller owns. Each GL call is followed by a local error check.
#pragma once

#include <optional>

#include "platform/gl/GL.h"
#include "platform/ui/Image.h"

namespace UIImageGLTexture {

// RGBA bytes read in GL row order (so the picture shows upside down against GL's bottom-left
// origin), alpha ignored, scale 1.
ui::Image imageWithGLTexture(GLuint texture, int width, int height);
// A grey image: one-channel formats read as they are; GL_RGBA keeps the red byte and reverses the
// row order; texture 0 or any other format gives none.
ui::Image grayscaleImageWithGLTexture(GLuint texture, int width, int height, GLenum format);
// A new texture name of the image (caller owns it); 0 without pixels.
GLuint glTextureWithFormat(const ui::Image& image, GLenum format, bool mipmapped);
GLuint glTexture(const ui::Image& image);

}  // namespace UIImageGLTexture
