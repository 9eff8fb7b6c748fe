// Rendering a 12-megapixel image through a five-node filter graph, beside a plain GPU texture copy
// of the same size in the same run: the ratio of the two is the figure to watch.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>

#include "platform/gl/Context.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/Parameter.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

struct Fixture {
    std::shared_ptr<gl::Context> gl;
    std::shared_ptr<imaging::Context> context;
    GLuint source = 0, target = 0, readFramebuffer = 0, drawFramebuffer = 0;

    Fixture() {
        gl = gl::Context::create();
        gl->makeCurrent();
        context = imaging::Context::create({}, gl);
        std::vector<std::uint16_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint16_t>(0x3800 + (i * 37) % 1024);
        for (GLuint* texture : {&source, &target}) {
            glGenTextures(1, texture);
            glBindTexture(GL_TEXTURE_2D, *texture);
            glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA16F, kWidth, kHeight);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
        glBindTexture(GL_TEXTURE_2D, source);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_HALF_FLOAT, pixels.data());
        glGenFramebuffers(1, &readFramebuffer);
        glGenFramebuffers(1, &drawFramebuffer);
        glFinish();
    }
};

Fixture& fixture() {
    static Fixture* instance = new Fixture();
    return *instance;
}

void copyOnce(Fixture& f) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, f.readFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, f.source, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, f.drawFramebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, f.target, 0);
    glBlitFramebuffer(0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glFinish();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

double seconds(const std::function<void()>& work, int repeats) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
}

void TextureCopy(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) copyOnce(f);
}

void FiveNodeGraph(benchmark::State& state) {
    auto& f = fixture();
    imaging::TextureSource source;
    source.name = f.source;
    source.width = kWidth;
    source.height = kHeight;
    source.colorSpace = imaging::ColorSpace::LinearSRGB;
    const imaging::Image input = imaging::Image::fromTexture(source);
    const imaging::Image graph =
        input.applyingFilter("CIColorControls", {{"inputSaturation", 1.2}, {"inputContrast", 1.1}})
            .transformed(base::AffineTransform::rotation(0.01).scaledBy(1.01, 1.01))
            .applyingFilter("CIGaussianBlur", {{"inputRadius", 2.0}})
            .applyingFilter("CIColorMatrix", {{"inputBiasVector", imaging::Vector{0.01, 0, 0, 0}}})
            .cropped(base::Rect(0, 0, kWidth, kHeight));
    auto render = [&] {
        f.context->renderToTexture(graph, f.target, kWidth, kHeight, base::Rect(0, 0, kWidth, kHeight),
                                   imaging::ColorSpace::LinearSRGB);
    };
    double total = 0;
    for (auto _ : state) total += seconds(render, 1);
    // The figure to compare across machines: graph time over the time of a plain copy measured now.
    const double copy = seconds([&] { copyOnce(f); }, 20);
    state.counters["ratio_to_copy"] = total / static_cast<double>(state.iterations()) / copy;
}

}  // namespace

BENCHMARK(TextureCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FiveNodeGraph)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
