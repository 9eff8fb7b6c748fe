/*
 * Wraps GL textures as shared objects that can be uploaded from bitmaps, rendered into, sampled,
 * copied and read back. The factories end in one of the two make() overloads, which decide whether
 * the wrapper holds the GL object through texture_ or merely refers to a caller's name. Drawing
 * goes between beginRenderingTarget and endRenderingTarget, which keep the previous framebuffer
 * and viewport in members. Ending a pass puts a fence behind the writes, and bind() waits on it
 * before sampling, so that contexts of one share group can pass textures to each other.
 */
#include "engine/core/GLTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/CIImageFromGLTexture.h"
#include "engine/core/GLProgramManager.h"
#include "engine/core/GLStatus.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/gl/Context.h"
#include "platform/imaging/Kernel.h"
#include "platform/imaging/UIImageConversion.h"

namespace {

constexpr GLenum kRedExt = 0x1903;      // GL_RED_EXT
constexpr GLenum kR8Ext = 0x8229;       // GL_R8_EXT
constexpr GLenum kRGBA16FExt = 0x881A;  // GL_RGBA16F_EXT
constexpr GLenum kRGB16FExt = 0x881B;   // GL_RGB16F_EXT
constexpr GLenum kR16FExt = 0x822D;     // GL_R16F_EXT

// kR16FExt is not counted here; createCGImageWithColorSpace adds it to its own test.
bool isOneChannel(GLenum format) {
    return format == kRedExt || format == kR8Ext || format == GL_LUMINANCE || format == GL_ALPHA;
}

// Positions pass through unchanged as clip coordinates, so the quad in copy() with corners at -1
// and 1 covers the whole target.
const char* kNoopVertex = R"(attribute vec4 position;
attribute vec4 inputTextureCoordinate;
varying vec2 textureCoordinate;
void main() {
    gl_Position = position;
    textureCoordinate = inputTextureCoordinate.xy;
})";

const char* kNoopFragment = R"(precision mediump float;
varying vec2 textureCoordinate;
uniform sampler2D inputTexture;
void main() { gl_FragColor = texture2D(inputTexture, textureCoordinate); })";

}  // namespace

// With owned false, texture_ stays empty and destroying the wrapper leaves the GL texture alone;
// the name's owner must then keep it alive as long as the wrapper is used.
std::shared_ptr<GLTexture> GLTexture::make(GLuint name, GLenum internalFormat, std::uint32_t width,
                                           std::uint32_t height, bool owned) {
    auto texture = std::shared_ptr<GLTexture>(new GLTexture());
    texture->texId_ = name;
    texture->internalFormat_ = internalFormat;
    texture->width_ = width;
    texture->height_ = height;
    texture->owned_ = owned;
    // An owned name is deleted with the wrapper, at once or at its group's next makeCurrent.
    if (owned) texture->texture_ = imaging::Texture::adopt(name, int(width), int(height), internalFormat);
    return texture;
}

// `pooled` must not be null. Its name and size are read before the move in the last step, which
// empties the pointer. internalFormat is what the caller asked for and may differ from the pool's,
// as GL_RGBA does from GL_RGBA8.
std::shared_ptr<GLTexture> GLTexture::make(std::shared_ptr<imaging::Texture> pooled, GLenum internalFormat) {
    auto texture = std::shared_ptr<GLTexture>(new GLTexture());
    texture->texId_ = pooled->name();
    texture->internalFormat_ = internalFormat;
    texture->width_ = static_cast<std::uint32_t>(pooled->width());
    texture->height_ = static_cast<std::uint32_t>(pooled->height());
    texture->owned_ = true;
    texture->texture_ = std::move(pooled);
    return texture;
}

std::shared_ptr<GLTexture> GLTexture::textureFromGLTextureNamed(GLuint name, GLenum internalFormat,
                                                                std::uint32_t width, std::uint32_t height,
                                                                bool isOwned) {
    return make(name, internalFormat, width, height, isOwned);
}

// The texture goes with texture_: back to the share group's pool, or deleted (at once where a context of
// its group is current, else at the group's next makeCurrent).
GLTexture::~GLTexture() = default;

