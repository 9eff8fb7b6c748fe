// The edit pipeline at full resolution and at display size, each beside a reference measured in the
// same run: a 12-megapixel JPEG decoded, rendered through a typical edit document and encoded, beside
// a plain decode and encode; a slider change re-rendered at 1170 x 2532, beside a texture copy of that
// size. The ratios are the figures to watch (goals: under 3 and under 10), with the passes and pixels
// drawn per output pixel; the compute road's figures (the one a GPU takes; a software rasteriser draws
// the passes, which it runs faster) beside them. The bundle lies beside the binary: a resource that does not
// resolve fails the benchmark.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "bench/support/BenchBundle.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "platform/gl/Context.h"
#include "platform/imageio/Codecs.h"
#include "platform/imageio/ImagingBitmap.h"
#include "platform/imaging/Context.h"

namespace {

constexpr int kPhotoWidth = 4000, kPhotoHeight = 3000;
constexpr int kDisplayWidth = 1170, kDisplayHeight = 2532;

double seconds(const std::function<void()>& work, int repeats) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
}

// A photo-like picture: smooth gradients with fine texture, so the codec has real work.
imageio::Bitmap photoPixels(int width, int height) {
    imageio::Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.pixel(x, y);
            const int grain = int((x * 7919u + y * 104729u) % 23u);
            p[0] = std::uint8_t(std::min(255, 40 + 170 * x / width + grain));
            p[1] = std::uint8_t(std::min(255, 60 + 140 * y / height + grain));
            p[2] = std::uint8_t(std::min(255, 200 - 120 * x / width + grain));
            p[3] = 255;
        }
    return bitmap;
}

constexpr const char* kLookUpTable = "Effects/Film/film_warm.png";

void set(FilterConfigurationSet& config, const char* path, ParameterValue value) {
    if (auto parameter = config.parameterConfigurationNamed(path)) parameter->setValue(std::move(value));
}

// Tone, white balance, sharpening, vignette, look-up table, crop and frame.
void typicalDocument(FilterConfigurationSet& c) {
    set(c, "Tune.Exposure", base::Value(0.3));
    set(c, "Tune.Balance.Contrast", base::Value(0.2));
    set(c, "Tune.Balance.Darks", base::Value(0.15));
    set(c, "Tune.WhiteBalance.Temperature", base::Value(0.15));
    set(c, "Detail.Sharpness", base::Value(0.3));
    set(c, "Vignette.Amount", base::Value(0.4));
    set(c, "ColorCube.LUTImage", base::Value(kLookUpTable));
    set(c, "Geometry.CropRectangle", ParameterValue::vector({0.05, 0.05, 0.9, 0.9}));
    base::Dictionary frame = FilterConfigurationSet::defaultFrameDefinition();
    frame["FrameTemplateName"] = base::Value("Oak");
    set(c, "Frame.FrameDefinition", base::Value(frame));
}

struct Fixture {
    std::shared_ptr<gl::Context> gl;
    base::Data jpeg;
    GLuint source = 0, target = 0, readFramebuffer = 0, drawFramebuffer = 0;
    double savedPixels = 1;  // of the last save's output

