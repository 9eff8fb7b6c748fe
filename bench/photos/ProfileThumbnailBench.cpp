// The grid's thumbnail of a photo whose file carries a colour profile (Display P3, as phone cameras write
// it) beside the same photo untagged: the library's decode at a grid cell's size, matched into sRGB for
// the tagged one. The two alternate on the same pixels; the goal is a ratio of at most 1.2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/support/BenchPhotos.h"
#include "platform/imaging/ColorProfile.h"
#include "platform/photos/detail/ImageFiles.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;  // 12 megapixels
constexpr int kCellSide = 256;

std::string writtenPhoto(const std::string& name, bool tagged) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("pixqua-bench-" + std::to_string(getpid()) + "-" + name))
            .string();
    imageio::Bitmap picture = benchsupport::photoLikeBitmap(kWidth, kHeight);
    if (tagged) picture.iccProfile = imaging::iccProfileData(imaging::ColorSpace::DisplayP3);
    auto destination = imageio::ImageDestination::createWithURL(path, imageio::types::JPEG);
    if (!destination) std::abort();
    destination->addImage(picture,
                          base::Value::dictionary({{imageio::keys::DestinationLossyCompressionQuality, 0.9}}));
    if (!destination->finalize()) std::abort();
    return path;
}

void BM_GridThumbnailOfATaggedPhotoBesideAnUntaggedOne(benchmark::State& state) {
    const std::string tagged = writtenPhoto("tagged.jpg", true), untagged = writtenPhoto("untagged.jpg", false);
    // One untimed decode of each first (the tagged one's match is made once for its profile).
    bool ok = !photos::detail::decodeImageFile(tagged, kCellSide).isNull() &&
              !photos::detail::decodeImageFile(untagged, kCellSide).isNull();
    double subject = 0, reference = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ok = !photos::detail::decodeImageFile(tagged, kCellSide).isNull() && ok;
        const auto middle = std::chrono::steady_clock::now();
        ok = !photos::detail::decodeImageFile(untagged, kCellSide).isNull() && ok;
        const auto end = std::chrono::steady_clock::now();
        subject += std::chrono::duration<double>(middle - start).count();
        reference += std::chrono::duration<double>(end - middle).count();
    }
    if (!ok) state.SkipWithError("a thumbnail failed");
    state.counters["tagged_ms"] = subject * 1000 / double(state.iterations());
    state.counters["untagged_ms"] = reference * 1000 / double(state.iterations());
    state.counters["ratio_tagged_to_untagged"] = subject / reference;
    std::filesystem::remove(tagged);
    std::filesystem::remove(untagged);
}
BENCHMARK(BM_GridThumbnailOfATaggedPhotoBesideAnUntaggedOne)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
