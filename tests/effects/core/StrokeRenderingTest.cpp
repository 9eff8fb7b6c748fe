// Brush strokes drawn into the mask on surfaceless GL: the brush picture, stamp geometry, paint and erase
// with each brush setting against expected mask values, strokes under zoom and pan, the smart brush at a
// colour edge, and undo and redo of strokes.
#include "FilterSplashGLFixture.h"

#include <cmath>

#include "effects/core/UIImageBrush.h"
#include "effects/core/ZOVFilterSplashStrokeRenderer.h"

namespace {

// Alpha of a brush picture at (x, y), origin top-left.
float brushAlpha(const ui::Image& image, int x, int y) {
    return float(image.qimage().pixelColor(x, y).alphaF());
}

}  // namespace

TEST(BrushImage, ShapesAreEllipsesOfTheirSize) {
    struct Probe {
        int dx, dy;  // from the centre, y down
        bool inside;
    };
    struct Case {
        unsigned shape;
        std::vector<Probe> probes;
    };
    // S = 180: a circle of radius 90; the narrow shapes 36 x 180; the turned ones by -pi/4 (counter-
    // clockwise on screen), so that the upright one runs from top left to bottom right.
    const Case cases[] = {
        {0, {{0, 0, true}, {85, 0, true}, {0, -85, true}, {95, 0, false}, {62, 62, true}, {66, 66, false}}},
        {1, {{0, 85, true}, {0, -85, true}, {15, 0, true}, {22, 0, false}, {0, 95, false}}},
        {2, {{85, 0, true}, {-85, 0, true}, {0, 15, true}, {0, 22, false}, {95, 0, false}}},
        {3, {{-55, -55, true}, {55, 55, true}, {55, -55, false}, {-55, 55, false}}},
        {4, {{55, -55, true}, {-55, 55, true}, {-55, -55, false}, {55, 55, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        const ui::Image image = UIImageBrush::brushImageWithImageDimension(256, c.shape, 180, 0);
        ASSERT_EQ(image.qimage().width(), 256);
        ASSERT_EQ(image.qimage().height(), 256);
        EXPECT_FLOAT_EQ(brushAlpha(image, 0, 0), 0);
        for (const auto& probe : c.probes)
            EXPECT_EQ(brushAlpha(image, 128 + probe.dx, 128 + probe.dy) > 0.5f, probe.inside)
                << probe.dx << ", " << probe.dy;
    }
    EXPECT_TRUE(UIImageBrush::brushImageWithImageDimension(0, 0, 180, 0).isNull());
}

TEST(BrushImage, FeatherSoftensTheEdgeOnly) {
    const ui::Image sharp = UIImageBrush::brushImageWithImageDimension(256, 0, 180, 0);
    const ui::Image soft = UIImageBrush::brushImageWithImageDimension(256, 0, 180, 2 * 0.65f);
    EXPECT_NEAR(brushAlpha(soft, 128, 128), 1, 0.01);
    EXPECT_FLOAT_EQ(brushAlpha(sharp, 128 + 88, 128), 1);
    EXPECT_GT(brushAlpha(soft, 128 + 88, 128), 0.2);
    EXPECT_LT(brushAlpha(soft, 128 + 88, 128), 0.8);
    EXPECT_GT(brushAlpha(soft, 128 + 100, 128), 0);
}

TEST(StrokeGeometry, TouchPointsMapToTexturePixels) {
    struct Case {
        ZOVFilterSplashViewGeometry geometry;
        base::Point touch, texel;
    };
    const base::Size texture{400, 200};
    const Case cases[] = {
        {{{200, 100}, 2, 1, {0, 0}}, {100, 50}, {200, 100}},  // fitted: 0.5 points per pixel
        {{{200, 100}, 2, 1, {0, 0}}, {0, 0}, {0, 200}},       // top left of the view is the top row
        {{{200, 200}, 1, 1, {0, 0}}, {0, 50}, {0, 200}},      // letterboxed
        {{{200, 100}, 1, 4, {0, 0}}, {100, 50}, {200, 100}},  // zoom keeps the centre
        {{{200, 100}, 1, 4, {0, 0}}, {110, 50}, {205, 100}},
        {{{200, 100}, 1, 1, {10, -5}}, {110, 45}, {200, 100}},  // pan moves the picture
    };
    for (const auto& c : cases) {
        const base::Point texel = c.geometry.convertTouchPointToTexture(c.touch, texture);
        EXPECT_NEAR(texel.x, c.texel.x, 1e-9);
        EXPECT_NEAR(texel.y, c.texel.y, 1e-9);
    }
}

TEST(StrokeGeometry, StampsAndRedisplayRectangle) {
    using Renderer = ZOVFilterSplashStrokeRenderer;
    EXPECT_NEAR(Renderer::stampSize(60, {2048, 1536}, {375, 667}, 1), 60 * 2048.0 / 375, 1e-3);
    EXPECT_NEAR(Renderer::stampSize(60, {2048, 1536}, {375, 667}, 4), 15 * 2048.0 / 375, 1e-3);

    const auto centres = Renderer::stampCentres({0, 0}, {7, 14});
    for (int i = 0; i < Renderer::kStampsPerSegment; ++i) {
        EXPECT_FLOAT_EQ(centres[std::size_t(i)][0], float(i));
        EXPECT_FLOAT_EQ(centres[std::size_t(i)][1], float(2 * i));
    }
    const auto still = Renderer::stampCentres({3, 4}, {3, 4});
    for (const auto& centre : still) EXPECT_EQ(centre, (std::array<float, 2>{3, 4}));

    // R = 2 mask pixels per point, margin K = 2 x 1 + 60 / 2 = 32 points, content scale 2, y flipped.
    const ZOVFilterSplashViewGeometry geometry{{100, 200}, 2, 1, {0, 0}};
    EXPECT_EQ(Renderer::redisplayRectForSegment({10, 20}, {30, 50}, geometry, {200, 400}, 60),
              (ZOVFilterSplashRedisplayRect{-44, 234, 168, 188}));
}

TEST(SmartBrush, ColourWeights) {
    using Renderer = ZOVFilterSplashStrokeRenderer;
    struct Case {
        const char* name;
        std::array<float, 3> pixel, reference;
        float weight;
    };
    const Case cases[] = {
        {"same colour", {0.3f, 0.8f, 0.4f}, {0.3f, 0.8f, 0.4f}, 1},
        {"saturated, hue 0.1 away", {0.6f, 1, 0.5f}, {0.5f, 1, 0.5f}, std::exp(-2.0f)},
        {"hue distance wraps round", {0.05f, 1, 0.5f}, {0.95f, 1, 0.5f}, std::exp(-2.0f)},
        {"grey, lightness 0.1 away, any hue", {0.7f, 0, 0.6f}, {0.2f, 0, 0.5f}, std::exp(-0.1f)},
        {"saturated, opposite hue", {0.0f, 1, 0.5f}, {0.5f, 1, 0.5f}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(Renderer::smartColourWeight(c.pixel, c.reference), c.weight, 1e-3);
    }
    struct Triple {
        std::array<float, 3> rgb, hsl;
    };
    const Triple triples[] = {{{1, 0, 0}, {1, 1, 0.5f}},
                              {{0, 1, 0}, {1 / 3.f, 1, 0.5f}},
                              {{0, 0, 1}, {2 / 3.f, 1, 0.5f}},
                              {{0.5f, 0.5f, 0.5f}, {0, 0, 0.5f}},
                              {{1, 0.5f, 0}, {1 / 12.f, 1, 0.5f}}};
    for (const auto& t : triples) {
        const auto hsl = Renderer::colourTriple(t.rgb[0], t.rgb[1], t.rgb[2]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(hsl[std::size_t(i)], t.hsl[std::size_t(i)], 1e-6);
    }
}

namespace {

// A 128 x 128 mask shown in a 128 x 128 view: one mask pixel per point, texture y = 128 - view y.
class StrokeRendering : public FilterSplashGLTest {
protected:
    void SetUp() override {
        FilterSplashGLTest::SetUp();
        if (HasFatalFailure()) return;
        document = documentOfSize(kSide, kSide);
        document->createMaskWithConstantValue(0);
        renderer = std::make_unique<ZOVFilterSplashStrokeRenderer>();
        renderer->setupShaderPrograms();
        renderer->setBrushFeather(0);
        renderer->setBrushOpacity(1);
        renderer->setBrushSize(40);
    }
    void TearDown() override {
        renderer.reset();
        document.reset();
        FilterSplashGLTest::TearDown();
    }
    ZOVFilterSplashRedisplayRect stroke(base::Point from, base::Point to, double zoom = 1,
                                        base::Point pan = {}) {
        return renderer->renderLineFromPoint(from, to, *document, {{kSide, kSide}, 1, zoom, pan});
    }
    // A drag from `from` to `to` as the view draws it: segments of a few points.
    void drag(base::Point from, base::Point to, double zoom = 1, base::Point pan = {}) {
        const int segments = std::max(1, int(std::ceil(std::hypot(to.x - from.x, to.y - from.y) / 4)));
        base::Point previous = from;
        for (int i = 1; i <= segments; ++i) {
            const double t = double(i) / segments;
            const base::Point next{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
            stroke(previous, next, zoom, pan);
            previous = next;
        }
    }

    // The part of `picture` a redisplay of `rect` draws on a drawable of 200 x 150, drawn alone.
    std::optional<imaging::Bitmap> drawRedisplay(const imaging::Image& picture, const ZOVFilterSplashViewGeometry& geometry,
                                                 const ZOVFilterSplashRedisplayRect& rect) {
        auto target = GLTexture::textureWithInternalFormat(GL_RGBA, 200, 150);
        const auto part = ZOVFilterSplashStrokeRenderer::redisplayDrawForRect(rect, {kSide, kSide}, {200, 150}, geometry);
        EXPECT_TRUE(part);
        target->beginRenderingTarget();
        if (part) context->draw(picture, part->destination, part->source);
        target->endRenderingTarget();
        return target->createCGImageWithColorSpace(imaging::ColorSpace::SRGB);
    }

    static constexpr int kSide = 128;
    std::shared_ptr<FilterSplashDocumentModel> document;
    std::unique_ptr<ZOVFilterSplashStrokeRenderer> renderer;
};

}  // namespace

TEST_F(StrokeRendering, EachBrushSettingAgainstExpectedMaskValues) {
    struct Probe {
        int dx, dy;  // mask pixels from (64, 64), y up
        int expected, tolerance;
    };
    struct Case {
        const char* name;
        double initial;
        unsigned mode, shape;
        float opacity, size;
        double zoom;
        std::vector<Probe> probes;
    };
    // A stamp of 40 mask pixels holds an ellipse of 28 (radius 14); one segment from a point to itself
    // is 8 stamps, each moving the value toward the brush colour by opacity^3.
    const int half = int(std::lround(255 * (1 - std::pow(0.875, 8))));
    const Case cases[] = {
        {"paint",
         0,
         0,
         0,
         1,
         40,
         1,
         {{0, 0, 255, 0}, {9, 0, 255, 3}, {0, -9, 255, 3}, {19, 0, 0, 0}, {0, 19, 0, 0}}},
        {"paint at opacity 0.5", 0, 0, 0, 0.5f, 40, 1, {{0, 0, half, 4}, {30, 0, 0, 0}}},
        {"erase", 1, 1, 0, 1, 40, 1, {{0, 0, 0, 0}, {-9, 0, 0, 3}, {19, 0, 255, 0}}},
        {"erase at opacity 0.5", 1, 1, 0, 0.5f, 40, 1, {{0, 0, 255 - half, 4}}},
        {"any other mode stamps 0", 1, 2, 0, 1, 40, 1, {{0, 0, 0, 0}, {19, 0, 255, 0}}},
        {"narrow upright",
         0,
         0,
         1,
         1,
         40,
         1,
         {{0, 0, 255, 12}, {0, 10, 255, 12}, {0, -10, 255, 12}, {8, 0, 0, 3}, {-8, 0, 0, 3}}},
        {"narrow lying",
         0,
         0,
         2,
         1,
         40,
         1,
         {{0, 0, 255, 12}, {10, 0, 255, 12}, {-10, 0, 255, 12}, {0, 8, 0, 3}, {0, -8, 0, 3}}},
        // The stamp shows the brush picture with its top row at the bottom (point coordinates run down).
        {"narrow turned",
         0,
         0,
         3,
         1,
         40,
         1,
         {{0, 0, 255, 12}, {6, 6, 255, 20}, {-6, -6, 255, 20}, {6, -6, 0, 3}, {-6, 6, 0, 3}}},
        {"narrow lying turned",
         0,
         0,
         4,
         1,
         40,
         1,
         {{0, 0, 255, 12}, {6, -6, 255, 20}, {-6, 6, 255, 20}, {6, 6, 0, 3}, {-6, -6, 0, 3}}},
        {"small", 0, 0, 0, 1, 20, 1, {{0, 0, 255, 2}, {4, 0, 255, 6}, {10, 0, 0, 0}}},
        {"zoomed in by 4 keeps the size on screen", 0, 0, 0, 1, 40, 4, {{0, 0, 255, 2}, {9, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        document->createMaskWithConstantValue(c.initial);
        renderer->setPaintMode(c.mode);
        renderer->setBrushShape(c.shape);
        renderer->setBrushOpacity(c.opacity);
        renderer->setBrushSize(c.size);
        const auto rect = stroke({64, 64}, {64, 64}, c.zoom);
        EXPECT_FALSE(rect.isEmpty());
        const MaskValues values = maskValues(*document);
        ASSERT_EQ(values.width, 128u);
        for (const auto& probe : c.probes)
            EXPECT_NEAR(values.at(64 + probe.dx, 64 + probe.dy), probe.expected, probe.tolerance)
                << "at " << probe.dx << ", " << probe.dy;
    }
}

TEST_F(StrokeRendering, FeatherWidensTheSoftEdge) {
    auto softPixelsAcrossTheMiddle = [&](float feather) {
        document->createMaskWithConstantValue(0);
        renderer->setBrushFeather(feather);
        stroke({64, 64}, {64, 64});
        const MaskValues values = maskValues(*document);
        int soft = 0;
        for (int x = 0; x < kSide; ++x) soft += (values.at(x, 64) > 10 && values.at(x, 64) < 245) ? 1 : 0;
        EXPECT_EQ(values.at(64, 64), 255);
        return soft;
    };
    const int sharp = softPixelsAcrossTheMiddle(0);
    const int feathered = softPixelsAcrossTheMiddle(1);
    EXPECT_LE(sharp, 6);
    EXPECT_GE(feathered, sharp + 6);
}

TEST_F(StrokeRendering, StrokeLandsWhereTheTouchesWent) {
    struct Case {
        const char* name;
        double zoom;
        base::Point pan;
        base::Point from, to;
        int row, firstX, lastX;  // the mask row painted and where along it
    };
    const Case cases[] = {
        {"fitted", 1, {0, 0}, {20, 30}, {100, 30}, 98, 20, 100},
        {"panned", 1, {10, -5}, {20, 30}, {100, 30}, 93, 10, 90},
        {"zoomed", 2, {0, 0}, {40, 44}, {88, 44}, 74, 52, 76},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        document->createMaskWithConstantValue(0);
        renderer->setBrushSize(16);
        drag(c.from, c.to, c.zoom, c.pan);
        const MaskValues values = maskValues(*document);
        EXPECT_GT(values.at(c.firstX + 1, c.row), 200);
        EXPECT_GT(values.at((c.firstX + c.lastX) / 2, c.row), 200);
        EXPECT_GT(values.at(c.lastX - 1, c.row), 200);
        EXPECT_EQ(values.at(c.firstX - 12, c.row), 0);
        EXPECT_EQ(values.at(c.lastX + 12, c.row), 0);
        EXPECT_EQ(values.at((c.firstX + c.lastX) / 2, c.row + 12), 0);
        EXPECT_EQ(values.at((c.firstX + c.lastX) / 2, c.row - 12), 0);
    }
}

TEST_F(StrokeRendering, NothingIsDrawnWithoutAMask) {
    document->setMaskTexture(nullptr);
    EXPECT_TRUE(stroke({10, 10}, {50, 50}).isEmpty());
}

TEST_F(StrokeRendering, SmartBrushStopsAtAColourEdge) {
    // Red on the left half of the picture, blue on the right.
    document->setBaseImageCIImage(picture(kSide, kSide, [](int x, int) {
        return x < 64 ? std::array<float, 4>{0.9f, 0.1f, 0.1f, 1} : std::array<float, 4>{0.1f, 0.2f, 0.9f, 1};
    }));
    const ZOVFilterSplashViewGeometry geometry{{kSide, kSide}, 1, 1, {}};
    renderer->setSmartPainting(true);
    auto colour = renderer->setSmartPaintColorWithLocation({30, 64}, *document, geometry);
    ASSERT_TRUE(colour);
    EXPECT_NEAR(colour->red, 0.9, 0.01);
    EXPECT_NEAR(colour->blue, 0.1, 0.01);
    EXPECT_NEAR(renderer->smartPaintColor()[2], 0.5f, 0.01f);

    drag({46, 64}, {82, 64});
    const MaskValues smart = maskValues(*document);
    for (int x : {40, 50, 60, 63}) EXPECT_GT(smart.at(x, 64), 240) << x;
    for (int x : {64, 66, 76, 90}) EXPECT_LE(smart.at(x, 64), 2) << x;

    // The same stroke without the smart brush crosses the edge.
    document->createMaskWithConstantValue(0);
    renderer->setSmartPainting(false);
    drag({46, 64}, {82, 64});
    EXPECT_GT(maskValues(*document).at(76, 64), 240);
}

TEST_F(StrokeRendering, UndoAndRedoOfStrokes) {
    // The painting view's road: a copy at touch-down, the stamps, the copy recorded at the end.
    auto paintStroke = [&](base::Point from, base::Point to) {
        auto saved = document->maskTexture()->copy();
        ASSERT_TRUE(saved);
        drag(from, to);
        document->pushMaskForUndo(*saved);
    };
    const MaskValues empty = maskValues(*document);
    paintStroke({20, 20}, {100, 20});
    const MaskValues one = maskValues(*document);
    paintStroke({20, 100}, {100, 100});
    const MaskValues two = maskValues(*document);
    ASSERT_NE(one.bytes, empty.bytes);
    ASSERT_NE(two.bytes, one.bytes);

    EXPECT_TRUE(document->undoMask());
    EXPECT_EQ(maskValues(*document).bytes, one.bytes);
    EXPECT_TRUE(document->undoMask());
    EXPECT_EQ(maskValues(*document).bytes, empty.bytes);
    EXPECT_FALSE(document->undoMask());
    EXPECT_TRUE(document->redoMask());
    EXPECT_EQ(maskValues(*document).bytes, one.bytes);
    // A new stroke after an undo drops what could be redone.
    paintStroke({64, 10}, {64, 120});
    EXPECT_FALSE(document->undoManager().canRedo());
    EXPECT_TRUE(document->undoMask());
    EXPECT_EQ(maskValues(*document).bytes, one.bytes);
}

TEST_F(StrokeRendering, BrushTexturesAreRemadeAfterAChange) {
    auto brush = renderer->brushTexture();
    ASSERT_TRUE(brush);
    EXPECT_EQ(brush->width(), 256u);
    EXPECT_EQ(renderer->brushTexture(), brush);
    renderer->setBrushOpacity(0.3f);
    EXPECT_NE(renderer->brushTexture(), brush);
    auto ring = renderer->ringTexture();
    ASSERT_TRUE(ring);
    renderer->setBrushFeather(0.2f);
    EXPECT_EQ(renderer->ringTexture(), ring);
    renderer->setBrushShape(2);
    EXPECT_NE(renderer->ringTexture(), ring);
    EXPECT_GT(renderer->maximumRenderedBrushSize(), 40);
}

TEST(StrokeGeometry, RedisplayDrawsThePictureWithinTheRectangle) {
    using Renderer = ZOVFilterSplashStrokeRenderer;
    struct Case {
        const char* name;
        ZOVFilterSplashRedisplayRect rect;
        base::Size picture;
        ZOVFilterSplashViewGeometry geometry;
        std::optional<base::Rect> destination, source;
    };
    // A 200 x 150 drawable (content scale 2 over 100 x 75 points).
    const Case cases[] = {
        {"inside",
         {50, 40, 60, 50},
         {400, 300},
         {{100, 75}, 2, 1, {}},
         {{50, 40, 60, 50}},
         {{100, 80, 120, 100}}},
        {"panned",
         {50, 40, 60, 50},
         {400, 300},
         {{100, 75}, 2, 1, {5, 0}},
         {{50, 40, 60, 50}},
         {{80, 80, 120, 100}}},
        {"zoomed",
         {90, 65, 20, 20},
         {400, 300},
         {{100, 75}, 2, 2, {}},
         {{90, 65, 20, 20}},
         {{190, 140, 20, 20}}},
        {"cut by the drawable",
         {-20, -20, 60, 60},
         {400, 300},
         {{100, 75}, 2, 1, {}},
         {{0, 0, 40, 40}},
         {{0, 0, 80, 80}}},
        {"in the letterbox", {0, 0, 200, 40}, {400, 100}, {{100, 75}, 2, 1, {}}, std::nullopt, std::nullopt},
        {"empty", {10, 10, 0, 5}, {400, 300}, {{100, 75}, 2, 1, {}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto part = Renderer::redisplayDrawForRect(c.rect, c.picture, {200, 150}, c.geometry);
        ASSERT_EQ(part.has_value(), c.destination.has_value());
        if (!part) continue;
        EXPECT_EQ(part->destination, *c.destination);
        EXPECT_EQ(part->source, *c.source);
    }
}

TEST_F(StrokeRendering, RedisplayOfARectangleMatchesTheWholeDrawingThere) {
    // The merged picture takes several render passes; drawing only the rectangle's part must give what
    // the whole drawing gives inside it.
    document->createCircularGradientMask();
    const imaging::Image merged = document->mergedOutputCIImage();
    ASSERT_TRUE(merged);
    const ZOVFilterSplashViewGeometry geometry{{100, 75}, 2, 1.5, {4, -3}};
    auto draw = [&](const ZOVFilterSplashRedisplayRect& rect) { return drawRedisplay(merged, geometry, rect); };
    const auto whole = draw({0, 0, 200, 150});
    const ZOVFilterSplashRedisplayRect rect{70, 40, 60, 50};
    const auto part = draw(rect);
    ASSERT_TRUE(whole && part);
    int differing = 0, drawn = 0;
    for (int y = 150 - (rect.y + rect.height) + 1; y < 150 - rect.y - 1; ++y)
        for (int x = rect.x + 1; x < rect.x + rect.width - 1; ++x) {
            drawn += part->pixel(x, y)[3] > 0.5f ? 1 : 0;
            for (int channel = 0; channel < 4; ++channel)
                differing +=
                    std::abs(whole->pixel(x, y)[channel] - part->pixel(x, y)[channel]) > 0.02f ? 1 : 0;
        }
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(differing, 0);
    EXPECT_LT(part->pixel(5, 5)[3], 0.01f);  // nothing drawn outside the rectangle
}

// A stroke that leaves the picture across one of its edges, with the picture placed between drawable pixels
// (a pan of a fraction of a pixel): the part redrawn around it gives, pixel for pixel, what the whole
// drawing gives there, up to the part's last row and column (the part lost its last row, left dark
// on screen, and sampled the picture a fraction of a pixel off the whole drawing).
TEST_F(StrokeRendering, RedisplayOfARectangleAcrossThePicturesEdgeMatchesTheWholeDrawing) {
    document->createCircularGradientMask();
    const imaging::Image merged = document->mergedOutputCIImage();
    ASSERT_TRUE(merged);
    // The picture is drawn 120 pixels square from (40.6, 14.6) on a drawable of 200 x 150.
    const ZOVFilterSplashViewGeometry geometry{{100, 75}, 2, 0.8, {0.3, 0.2}};
    auto draw = [&](const ZOVFilterSplashRedisplayRect& rect) { return drawRedisplay(merged, geometry, rect); };
    const auto whole = draw({0, 0, 200, 150});
    ASSERT_TRUE(whole);
    const struct {
        const char* name;
        ZOVFilterSplashRedisplayRect rect;
    } cases[] = {
        {"past the left edge", {20, 50, 50, 40}},
        {"past the bottom edge", {80, 0, 50, 40}},
        {"past the right edge", {140, 50, 50, 40}},
        {"past the top edge", {80, 110, 50, 40}},
        {"inside", {70, 50, 50, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto part = draw(c.rect);
        ASSERT_TRUE(part);
        int differing = 0, drawn = 0;
        for (int y = 150 - (c.rect.y + c.rect.height); y < 150 - c.rect.y; ++y)
            for (int x = c.rect.x; x < c.rect.x + c.rect.width; ++x) {
                drawn += whole->pixel(x, y)[3] > 0.5f ? 1 : 0;
                for (int channel = 0; channel < 4; ++channel)
                    differing +=
                        std::abs(whole->pixel(x, y)[channel] - part->pixel(x, y)[channel]) > 0.02f ? 1 : 0;
            }
        EXPECT_GT(drawn, 0);
        EXPECT_EQ(differing, 0);
    }
}

// A long horizontal stroke of a large soft brush at the default opacity, as the painting view stamps it
// (segments of a fifteenth of the brush), over a mask larger than the view: across the stroke the mask
// follows the brush's smooth falloff, with no row standing out from its neighbours (the faint stamps
// summed in a byte per pixel stalled at rounded levels and drew lighter lines along the stroke).
TEST_F(StrokeRendering, AHorizontalStrokeIsSmoothAcrossItsRows) {
    struct Case {
        const char* name;
        unsigned mode;
        double initial;
        bool smart;
        std::vector<double> rows;  // view rows of the passes
    };
    const Case cases[] = {
        {"paint", 0, 0, false, {105}},
        {"paint, passes side by side", 0, 0, false, {100, 110, 104}},
        {"erase", 1, 1, false, {105}},
        {"smart brush on a flat photo", 0, 0, true, {105}},
    };
    const ZOVFilterSplashViewGeometry geometry{{420, 210}, 1, 1, {}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        document = documentOfSize(1024, 512);
        document->createMaskWithConstantValue(c.initial);
        renderer->setPaintMode(c.mode);
        renderer->setSmartPainting(c.smart);
        if (c.smart) {
            ASSERT_TRUE(renderer->setSmartPaintColorWithLocation({200, 105}, *document, geometry));
        }
        renderer->setBrushSize(150);
        renderer->setBrushOpacity(0.4f);
        renderer->setBrushFeather(0.65f);
        const double step = 150.0 / 15;
        for (double row : c.rows)
            for (double x = 20; x < 400; x += step)
                renderer->renderLineFromPoint({x, row}, {x + step, row}, *document, geometry);
        const MaskValues values = maskValues(*document);
        ASSERT_EQ(values.height, 512u);
        for (int x : {300, 512, 700}) {
            SCOPED_TRACE(x);
            int painted = 0, worst = 0, worstRow = 0;
            for (int y = 1; y + 1 < 512; ++y) {
                const int value = c.mode == 0 ? values.at(x, y) : 255 - values.at(x, y);
                painted += value > 128 ? 1 : 0;
                const int bend = std::abs(values.at(x, y - 1) - 2 * values.at(x, y) + values.at(x, y + 1));
                if (bend > worst) worst = bend, worstRow = y;
            }
            EXPECT_GT(painted, 100);
            EXPECT_LE(worst, 6) << "at row " << worstRow;
        }
    }
}
