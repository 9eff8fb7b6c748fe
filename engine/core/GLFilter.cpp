/*
 * Draws textured quads through named GL programs. A pass's create registers and fetches its
 * program and adopt stores it; the caller then fills in the public inputs and calls render
 * directly or through one of the GLFilter wrappers that choose the target. Each concrete render
 * checks its textures, puts the program in use, binds units and uniforms, and ends in drawStrip.
 * All of this needs a current GL context.
 */
#include "engine/core/GLFilter.h"

#include <cmath>

#include "engine/core/CIImageFromGLTexture.h"
#include "engine/core/GLFilterShaders.h"
#include "engine/core/GLProgramManager.h"
#include "platform/base/Log.h"

namespace {

// Registers a pass type's program (again after the registry was reset; registering is idempotent) and
// fetches it from the registry.
std::shared_ptr<GLProgram> programFor(const char* name, const char* vertex, const char* fragment,
                                      std::vector<std::string> attributes) {
    GLProgramManager::registerProgram(name, vertex, fragment, attributes);
    return GLProgramManager::programNamed(name);
}

// The texture goes to GL_TEXTURE0 + unit while the sampler uniform gets the plain number. The
// uniform is written to the program in use, so use() must come first. A name that was not found
// arrives as 0xFFFFFFFF and turns back into -1, which GL ignores.
void bindUnit(GLTexture& texture, GLint unit, GLuint uniform) {
    texture.bindToTextureUnit(static_cast<GLenum>(GL_TEXTURE0 + unit));
    glUniform1i(static_cast<GLint>(uniform), unit);
}

void drawStrip(const std::vector<std::pair<GLuint, const float*>>& attributes) {
    // Unbinding the buffer makes GL take the data pointers as client memory. They are read during
    // glDrawArrays, so the arrays must live until it returns.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    for (const auto& [index, data] : attributes) {
        glVertexAttribPointer(index, 2, GL_FLOAT, GL_FALSE, 0, data);
        glEnableVertexAttribArray(index);
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // The data may be a local array of the calling render, as the mask coordinates are, so no
    // enabled attribute may keep pointing at it.
    for (const auto& [index, data] : attributes) glDisableVertexAttribArray(index);
}

}  // namespace

void logPassMessage(const char* message, const std::string& pass) {
    std::string text = message;
    // The message must contain %s: without it find returns npos and replace throws. Just the first
    // one is filled in, as in "GLFDraw: Could not find DrawProgram program".
    text.replace(text.find("%s"), 2, pass);
    base::log(text);
}

// GLFilter ----------------------------------------------------------------------------------

void GLFilter::render() {
    base::logf("Filter %s has no -render implementation", name().c_str());
}

void GLFilter::renderInRect(const base::Rect& rect) {
    // Fractions are cut off by the casts, and the viewport is left at this rectangle afterwards.
    glViewport(static_cast<GLint>(rect.origin.x), static_cast<GLint>(rect.origin.y),
               static_cast<GLsizei>(rect.size.width), static_cast<GLsizei>(rect.size.height));
    render();
}

void GLFilter::renderToTexture(GLTexture& texture) {
    texture.beginRenderingTarget();
    // The virtual render has to run between begin and end, which select and release the target. A
    // pass that returns early for want of a texture still reaches the end call.
    render();
    texture.endRenderingTarget();
}

imaging::Image GLFilter::renderToImageWithSize(base::Size size) {
    // lround takes halves away from zero: 100.4 by 50.5 becomes 100 by 51.
    const auto width = static_cast<std::uint32_t>(std::lround(static_cast<float>(size.width)));
    const auto height = static_cast<std::uint32_t>(std::lround(static_cast<float>(size.height)));
    auto texture = GLTexture::textureWithInternalFormat(GL_RGBA, width, height);
    // When no texture could be made, the caller gets a default image and nothing is drawn.
    if (!texture) return {};
    renderToTexture(*texture);  // fenced: a reader of another context waits for it on the GPU
    return CIImageFromGLTexture::imageFromGLTexture(texture);
}