    Fixture() {
        gl = gl::Context::create();
        gl->makeCurrent();
        jpeg = *imageio::codec::jpegEncode(photoPixels(kPhotoWidth, kPhotoHeight), 0.9);
        for (GLuint* texture : {&source, &target}) {
            glGenTextures(1, texture);
            glBindTexture(GL_TEXTURE_2D, *texture);
            glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kDisplayWidth, kDisplayHeight);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
        const imageio::Bitmap display = photoPixels(kDisplayWidth, kDisplayHeight);
        glBindTexture(GL_TEXTURE_2D, source);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kDisplayWidth, kDisplayHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                        display.pixels.data());
        glGenFramebuffers(1, &readFramebuffer);
        glGenFramebuffers(1, &drawFramebuffer);
        glFinish();
    }

    void copyOnce() const {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        glBlitFramebuffer(0, 0, kDisplayWidth, kDisplayHeight, 0, 0, kDisplayWidth, kDisplayHeight,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glFinish();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
};

Fixture& fixture() {
    static Fixture* instance = new Fixture();
    return *instance;
}

void decodeAndEncode(const Fixture& f) {
    auto decoded = imageio::codec::jpegDecode(f.jpeg.data(), f.jpeg.size());
    benchmark::DoNotOptimize(imageio::codec::jpegEncode(*decoded, 0.9));
}

// Decodes, renders the document at full resolution with a new filter manager and encodes; adds what
// the render drew to `drawn`. In strips, as the editor saves (each strip encoded from its read-back
// buffer while the next renders), or whole (rendered into one bitmap, then encoded).
// With `computePasses` other than Automatic, rendered by a context of the manager's options that
// takes that road (the compute road is what a GPU takes).
void renderAndSave(Fixture& f, imaging::Context::Statistics& drawn, bool inStrips,
                   imaging::ContextOptions::ComputePasses computePasses =
                       imaging::ContextOptions::ComputePasses::Automatic) {
    auto decoded = imageio::codec::jpegDecode(f.jpeg.data(), f.jpeg.size());
    auto manager = ZOVFilterManager::createWithEaglContext(f.gl);
    // The decoded pixels become the image's without a copy.
    manager->setInputImage(imageio::imagingImageFromBitmap(std::move(*decoded)));
    typicalDocument(manager->config());
    const imaging::Image output = manager->outputImage();
    std::shared_ptr<imaging::Context> context = manager->ciContext();
    if (computePasses != imaging::ContextOptions::ComputePasses::Automatic) {
        imaging::ContextOptions options = manager->contextOptions();
        options.computePasses = computePasses;
        context = imaging::Context::create(options, f.gl);
    }
    const auto before = context->statistics();
    const base::Rect extent = output.extent();
    f.savedPixels = extent.width() * extent.height();
    if (inStrips) {
        imageio::codec::JpegRowWriter writer(int(extent.width()), int(extent.height()), 0.9,
                                             imaging::iccProfileData(imaging::ColorSpace::SRGB));
        const bool rendered = imageio::renderStraightAlphaRows(
            *context, output, extent, imaging::ColorSpace::SRGB, imageio::kRenderedJPEGStripRows,
            [&](const std::uint8_t* rows, std::size_t bytesPerRow, int count) {
                return writer.write(rows, bytesPerRow, count);
            });
        if (!rendered) return;
        benchmark::DoNotOptimize(writer.finish());
    } else {
        auto pixels = imageio::renderBitmap(*context, output, extent, imaging::PixelFormat::RGBA8,
                                            imaging::ColorSpace::SRGB);
        if (!pixels) return;
        benchmark::DoNotOptimize(imageio::codec::jpegEncode(*pixels, 0.9));
    }
    const auto after = context->statistics();
    drawn.passes += after.passes - before.passes;
    drawn.pixels += after.pixels - before.pixels;
}

// Subject and reference alternate within each iteration, after one untimed run of each (shaders
// compiled and linked, pools filled), so that both see the same machine.
struct Alternation {
    double subject = 0, reference = 0;
    void run(const std::function<void()>& subjectWork, const std::function<void()>& referenceWork) {
        subject += seconds(subjectWork, 1);
        reference += seconds(referenceWork, 1);
    }
};

void reportDrawn(benchmark::State& state, const imaging::Context::Statistics& drawn, double outputPixels) {
    const double renders = double(state.iterations());
    state.counters["passes"] = double(drawn.passes) / renders;
    state.counters["drawn_per_output_pixel"] = double(drawn.pixels) / renders / outputPixels;
}

void PlainDecodeEncode(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) decodeAndEncode(f);
}

