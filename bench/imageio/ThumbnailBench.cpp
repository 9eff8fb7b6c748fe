// A 256-pixel thumbnail of a 24-megapixel JPEG: this layer (DCT-scaled decode) beside vipsthumbnail
// (shrink-on-load) on the same file in the same run. The goal is a ratio of at most 1.
#include "bench/support/BenchPhotos.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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

}  // namespace

BENCHMARK_MAIN();
