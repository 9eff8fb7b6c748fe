// Rendering a 12-megapixel image through a five-node filter graph, beside a plain GPU texture copy
// of the same size (result left on the GPU) and beside the same graph in libvips on the same pixels
// (result read back into memory, as libvips' is), in the same run: the ratios are the figures to
// watch, with the passes and pixels drawn per output pixel.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

#include "platform/gl/Context.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/Parameter.h"

#ifdef PIXQUA_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

struct Fixture {
    std::shared_ptr<gl::Context> gl;
    std::shared_ptr<imaging::Context> context;
    GLuint source = 0, target = 0, readFramebuffer = 0, drawFramebuffer = 0;
    std::vector<float> floats;  // the same pixels for libvips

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
        floats.resize(pixels.size());
        for (std::size_t i = 0; i < pixels.size(); ++i) floats[i] = imaging::halfToFloat(pixels[i]);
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

#ifdef PIXQUA_HAVE_VIPS
// The same graph in libvips (its own thread pool, float pixels): colour controls as a contrast line
// and a saturation matrix, the affine transform with bilinear interpolation, the Gaussian to three
// deviations, the bias, the crop; evaluated into memory.
bool vipsOnce(Fixture& f) {
    static const bool started = VIPS_INIT("bench_imaging") == 0;
    if (!started) return false;
    VipsImage* input = vips_image_new_from_memory(f.floats.data(), f.floats.size() * sizeof(float), kWidth,
                                                  kHeight, 4, VIPS_FORMAT_FLOAT);
    if (!input) return false;
    const double contrast = 1.1, saturation = 1.2;
    double scale[4] = {contrast, contrast, contrast, 1},
           offset[4] = {0.5 - 0.5 * contrast, 0.5 - 0.5 * contrast, 0.5 - 0.5 * contrast, 0};
    const double luma[3] = {0.2126, 0.7152, 0.0722};
    VipsImage* matrix = vips_image_new_matrix(4, 4);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            double value = row == column ? 1.0 : 0.0;
            if (row < 3 && column < 3)
                value = (1 - saturation) * luma[column] + (row == column ? saturation : 0);
            *VIPS_MATRIX(matrix, column, row) = value;
        }
    const double angle = 0.01, zoom = 1.01;
    double bias[4] = {0.01, 0, 0, 0}, ones[4] = {1, 1, 1, 1};
    VipsImage *contrasted = nullptr, *saturated = nullptr, *turned = nullptr, *blurred = nullptr,
              *biased = nullptr, *cropped = nullptr;
    VipsInterpolate* bilinear = vips_interpolate_new("bilinear");
    bool ok =
        vips_linear(input, &contrasted, scale, offset, 4, nullptr) == 0 &&
        vips_recomb(contrasted, &saturated, matrix, nullptr) == 0 &&
        vips_affine(saturated, &turned, zoom * std::cos(angle), -zoom * std::sin(angle),
                    zoom * std::sin(angle), zoom * std::cos(angle), "interpolate", bilinear, nullptr) == 0 &&
        vips_gaussblur(turned, &blurred, 2.0, "min_ampl", 0.011, nullptr) == 0 &&
        vips_linear(blurred, &biased, ones, bias, 4, nullptr) == 0 &&
        vips_extract_area(biased, &cropped, 0, 0, std::min(kWidth, biased->Xsize),
                          std::min(kHeight, biased->Ysize), nullptr) == 0;
    if (ok) {
        std::size_t size = 0;
        void* memory = vips_image_write_to_memory(cropped, &size);
        ok = memory != nullptr;
        g_free(memory);
    }
    for (VipsImage* image : {input, matrix, contrasted, saturated, turned, blurred, biased, cropped})
        if (image) g_object_unref(image);
    g_object_unref(bilinear);
    return ok;
}

#endif

void TextureCopy(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) copyOnce(f);
}

imaging::Image fiveNodeGraph(Fixture& f) {
    imaging::TextureSource source;
    source.name = f.source;
    source.width = kWidth;
    source.height = kHeight;
    source.colorSpace = imaging::ColorSpace::LinearSRGB;
    const imaging::Image input = imaging::Image::fromTexture(source);
    return input.applyingFilter("CIColorControls", {{"inputSaturation", 1.2}, {"inputContrast", 1.1}})
        .transformed(base::AffineTransform::rotation(0.01).scaledBy(1.01, 1.01))
        .applyingFilter("CIGaussianBlur", {{"inputRadius", 2.0}})
        .applyingFilter("CIColorMatrix", {{"inputBiasVector", imaging::Vector{0.01, 0, 0, 0}}})
        .cropped(base::Rect(0, 0, kWidth, kHeight));
}

// Subject and reference alternate within each iteration (after one untimed run of each, which
// compiles and links the shaders and fills the texture pool), so that both see the same machine.
struct Alternation {
    double subject = 0, reference = 0;
    void run(const std::function<void()>& subjectWork, const std::function<void()>& referenceWork) {
        subject += seconds(subjectWork, 1);
        reference += seconds(referenceWork, 1);
    }
};

void reportDrawn(benchmark::State& state, const imaging::Context& context,
                 const imaging::Context::Statistics& before) {
    const auto after = context.statistics();
    const double renders = double(state.iterations());
    const double outputPixels = double(kWidth) * kHeight;
    state.counters["passes"] = double(after.passes - before.passes) / renders;
    state.counters["drawn_per_output_pixel"] = double(after.pixels - before.pixels) / renders / outputPixels;
}

// The graph's result stays on the GPU (in a texture), beside a plain copy of the same size.
void FiveNodeGraph(benchmark::State& state) {
    auto& f = fixture();
    const imaging::Image graph = fiveNodeGraph(f);
    auto render = [&] {
        f.context->renderToTexture(graph, f.target, kWidth, kHeight, base::Rect(0, 0, kWidth, kHeight),
                                   imaging::ColorSpace::LinearSRGB);
    };
    auto copy = [&] { copyOnce(f); };
    render();
    copy();
    Alternation times;
    const auto before = f.context->statistics();
    for (auto _ : state) times.run(render, copy);
    state.counters["ratio_to_copy"] = times.subject / times.reference;
    reportDrawn(state, *f.context, before);
}

#ifdef PIXQUA_HAVE_VIPS
// The graph's result read back into memory (half floats), as libvips writes its result into memory,
// beside libvips (goal: at most 1).
void FiveNodeGraphReadBack(benchmark::State& state) {
    auto& f = fixture();
    const imaging::Image graph = fiveNodeGraph(f);
    std::vector<std::uint16_t> pixels(std::size_t(kWidth) * kHeight * 4);
    bool ok = true;
    auto render = [&] {
        ok = ok && f.context->render(graph, pixels.data(), std::size_t(kWidth) * 8,
                                     base::Rect(0, 0, kWidth, kHeight), imaging::PixelFormat::RGBAh,
                                     imaging::ColorSpace::LinearSRGB);
    };
    auto vips = [&] { ok = ok && vipsOnce(f); };
    render();
    vips();
    Alternation times;
    const auto before = f.context->statistics();
    for (auto _ : state) times.run(render, vips);
    if (!ok) return state.SkipWithError("a render or libvips failed");
    state.counters["ratio_to_libvips"] = times.subject / times.reference;
    reportDrawn(state, *f.context, before);
}
#endif

}  // namespace

BENCHMARK(TextureCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FiveNodeGraph)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
#ifdef PIXQUA_HAVE_VIPS
BENCHMARK(FiveNodeGraphReadBack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

BENCHMARK_MAIN();
