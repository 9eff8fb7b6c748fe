/*
 * Paints brush strokes into the document's mask texture as GL point sprites and works out which
 * part of the view to redraw. A touch segment goes through the view geometry into mask texels and
 * device coordinates, is spread into stamps and blended into the mask; the returned rectangle can
 * then be turned into a destination and a source part of the picture. Smart painting weakens
 * stamps where the base picture differs from a reference colour sampled beforehand. Programs and
 * textures come from prepare and adopt or are made on first use, with a GL context current.
 */
#include "effects/core/ZOVFilterSplashStrokeRenderer.h"

#include <algorithm>
#include <cmath>

#include "effects/core/UIImageBrush.h"
#include "engine/core/CIImageFromGLTexture.h"
#include "engine/core/ColourFunctions.h"
#include "engine/core/GLFilterShaders.h"
#include "engine/core/GLProgramManager.h"
#include "engine/core/GLStatus.h"
#include "platform/base/Log.h"
#include "platform/gl/Context.h"

namespace {

constexpr GLenum kStrokeRendererRGBA16F = 0x881A;

const char* kStrokePaintingVertex = R"(attribute vec4 position;
attribute vec4 inputTextureCoordinate;
uniform float pointSize;
void main() {
    gl_Position = position;
    gl_PointSize = pointSize;
})";

// The stamp's red channel scales the alpha, not the colour, so blending pulls the mask towards
// brushColor by that share and repeated stamps approach it without passing it.
const char* kStrokePaintingFragment = R"(precision mediump float;
uniform sampler2D inputTexture;
uniform float brushAlpha;
uniform float brushColor;
void main() {
    vec4 stamp = texture2D(inputTexture, gl_PointCoord);
    gl_FragColor = vec4(brushColor, brushColor, brushColor, stamp.r * brushAlpha);
})";

// The colour triple matches rgbToHsv (engine/core/ColourFunctions): hue in turns, saturation D / M,
// lightness (M + m) / 2.
const char* kStrokeSmartPaintingFragment = R"(precision mediump float;
uniform sampler2D inputTexture;
uniform sampler2D inputImageTexture;
uniform vec2 imageSize;
uniform float brushAlpha;
uniform float brushColor;
uniform vec3 smartMaskColor;
uniform float smartMaskSigma;

vec3 colourTriple(vec3 c) {
    float M = max(c.r, max(c.g, c.b));
    float m = min(c.r, min(c.g, c.b));
    float D = M - m;
    float l = (M + m) / 2.0;
    if (D <= 0.0) return vec3(0.0, 0.0, l);
    float s = D / M;
    float h;
    if (c.r == M) h = (c.g == m) ? 5.0 / 6.0 + (M - c.b) / (6.0 * D) : 1.0 / 6.0 - (M - c.g) / (6.0 * D);
    else if (c.g == M) h = (c.b == m) ? 1.0 / 6.0 + (M - c.r) / (6.0 * D) : 0.5 - (M - c.b) / (6.0 * D);
    else h = (c.r == m) ? 0.5 + (M - c.g) / (6.0 * D) : 5.0 / 6.0 - (M - c.r) / (6.0 * D);
    return vec3(h, s, l);
}

void main() {
    vec4 stamp = texture2D(inputTexture, gl_PointCoord);
    vec3 p = texture2D(inputImageTexture, gl_FragCoord.xy / imageSize).rgb;
    vec3 t = colourTriple(p);
    vec3 r = smartMaskColor;
    float dh = max(0.0, min(abs(t.x - r.x), min(t.x + 1.0 - r.x, r.x + 1.0 - t.x)));
    float ds = t.y - r.y;
    float dl = t.z - r.z;
    float u = (1.0 - r.y) * 0.05 * dl * dl + r.y * (dh * dh + 0.05 * ds * ds + 0.05 * dl * dl);
    float v = pow(2.71828183, -u / smartMaskSigma);
    gl_FragColor = vec4(brushColor, brushColor, brushColor, stamp.r * brushAlpha * v);
})";

