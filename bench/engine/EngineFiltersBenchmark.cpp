// The engine's CPU filters on a 12-megapixel buffer beside a memcpy of the same bytes, in the same
// run: the tent blur (at two radii: its cost must not grow with the radius) and a table filter.
// Denoise and presence on a 12-megapixel image beside the imaging layer's plain Gaussian blur of the
// same size and radius, the two alternating in the same run after one untimed render of each (counter
// ratio_to_gaussian_blur).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "engine/core/UIImageFilters.h"
#include "engine/core/ZOVDenoiseFilter.h"
#include "engine/core/ZOVPresenceFilter.h"
#include "platform/imaging/Context.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

const std::vector<std::uint8_t>& pixels() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> data(std::size_t(kWidth) * kHeight * 4);
        std::mt19937 random(7);
        for (auto& byte : data) byte = std::uint8_t(random());
        return data;
    }();
    return bytes;
}

void setMegapixels(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * std::int64_t(pixels().size()));
    state.counters["megapixels/s"] =
        benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

void Memcpy(benchmark::State& state) {
    std::vector<std::uint8_t> out(pixels().size());
    for (auto _ : state) {
        std::memcpy(out.data(), pixels().data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    setMegapixels(state);
}

void TentBlur(benchmark::State& state) {
    std::vector<std::uint8_t> out(pixels().size());
    const int halfWidth = int(state.range(0));
    for (auto _ : state) {
        UIImageFilters::blurPixels(pixels(), kWidth, kHeight, halfWidth, out);
        benchmark::DoNotOptimize(out.data());
    }
    setMegapixels(state);
}

void Invert(benchmark::State& state) {
    QImage image(kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied);
    std::memcpy(image.bits(), pixels().data(), pixels().size());
    const ui::Image source(image);
    for (auto _ : state) benchmark::DoNotOptimize(UIImageFilters::imageWithInvertedColors(source));
    setMegapixels(state);
}

// A 12-megapixel photo-like picture: smooth gradients, noise and skin-coloured patches.
const imaging::Image& photo() {
    static const imaging::Image image = [] {
        imaging::Bitmap bitmap = imaging::Bitmap::allocate(kWidth, kHeight, imaging::PixelFormat::RGBA8);
        std::mt19937 random(11);
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = bitmap.row(y);
            for (int x = 0; x < kWidth; ++x) {
                const float u = float(x) / kWidth, v = float(y) / kHeight;
                const bool skin = std::sin(17 * u) * std::sin(11 * v) > 0.5f;
                const float base[3] = {skin ? 0.86f : 0.2f + 0.6f * u, skin ? 0.62f : 0.5f + 0.3f * v,
                                       skin ? 0.5f : 0.8f - 0.5f * u * v};
                for (int c = 0; c < 3; ++c)
                    row[x * 4 + c] =
                        std::uint8_t(std::clamp(base[c] * 255 + float(int(random() % 25) - 12), 0.f, 255.f));
                row[x * 4 + 3] = 255;
            }
        }
        return imaging::Image::fromBitmap(std::move(bitmap));
    }();
    return image;
}

// The plain context, or one that averages reductions by more than 2 as the filter manager's do.
imaging::Context* renderContext(bool averagingReductions = false) {
    static std::shared_ptr<imaging::Context> plain = imaging::Context::create();
    static std::shared_ptr<imaging::Context> averaging =
        imaging::Context::create({.highQualityDownsampling = true});
    return averagingReductions ? averaging.get() : plain.get();
}

// Processor time of the whole process (every thread, the GL rasteriser's included), in seconds: a
// render's cost that depends less on what else the machine runs than its wall time.
double benchProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct RenderSeconds {
    double wall = 0, processor = 0;
};

RenderSeconds secondsToRender(const imaging::Image& image, imaging::Context* context = renderContext()) {
    const double processorStart = benchProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(context->render(image, photo().extent()));
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            benchProcessorSeconds() - processorStart};
}

RenderSeconds gaussianBlurSeconds(double sigma, imaging::Context* context = renderContext()) {
    return secondsToRender(photo().applyingFilter("CIGaussianBlur", {{"inputRadius", sigma}}), context);
}

