// Thumbnails of large files. A 256-pixel thumbnail of a 24-megapixel JPEG, file to file: this layer
// (DCT-scaled decode) beside libvips' thumbnail (shrink-on-load) in the same process on the same file,
// alternating. The goal is a ratio of at most 1.
#include "bench/support/BenchPhotos.h"
#include "platform/imageio/DngWriter.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <benchmark/benchmark.h>

#ifdef PIXQUA_HAVE_VIPS
#include <vips/vips.h>
#endif

#include <libraw/libraw.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>

namespace {

constexpr int kWidth = 6000, kHeight = 4000;  // 24 megapixels

std::string temporaryPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("pixqua-bench-" + std::to_string(getpid()) + "-" + name))
        .string();
}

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

// This layer's thumbnail, file to file: decoded at a reduced size and written as a JPEG.
bool imageSourceThumbnail(const std::string& file, const std::string& output) {
    static const base::Value options =
        base::Value::dictionary({{imageio::keys::SourceThumbnailMaxPixelSize, 256},
                                 {imageio::keys::SourceCreateThumbnailWithTransform, true}});
    auto source = imageio::ImageSource::createWithURL(file);
    if (!source) return false;
    auto thumbnail = (*source)->thumbnailAtIndex(0, options);
    if (!thumbnail || thumbnail->width != 256) return false;
    auto destination = imageio::ImageDestination::createWithURL(output, imageio::types::JPEG);
    if (!destination) return false;
    destination->addImage(*thumbnail);
    return destination->finalize();
}

void BM_ImageSourceThumbnail256(benchmark::State& state) {
    const std::string& file = testFile();
    const std::string output = temporaryPath("thumbnail.jpg");
    for (auto _ : state)
        if (!imageSourceThumbnail(file, output)) state.SkipWithError("thumbnail failed");
    std::filesystem::remove(output);
}
BENCHMARK(BM_ImageSourceThumbnail256)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef PIXQUA_HAVE_VIPS
// libvips' thumbnail (shrink-on-load) in this process, file to file as the subject works.
bool vipsThumbnail(const std::string& file, const std::string& output) {
    static const bool started = VIPS_INIT("bench_imageio") == 0;
    if (!started) return false;
    VipsImage* thumbnail = nullptr;
    if (vips_thumbnail(file.c_str(), &thumbnail, 256, nullptr) != 0) return false;
    const bool ok = vips_image_write_to_file(thumbnail, output.c_str(), nullptr) == 0;
    g_object_unref(thumbnail);
    return ok;
}

// Subject and libvips alternate, after one untimed run of each (goal: a ratio of at most 1).
void BM_Thumbnail256BesideLibvips(benchmark::State& state) {
    const std::string& file = testFile();
    const std::string ours = temporaryPath("ours.jpg"), theirs = temporaryPath("vips.jpg");
    bool ok = imageSourceThumbnail(file, ours) && vipsThumbnail(file, theirs);
    double subject = 0, reference = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ok = imageSourceThumbnail(file, ours) && ok;
        auto middle = std::chrono::steady_clock::now();
        ok = vipsThumbnail(file, theirs) && ok;
        auto end = std::chrono::steady_clock::now();
        subject += std::chrono::duration<double>(middle - start).count();
        reference += std::chrono::duration<double>(end - middle).count();
    }
    if (!ok) state.SkipWithError("a thumbnail failed");
    state.counters["ratio_to_libvips"] = subject / reference;
    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);
}
BENCHMARK(BM_Thumbnail256BesideLibvips)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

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

// ---- A RAW's grid thumbnail ----
// The grid's 256-pixel thumbnail of a 12-megapixel DNG, as the camera writes it (the Bayer mosaic with a
// preview of the whole picture beside it) and as the image writer writes it (linear RGB, no preview):
// this layer's thumbnail (the RAW filter's develop at its defaults, at half size) beside the road it
// replaces, measured in the same run: the embedded preview where it was large enough, else LibRaw's
// plain half-size decode. The goal is a ratio of at most 2.

constexpr int kRawWidth = 4032, kRawHeight = 3024;

const base::Data& cameraDng() {
    static const base::Data data = [] {
        std::vector<std::uint16_t> samples(std::size_t(kRawWidth) * kRawHeight);
        imageio::Bitmap preview(kRawWidth, kRawHeight);
        for (int y = 0; y < kRawHeight; ++y)
            for (int x = 0; x < kRawWidth; ++x) {
                const int rgb[3] = {40 + x * 180 / kRawWidth, 60 + y * 150 / kRawHeight, 90 + ((x / 64 + y / 64) % 2) * 80};
                const int colour = (y % 2) * 2 + (x % 2);
                const int channel = colour == 0 ? 0 : colour == 3 ? 2 : 1;
                const double v = rgb[channel] / 255.0;
                samples[std::size_t(y) * kRawWidth + x] =
                    std::uint16_t(65535 * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4)));
                std::uint8_t* p = preview.pixel(x, y);
                for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(rgb[c]);
                p[3] = 255;
            }
        imageio::BayerMosaic mosaic;
        mosaic.width = kRawWidth;
        mosaic.height = kRawHeight;
        mosaic.samples = samples.data();
        auto dng = imageio::dngEncodeMosaic(mosaic, {}, &preview);
        if (!dng) std::abort();
        return std::move(*dng);
    }();
    return data;
}

