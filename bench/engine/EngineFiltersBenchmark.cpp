// The engine's CPU filters on a 12-megapixel buffer beside a memcpy of the same bytes, in the same
// run: the tent blur (at two radii: its cost must not grow with the radius) and a table filter.
#include <benchmark/benchmark.h>

#include <QImage>
#include <cstring>
#include <random>
#include <vector>

#include "engine/core/UIImageFilters.h"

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

}  // namespace

BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TentBlur)->Arg(8)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Invert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