// The caller owns the returned name, which is left bound to the active texture unit. `check` runs
// after each group of GL calls, so the caller chooses how errors are reported.
GLuint uploadTexture2D(GLenum internalFormat, int width, int height, GLenum uploadFormat, const void* pixels,
                       bool mipmapped, GLint unpackAlignment, void (*check)()) {
    GLuint name = 0;
    glGenTextures(1, &name);
    check();
    glBindTexture(GL_TEXTURE_2D, name);
    check();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamping together with a filter that needs no mipmaps is what lets OpenGL ES 2 sample
    // textures whose sides are not powers of two.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, mipmapped ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, mipmapped ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    check();
    // unpackAlignment must match how the rows of `pixels` are padded: for one-byte pixels and
    // width 5, alignment 4 reads 8 bytes a row, alignment 1 reads 5. The value is context state,
    // so it goes back to GL's default of 4 for later uploads.
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, uploadFormat,
                 GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    check();
    // The mipmap filter set above needs the full chain of levels; with level 0 alone the texture
    // would be incomplete and not sample properly. The chain is derived from level 0, hence after
    // glTexImage2D.
    if (mipmapped) {
        glGenerateMipmap(GL_TEXTURE_2D);
        check();
    }
    return name;
}

// Converts the bitmap to 8 bits per channel on the CPU, then uploads it. Null for a null image or
// when no context is current on this thread.
std::shared_ptr<GLTexture> GLTexture::textureFromCGImage(const imaging::Bitmap& image, GLenum internalFormat,
                                                         bool mipmapped) {
    if (image.isNull() || !gl::Context::current()) return nullptr;
    const int width = image.width, height = image.height;
    const bool oneByte = isOneChannel(internalFormat);
    const std::size_t bytesPerPixel = oneByte ? 1 : 4;
    // Rows padded to a multiple of 4 bytes (GL's default unpack alignment); row 0 is the bottom row.
    const std::size_t rowBytes = (bytesPerPixel * static_cast<std::size_t>(width) + 3) / 4 * 4;
    std::vector<std::uint8_t> buffer(rowBytes * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        // Turns the image over: with height 3, y = 0 is written to the buffer's row 2 and y = 2 to
        // row 0, as GL takes the first row in memory for the bottom one.
        std::uint8_t* row = buffer.data() + rowBytes * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            auto pixel = image.pixel(x, y);
            if (oneByte) {
                // Weighted luma of the colour channels, alpha ignored. Pure red gives 0.299,
                // stored as lround(76.245) = 76. Clamping first keeps components outside 0 to 1
                // from wrapping round in the byte.
                const float grey = 0.299f * pixel[0] + 0.587f * pixel[1] + 0.114f * pixel[2];
                row[x] = static_cast<std::uint8_t>(std::lround(std::clamp(grey, 0.f, 1.f) * 255));
            } else {
                for (int c = 0; c < 4; ++c)
                    row[4 * x + c] =
                        static_cast<std::uint8_t>(std::lround(std::clamp(pixel[c], 0.f, 1.f) * 255));
            }
        }
    }
    // One-byte uploads: GL_LUMINANCE for luminance and alpha textures, GL_RED for the red formats (the
    // form OpenGL ES 3 accepts for R8).
    const GLenum uploadFormat = !oneByte ? GL_RGBA
                                         : (internalFormat == GL_LUMINANCE ? GL_LUMINANCE
                                            : internalFormat == GL_ALPHA   ? GL_ALPHA
                                                                           : kRedExt);
    const GLuint name = uploadTexture2D(internalFormat, width, height, uploadFormat, buffer.data(), mipmapped,
                                        4, [] { checkGLError(); });
    auto texture =
        make(name, internalFormat, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), true);
    if (texture) texture->fenceWrites();  // another context may read the upload
    return texture;
}

std::shared_ptr<GLTexture> GLTexture::textureFromUIImage(const ui::Image& image, GLenum internalFormat,
                                                         bool mipmapped) {
    if (image.isNull()) {
        base::log("GLTexture initWithUIImage: CGImage and CIImage are nil");
        return nullptr;
    }
    return textureFromCGImage(imaging::bitmapFromQImage(image.qimage()), internalFormat, mipmapped);
}

std::shared_ptr<GLTexture> GLTexture::textureFromUIImageRGBA(const ui::Image& image) {
    return textureFromUIImage(image, GL_RGBA, false);
}

std::shared_ptr<GLTexture> GLTexture::textureFromCGImageRGBA(const imaging::Bitmap& image) {
    return textureFromCGImage(image, GL_RGBA, false);
}

