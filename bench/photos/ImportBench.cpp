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
//   - the same 1000 MB case in every other format the library reads (PNG, TIFF, HEIF, a DNG camera RAW,
//     GIF, BMP), each beside its reference measured in the same run: the same picture's file without
//     the padding, imported the same way (goal: the padded file costs what the picture does, a ratio
//     near 1 for peak memory rise and bytes read).
//   - 1000 MB files whose padding lies inside the file, in a part that no reader uses: a PNG private
//     chunk before IEND, a HEIF top-level "free" box (after its media data, and before it), a JPEG's run of
//     APP15 segments (a segment holds at most 64 KB), a private tag of a TIFF's or a DNG's first directory
//     whose value is the padding, a GIF comment extension (its sub-blocks' lengths make it dense); each
//     beside the 1000 MB JPEG padded after its end, measured just before it (goal: peak rise and bytes read
//     about 1 as ratios to the JPEG's, the time within 2x). The same for padding a reader must step over
//     or refuse without holding it: a DNG's private tag whose value lies before its strips, a HEIF's last
//     box claiming a byte past the file's end, a GIF comment that never ends, a 60 MB private tag of a
//     TIFF and of a DNG.
//   - a GIF whose comment is followed by 200 MB (and 1000 MB) of zeros where its next block should be,
//     beside the same GIF padded after its trailer (goal: refused in the plain GIF's peak memory rise,
//     within 2x its time).
// Each case runs once, in a fresh library; peak memory is VmHWM, reset just before the import.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/LibraryImport.h"
#include "bench/support/BenchPhotos.h"
#include "platform/base/File.h"
#include "platform/photos/ImageManager.h"
#include "platform/photos/PhotoLibrary.h"
#include "tests/support/PaddedFiles.h"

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

struct ImportFigures {
    double peakMB = 0, peakRiseMB = 0, importReadMB = 0, thumbnailReadMB = 0, writtenMB = 0,
           importSeconds = 0;
    int thumbnails = 0;
    std::string told;
};

// Imports the one file of `folder`/source into a fresh library and draws its grid thumbnail: peak
// memory, the bytes read and written and what the import said.
ImportFigures measureImport(const fs::path& folder) {
    ImportFigures figures;
    auto library = PhotoLibrary::open((folder / "library").string());
    if (!library) {
        figures.told = "the library cannot be opened";
        return figures;
    }
    resetPeakMemory();
    const auto residentBefore = procFields("/proc/self/status").at("VmRSS:");
    const auto ioBefore = procFields("/proc/self/io");
    const auto started = std::chrono::steady_clock::now();
    auto summary = LibraryImport::importFolder(**library, (folder / "source").string());
    figures.importSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto ioAfterImport = procFields("/proc/self/io");
    if (summary && summary->imported == 1) {
        ImageRequestOptions options;
        options.synchronous = true;
        options.resizeMode = ImageRequestResizeMode::Fast;
        auto item = (*library)->fetchAssets().firstObject();
        ImageManager::defaultManager().requestImageForAsset(
            *item, {200, 200}, ImageContentMode::AspectFill, options,
            [&](const ui::Image& image, const base::Dictionary&) {
                figures.thumbnails += image.pixelWidth() > 0;
            });
    }
    const auto ioAfter = procFields("/proc/self/io");
    const auto status = procFields("/proc/self/status");
    figures.peakMB = double(status.at("VmHWM:")) / 1024.0;
    // The kernel brings VmHWM up to date lazily: it may read a little below the resident size read after it.
    figures.peakRiseMB = double(std::max(status.at("VmHWM:"), residentBefore) - residentBefore) / 1024.0;
    figures.importReadMB = double(ioAfterImport.at("rchar:") - ioBefore.at("rchar:")) / double(kMB);
    figures.thumbnailReadMB = double(ioAfter.at("rchar:") - ioAfterImport.at("rchar:")) / double(kMB);
    figures.writtenMB = double(ioAfter.at("wchar:") - ioBefore.at("wchar:")) / double(kMB);
    figures.told = summary ? LibraryImport::describe(*summary, (folder / "source").string())
                           : summary.error().localizedDescription;
    return figures;
}

void report(benchmark::State& state, const ImportFigures& figures, const char* name) {
    state.counters["peak_MB"] = figures.peakMB;
    state.counters["peak_rise_MB"] = figures.peakRiseMB;
    state.counters["import_read_MB"] = figures.importReadMB;
    state.counters["thumbnail_read_MB"] = figures.thumbnailReadMB;
    state.counters["written_MB"] = figures.writtenMB;
    state.counters["thumbnails"] = figures.thumbnails;
    state.counters["import_s"] = figures.importSeconds;
    std::fprintf(stderr, "%s: %s\n", name, figures.told.c_str());
}