// The editor's save (in strips) against decode and encode; the whole-bitmap road runs alternated
// beside them, for comparison.
void FullResolutionRenderAndSave(benchmark::State& state) {
    auto& f = fixture();
    benchsupport::ResourceWatch resources({kLookUpTable});
    imaging::Context::Statistics drawn, drawnWhole;
    auto save = [&] { renderAndSave(f, drawn, true); };
    auto saveWhole = [&] { renderAndSave(f, drawnWhole, false); };
    auto reference = [&] { decodeAndEncode(f); };
    save();
    saveWhole();
    reference();
    drawn = {};
    Alternation times;
    double wholeSeconds = 0;
    for (auto _ : state) {
        times.run(save, reference);
        wholeSeconds += seconds(saveWhole, 1);
    }
    if (!resources.check(state)) return;
    state.counters["ratio_to_decode_encode"] = times.subject / times.reference;
    state.counters["whole_bitmap_ratio_to_decode_encode"] = wholeSeconds / times.reference;
    reportDrawn(state, drawn, f.savedPixels);
    // The compute road (a GPU's): its passes and pixels drawn, and its time here beside the reference.
    imaging::Context::Statistics computeDrawn;
    auto computeSave = [&] {
        renderAndSave(f, computeDrawn, true, imaging::ContextOptions::ComputePasses::Always);
    };
    computeSave();
    computeDrawn = {};
    Alternation computeTimes;
    for (int i = 0; i < 2; ++i) computeTimes.run(computeSave, reference);
    state.counters["compute_road_ratio_to_decode_encode"] = computeTimes.subject / computeTimes.reference;
    state.counters["compute_road_passes"] = double(computeDrawn.passes) / 2;
    state.counters["compute_road_drawn_per_output_pixel"] = double(computeDrawn.pixels) / 2 / f.savedPixels;
}

void DisplayTextureCopy(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) f.copyOnce();
}

void SliderChangeAtDisplaySize(benchmark::State& state) {
    auto& f = fixture();
    f.gl->makeCurrent();
    benchsupport::ResourceWatch resources({kLookUpTable});
    imaging::TextureSource source;
    source.name = f.source;
    source.width = kDisplayWidth;
    source.height = kDisplayHeight;
    source.colorSpace = imaging::ColorSpace::SRGB;
    auto manager = ZOVFilterManager::createWithEaglContext(f.gl);
    manager->setInputImage(imaging::Image::fromTexture(source));
    typicalDocument(manager->config());
    set(manager->config(), "Geometry.CropRectangle", ParameterValue::vector({0, 0, 1, 1}));
    manager->setOverlaysDisabled(true);
    manager->setGeometryCachingEnabled(true);
    auto context = manager->ciContext();
    int step = 0;
    auto redraw = [&] {
        // A slider move: a new exposure every frame.
        set(manager->config(), "Tune.Exposure", base::Value(0.2 + 0.001 * (++step % 200)));
        const imaging::Image output = manager->outputImage();
        context->renderToTexture(output, f.target, kDisplayWidth, kDisplayHeight,
                                 base::Rect(0, 0, kDisplayWidth, kDisplayHeight), imaging::ColorSpace::SRGB);
        glFinish();
    };
    auto copy = [&] { f.copyOnce(); };
    redraw();
    redraw();  // the geometry cache is filled on the second render, as in the editor
    copy();
    Alternation times;
    const auto before = context->statistics();
    for (auto _ : state) times.run(redraw, copy);
    if (!resources.check(state)) return;
    state.counters["ratio_to_copy"] = times.subject / times.reference;
    const auto after = context->statistics();
    const double outputPixels = double(kDisplayWidth) * kDisplayHeight;
    reportDrawn(state, {after.passes - before.passes, after.pixels - before.pixels}, outputPixels);
    // The compute road (a GPU's): its passes and pixels drawn, and its time here beside the copy.
    imaging::ContextOptions computeOptions = manager->contextOptions();
    computeOptions.computePasses = imaging::ContextOptions::ComputePasses::Always;
    context = imaging::Context::create(computeOptions, f.gl);
    redraw();
    Alternation computeTimes;
    const auto computeBefore = context->statistics();
    for (int i = 0; i < 5; ++i) computeTimes.run(redraw, copy);
    const auto computeAfter = context->statistics();
    state.counters["compute_road_ratio_to_copy"] = computeTimes.subject / computeTimes.reference;
    state.counters["compute_road_passes"] = double(computeAfter.passes - computeBefore.passes) / 5;
    state.counters["compute_road_drawn_per_output_pixel"] =
        double(computeAfter.pixels - computeBefore.pixels) / 5 / outputPixels;
}

}  // namespace

BENCHMARK(PlainDecodeEncode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(FullResolutionRenderAndSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(DisplayTextureCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SliderChangeAtDisplaySize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

BENCHMARK_MAIN();