const base::Data& linearDng() {
    static const base::Data data = [] {
        imageio::Bitmap picture(kRawWidth, kRawHeight);
        for (int y = 0; y < kRawHeight; ++y)
            for (int x = 0; x < kRawWidth; ++x) {
                std::uint8_t* p = picture.pixel(x, y);
                p[0] = std::uint8_t(40 + x * 180 / kRawWidth);
                p[1] = std::uint8_t(60 + y * 150 / kRawHeight);
                p[2] = std::uint8_t(90 + ((x / 64 + y / 64) % 2) * 80);
                p[3] = 255;
            }
        auto destination = imageio::ImageDestination::createWithData(imageio::types::DNG);
        destination->addImage(picture, base::Value::dictionary({{imageio::keys::Orientation, 1}}));
        if (!destination->finalize()) std::abort();
        return destination->data();
    }();
    return data;
}

bool rawThumbnail(const base::Data& data) {
    auto source = imageio::ImageSource::createWithData(data);
    if (!source) return false;
    auto thumbnail = (*source)->thumbnailAtIndex(
        0, base::Value::dictionary({{imageio::keys::SourceThumbnailMaxPixelSize, 256},
                                    {imageio::keys::SourceCreateThumbnailWithTransform, true}}));
    return thumbnail && thumbnail->width == 256;
}

// The road before: the embedded preview when it covers the size, else LibRaw's half-size sRGB decode.
bool plainRawThumbnail(const base::Data& data) {
    auto source = imageio::ImageSource::createWithData(data);  // the same header reads as the subject's
    if (!source || !(*source)->propertiesAtIndex(0)) return false;
    LibRaw previewReader(LIBRAW_OPTIONS_NONE), raw(LIBRAW_OPTIONS_NONE);
    if (previewReader.open_buffer(const_cast<std::uint8_t*>(data.data()), data.size()) != LIBRAW_SUCCESS ||
        raw.open_buffer(const_cast<std::uint8_t*>(data.data()), data.size()) != LIBRAW_SUCCESS)
        return false;
    imageio::Bitmap bitmap;
    const auto& thumbnail = previewReader.imgdata.thumbnail;
    // (LibRaw refuses a preview larger than its limit, as the camera's whole-picture one is: the decode then.)
    if (previewReader.unpack_thumb() == LIBRAW_SUCCESS && thumbnail.thumb && thumbnail.tformat == LIBRAW_THUMBNAIL_BITMAP && thumbnail.tcolors == 3 &&
        std::max(thumbnail.twidth, thumbnail.theight) >= 256) {
        bitmap = imageio::Bitmap(thumbnail.twidth, thumbnail.theight);
        const std::size_t count = std::size_t(thumbnail.twidth) * thumbnail.theight;
        for (std::size_t i = 0; i < count; ++i) {
            std::memcpy(bitmap.pixels.data() + i * 4, thumbnail.thumb + i * 3, 3);
            bitmap.pixels[i * 4 + 3] = 255;
        }
    } else {
        auto& params = raw.imgdata.params;
        params.half_size = 1;
        params.output_bps = 8;
        params.user_flip = 0;
        params.use_camera_wb = 1;
        params.no_auto_bright = 1;
        params.gamm[0] = 1.0 / 2.4;
        params.gamm[1] = 12.92;
        if (raw.unpack() != LIBRAW_SUCCESS || raw.dcraw_process() != LIBRAW_SUCCESS) return false;
        int error = 0;
        libraw_processed_image_t* image = raw.dcraw_make_mem_image(&error);
        if (!image) return false;
        bitmap = imageio::Bitmap(image->width, image->height);
        const std::size_t count = std::size_t(image->width) * image->height;
        for (std::size_t i = 0; i < count; ++i) {
            for (int c = 0; c < 3; ++c) bitmap.pixels[i * 4 + c] = image->data[i * image->colors + (image->colors == 3 ? c : 0)];
            bitmap.pixels[i * 4 + 3] = 255;
        }
        LibRaw::dcraw_clear_mem(image);
    }
    return imageio::scaledToFit(bitmap, 256).width == 256;
}

// Subject and the former road alternate, after one untimed run of each (goal: a ratio of at most 2).
// Each turn reads a RAW not read before (the file with one byte of its own after its end), as a grid
// meets it the first time: the develops the decoder keeps for a RAW read again are not what is measured.
void rawThumbnailBesideBefore(benchmark::State& state, const base::Data& data) {
    bool ok = rawThumbnail(data) && plainRawThumbnail(data);
    double subject = 0, reference = 0;
    std::uint8_t turn = 0;
    for (auto _ : state) {
        base::Data fresh = data;
        fresh.push_back(++turn);
        auto start = std::chrono::steady_clock::now();
        ok = rawThumbnail(fresh) && ok;
        auto middle = std::chrono::steady_clock::now();
        ok = plainRawThumbnail(fresh) && ok;
        auto end = std::chrono::steady_clock::now();
        subject += std::chrono::duration<double>(middle - start).count();
        reference += std::chrono::duration<double>(end - middle).count();
    }
    if (!ok) state.SkipWithError("a thumbnail failed");
    state.counters["ratio_to_before"] = subject / reference;
    state.counters["goal_ratio"] = 2;
}

void BM_CameraDngGridThumbnailBesideBefore(benchmark::State& state) {
    rawThumbnailBesideBefore(state, cameraDng());
}
BENCHMARK(BM_CameraDngGridThumbnailBesideBefore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_LinearDngGridThumbnailBesideBefore(benchmark::State& state) {
    rawThumbnailBesideBefore(state, linearDng());
}
BENCHMARK(BM_LinearDngGridThumbnailBesideBefore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