// Binds `texture` as the colour attachment of a framebuffer of its own for the time of one draw and puts
// the previous framebuffer and viewport back afterwards.
class StrokeRendererTarget {
public:
    // The old bindings are read before they are replaced; afterwards the queries would return this
    // object's own framebuffer and viewport.
    explicit StrokeRendererTarget(const GLTexture& texture) {
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer_);
        glGetIntegerv(GL_VIEWPORT, previousViewport_);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.glName(), 0);
        glViewport(0, 0, GLsizei(texture.width()), GLsizei(texture.height()));
        complete_ = checkFramebufferStatus();
    }
    // The old framebuffer is bound before this one is deleted, because deleting a bound
    // framebuffer resets the binding to zero.
    ~StrokeRendererTarget() {
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer_));
        glDeleteFramebuffers(1, &framebuffer_);
        glViewport(previousViewport_[0], previousViewport_[1], previousViewport_[2], previousViewport_[3]);
    }
    StrokeRendererTarget(const StrokeRendererTarget&) = delete;
    StrokeRendererTarget& operator=(const StrokeRendererTarget&) = delete;
    bool complete() const { return complete_; }

private:
    GLint previousFramebuffer_ = 0;
    GLint previousViewport_[4] = {};
    GLuint framebuffer_ = 0;
    bool complete_ = false;
};

}  // namespace

namespace {

double largestPointSize() {
    GLfloat range[2] = {0, 0};
    glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, range);
    return range[1];
}

std::shared_ptr<GLTexture> makeBrushTexture(unsigned shape, float feather) {
    const ui::Image image = UIImageBrush::brushImageWithImageDimension(
        ZOVFilterSplashStrokeRenderer::kBrushImageDimension, shape, ZOVFilterSplashStrokeRenderer::kBrushImageSize,
        2 * feather);
    return image.isNull() ? nullptr : GLTexture::textureFromUIImage(image, GL_RGBA, true);
}

std::shared_ptr<GLTexture> makeRingTexture() {
    const ui::Image image = ui::Image::namedIfPresent("Ring");
    return image.isNull() ? nullptr : GLTexture::textureFromUIImage(image, GL_RGBA, true);
}

}  // namespace

// Undoes the aspect fit, centring, zoom and pan of the drawing; s is view points per texel. The y
// axis is flipped, as touches count down from the top and texels up from the bottom. With a 300 by
// 400 view, a 600 by 400 texture, zoom 1 and no pan, s is 0.5 and the picture starts 100 points
// down, so touch (150, 100) gives texel (300, 400). Touches beside the picture give values outside
// the texture, without clamping.
base::Point ZOVFilterSplashViewGeometry::convertTouchPointToTexture(base::Point point,
                                                                    base::Size textureSize) const {
    const float fit =
        std::min(float(viewSize.width / textureSize.width), float(viewSize.height / textureSize.height));
    const double s = zoomScale * double(fit);
    // The negated test also catches NaN, so a zero zoom or a view without width or height gives
    // the origin instead of a division by zero.
    if (!(s > 0) || !std::isfinite(s)) return {};
    return {
        (point.x - panOffset.x - (viewSize.width - textureSize.width * s) / 2) / s,
        textureSize.height - (point.y - panOffset.y - (viewSize.height - textureSize.height * s) / 2) / s};
}

// Registering again changes nothing (the same texts), and puts the programs back after a registry reset.
void ZOVFilterSplashStrokeRenderer::initialize() {
    const std::vector<std::string> attributes = {"position", "inputTextureCoordinate"};
    GLProgramManager::registerProgram(kNoopShader, GLFilterShaders::kOneCoordinateVertex,
                                      GLFilterShaders::kCopyFragment, attributes);
    GLProgramManager::registerProgram(kPaintingShader, kStrokePaintingVertex, kStrokePaintingFragment,
                                      attributes);
    GLProgramManager::registerProgram(kSmartPaintingShader, kStrokePaintingVertex,
                                      kStrokeSmartPaintingFragment, attributes);
}

ZOVFilterSplashStrokeRenderer::ZOVFilterSplashStrokeRenderer() = default;
ZOVFilterSplashStrokeRenderer::~ZOVFilterSplashStrokeRenderer() = default;