void importOne(benchmark::State& state, const fs::path& folder, const char* name) {
    for (auto _ : state) report(state, measureImport(folder), name);
    fs::remove_all(folder);
}

// The picture of the 1000 MB cases: 64 x 48, photo-like.
imageio::Bitmap smallPicture() {
    return benchsupport::photoLikeBitmap(64, 48);
}

bool writeWithDestination(const fs::path& path, const char* type) {
    auto destination = imageio::ImageDestination::createWithURL(path.string(), type);
    if (!destination) return false;
    destination->addImage(smallPicture(), base::Value());
    return destination->finalize();
}

bool writeGif(const fs::path& path) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif) return false;
    GifColorType colours[2] = {{0, 0, 0}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    EGifPutScreenDesc(gif, 64, 48, 1, 0, map);
    EGifPutImageDesc(gif, 0, 0, 64, 48, false, nullptr);
    GifPixelType row[64];
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) row[x] = GifPixelType((x / 8 + y / 8) % 2);
        EGifPutLine(gif, row, 64);
    }
    const bool written = EGifCloseFile(gif, &error) == GIF_OK;
    GifFreeMapObject(map);
    return written;
}

bool writeBmp(const fs::path& path) {
    const imageio::Bitmap picture = smallPicture();
    QImage image(picture.pixels.data(), picture.width, picture.height, QImage::Format_RGBA8888);
    return image.convertToFormat(QImage::Format_RGB888).save(QString::fromStdString(path.string()), "BMP");
}

// Pads the file at `path` to 1000 MB and imports it.
ImportFigures importPadded(const fs::path& folder, const fs::path& path) {
    fs::resize_file(path, 1000 * kMB);
    auto figures = measureImport(folder);
    fs::remove_all(folder / "library");
    fs::remove_all(folder / "home");
    return figures;
}

// The picture in a format, padded to 1000 MB, beside the same case for a JPEG (the reference, the
// format whose large files are decoded from the file) measured just before it in the same run: their
// ratios are the goal's measure (1: the format costs what a JPEG does, the picture and one read of the
// file to copy it).
void importSparse(benchmark::State& state, const char* name, const char* fileName,
                  const std::function<bool(const fs::path&)>& write) {
    auto folder = caseFolder(std::string("sparse-") + fileName);
    const auto path = folder / "source" / fileName;
    const auto jpegFolder = caseFolder(std::string("sparse-reference-") + fileName);
    const auto jpegPath = jpegFolder / "source" / "padded.jpg";
    if (!write(path) || !writeWithDestination(jpegPath, imageio::types::JPEG)) {
        state.SkipWithError("the picture cannot be written");
        return;
    }
    setenv("PIXQUA_HOME", (folder / "home").c_str(), 1);
    for (auto _ : state) {
        state.counters["picture_KB"] = double(fs::file_size(path)) / 1024.0;
        setenv("PIXQUA_HOME", (jpegFolder / "home").c_str(), 1);
        const auto reference = importPadded(jpegFolder, jpegPath);
        setenv("PIXQUA_HOME", (folder / "home").c_str(), 1);
        const auto padded = importPadded(folder, path);
        report(state, padded, name);
        state.counters["jpeg_peak_MB"] = reference.peakMB;
        state.counters["jpeg_peak_rise_MB"] = reference.peakRiseMB;
        state.counters["jpeg_import_read_MB"] = reference.importReadMB;
        state.counters["peak_vs_jpeg"] = padded.peakMB / reference.peakMB;
        state.counters["import_read_vs_jpeg"] = padded.importReadMB / reference.importReadMB;
        state.counters["thumbnail_read_vs_jpeg"] = padded.thumbnailReadMB / reference.thumbnailReadMB;
    }
    fs::remove_all(folder);
    fs::remove_all(jpegFolder);
}

// ---- Padding inside the file, in a part no reader uses ----

constexpr std::uint64_t kPaddedSize = 1000 * kMB;

std::vector<std::uint8_t> readAll(const fs::path& path) {
    auto bytes = base::File::read(path.string());
    return bytes ? std::vector<std::uint8_t>(bytes->begin(), bytes->end()) : std::vector<std::uint8_t>();
}

