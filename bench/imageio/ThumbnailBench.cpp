// Thumbnails of large files. A 256-pixel thumbnail of a 24-megapixel JPEG: this layer (DCT-scaled decode)
// beside vipsthumbnail (shrink-on-load) on the same file in the same run. The goal is a ratio of at most 1.
#include "bench/support/BenchPhotos.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <benchmark/benchmark.h>

#include <png.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>

extern char** environ;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;  // 24 megapixels

// Written once per run.
const std::string& testFile() {
    static const std::string path = [] {
        std::string file =
            (std::filesystem::temp_directory_path() / ("pixqua-bench-" + std::to_string(getpid()) + ".jpg"))
                .string();
        if (!benchsupport::writePhotoLikeJpeg(file, kWidth, kHeight)) std::abort();
        std::atexit([] {
            std::filesystem::remove(std::filesystem::temp_directory_path() /
                                    ("pixqua-bench-" + std::to_string(getpid()) + ".jpg"));
        });
        return file;
    }();
    return path;
}

void BM_ImageSourceThumbnail256(benchmark::State& state) {
    const std::string& file = testFile();
    base::Value options =
        base::Value::dictionary({{imageio::keys::SourceThumbnailMaxPixelSize, 256},
                                 {imageio::keys::SourceCreateThumbnailWithTransform, true}});
    for (auto _ : state) {
        auto source = imageio::ImageSource::createWithURL(file);
        auto thumbnail = (*source)->thumbnailAtIndex(0, options);
        if (!thumbnail || thumbnail->width != 256) state.SkipWithError("thumbnail failed");
        // Written as vipsthumbnail writes its result, so both sides do the same work.
        auto destination = imageio::ImageDestination::createWithData(imageio::types::JPEG);
        destination->addImage(*thumbnail);
        destination->finalize();
        benchmark::DoNotOptimize(destination->data().data());
    }
}
BENCHMARK(BM_ImageSourceThumbnail256)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsThumbnail256(benchmark::State& state) {
    const std::string& file = testFile();
    std::string output =
        (std::filesystem::temp_directory_path() / ("pixqua-bench-vips-" + std::to_string(getpid()) + ".jpg"))
            .string();
    std::vector<std::string> arguments = {"vipsthumbnail", file, "--size", "256", "-o", output};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t child = 0;
        if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("vipsthumbnail is not installed");
            break;
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("vipsthumbnail failed");
    }
    std::filesystem::remove(output);
}
BENCHMARK(BM_VipsThumbnail256)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- A huge PNG ----
// A 256-pixel thumbnail of a 16384 x 16384 PNG (a few hundred kilobytes of file, a gigabyte of
// pixels) beside decoding it whole: each runs in a child process, whose peak resident memory is the
// "peak_MB" counter. The goal is a thumbnail under a tenth of the whole decode's memory.

constexpr int kHugeSide = 16384;

const std::string& hugePngFile() {
    static const std::string path = [] {
        std::string file =
            (std::filesystem::temp_directory_path() / ("pixqua-bench-" + std::to_string(getpid()) + ".png"))
                .string();
        // Written row by row, so that writing it does not take the memory being measured.
        FILE* output = std::fopen(file.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (!output || !png || !info || setjmp(png_jmpbuf(png))) std::abort();
        png_init_io(png, output);
        png_set_compression_level(png, 6);
        png_set_IHDR(png, info, kHugeSide, kHugeSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_byte> row(std::size_t(kHugeSide) * 3);
        for (int y = 0; y < kHugeSide; ++y) {
            for (int x = 0; x < kHugeSide; ++x) {
                row[std::size_t(x) * 3] = png_byte(x >> 6);
                row[std::size_t(x) * 3 + 1] = png_byte(y >> 6);
                row[std::size_t(x) * 3 + 2] = png_byte(((x >> 10) + (y >> 10)) * 8);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        std::fclose(output);
        std::atexit([] {
            std::filesystem::remove(std::filesystem::temp_directory_path() /
                                    ("pixqua-bench-" + std::to_string(getpid()) + ".png"));
        });
        return file;
    }();
    return path;
}

// Runs work in a child; its time (seconds) and peak resident memory (MB), or none when it failed.
std::optional<std::pair<double, double>> measureInChild(const std::function<bool()>& work) {
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) _exit(work() ? 0 : 1);
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return std::make_pair(seconds, double(usage.ru_maxrss) / 1024.0);
}

void runMeasured(benchmark::State& state, const std::function<bool()>& work) {
    hugePngFile();  // written before any measurement
    double peak = 0;
    for (auto _ : state) {
        auto measured = measureInChild(work);
        if (!measured) {
            state.SkipWithError("the decode failed");
            break;
        }
        state.SetIterationTime(measured->first);
        peak = std::max(peak, measured->second);
    }
    state.counters["peak_MB"] = peak;
}

void BM_HugePngThumbnail256(benchmark::State& state) {
    runMeasured(state, [] {
        auto source = imageio::ImageSource::createWithURL(hugePngFile());
        if (!source) return false;
        auto thumbnail = (*source)->thumbnailAtIndex(
            0, base::Value::dictionary({{imageio::keys::SourceThumbnailMaxPixelSize, 256}}));
        return thumbnail && thumbnail->width == 256;
    });
}
BENCHMARK(BM_HugePngThumbnail256)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_HugePngWholeDecode(benchmark::State& state) {
    runMeasured(state, [] {
        auto source = imageio::ImageSource::createWithURL(hugePngFile());
        if (!source) return false;
        auto whole = (*source)->imageAtIndex(0);
        return whole && whole->width == kHugeSide;
    });
}
BENCHMARK(BM_HugePngWholeDecode)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