// Registers before looking up, since programs are found by name. renderLineFromPoint calls this
// when adopt has not delivered the programs.
void ZOVFilterSplashStrokeRenderer::setupShaderPrograms() {
    initialize();
    auto* current = gl::Context::current();
    noopProgram_ = GLProgramManager::programNamed(kNoopShader, current);
    paintingProgram_ = GLProgramManager::programNamed(kPaintingShader, current);
    smartPaintingProgram_ = GLProgramManager::programNamed(kSmartPaintingShader, current);
    if (current) maximumRenderedBrushSize_ = largestPointSize();
}

// First of three steps: the request copies the brush settings, prepare makes the GL objects from
// that copy without touching the renderer's own fields, and adopt takes them over if the brush has
// not changed since.
ZOVFilterSplashStrokeRenderer::Preparation ZOVFilterSplashStrokeRenderer::preparationRequest() const {
    Preparation preparation;
    preparation.shape = brushShape_;
    preparation.size = brushSize_;
    preparation.feather = brushFeather_;
    preparation.opacity = brushOpacity_;
    return preparation;
}

void ZOVFilterSplashStrokeRenderer::prepare(Preparation& preparation) {
    auto* current = gl::Context::current();
    if (!current) return;
    preparation.noop = GLProgramManager::programNamed(kNoopShader, current);
    preparation.painting = GLProgramManager::programNamed(kPaintingShader, current);
    preparation.smartPainting = GLProgramManager::programNamed(kSmartPaintingShader, current);
    preparation.maximumRenderedBrushSize = largestPointSize();
    preparation.brush = makeBrushTexture(preparation.shape, preparation.feather);
    preparation.ring = makeRingTexture();
}

bool ZOVFilterSplashStrokeRenderer::adopt(const Preparation& preparation) {
    // Programs do not depend on the brush, so they are taken even when the brush check below
    // fails. The largest point size comes with them; a painting program already in place keeps the
    // whole set.
    if (!paintingProgram_ && preparation.painting && preparation.smartPainting) {
        noopProgram_ = preparation.noop;
        paintingProgram_ = preparation.painting;
        smartPaintingProgram_ = preparation.smartPainting;
        maximumRenderedBrushSize_ = preparation.maximumRenderedBrushSize;
    }
    const bool sameBrush = preparation.shape == brushShape_ && preparation.size == brushSize_ &&
                           preparation.feather == brushFeather_ && preparation.opacity == brushOpacity_;
    // The textures were made for the settings in the request; once a setter has changed one of
    // those they are refused, and brushTexture makes its own later.
    if (!sameBrush) return false;
    if (!brushTexture_) brushTexture_ = preparation.brush;
    if (!ringTexture_) ringTexture_ = preparation.ring;
    return true;
}

// Like the other setters, drops what was made and leaves the rebuilding to the next texture
// request; an unchanged value keeps it.
void ZOVFilterSplashStrokeRenderer::setBrushShape(unsigned shape) {
    if (shape == brushShape_) return;
    brushShape_ = shape;
    brushTexture_.reset();
    ringTexture_.reset();
}

void ZOVFilterSplashStrokeRenderer::setBrushSize(float size) {
    if (size == brushSize_) return;
    brushSize_ = size;
    brushTexture_.reset();
    ringTexture_.reset();
}

void ZOVFilterSplashStrokeRenderer::setBrushFeather(float feather) {
    if (feather == brushFeather_) return;
    brushFeather_ = feather;
    brushTexture_.reset();
}

void ZOVFilterSplashStrokeRenderer::setBrushOpacity(float opacity) {
    if (opacity == brushOpacity_) return;
    brushOpacity_ = opacity;
    brushTexture_.reset();
}

std::shared_ptr<GLTexture> ZOVFilterSplashStrokeRenderer::brushTexture() {
    if (!brushTexture_ && gl::Context::current()) brushTexture_ = makeBrushTexture(brushShape_, brushFeather_);
    return brushTexture_;
}

std::shared_ptr<GLTexture> ZOVFilterSplashStrokeRenderer::ringTexture() {
    if (!ringTexture_ && gl::Context::current()) ringTexture_ = makeRingTexture();
    return ringTexture_;
}

