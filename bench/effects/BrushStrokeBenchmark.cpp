// Brush strokes on a 12-megapixel mask: a stroke of 100 moves, each drawing its batch of point stamps into
// the mask texture and redrawing only the drawable rectangle around it (the merged picture through the
// mask), beside one full-screen texture copy of the same drawable. Goal: a move costs less than one
// frame of 60 Hz input (16.7 ms), and stays near the cost of a full-screen copy.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <memory>

#include "effects/core/FilterSplashDocumentModel.h"
#include "effects/core/ZOVFilterSplashStrokeRenderer.h"
#include "engine/core/CIImageFromGLTexture.h"
#include "engine/core/GLProgramManager.h"
#include "engine/core/GLTexture.h"
#include "platform/gl/Context.h"
#include "platform/imaging/Context.h"

namespace {

constexpr int kMaskWidth = 4000, kMaskHeight = 3000;          // 12 MP
constexpr int kDrawableWidth = 1920, kDrawableHeight = 1080;  // a full-HD screen, one pixel per point
constexpr int kMovesPerStroke = 100;

struct BrushBench {
    std::shared_ptr<gl::Context> glContext;
    std::shared_ptr<imaging::Context> context;
    std::shared_ptr<FilterSplashDocumentModel> document;
    std::shared_ptr<GLTexture> drawable;
    ZOVFilterSplashStrokeRenderer renderer;
    imaging::Image merged;
    ZOVFilterSplashViewGeometry geometry{{kDrawableWidth, kDrawableHeight}, 1, 1, {}};
    bool ready = false;

    BrushBench() {
        glContext = gl::Context::create();
        if (!glContext || !glContext->makeCurrent()) return;
        GLProgramManager::setContext(glContext);
        ZOVFilterSplashStrokeRenderer::initialize();
        context = imaging::Context::create({}, glContext);
        auto base = GLTexture::textureWithInternalFormat(GL_RGBA, kMaskWidth, kMaskHeight);
        auto filtered = GLTexture::textureWithInternalFormat(GL_RGBA, kMaskWidth, kMaskHeight);
        auto mask = GLTexture::textureWithInternalFormat(
            FilterSplashDocumentModel::maskInternalTextureFormat(), kMaskWidth, kMaskHeight);
        drawable = GLTexture::textureWithInternalFormat(GL_RGBA, kDrawableWidth, kDrawableHeight);
        if (!context || !base || !filtered || !mask || !drawable) return;
        base->clearToRed(0.2, 0.5, 0.7, 1);
        filtered->clearToRed(0.9, 0.3, 0.1, 1);
        mask->clearToRed(0, 0, 0, 1);
        base->setColorSpace(imaging::ColorSpace::SRGB);
        filtered->setColorSpace(imaging::ColorSpace::SRGB);
        mask->setColorSpace(imaging::ColorSpace::SRGB);
        document = std::make_shared<FilterSplashDocumentModel>();
        document->setBaseImageCIImage(CIImageFromGLTexture::imageFromGLTexture(base));
        document->setFilteredImageCIImage(CIImageFromGLTexture::imageFromGLTexture(filtered));
        document->setMaskTexture(mask);
        merged = document->mergedOutputCIImage();
        renderer.setupShaderPrograms();
        ready = merged && renderer.brushTexture();
    }

    // Redraws the merged picture (fitted, centred) inside `rect` of the drawable.
    void redisplay(const ZOVFilterSplashRedisplayRect& rect) {
        const auto part = ZOVFilterSplashStrokeRenderer::redisplayDrawForRect(
            rect, {kMaskWidth, kMaskHeight}, {kDrawableWidth, kDrawableHeight}, geometry);
        if (!part) return;
        drawable->beginRenderingTarget();
        context->draw(merged, part->destination, part->source);
        drawable->endRenderingTarget();
    }
};

BrushBench& bench() {
    static BrushBench instance;
    return instance;
}

void BM_BrushStrokeMoveWithPartialRedisplay(benchmark::State& state) {
    BrushBench& b = bench();
    if (!b.ready) {
        state.SkipWithError("no GL context, mask or programs");
        return;
    }
    b.renderer.setBrushSize(60);
    for (auto _ : state) {
        // A diagonal stroke across the picture, 100 moves of about 15 points.
        base::Point previous{300, 200};
        for (int i = 1; i <= kMovesPerStroke; ++i) {
            const base::Point next{300 + i * 13.0, 200 + i * 6.5};
            b.redisplay(b.renderer.renderLineFromPoint(previous, next, *b.document, b.geometry));
            previous = next;
        }
        glFinish();
    }
    // Moves drawn per second: 60 or more keeps up with 60 Hz input.
    state.counters["moves_per_second"] =
        benchmark::Counter(double(state.iterations()) * kMovesPerStroke, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BrushStrokeMoveWithPartialRedisplay)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullScreenTextureCopy(benchmark::State& state) {
    BrushBench& b = bench();
    if (!b.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.drawable->copy());
        glFinish();
    }
}
BENCHMARK(BM_FullScreenTextureCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