// The picture written by `write`, then padded inside by `pad` to 1000 MB.
std::function<bool(const fs::path&)> paddedInside(std::function<bool(const fs::path&)> write,
                                                  bool (*pad)(const std::string&,
                                                              const std::vector<std::uint8_t>&,
                                                              std::uint64_t)) {
    return [write, pad](const fs::path& path) {
        return write(path) && pad(path.string(), readAll(path), kPaddedSize);
    };
}

bool writeJpeg(const fs::path& path) {
    return benchsupport::writePhotoLikeJpeg(path.string(), 64, 48);
}

// The padded file of a format beside the 1000 MB JPEG padded after its end, measured just before it.
void importInnerPadded(benchmark::State& state, const char* name, const char* fileName,
                       const std::function<bool(const fs::path&)>& write) {
    auto folder = caseFolder(std::string("inner-") + fileName);
    const auto path = folder / "source" / fileName;
    const auto jpegFolder = caseFolder(std::string("inner-reference-") + fileName);
    const auto jpegPath = jpegFolder / "source" / "padded.jpg";
    if (!write(path) || !benchsupport::writePhotoLikeJpeg(jpegPath.string(), 64, 48)) {
        state.SkipWithError("the file cannot be written");
        return;
    }
    for (auto _ : state) {
        state.counters["file_MB"] = double(fs::file_size(path)) / double(kMB);
        setenv("PIXQUA_HOME", (jpegFolder / "home").c_str(), 1);
        const auto reference = importPadded(jpegFolder, jpegPath);
        setenv("PIXQUA_HOME", (folder / "home").c_str(), 1);
        const auto padded = measureImport(folder);
        report(state, padded, name);
        state.counters["jpeg_peak_rise_MB"] = reference.peakRiseMB;
        state.counters["jpeg_import_read_MB"] = reference.importReadMB;
        state.counters["jpeg_import_s"] = reference.importSeconds;
        state.counters["peak_rise_vs_jpeg"] = padded.peakRiseMB / std::max(reference.peakRiseMB, 1.0);
        state.counters["import_read_vs_jpeg"] = padded.importReadMB / reference.importReadMB;
        state.counters["time_vs_jpeg"] = padded.importSeconds / reference.importSeconds;
    }
    fs::remove_all(folder);
    fs::remove_all(jpegFolder);
}