// Keeps the brush the same size on screen at any zoom. The larger ratio is the inverse of the
// aspect fit: a 2048 by 1536 mask in a 1024 by 768 view has 2 pixels per point, so a brush of 40
// covers 80 mask pixels at zoom 1 and 40 at zoom 2. View sides and zoom must not be zero.
float ZOVFilterSplashStrokeRenderer::stampSize(float brushSize, base::Size maskSize, base::Size viewSize,
                                               double zoomScale) {
    const float pixelsPerPoint =
        std::max(float(maskSize.width / viewSize.width), float(maskSize.height / viewSize.height));
    return float(brushSize * pixelsPerPoint / zoomScale);
}

// Spaces the stamps evenly with both ends included: t runs from 0 to 1 in steps of 1 /
// (kStampsPerSegment - 1), which needs at least two stamps. Equal end points put all the stamps on
// one spot, so a tap still paints.
std::array<std::array<float, 2>, ZOVFilterSplashStrokeRenderer::kStampsPerSegment>
ZOVFilterSplashStrokeRenderer::stampCentres(base::Point from, base::Point to) {
    std::array<std::array<float, 2>, kStampsPerSegment> centres{};
    for (int i = 0; i < kStampsPerSegment; ++i) {
        const double t = double(i) / (kStampsPerSegment - 1);
        centres[std::size_t(i)] = {float(from.x + (to.x - from.x) * t), float(from.y + (to.y - from.y) * t)};
    }
    return centres;
}

// Gives the segment's box in drawable pixels, with y counted from the bottom. For an 800 by 600
// mask in a 400 by 300 view at zoom 1 and scale 2, a brush of 20 gives a margin of 2 + 10 = 12
// points; the line from (100, 50) to (130, 50) becomes x 176, y 474, width 108, height 48.
ZOVFilterSplashRedisplayRect ZOVFilterSplashStrokeRenderer::redisplayRectForSegment(
    base::Point from, base::Point to, const ZOVFilterSplashViewGeometry& geometry, base::Size maskSize,
    float brushSize) {
    const float pixelsPerPoint = std::max(float(maskSize.width / geometry.viewSize.width),
                                          float(maskSize.height / geometry.viewSize.height));
    const double margin = std::ceil(double(pixelsPerPoint)) * geometry.zoomScale + brushSize / 2.0;
    const double c = geometry.contentScaleFactor;
    const double fromY = geometry.viewSize.height - 1 - from.y, toY = geometry.viewSize.height - 1 - to.y;
    return {int((std::min(from.x, to.x) - margin) * c), int((std::min(fromY, toY) - margin) * c),
            int((std::abs(to.x - from.x) + 2 * margin) * c), int((std::abs(toY - fromY) + 2 * margin) * c)};
}

// Cuts the rectangle to the picture and the drawable, then finds the picture part that fills it. g
// is drawable pixels per picture pixel: a 1000 by 1000 picture in a 500 by 500 drawable at zoom 1
// gives 0.5, so (100, 100, 50, 50) is filled from (200, 200, 100, 100). Without an overlap there
// is no draw.
std::optional<ZOVFilterSplashRedisplayDraw> ZOVFilterSplashStrokeRenderer::redisplayDrawForRect(
    const ZOVFilterSplashRedisplayRect& rect, base::Size pictureSize, base::Size drawableSize,
    const ZOVFilterSplashViewGeometry& geometry) {
    if (rect.isEmpty() || !(pictureSize.width > 0 && pictureSize.height > 0)) return std::nullopt;
    const float fit = std::min(float(drawableSize.width / pictureSize.width),
                               float(drawableSize.height / pictureSize.height));
    const double g = geometry.zoomScale * double(fit);
    if (!(g > 0) || !std::isfinite(g)) return std::nullopt;
    const double c = geometry.contentScaleFactor;
    // The picture starts on a whole drawable pixel: the drawing fills whole pixels from a part's corner, so
    // a part starting between two pixels would lose its last row or column and sample the picture a
    // fraction of a pixel off the parts beside it and the whole drawing.
    const double x0 = std::round(geometry.panOffset.x * c + (drawableSize.width - pictureSize.width * g) / 2);
    // The pan is subtracted because it counts downwards like touches, while the drawable's y
    // counts upwards.
    const double y0 = std::round((drawableSize.height - pictureSize.height * g) / 2 - geometry.panOffset.y * c);
    const double left = std::max({x0, 0.0, double(rect.x)});
    const double bottom = std::max({y0, 0.0, double(rect.y)});
    const double right =
        std::min({x0 + pictureSize.width * g, drawableSize.width, double(rect.x) + rect.width});
    const double top =
        std::min({y0 + pictureSize.height * g, drawableSize.height, double(rect.y) + rect.height});
    if (!(right > left && top > bottom)) return std::nullopt;
    const base::Rect destination(left, bottom, right - left, top - bottom);
    return ZOVFilterSplashRedisplayDraw{
        destination,
        {(left - x0) / g, (bottom - y0) / g, destination.size.width / g, destination.size.height / g}};
}

