// ZOVFilterSplashStrokeRenderer: the painting view's brush — its GL programs, brush and ring textures, the
// point stamps a stroke segment draws straight into the mask texture (with the smart brush's colour test
// on the GPU), the drawable rectangle each segment asks to redraw, and the smart brush's reference
// colour. Main thread, with the painting view's context (of the application's share group) current.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "effects/core/FilterSplashDocumentModel.h"
#include "engine/core/GLProgram.h"
#include "engine/core/GLTexture.h"
#include "platform/base/Geometry.h"
#include "platform/imaging/Parameter.h"

// Where the picture sits in the painting view: the view's bounds in points, drawable pixels per point,
// the zoom (1 = fitted) and the pan (points, y downward).
struct ZOVFilterSplashViewGeometry {
    base::Size viewSize;
    double contentScaleFactor = 1;
    double zoomScale = 1;
    base::Point panOffset;

    // A view point as a pixel of a texture of that size, shown fitted, zoomed and panned (texture origin
    // at the bottom left).
    base::Point convertTouchPointToTexture(base::Point point, base::Size textureSize) const;
};

// A rectangle of drawable pixels (origin at the bottom left), as the GL scissor test takes it.
struct ZOVFilterSplashRedisplayRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const ZOVFilterSplashRedisplayRect&) const = default;
};

// The part of the picture a redisplay rectangle shows: where it goes (drawable pixels, origin at the
// bottom left) and what it shows (picture pixels).
struct ZOVFilterSplashRedisplayDraw {
    base::Rect destination;
    base::Rect source;
};

class ZOVFilterSplashStrokeRenderer {
public:
    static constexpr int kStampsPerSegment = 8;
    static constexpr float kSmartMaskSigma = 0.005f;
    static constexpr int kBrushImageDimension = 256;
    static constexpr float kBrushImageSize = 180;
    static constexpr const char* kNoopShader = "NoopShader";
    static constexpr const char* kPaintingShader = "PaintingShader";
    static constexpr const char* kSmartPaintingShader = "SmartPaintingShader";

    // Registers the three programs with the program registry (start-up calls it before the registry
    // compiles its programs; calling it again changes nothing).
    static void initialize();

    ZOVFilterSplashStrokeRenderer();
    ~ZOVFilterSplashStrokeRenderer();
    ZOVFilterSplashStrokeRenderer(const ZOVFilterSplashStrokeRenderer&) = delete;
    ZOVFilterSplashStrokeRenderer& operator=(const ZOVFilterSplashStrokeRenderer&) = delete;

    // Fetches the programs and the largest point size of the current context.
    void setupShaderPrograms();

    // What the renderer draws with, made ahead on any thread with a context of the share group current
    // (the painting view's worker): the programs, the largest point size and the brush and ring textures
    // of the brush values it was asked for. `adopt` takes it (on the renderer's thread); textures made for
    // brush values changed meanwhile are left out, and it answers false (they are made on first use unless
    // prepared again).
    struct Preparation {
        unsigned shape = 0;
        float size = 0, feather = 0, opacity = 0;
        std::shared_ptr<GLProgram> noop, painting, smartPainting;
        double maximumRenderedBrushSize = 0;
        std::shared_ptr<GLTexture> brush, ring;
    };
    Preparation preparationRequest() const;
    static void prepare(Preparation& preparation);
    bool adopt(const Preparation& preparation);

    // Brush settings. A different shape, size, feather or opacity drops the brush texture; a different
    // shape or size drops the ring texture.
    unsigned brushShape() const { return brushShape_; }
    void setBrushShape(unsigned shape);
    float brushSize() const { return brushSize_; }  // view points
    void setBrushSize(float size);
    float brushFeather() const { return brushFeather_; }  // 0 to 1
    void setBrushFeather(float feather);
    float brushOpacity() const { return brushOpacity_; }  // 0 to 1; a stamp's alpha is its cube
    void setBrushOpacity(float opacity);
    unsigned paintMode() const { return paintMode_; }  // 0 paints 1, any other mode stamps 0
    void setPaintMode(unsigned mode) { paintMode_ = mode; }
    bool smartPainting() const { return smartPainting_; }
    void setSmartPainting(bool smart) { smartPainting_ = smart; }
    // The smart brush's reference colour as hue, saturation, lightness.
    const std::array<float, 3>& smartPaintColor() const { return smartPaintColor_; }
    void setSmartPaintColor(const std::array<float, 3>& colour) { smartPaintColor_ = colour; }

