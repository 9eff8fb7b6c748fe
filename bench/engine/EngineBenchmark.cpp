// The develop cube at N = 8 and 16 beside one CIECAM02 forward and reverse pass over as many colours
// in plain C++; exposure fusion of three 12-megapixel brackets beside enfuse on the same three files.
// Ratios are measured in the same run (goal for fusion: under 0.5 of enfuse's time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>

#include "bench/support/FusionBrackets.h"
#include "bench/support/ReferenceTool.h"
#include "engine/core/ZOVAdvancedColorLUTGenerator.h"
#include "engine/core/ZOVFusionFilter.h"
#include "engine/core/ciecam02.h"
#include "platform/base/File.h"
#include "platform/imageio/Codecs.h"
#include "platform/imageio/ImagingBitmap.h"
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

// The subject reads the bracket files, as enfuse does.
using Brackets = benchsupport::FusionBrackets;

Brackets& brackets() {
    static Brackets* instance =
        new Brackets("pixqua-bench-fusion", kWidth, kHeight, Brackets::Format::PNG, false);
    return *instance;
}

// Runs enfuse with the given arguments; the time in seconds, or a negative number when it cannot run.
double enfuseRun(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "enfuse");
    return benchsupport::referenceToolSeconds(std::move(arguments));
}

// Enfuse on the bracket files into a TIFF file, without the start of its process (the shortest of a
// few runs that only print the version), which the subject does not pay.
double enfuseSeconds() {
    static const double start = [] {
        double shortest = 1e9;
        for (int i = 0; i < 3; ++i)
            if (const double run = enfuseRun({"--version"}); run > 0) shortest = std::min(shortest, run);
        return shortest < 1e9 ? shortest : 0.0;
    }();
    Brackets& b = brackets();
    std::vector<std::string> arguments = {"-o", (b.folder / "enfused.tif").string()};
    arguments.insert(arguments.end(), b.files.begin(), b.files.end());
    const double elapsed = enfuseRun(arguments);
    return elapsed > 0 ? std::max(elapsed - start, 1e-6) : -1;
}

// One fusion file to file, as enfuse works: the bracket files decoded, fused at full size with masks
// made from the brackets scaled by `maskScale` first (the HDR screen makes them from its preview
// images and keeps them for the full-size save), rendered and written as a TIFF file.
double fuseOnce(imaging::Context& context, double maskScale) {
    return seconds([&] {
        Brackets& b = brackets();
        ZOVFusionFilter filter;
        std::vector<imaging::Image> full, preview;
        for (const std::string& file : b.files) {
            auto data = base::File::read(file);
            if (!data) return;
            auto decoded = imageio::codec::pngDecode(data->data(), data->size());
            if (!decoded) return;
            full.push_back(imageio::imagingImageFromBitmap(*decoded));
            preview.push_back(full.back().transformed(base::AffineTransform::scale(maskScale, maskScale)));
        }
        filter.setInputImages(preview);
        filter.maskImages();
        filter.setInputImages(full);
        const imaging::Image output = filter.outputImage();
        auto pixels = imageio::renderBitmap(context, output, output.extent(), imaging::PixelFormat::RGBA8,
                                            imaging::ColorSpace::SRGB);
        if (!pixels) return;
        auto tiff = imageio::codec::tiffEncode(*pixels, 1, {});
        if (tiff) (void)base::File::writeAtomically((b.folder / "fused.tif").string(), *tiff);
    });
}

// Subject and enfuse alternate after an untimed run of each.
void ExposureFusion12MP(benchmark::State& state) {
    auto context = imaging::Context::create();
    if (!context) return state.SkipWithError("no OpenGL ES");
    brackets();
    const double maskScale = double(state.range(0)) / 100;
    fuseOnce(*context, maskScale);
    const bool withEnfuse = enfuseSeconds() > 0;
    double subject = 0, reference = 0;
    for (auto _ : state) {
        subject += fuseOnce(*context, maskScale);
        if (withEnfuse) reference += enfuseSeconds();
    }
    if (withEnfuse) state.counters["ratio_to_enfuse"] = subject / reference;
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
