// Importing single large files as a user's folder import does, then drawing the item's grid thumbnail:
// the process's peak memory, the bytes it read and wrote, and what the user was told.
//   - a 1000 MB JPEG: a 64 x 48 picture followed by sparse padding (goal: peak memory follows the
//     picture, not the file; the file read once to import it, the thumbnail reading only the picture);
//   - a 1000 MB .mp4 that begins with an "ftyp" box and holds nothing else (goal: refused without being
//     copied: nothing written);
//   - a 50-megapixel photo (8660 x 5774, a JPEG of a photo-like picture written by our own JPEG writer,
//     bench/support/BenchPhotos.h; about 9 MB), and one of random pixels (about 45 MB, which its
//     decoder reads from the file) (goal: peak memory below the decoded picture's size, 200 MB; the
//     file read once to copy it, once to judge it and once per thumbnail decode).
// Each case runs once, in a fresh library; peak memory is VmHWM, reset just before the import.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/core/LibraryImport.h"
#include "bench/support/BenchPhotos.h"
#include "platform/photos/ImageManager.h"
#include "platform/photos/PhotoLibrary.h"

namespace fs = std::filesystem;
using namespace photos;

namespace {

constexpr std::uint64_t kMB = std::uint64_t(1) << 20;

// The numeric fields of a /proc/self file of "key: value" lines ("VmHWM:" in kB, "rchar:" in bytes).
std::map<std::string, std::uint64_t> procFields(const char* file) {
    std::map<std::string, std::uint64_t> fields;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream parts(line);
        std::string key;
        std::uint64_t value = 0;
        if (parts >> key >> value) fields[key] = value;
    }
    return fields;
}

// Clears the process's peak resident size, so that VmHWM shows the peak from now on.
void resetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

fs::path caseFolder(const std::string& name) {
    auto folder =
        fs::temp_directory_path() / ("pixqua-bench-import-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "source");
    setenv("PIXQUA_HOME", (folder / "home").c_str(), 1);
    return folder;
}

// Imports the one file of `folder`/source into a fresh library and draws its grid thumbnail, reporting
// peak memory, the bytes read and written and what the import said.
void importOne(benchmark::State& state, const fs::path& folder, const char* name) {
    for (auto _ : state) {
        auto library = PhotoLibrary::open((folder / "library").string());
        if (!library) {
            state.SkipWithError("the library cannot be opened");
            return;
        }
        resetPeakMemory();
        const auto residentBefore = procFields("/proc/self/status").at("VmRSS:");
        const auto ioBefore = procFields("/proc/self/io");
        auto summary = LibraryImport::importFolder(**library, (folder / "source").string());
        const auto ioAfterImport = procFields("/proc/self/io");
        int thumbnails = 0;
        if (summary && summary->imported == 1) {
            ImageRequestOptions options;
            options.synchronous = true;
            options.resizeMode = ImageRequestResizeMode::Fast;
            auto item = (*library)->fetchAssets().firstObject();
            ImageManager::defaultManager().requestImageForAsset(
                *item, {200, 200}, ImageContentMode::AspectFill, options,
                [&](const ui::Image& image, const base::Dictionary&) {
                    thumbnails += image.pixelWidth() > 0;
                });
        }
        const auto ioAfter = procFields("/proc/self/io");
        const auto status = procFields("/proc/self/status");
        state.counters["peak_MB"] = double(status.at("VmHWM:")) / 1024.0;
        state.counters["peak_rise_MB"] = double(status.at("VmHWM:") - residentBefore) / 1024.0;
        state.counters["import_read_MB"] =
            double(ioAfterImport.at("rchar:") - ioBefore.at("rchar:")) / double(kMB);
        state.counters["thumbnail_read_MB"] =
            double(ioAfter.at("rchar:") - ioAfterImport.at("rchar:")) / double(kMB);
        state.counters["written_MB"] = double(ioAfter.at("wchar:") - ioBefore.at("wchar:")) / double(kMB);
        state.counters["thumbnails"] = thumbnails;
        std::string told = summary ? LibraryImport::describe(*summary, (folder / "source").string())
                                   : summary.error().localizedDescription;
        std::fprintf(stderr, "%s: %s\n", name, told.c_str());
    }
    fs::remove_all(folder);
}

void BM_ImportSparseJpeg1000MB(benchmark::State& state) {
    auto folder = caseFolder("sparse-jpeg");
    const auto path = folder / "source" / "padded.jpg";
    benchsupport::writePhotoLikeJpeg(path.string(), 64, 48);
    fs::resize_file(path, 1000 * kMB);
    importOne(state, folder, "1000 MB sparse JPEG");
}
BENCHMARK(BM_ImportSparseJpeg1000MB)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ImportDamagedMp4_1000MB(benchmark::State& state) {
    auto folder = caseFolder("damaged-mp4");
    const auto path = folder / "source" / "damaged.mp4";
    {
        std::ofstream file(path, std::ios::binary);
        file.write(
            "\0\0\0\x18"
            "ftypisom\0\0\x02\0isomiso2",
            24);
    }
    fs::resize_file(path, 1000 * kMB);
    importOne(state, folder, "1000 MB damaged .mp4");
}
BENCHMARK(BM_ImportDamagedMp4_1000MB)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Import50MegapixelPhoto(benchmark::State& state) {
    auto folder = caseFolder("50mp");
    benchsupport::writePhotoLikeJpeg((folder / "source" / "large.jpg").string(), 8660, 5774);
    importOne(state, folder, "50-megapixel photo");
}
BENCHMARK(BM_Import50MegapixelPhoto)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same size with the grain of a high-sensitivity shot: every pixel random, a file of about 45 MB.
void BM_ImportGrainy50MegapixelPhoto(benchmark::State& state) {
    auto folder = caseFolder("50mp-grainy");
    {
        imageio::Bitmap bitmap(8660, 5774);
        std::uint32_t seed = 7;
        for (auto& value : bitmap.pixels) {
            seed = seed * 1664525u + 1013904223u;
            value = std::uint8_t(seed >> 24);
        }
        auto destination = imageio::ImageDestination::createWithURL(
            (folder / "source" / "grainy.jpg").string(), imageio::types::JPEG);
        destination->addImage(
            bitmap, base::Value::dictionary({{imageio::keys::DestinationLossyCompressionQuality, 0.9}}));
        destination->finalize();
    }
    importOne(state, folder, "grainy 50-megapixel photo");
}
BENCHMARK(BM_ImportGrainy50MegapixelPhoto)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