// Derives the pixel format glTexImage2D wants beside a sized internal format: GL_R8 goes with red,
// GL_RGBA16F with GL_RGBA. Unsized formats such as GL_LUMINANCE serve as both.
std::shared_ptr<GLTexture> GLTexture::textureWithInternalFormat(GLenum internalFormat, std::uint32_t width,
                                                                std::uint32_t height) {
    const GLenum pixelFormat = (internalFormat == kR8Ext || internalFormat == kR16FExt) ? kRedExt
                               : internalFormat == kRGBA16FExt                          ? GL_RGBA
                                                                                        : internalFormat;
    return textureWithInternalFormat(internalFormat, width, height, nullptr, pixelFormat);
}

// Null without a current context or when a side is 0. pixelData may be null, which allocates
// storage without filling it; otherwise its rows must follow the unpack alignment in force.
std::shared_ptr<GLTexture> GLTexture::textureWithInternalFormat(GLenum internalFormat, std::uint32_t width,
                                                                std::uint32_t height, const void* pixelData,
                                                                GLenum pixelFormat) {
    if (!gl::Context::current() || width == 0 || height == 0) return nullptr;
    // Render targets of the colour formats come from the pool of intermediate textures, cleared.
    if (!pixelData &&
        (internalFormat == GL_RGBA || internalFormat == GL_RGBA8 || internalFormat == kRGBA16FExt)) {
        // A pooled texture may still hold an earlier user's pixels, hence the clear to transparent
        // black before it is handed out. The pool is asked for sized formats, so GL_RGBA and
        // GL_RGBA8 requests share the same kind of texture.
        auto pooled = imaging::Texture::borrow(int(width), int(height),
                                               internalFormat == kRGBA16FExt ? GL_RGBA16F : GL_RGBA8);
        if (!pooled) return nullptr;
        auto texture = make(std::move(pooled), internalFormat);
        texture->clearToRed(0, 0, 0, 0);
        return texture;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    checkGLError();
    glBindTexture(GL_TEXTURE_2D, name);
    checkGLError();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    checkGLError();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    checkGLError();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    checkGLError();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    checkGLError();
    // Also fixes how pixelData is read: the 16-bit float formats expect half floats, the others
    // bytes.
    const GLenum type =
        (internalFormat == kRGBA16FExt || internalFormat == kRGB16FExt || internalFormat == kR16FExt)
            ? GL_HALF_FLOAT
            : GL_UNSIGNED_BYTE;
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, pixelFormat, type, pixelData);
    checkGLError();
    return make(name, internalFormat, width, height, true);
}

// Takes over format and size only; the pixels are not copied, which is what copy() adds.
std::shared_ptr<GLTexture> GLTexture::textureWithTexture(const GLTexture& texture) {
    return textureWithInternalFormat(texture.internalFormat_, texture.width_, texture.height_);
}

std::shared_ptr<GLTexture> GLTexture::textureFromCIImage(const imaging::Image& image,
                                                         const imaging::Context& context,
                                                         imaging::ColorSpace colorSpace,
                                                         base::Size texureSize, GLenum internalFormat,
                                                         const base::Rect& fromRect) {
    // Fractions are cut off and negative sizes become 0: 100.7 gives 100 and -3 gives 0, for which
    // textureWithInternalFormat returns null.
    const auto width = static_cast<std::uint32_t>(std::max(0.0, texureSize.width));
    const auto height = static_cast<std::uint32_t>(std::max(0.0, texureSize.height));
    auto texture = textureWithInternalFormat(internalFormat, width, height);
    if (!texture) return nullptr;
    texture->renderFromCIImage(image, context, colorSpace, fromRect);
    return texture;
}

std::shared_ptr<GLTexture> GLTexture::textureFromCIImage(const imaging::Image& image,
                                                         const imaging::Context& context) {
    // An image that already stands for a GLTexture yields that very texture, so nothing is drawn
    // and the caller shares it with its other holders; use copy() for one that can be changed
    // independently.
    if (auto own = CIImageFromGLTexture::texture(image)) return own;
    const base::Rect extent = image.extent();
    return textureFromCIImage(image, context, imaging::ColorSpace::None, extent.size, GL_RGBA, extent);
}

void GLTexture::setLabel(const std::string& label) {
    label_ = label;
}

// Hands out a shared reference taken under the lock, so a caller can wait on the fence after the
// lock is released, even if fenceWrites replaces it meanwhile.
std::shared_ptr<gl::Fence> GLTexture::writeFence() const {
    std::lock_guard lock(fenceMutex_);
    return writeFence_;
}

// Call after the writing GL commands, on the context that issued them: the fence covers only
// commands before it in that context. It is created outside the lock, which guards just the
// pointer swap.
void GLTexture::fenceWrites() {
    auto fence = gl::Fence::insert();
    std::lock_guard lock(fenceMutex_);
    writeFence_ = std::move(fence);
}