const std::array<float, 8>& GLFilter::positionVertices() {
    // Clip-space corners in strip order: (-1, -1), (1, -1), (-1, 1), (1, 1). The coordinate arrays
    // must list their corners in the same order or the picture comes out twisted. Being static,
    // the array outlives any draw that points at it.
    static const std::array<float, 8> vertices = {-1, -1, 1, -1, -1, 1, 1, 1};
    return vertices;
}

const std::array<float, 8>& GLFilter::textureVertices() {
    // Texture (0, 0) meets clip position (-1, -1), so the image is drawn without a flip.
    static const std::array<float, 8> vertices = {0, 0, 1, 0, 0, 1, 1, 1};
    return vertices;
}

std::array<float, 8> GLFilter::maskCoordinates(base::Size imageSize, const base::Rect& region) {
    base::Rect r = region;
    if (r.isEmpty()) r = base::Rect(0, 0, imageSize.width, imageSize.height);
    // Neither side may be 0, which is why the callers pass a texture's size or fall back to one. A
    // 30 by 40 region at (10, 20) of a 100 by 200 image gives x from 0.1 to 0.4 and y from 0.1 to
    // 0.3.
    const double w = imageSize.width, h = imageSize.height;
    return {float(r.minX() / w), float(r.minY() / h), float(r.maxX() / w), float(r.minY() / h),
            float(r.minX() / w), float(r.maxY() / h), float(r.maxX() / w), float(r.maxY() / h)};
}

// GLFDenoise --------------------------------------------------------------------------------

std::shared_ptr<GLFDenoise> GLFDenoise::create() {
    // The names must match the vertex shader's attributes, and render looks them up again by the
    // same names.
    auto program =
        programFor("DenoiseShader", GLFilterShaders::kTwoCoordinateVertex, GLFilterShaders::kDenoiseFragment,
                   {"position", "inputTextureCoordinate", "inputMaskCoordinate"});
    return adopt(std::shared_ptr<GLFDenoise>(new GLFDenoise()), program,
                 "%s: Could not find DenoiseShader program");
}

void GLFDenoise::render() {
    if (!inputTexture) return base::logf("%s: input texture is nil", name().c_str());
    if (!maskTexture) return base::logf("%s: mask texture is nil", name().c_str());
    program_->use();
    bindUnit(*inputTexture, 0, program_->uniformIndex("inputImage"));
    bindUnit(*maskTexture, 1, program_->uniformIndex("maskImage"));
    glUniform1f(static_cast<GLint>(program_->uniformIndex("amount")), float(amount));
    glUniform1f(static_cast<GLint>(program_->uniformIndex("sigma")), float(sigma));
    glUniform1f(static_cast<GLint>(program_->uniformIndex("tonalWidth")), float(tonalWidth));
    // An unset image size falls back to the input texture's size. With an empty region as well,
    // the mask coordinates run from 0 to 1 like the texture coordinates.
    base::Size size = imageSize;
    if (size.width == 0 || size.height == 0)
        size = {double(inputTexture->width()), double(inputTexture->height())};
    // The input is sampled over its full extent but the mask only over imageROI within imageSize.
    // This lets the input hold one region of an image while the mask spans the whole of it.
    const auto mask = maskCoordinates(size, imageROI);
    drawStrip({{program_->attributeIndex("position"), positionVertices().data()},
               {program_->attributeIndex("inputTextureCoordinate"), textureVertices().data()},
               {program_->attributeIndex("inputMaskCoordinate"), mask.data()}});
}

// GLFDraw -----------------------------------------------------------------------------------

std::shared_ptr<GLFDraw> GLFDraw::create() {
    auto program = programFor("DrawProgram", GLFilterShaders::kOneCoordinateVertex,
                              GLFilterShaders::kCopyFragment, {"position", "inputTextureCoordinate"});
    return adopt(std::shared_ptr<GLFDraw>(new GLFDraw()), program, "%s: Could not find DrawProgram program");
}