// Runs `render` per iteration, each followed (outside the timing) by the plain Gaussian blur of `sigma`
// as the reference, both in `context`, so that the two alternate and a busy machine slows both alike.
void renderBesideGaussianBlur(benchmark::State& state, const std::function<imaging::Image()>& make,
                              double sigma, imaging::Context* context = renderContext()) {
    if (!context) return state.SkipWithError("no OpenGL ES");
    // One untimed render of each first: the picture is made, the shaders compiled and the textures
    // pooled before anything is timed.
    secondsToRender(make(), context);
    gaussianBlurSeconds(sigma, context);
    RenderSeconds total, blurTotal;
    std::uint64_t passes = 0, pixels = 0, blurPasses = 0, blurPixels = 0;
    for (auto _ : state) {
        const auto before = context->statistics();
        const RenderSeconds subject = secondsToRender(make(), context);
        total.wall += subject.wall, total.processor += subject.processor;
        state.PauseTiming();
        const auto after = context->statistics();
        const RenderSeconds blur = gaussianBlurSeconds(sigma, context);
        blurTotal.wall += blur.wall, blurTotal.processor += blur.processor;
        const auto blurred = context->statistics();
        passes += after.passes - before.passes, pixels += after.pixels - before.pixels;
        blurPasses += blurred.passes - after.passes, blurPixels += blurred.pixels - after.pixels;
        state.ResumeTiming();
    }
    state.counters["ratio_to_gaussian_blur"] = total.wall / blurTotal.wall;
    // The same in processor time (all threads): the figure to trust on a shared machine.
    state.counters["cpu_ratio_to_gaussian_blur"] = total.processor / blurTotal.processor;
    // Passes and megapixels drawn per render, the subject's and the blur's (figures no GPU changes).
    const double iterations = double(state.iterations());
    state.counters["passes"] = double(passes) / iterations;
    state.counters["megapixels_drawn"] = double(pixels) / iterations / 1e6;
    state.counters["blur_passes"] = double(blurPasses) / iterations;
    state.counters["blur_megapixels_drawn"] = double(blurPixels) / iterations / 1e6;
    state.counters["blur_sigma"] = sigma;
    setMegapixels(state);
}

// As the filter manager runs it at render scale 1: smoothing radius 5 (the chroma 10).
imaging::Image denoised12MP() {
    ZOVDenoiseFilter filter;
    filter.setInputImage(photo());
    filter.setInputLumaAmount(0.75f);
    filter.setInputColorAmount(1);
    filter.setInputLumaSigma(0.09f);
    filter.setInputColorSigma(0.16f);
    filter.setInputRadius(5);
    return filter.outputImage();
}

void Denoise12MP(benchmark::State& state) {
    renderBesideGaussianBlur(state, denoised12MP, 5);
}

// The same in a context that averages reductions by more than 2, as the filter manager's contexts do.
void Denoise12MPAveragedReductions(benchmark::State& state) {
    renderBesideGaussianBlur(state, denoised12MP, 5, renderContext(true));
}

// Clarity with skin smoothing (the six-argument kernel); the mask is a Gaussian blur of
// sqrt(W x H) x (0.5 + 0.005) / 50 pixels, the reference's radius.
void Presence12MP(benchmark::State& state) {
    renderBesideGaussianBlur(
        state,
        [] {
            ZOVPresenceFilter filter;
            filter.setInputImage(photo());
            filter.setInputClarity(0.5f);
            filter.setInputSkinSmoothing(0.5f);
            return filter.outputImage();
        },
        std::sqrt(double(kWidth) * kHeight) * 0.505 / 50);
}

void GaussianBlur12MP(benchmark::State& state) {
    if (!renderContext()) return state.SkipWithError("no OpenGL ES");
    const double sigma = double(state.range(0)) / 10;
    gaussianBlurSeconds(sigma);
    for (auto _ : state) gaussianBlurSeconds(sigma);
    setMegapixels(state);
}

}  // namespace

BENCHMARK(Denoise12MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Denoise12MPAveragedReductions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Presence12MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Argument: the standard deviation x 10 (5 for denoise's radius, 35 for presence's mask).
BENCHMARK(GaussianBlur12MP)->Arg(50)->Arg(350)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TentBlur)->Arg(8)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Invert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