// Does nothing for a texture that has never been fenced.
void GLTexture::willSample() const {
    if (auto fence = writeFence()) fence->waitOnGPU();
}

// Waits before binding, so draws issued afterwards see the finished writes. Code that binds texId_
// directly does not get this wait.
void GLTexture::bind() {
    willSample();
    glBindTexture(GL_TEXTURE_2D, texId_);
    checkGLError();
}

// `unit` is the GL enum, such as GL_TEXTURE0 + 2, not the bare index 2. That unit stays active
// afterwards.
void GLTexture::bindToTextureUnit(GLenum unit) {
    glActiveTexture(unit);
    checkGLError();
    bind();
}

// Redirects drawing into this texture until endRenderingTarget. The saved framebuffer and viewport
// have one slot per object, so passes on the same texture must not nest: a second begin would
// overwrite what the first one saved. Passes on different textures may nest if they end in reverse
// order.
void GLTexture::beginRenderingTarget() {
    GLint binding = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    oldFBO_ = static_cast<GLuint>(binding);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texId_, 0);
    checkFramebufferStatus();
    glGetFloatv(GL_VIEWPORT, oldViewport_.data());
    glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
    checkGLError();
}

// Must run on the context that began the pass, since framebuffer objects are not shared between
// contexts.
void GLTexture::endRenderingTarget() {
    fenceWrites();  // flushes: another context may wait for the drawing at once
    glBindFramebuffer(GL_FRAMEBUFFER, oldFBO_);
    glGetError();  // read and discarded
    glDeleteFramebuffers(1, &fbo_);
    // Zero marks that no pass is open; clearToRed goes by it.
    fbo_ = 0;
    glViewport(static_cast<GLint>(oldViewport_[0]), static_cast<GLint>(oldViewport_[1]),
               static_cast<GLsizei>(oldViewport_[2]), static_cast<GLsizei>(oldViewport_[3]));
}

// Attaches to the framebuffer the caller has bound. Unlike beginRenderingTarget it saves nothing
// and places no fence, so restoring the viewport and calling fenceWrites after drawing are up to
// the caller.
void GLTexture::attachToFrameBuffer() {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texId_, 0);
    checkFramebufferStatus();
    glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
}

void GLTexture::renderFromCIImage(const imaging::Image& image, const imaging::Context& context,
                                  imaging::ColorSpace colorSpace, const base::Rect& imageRect) {
    // The enclosing pass restores the caller's framebuffer and viewport after the render and
    // fences the result. A failed render is logged and the pass still ends, so the GL state is put
    // back either way.
    beginRenderingTarget();
    if (!context.renderToTexture(image, texId_, static_cast<int>(width_), static_cast<int>(height_),
                                 imageRect, colorSpace, false))
        base::logf("%s",
                   ("render of " + imageRect.description() + " into " + description() + " failed").c_str());
    endRenderingTarget();
    colorSpace_ = colorSpace;
}

void GLTexture::renderFromCIImage(const imaging::Image& image, const imaging::Context& context) {
    renderFromCIImage(image, context, imaging::ColorSpace::None, image.extent());
}

// Inside an open pass the texture is already attached, so clearing is enough. Otherwise a
// temporary framebuffer is set up and the previous binding and viewport are restored. The clear
// colour stays changed in both cases.
void GLTexture::clearToRed(double red, double green, double blue, double alpha) {
    if (fbo_) {
        glClearColor(float(red), float(green), float(blue), float(alpha));
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    GLint binding = 0, viewport[4] = {};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texId_, 0);
    glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
    checkFramebufferStatus();
    glClearColor(float(red), float(green), float(blue), float(alpha));
    glClear(GL_COLOR_BUFFER_BIT);
    // Deleting the bound framebuffer resets the binding to 0, so the caller's is bound again only
    // after this.
    glDeleteFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(binding));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    checkGLError();
}

