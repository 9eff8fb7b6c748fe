// A nine-photo collage of 12-megapixel photos rendered at full size (4000 x 4000): each photo decoded
// at the size the collage draws it (the JPEG's DCT scaling does most of the reduction) and drawn into its
// cell, beside decoding the nine photos alone at full size, in the same run. The goal is a ratio under 2.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/BenchPhotos.h"
#include "compose/core/CollagePageTemplate.h"
#include "compose/core/CollageRenderer.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/UIImageBridge.h"

// Named apart from the other benchmarks of this binary, which share its unity batches.
namespace collagebench {
namespace {

constexpr int kWidth = 4000, kHeight = 3000;  // 12 megapixels
constexpr int kPhotos = 9;
// A 4:3 photo covering a cell of a third of 4000 pixels is drawn 1778 pixels wide.
constexpr int kDrawnSide = 1778;

std::filesystem::path photoPath(int index) {
    return std::filesystem::temp_directory_path() /
           ("pixqua-collage-bench-" + std::to_string(getpid()) + "-" + std::to_string(index) + ".jpg");
}

// Written once per run.
const std::vector<std::string>& photos() {
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> result;
        for (int i = 0; i < kPhotos; ++i) {
            result.push_back(photoPath(i).string());
            if (!benchsupport::writePhotoLikeJpeg(result.back(), kWidth, kHeight, unsigned(11 + i)))
                std::abort();
        }
        std::atexit([] {
            for (int i = 0; i < kPhotos; ++i) std::filesystem::remove(photoPath(i));
        });
        return result;
    }();
    return paths;
}

std::shared_ptr<CollagePageTemplate> threeByThree() {
    base::Array elements;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            elements.push_back(
                base::Value::dictionary({{"PathType", "Rectangle"},
                                         {"Coordinates", std::to_string(column * 100) + "," +
                                                             std::to_string(row * 100) + ",100,100"}}));
    auto page = base::Value::dictionary({{"Type", "Partition"}, {"Page Dimensions", "300,300"}});
    page["Elements"] = base::Value(std::move(elements));
    return CollagePageTemplate::collagePageTemplateFromDictionary(page);
}

void BM_DecodeNinePhotosFullSize(benchmark::State& state) {
    const auto& files = photos();
    for (auto _ : state) {
        for (const auto& file : files) {
            auto source = imageio::ImageSource::createWithURL(file);
            auto bitmap = (*source)->imageAtIndex(0);
            if (!bitmap || bitmap->width != kWidth) state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(bitmap->pixels.data());
        }
    }
}
BENCHMARK(BM_DecodeNinePhotosFullSize)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderNinePhotoCollage4000(benchmark::State& state) {
    const auto& files = photos();
    const auto page = threeByThree();
    CollageDecoration decoration;
    decoration.cellInset = 3;
    decoration.cornerRounding = 6;
    const base::Value options =
        base::Value::dictionary({{imageio::keys::SourceThumbnailMaxPixelSize, kDrawnSide},
                                 {imageio::keys::SourceCreateThumbnailWithTransform, true},
                                 {imageio::keys::SourceCreateThumbnailFromImageAlways, true}});
    for (auto _ : state) {
        std::vector<CollageGridCell> cells;
        for (const auto& file : files) {
            auto source = imageio::ImageSource::createWithURL(file);
            auto bitmap = (*source)->thumbnailAtIndex(0, options);
            if (!bitmap) state.SkipWithError("decode failed");
            cells.push_back({imageio::uiImageFromBitmap(*bitmap), 1, {0.1, 0.1}});
        }
        const ui::Image image = collageGridImage(*page, {375, 375}, {4000, 4000}, decoration, cells);
        if (image.pixelWidth() != 4000) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(image.qimage().constBits());
    }
}
BENCHMARK(BM_RenderNinePhotoCollage4000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace collagebench