ZOVFilterSplashRedisplayRect ZOVFilterSplashStrokeRenderer::renderLineFromPoint(
    base::Point from, base::Point to, FilterSplashDocumentModel& document,
    const ZOVFilterSplashViewGeometry& geometry) {
    const std::shared_ptr<GLTexture> mask = document.maskTexture();
    auto* current = gl::Context::current();
    if (!mask || !current) return {};
    if (!paintingProgram_ || !smartPaintingProgram_) setupShaderPrograms();
    const std::shared_ptr<GLTexture> base = document.baseImageTexture();
    const bool smart = smartPainting_ && base;
    const std::shared_ptr<GLProgram> program = smart ? smartPaintingProgram_ : paintingProgram_;
    const std::shared_ptr<GLTexture> brush = brushTexture();
    if (!program || !brush) return {};

    const base::Size maskSize{double(mask->width()), double(mask->height())};
    const float pointSize = stampSize(brushSize_, maskSize, geometry.viewSize, geometry.zoomScale);
    auto toDeviceCoordinates = [&](base::Point point) {
        const base::Point texel = geometry.convertTouchPointToTexture(point, maskSize);
        return base::Point{2 * texel.x / maskSize.width - 1, 2 * texel.y / maskSize.height - 1};
    };
    const auto centres = stampCentres(toDeviceCoordinates(from), toDeviceCoordinates(to));

    {
        StrokeRendererTarget target(*mask);
        // The stamp centres are read from client memory, which needs vertex array object 0 and,
        // further down, no bound array buffer; with a buffer bound the pointer would be taken as
        // an offset into it.
        if (current->apiVersion() >= 3) glBindVertexArray(0);
        glDisable(GL_SCISSOR_TEST);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, brush->glName());
        program->use();
        glUniform1i(GLint(program->uniformIndex("inputTexture")), 0);
        // The cube makes low opacities finer: 0.5 becomes 0.125. When painting white, one full
        // stamp then takes a mask value of 0 to 0.125 and a second to about 0.234.
        glUniform1f(GLint(program->uniformIndex("brushAlpha")),
                    brushOpacity_ * brushOpacity_ * brushOpacity_);
        // Mode 0 paints white into the mask, any other mode black, which takes the paint away
        // again.
        glUniform1f(GLint(program->uniformIndex("brushColor")), paintMode_ == 0 ? 1.0f : 0.0f);
        glUniform1f(GLint(program->uniformIndex("pointSize")), pointSize);
        if (smart) {
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, base->glName());
            glUniform1i(GLint(program->uniformIndex("inputImageTexture")), 1);
            // The mask's size, not the base texture's: gl_FragCoord counts mask pixels, and
            // dividing by this gives a 0 to 1 position that fits a base of another size.
            glUniform2f(GLint(program->uniformIndex("imageSize")), float(maskSize.width),
                        float(maskSize.height));
            glUniform1f(GLint(program->uniformIndex("smartMaskSigma")), kSmartMaskSigma);
            glUniform3f(GLint(program->uniformIndex("smartMaskColor")), smartPaintColor_[0],
                        smartPaintColor_[1], smartPaintColor_[2]);
            glActiveTexture(GL_TEXTURE0);
        }
        const GLuint position = program->attributeIndex("position");
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 0, centres.data());
        glEnableVertexAttribArray(position);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // The draw alone hangs on completeness, so blending and the attribute array are switched
        // off again either way.
        if (target.complete()) glDrawArrays(GL_POINTS, 0, kStampsPerSegment);
        glDisable(GL_BLEND);
        glDisableVertexAttribArray(position);
        checkGLError();
    }
    return redisplayRectForSegment(from, to, geometry, maskSize, brushSize_);
}

