// The develop cube at N = 8 and 16 beside one CIECAM02 forward and reverse pass over as many colours
// in plain C++; exposure fusion of three 12-megapixel brackets beside enfuse on the same three files.
// Ratios are measured in the same run (goal for fusion: under 0.5 of enfuse's time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>

#include "bench/support/ReferenceTool.h"
#include "engine/core/ZOVAdvancedColorLUTGenerator.h"
#include "engine/core/ZOVFusionFilter.h"
#include "engine/core/ciecam02.h"
#include "platform/base/File.h"
#include "platform/imageio/Codecs.h"
#include "platform/imaging/Context.h"

namespace {

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ciecam02RoundTrips(int n) {
    auto model = CIECAM02Init({96.422, 100, 82.521, 20, 4, 1, 1});
    double sink = 0;
    for (int i = 0; i < n * n * n; ++i) {
        const double v = double(i % 97) / 96.0;
        const CIECAM02Correlates c = CIECAM02Forward(*model, {0.4 * v, 0.5 * v + 0.1, 0.3 + 0.2 * v});
        const CIECAM02XYZ back = CIECAM02Reverse_Jsh(*model, c.J, c.s * 1.1, c.h + 5);
        sink += back.X;
    }
    benchmark::DoNotOptimize(sink);
}

void DevelopCube(benchmark::State& state) {
    const int n = int(state.range(0));
    ZOVAdvancedColorLUTGenerator generator(n);
    generator.settings().saturation = 0.4f;
    generator.settings().wbTemperature = -0.3f;
    generator.settings().monochromeAmount = 0.2f;
    double total = 0;
    for (auto _ : state) total += seconds([&] { benchmark::DoNotOptimize(generator.colorCubeData()); });
    const double reference = seconds([&] { ciecam02RoundTrips(n); });
    state.counters["ratio_to_ciecam02_pass"] = total / double(state.iterations()) / reference;
}

void CIECAM02Pass(benchmark::State& state) {
    for (auto _ : state) ciecam02RoundTrips(int(state.range(0)));
}

constexpr int kWidth = 4000, kHeight = 3000;

// Three brackets of a synthetic scene written as PNG files once per run.
struct Brackets {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "pixqua-bench-fusion";
    std::vector<std::string> files;
    std::vector<imaging::Bitmap> bitmaps;

    Brackets() {
        std::filesystem::create_directories(folder);
        for (float gain : {0.4f, 1.0f, 2.2f}) {
            imageio::Bitmap encoded(kWidth, kHeight);
            imaging::Bitmap bitmap = imaging::Bitmap::allocate(kWidth, kHeight, imaging::PixelFormat::RGBA8);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const float u = float(x) / kWidth, v = float(y) / kHeight;
                    const float base[3] = {0.2f + 0.6f * u * v,
                                           0.5f * std::sin(9 * u) * std::sin(7 * v) + 0.5f,
                                           v < 0.3f ? 0.9f : 0.3f * u};
                    std::uint8_t* out = encoded.pixel(x, y);
                    for (int c = 0; c < 3; ++c) out[c] = std::uint8_t(std::min(base[c] * gain, 1.0f) * 255);
                    out[3] = 255;
                    std::copy_n(out, 4, bitmap.row(y) + x * 4);
                }
            const std::string file = (folder / ("bracket-" + std::to_string(files.size()) + ".png")).string();
            auto png = imageio::codec::pngEncode(encoded);
            if (png) (void)base::File::writeAtomically(file, *png);
            files.push_back(file);
            bitmaps.push_back(std::move(bitmap));
        }
    }
};

Brackets& brackets() {
    static Brackets* instance = new Brackets();
    return *instance;
}

// Runs enfuse on the brackets; the time in seconds, or a negative number when it cannot run.
double enfuseSeconds() {
    Brackets& b = brackets();
    std::vector<std::string> arguments = {"enfuse", "-o", (b.folder / "enfused.tif").string()};
    arguments.insert(arguments.end(), b.files.begin(), b.files.end());
    return benchsupport::referenceToolSeconds(arguments);
}

// One fusion of the full-size brackets, its masks made from the brackets scaled by `maskScale` first
// (the HDR screen makes them from its preview images and keeps them for the full-size save).
double fuseOnce(imaging::Context& context, double maskScale) {
    ZOVFusionFilter filter;
    std::vector<imaging::Image> full, preview;
    for (const auto& bitmap : brackets().bitmaps) {
        full.push_back(imaging::Image::fromBitmap(bitmap));
        preview.push_back(full.back().transformed(base::AffineTransform::scale(maskScale, maskScale)));
    }
    return seconds([&] {
        filter.setInputImages(preview);
        filter.maskImages();
        filter.setInputImages(full);
        const imaging::Image output = filter.outputImage();
        benchmark::DoNotOptimize(context.render(output, output.extent()));
    });
}

void ExposureFusion12MP(benchmark::State& state) {
    auto context = imaging::Context::create();
    if (!context) return state.SkipWithError("no OpenGL ES");
    brackets();
    const double maskScale = double(state.range(0)) / 100;
    double total = 0;
    for (auto _ : state) total += fuseOnce(*context, maskScale);
    const double enfuse = enfuseSeconds();
    if (enfuse > 0) state.counters["ratio_to_enfuse"] = total / double(state.iterations()) / enfuse;
}

void Enfuse12MP(benchmark::State& state) {
    for (auto _ : state)
        if (enfuseSeconds() < 0) return state.SkipWithError("enfuse is not installed or failed");
}

}  // namespace

BENCHMARK(DevelopCube)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CIECAM02Pass)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
// Argument: the mask size in percent of the brackets' (100: masks at 12 megapixels; 25: from
// 1000 x 750 previews, as the HDR screen does).
BENCHMARK(ExposureFusion12MP)->Arg(100)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(Enfuse12MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