    // Made on first use: the brush image (256 x 256, ellipse 180, feather 2 x brushFeather) and the
    // bundle's "Ring" image, both mipmapped RGBA. Null without a current context (the ring also when the
    // image is missing).
    std::shared_ptr<GLTexture> brushTexture();
    std::shared_ptr<GLTexture> ringTexture();
    // The GL implementation's largest point size (0 before setupShaderPrograms).
    double maximumRenderedBrushSize() const { return maximumRenderedBrushSize_; }

    // A stamp's size in mask pixels: brushSize x max(maskW / viewW, maskH / viewH) / zoom.
    static float stampSize(float brushSize, base::Size maskSize, base::Size viewSize, double zoomScale);
    // The stamp centres of a segment: 8 points from `from` to `to` inclusive, 7 equal steps.
    static std::array<std::array<float, 2>, kStampsPerSegment> stampCentres(base::Point from, base::Point to);
    // The drawable rectangle around a segment (view points) that the view redraws after drawing it.
    static ZOVFilterSplashRedisplayRect redisplayRectForSegment(base::Point from, base::Point to,
                                                                const ZOVFilterSplashViewGeometry& geometry,
                                                                base::Size maskSize, float brushSize);

    // The view's placement of a picture (fitted into the drawable, zoomed, panned) clipped to a redisplay
    // rectangle; none when they do not meet. Drawing just this part redraws the rectangle: a GL scissor
    // around the whole drawing would also clip the passes the image renderer runs before its last one.
    static std::optional<ZOVFilterSplashRedisplayDraw> redisplayDrawForRect(
        const ZOVFilterSplashRedisplayRect& rect, base::Size pictureSize, base::Size drawableSize,
        const ZOVFilterSplashViewGeometry& geometry);

    // Draws one stroke segment (view points) into the document's mask texture: 8 stamps of value 1 (paint
    // mode 0) or 0, alpha brushOpacity^3 times the brush image (times the colour weight when smart).
    // Returns the drawable rectangle to redraw; empty when nothing was drawn (no mask, no program).
    ZOVFilterSplashRedisplayRect renderLineFromPoint(base::Point from, base::Point to,
                                                     FilterSplashDocumentModel& document,
                                                     const ZOVFilterSplashViewGeometry& geometry);

    // Samples the base picture's average colour in a square of about 20 view points around the location,
    // keeps it as the reference colour and returns it (alpha 1, in the base picture's display space);
    // none (the reference colour kept) without a base picture or when the square lies outside it.
    std::optional<imaging::Color> setSmartPaintColorWithLocation(base::Point location,
                                                                 const FilterSplashDocumentModel& document,
                                                                 const ZOVFilterSplashViewGeometry& geometry);

    // The colour test as the smart program computes it: the hue/saturation/lightness triple of a colour,
    // and the weight e^(-u / sigma) a pixel of `pixel` gets against the reference.
    static std::array<float, 3> colourTriple(float red, float green, float blue);
    static float smartColourWeight(const std::array<float, 3>& pixel, const std::array<float, 3>& reference,
                                   float sigma = kSmartMaskSigma);

private:
    unsigned brushShape_ = 0;
    float brushSize_ = 60;
    float brushFeather_ = 0.65f;
    float brushOpacity_ = 0.4f;
    unsigned paintMode_ = 0;
    bool smartPainting_ = false;
    std::array<float, 3> smartPaintColor_ = {0, 0, 0};
    double maximumRenderedBrushSize_ = 0;
    std::shared_ptr<GLProgram> noopProgram_, paintingProgram_, smartPaintingProgram_;
    std::shared_ptr<GLTexture> brushTexture_, ringTexture_;
};