// Averages the base picture around the touch and stores the result as the reference for smart
// painting. The early returns leave the former reference in place.
std::optional<imaging::Color> ZOVFilterSplashStrokeRenderer::setSmartPaintColorWithLocation(
    base::Point location, const FilterSplashDocumentModel& document,
    const ZOVFilterSplashViewGeometry& geometry) {
    const std::shared_ptr<GLTexture> base = document.baseImageTexture();
    const imaging::Image& baseImage = document.baseImageCIImage();
    auto* current = gl::Context::current();
    if (!base || !baseImage || !current) return std::nullopt;
    const double width = base->width(), height = base->height();
    const base::Point texel = geometry.convertTouchPointToTexture(location, {width, height});
    // The radius shrinks as the picture is zoomed in, 10 texels at zoom 1 and 5 at zoom 2, and
    // stops at 1 from zoom 10 on.
    const double r = std::max(10 / geometry.zoomScale, 1.0);
    const double x0 = std::trunc(std::max(texel.x - r, 0.0)),
                 x1 = std::trunc(std::min(width - 1, texel.x + r));
    const double y0 = std::trunc(std::max(texel.y - r, 0.0)),
                 y1 = std::trunc(std::min(height - 1, texel.y + r));
    // The box was cut to the picture above, so a touch well outside leaves it empty or reversed.
    if (!(x1 > x0 && y1 > y0)) return std::nullopt;

    const bool deep = base->glInternalFormat() == kStrokeRendererRGBA16F;
    const bool wide = baseImage.colorSpace() == imaging::ColorSpace::DisplayP3;
    const imaging::ColorSpace space = wide ? imaging::ColorSpace::DisplayP3 : imaging::ColorSpace::SRGB;
    imaging::ContextOptions options;
    options.workingFormat = deep ? imaging::PixelFormat::RGBAh : imaging::PixelFormat::RGBA8;
    auto context = imaging::Context::create(options, current->shared_from_this());
    if (!context) return std::nullopt;
    const imaging::Image average = baseImage.applyingFilter(
        "CIAreaAverage", {{"inputExtent", imaging::Vector::fromRect({x0, y0, x1 - x0, y1 - y0})}});
    auto pixel = context->render(average, {0, 0, 1, 1}, imaging::PixelFormat::RGBA8, space);
    if (!pixel) return std::nullopt;
    const auto rgba = pixel->pixel(0, 0);
    // The 8-bit value, as the sample was rendered.
    auto byteValue = [](float value) { return float(std::lround(std::clamp(value, 0.f, 1.f) * 255)) / 255; };
    const float red = byteValue(rgba[0]), green = byteValue(rgba[1]), blue = byteValue(rgba[2]);
    smartPaintColor_ = colourTriple(red, green, blue);
    return imaging::Color{red, green, blue, 1, space};
}

// Must agree with colourTriple in the smart painting shader, which compares the reference made
// here with triples of its own.
std::array<float, 3> ZOVFilterSplashStrokeRenderer::colourTriple(float red, float green, float blue) {
    std::array<float, 3> triple{};
    rgbToHsv(red, green, blue, triple[0], triple[1], triple[2]);
    return triple;
}

// The same weight as in the smart painting shader; a change to one has to be made in the other. A
// grey reference compares lightness alone, a fully saturated one hue, saturation and lightness.
// Equal colours give 1; a hue 0.1 off a fully saturated reference gives u = 0.01, which a sigma of
// 0.01 would turn into about 0.37. Sigma must be above zero.
float ZOVFilterSplashStrokeRenderer::smartColourWeight(const std::array<float, 3>& pixel,
                                                       const std::array<float, 3>& reference, float sigma) {
    const float h = pixel[0], hc = reference[0];
    // Hue is a circle, so the shortest way round counts: 0.95 against 0.05 gives the candidates
    // 0.9, 1.9 and 0.1, and takes 0.1.
    const float dh = std::max(0.f, std::min({std::abs(h - hc), h + 1 - hc, hc + 1 - h}));
    const float ds = pixel[1] - reference[1], dl = pixel[2] - reference[2];
    const float sc = reference[1];
    const float u = (1 - sc) * 0.05f * dl * dl + sc * (dh * dh + 0.05f * ds * ds + 0.05f * dl * dl);
    return std::pow(2.71828183f, -u / sigma);
}