// Reads the texture back by rendering it through an imaging context made from the current one,
// since the texture name is valid only within its share group. Half-float textures keep half-float
// precision, one-channel ones come out as L8, the rest as RGBA8. Empty when no context is current
// or the imaging context cannot be made.
std::optional<imaging::Bitmap> GLTexture::createCGImageWithColorSpace(imaging::ColorSpace colorSpace) const {
    auto* current = gl::Context::current();
    if (!current) return std::nullopt;
    // Needs the object to be held by a shared_ptr, as those from make() are.
    auto self = std::const_pointer_cast<GLTexture>(shared_from_this());
    imaging::Image image = CIImageFromGLTexture::imageFromGLTexture(self);
    imaging::ContextOptions options;
    imaging::PixelFormat format = imaging::PixelFormat::RGBA8;
    if (internalFormat_ == kRGBA16FExt) {
        options.workingFormat = imaging::PixelFormat::RGBAh;
        format = imaging::PixelFormat::RGBAh;
    } else if (isOneChannel(internalFormat_) || internalFormat_ == kR16FExt) {
        // A red texture samples as (r, 0, 0, 1), which a grey conversion would darken. The kernel
        // turns (0.5, 0, 0, 1) into (0.5, 0.5, 0.5, 1), so the L8 result keeps 0.5. It is built
        // once, on first use, and reused by later calls.
        if (internalFormat_ == kRedExt || internalFormat_ == kR8Ext || internalFormat_ == kR16FExt) {
            // The grey value is the largest component (the red one for a red texture).
            static const auto maximum = imaging::Kernel::fromSource(
                "kernel vec4 maximumComponent(Sampler image) { vec4 c = sampleHere(image);"
                " float m = max(c.r, max(c.g, c.b)); return vec4(m, m, m, c.a); }");
            image = maximum->apply(image.extent(), {image});
        }
        format = imaging::PixelFormat::L8;
        options.workingFormat = imaging::PixelFormat::RGBA8;
    }
    auto context = imaging::Context::create(options, current->shared_from_this());
    if (!context) return std::nullopt;
    return context->render(image, image.extent(), format, colorSpace);
}

std::optional<ui::Image> GLTexture::uiImageWithColorSpace(imaging::ColorSpace colorSpace) const {
    auto bitmap = createCGImageWithColorSpace(colorSpace);
    if (!bitmap) return std::nullopt;
    return ui::Image(imaging::qimageFromBitmap(*bitmap));
}

// Draws this texture over a new one of the same format and size with the pass-through program.
// Null when the new texture cannot be made, for instance without a current context. The colour
// space is carried over, the label is not.
std::shared_ptr<GLTexture> GLTexture::copy() const {
    auto texture = textureWithTexture(*this);
    if (!texture) return nullptr;
    texture->beginRenderingTarget();
    // The look-up can come after the pass has begun: for a current context, programNamed picks a
    // program of its share group and builds it there without switching, so the target framebuffer
    // stays bound.
    auto program = GLProgramManager::programNamed("NoopShader");
    if (!program) {
        // The painting view registers the copy program at start-up; make sure it is there.
        GLProgramManager::registerProgram("NoopShader", kNoopVertex, kNoopFragment,
                                          {"position", "inputTextureCoordinate"});
        program = GLProgramManager::programNamed("NoopShader", gl::Context::current());
    }
    if (program) {
        // glUniform1i writes to the program in use, so this comes before it. The sampler takes the
        // unit's index, 0, not the enum GL_TEXTURE0.
        program->use();
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texId_);
        glUniform1i(static_cast<GLint>(program->uniformIndex("inputTexture")), 0);
        // Strip order is bottom left, bottom right, top left, top right. Each corner is paired
        // with the same corner in texture space, (-1, -1) with (0, 0) and (1, 1) with (1, 1), so
        // the copy is neither flipped nor scaled.
        static const GLfloat positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        static const GLfloat coordinates[] = {0, 0, 1, 0, 0, 1, 1, 1};
        const GLuint position = program->attributeIndex("position");
        const GLuint coordinate = program->attributeIndex("inputTextureCoordinate");
        // With a buffer bound, the pointers below would be taken as offsets into it instead of
        // addresses of the arrays. GL reads such client arrays only at glDrawArrays, so they must
        // still exist then.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 0, positions);
        glEnableVertexAttribArray(position);
        glVertexAttribPointer(coordinate, 2, GL_FLOAT, GL_FALSE, 0, coordinates);
        glEnableVertexAttribArray(coordinate);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    texture->endRenderingTarget();
    texture->colorSpace_ = colorSpace_;
    return texture;
}

std::string GLTexture::description() const {
    return base::format("GLTexture: label=\"%s\" size=[%d %d] glName=%d glInternalFormat=%d colorSpace=%s",
                        label_.c_str(), int(width_), int(height_), int(texId_), int(internalFormat_),
                        imaging::colorSpaceName(colorSpace_).c_str());
}