#define PIXQUA_INNER_PADDED_IMPORT(Format, file, writer)                             \
    void BM_ImportInnerPadded##Format##1000MB(benchmark::State & state) {            \
        importInnerPadded(state, "1000 MB " #Format " padded inside", file, writer); \
    }                                                                                \
    BENCHMARK(BM_ImportInnerPadded##Format##1000MB)->Unit(benchmark::kMillisecond)->Iterations(1)

namespace padded = testsupport::padded;
auto writeAs(const char* type) {
    return [type](const fs::path& p) { return writeWithDestination(p, type); };
}
PIXQUA_INNER_PADDED_IMPORT(PngPrivateChunk, "chunk.png",
                           paddedInside(writeAs(imageio::types::PNG), padded::pngWithPrivateChunk));
PIXQUA_INNER_PADDED_IMPORT(HeifFreeBox, "box.heic",
                           paddedInside(writeAs(imageio::types::HEIC), padded::heifWithFreeBox));
PIXQUA_INNER_PADDED_IMPORT(HeifFreeBoxBeforeMedia, "box-before-media.heic",
                           paddedInside(writeAs(imageio::types::HEIC), padded::heifWithFreeBoxBeforeMedia));
PIXQUA_INNER_PADDED_IMPORT(JpegAppSegments, "segments.jpg",
                           paddedInside(writeJpeg, padded::jpegWithAppSegments));
PIXQUA_INNER_PADDED_IMPORT(TiffPrivateTag, "tag.tif",
                           paddedInside(writeAs(imageio::types::TIFF), padded::tiffWithPrivateTag));
PIXQUA_INNER_PADDED_IMPORT(DngPrivateTag, "tag.dng",
                           paddedInside(writeAs(imageio::types::DNG), padded::tiffWithPrivateTag));
PIXQUA_INNER_PADDED_IMPORT(GifCommentExtension, "extension.gif",
                           paddedInside(writeGif, padded::gifWithCommentExtension));

// Files whose padding a reader would hold or walk unless it steps over or refuses it: a DNG whose private
// tag's 1000 MB value lies before its strips, a HEIF whose last box claims one byte more than the file
// holds, a GIF whose 1000 MB comment never ends (refused), and a TIFF and a DNG with a 60 MB private tag
// (within what a directory's values may hold together).
PIXQUA_INNER_PADDED_IMPORT(DngPrivateTagBeforeStrips, "tag-before-strips.dng",
                           paddedInside(writeAs(imageio::types::DNG), padded::tiffWithPrivateTagBeforeData));
PIXQUA_INNER_PADDED_IMPORT(HeifBoxPastTheEnd, "box-past-end.heic",
                           paddedInside(writeAs(imageio::types::HEIC), padded::heifWithBoxPastTheEnd));
PIXQUA_INNER_PADDED_IMPORT(GifEndlessComment, "endless-comment.gif",
                           paddedInside(writeGif, padded::gifWithEndlessComment));

// A GIF whose comment is followed by zeros where its next block should be, to `state.range(0)` MB (a
// hole; refused where its blocks end), beside the same GIF padded after its trailer to the same size
// (imported), measured just before it (goal: the plain GIF's peak rise, the time within 2x its time).
void BM_ImportGifCommentThenZeros(benchmark::State& state) {
    const std::uint64_t size = std::uint64_t(state.range(0)) * kMB;
    auto folder = caseFolder("gif-comment-then-zeros");
    const auto path = folder / "source" / "comment-then-zeros.gif";
    const auto plainFolder = caseFolder("gif-comment-then-zeros-reference");
    const auto plainPath = plainFolder / "source" / "plain.gif";
    if (!writeGif(plainPath) || !padded::gifWithCommentThenZeros(path.string(), readAll(plainPath), size)) {
        state.SkipWithError("the file cannot be written");
        return;
    }
    fs::resize_file(plainPath, size);
    for (auto _ : state) {
        setenv("PIXQUA_HOME", (plainFolder / "home").c_str(), 1);
        const auto plain = measureImport(plainFolder);
        std::fprintf(stderr, "plain GIF padded after its trailer: %s\n", plain.told.c_str());
        setenv("PIXQUA_HOME", (folder / "home").c_str(), 1);
        const auto figures = measureImport(folder);
        report(state, figures, "GIF comment followed by zeros");
        state.counters["plain_peak_rise_MB"] = plain.peakRiseMB;
        state.counters["plain_import_s"] = plain.importSeconds;
        state.counters["peak_rise_vs_plain"] = figures.peakRiseMB / std::max(plain.peakRiseMB, 1.0);
        state.counters["time_vs_plain"] = figures.importSeconds / plain.importSeconds;
    }
    fs::remove_all(folder);
    fs::remove_all(plainFolder);
}
BENCHMARK(BM_ImportGifCommentThenZeros)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The picture written by `write` with a private tag of 60 MB.
std::function<bool(const fs::path&)> withPrivateTag60MB(const char* type) {
    return [type](const fs::path& path) {
        if (!writeWithDestination(path, type)) return false;
        const auto bytes = readAll(path);
        return padded::tiffWithPrivateTag(path.string(), bytes, bytes.size() + 1024 + 60 * kMB);
    };
}
PIXQUA_INNER_PADDED_IMPORT(TiffPrivateTag60MB, "tag-60mb.tif", withPrivateTag60MB(imageio::types::TIFF));
PIXQUA_INNER_PADDED_IMPORT(DngPrivateTag60MB, "tag-60mb.dng", withPrivateTag60MB(imageio::types::DNG));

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

#define PIXQUA_SPARSE_IMPORT(Format, file, writer)                    \
    void BM_ImportSparse##Format##1000MB(benchmark::State & state) {  \
        importSparse(state, "1000 MB sparse " #Format, file, writer); \
    }                                                                 \
    BENCHMARK(BM_ImportSparse##Format##1000MB)->Unit(benchmark::kMillisecond)->Iterations(1)

PIXQUA_SPARSE_IMPORT(Png, "padded.png",
                     [](const fs::path& p) { return writeWithDestination(p, imageio::types::PNG); });
PIXQUA_SPARSE_IMPORT(Tiff, "padded.tif",
                     [](const fs::path& p) { return writeWithDestination(p, imageio::types::TIFF); });
PIXQUA_SPARSE_IMPORT(Heif, "padded.heic",
                     [](const fs::path& p) { return writeWithDestination(p, imageio::types::HEIC); });
PIXQUA_SPARSE_IMPORT(RawDng, "padded.dng",
                     [](const fs::path& p) { return writeWithDestination(p, imageio::types::DNG); });
PIXQUA_SPARSE_IMPORT(Gif, "padded.gif", writeGif);
PIXQUA_SPARSE_IMPORT(Bmp, "padded.bmp", writeBmp);

}  // namespace