void GLFDraw::render() {
    if (!texture) return base::logf("%s: input texture is nil", name().c_str());
    program_->use();
    bindUnit(*texture, 0, program_->uniformIndex("inputTexture"));
    std::array<float, 8> coordinates = textureVertices();
    // sourceRect is in the texture's pixels. On a texture 200 wide, a rectangle from x = 50 to x =
    // 150 gives coordinates 0.25 to 0.75, and that part is stretched over the viewport.
    if (!sourceRect.isEmpty())
        coordinates = maskCoordinates({double(texture->width()), double(texture->height())}, sourceRect);
    drawStrip({{program_->attributeIndex("position"), positionVertices().data()},
               {program_->attributeIndex("inputTextureCoordinate"), coordinates.data()}});
}

// GLFBlendWithMask --------------------------------------------------------------------------

std::shared_ptr<GLFBlendWithMask> GLFBlendWithMask::create() {
    auto program =
        programFor("BlendWithMaskProgram", GLFilterShaders::kOneCoordinateVertex,
                   GLFilterShaders::kBlendWithMaskFragment, {"position", "inputTextureCoordinate"});
    return adopt(std::shared_ptr<GLFBlendWithMask>(new GLFBlendWithMask()), program,
                 "%s: Could not find BlendWithMaskProgram program");
}

void GLFBlendWithMask::render() {
    // One message covers the three textures, so the log does not tell which was missing.
    if (!texture1 || !texture2 || !maskTexture) return base::logf("%s: input texture is nil", name().c_str());
    program_->use();
    bindUnit(*texture1, 0, program_->uniformIndex("image1"));
    bindUnit(*texture2, 1, program_->uniformIndex("image2"));
    // The mask shares the images' coordinates in this pass, so it has to cover the same area as
    // they do.
    bindUnit(*maskTexture, 2, program_->uniformIndex("imageMask"));
    drawStrip({{program_->attributeIndex("position"), positionVertices().data()},
               {program_->attributeIndex("inputTextureCoordinate"), textureVertices().data()}});
}

// GLFLightingMix ----------------------------------------------------------------------------

std::shared_ptr<GLFLightingMix> GLFLightingMix::create() {
    auto program = programFor("LightingMixShader", GLFilterShaders::kTwoCoordinateVertex,
                              GLFilterShaders::kLightingMixFragment,
                              {"position", "inputTextureCoordinate", "inputMaskCoordinate"});
    return adopt(std::shared_ptr<GLFLightingMix>(new GLFLightingMix()), program,
                 "%s: Could not find LightingMixShader program");
}

void GLFLightingMix::render() {
    // Checked one by one so that the log names the first missing texture. Nothing has been drawn
    // or bound when one is absent.
    if (!inputBaseTexture) return base::logf("%s: base texture is nil", name().c_str());
    if (!maskBaseTexture) return base::logf("%s: base mask texture is nil", name().c_str());
    if (!inputLitTexture) return base::logf("%s: lit texture is nil", name().c_str());
    if (!maskLitTexture) return base::logf("%s: lit mask texture is nil", name().c_str());
    program_->use();
    // Four textures need four distinct units; two samplers given the same number would read the
    // same texture.
    bindUnit(*inputBaseTexture, 0, program_->uniformIndex("baseImage"));
    bindUnit(*maskBaseTexture, 1, program_->uniformIndex("baseMask"));
    bindUnit(*inputLitTexture, 2, program_->uniformIndex("litImage"));
    bindUnit(*maskLitTexture, 3, program_->uniformIndex("litMask"));
    glUniform1f(static_cast<GLint>(program_->uniformIndex("mixAmount")), float(mixAmount));
    base::Size size = imageSize;
    if (size.width == 0 || size.height == 0)
        size = {double(inputBaseTexture->width()), double(inputBaseTexture->height())};
    // One set of mask coordinates serves both masks, so they must cover the same image area.
    const auto mask = maskCoordinates(size, imageROI);
    drawStrip({{program_->attributeIndex("position"), positionVertices().data()},
               {program_->attributeIndex("inputTextureCoordinate"), textureVertices().data()},
               {program_->attributeIndex("inputMaskCoordinate"), mask.data()}});
}
