// Photo library benchmarks: opening a 50,000-item library and fetching the camera roll by date against
// the same query on the bare index table; the camera roll's count and newest page (what the home screen
// reads on the main thread) beside the whole fetch of the same camera roll, each on a freshly opened
// library (goal: count and page together within 3 ms); creating 10,000 items; first thumbnails of
// 200 items.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QImage>
#include <QImageReader>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/base/Paths.h"
#include "platform/base/Queue.h"
#include "platform/photos/ImageManager.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/photos/detail/ImageFiles.h"

namespace fs = std::filesystem;
using namespace photos;

namespace {

fs::path benchHome(const std::string& name) {
    auto home = fs::temp_directory_path() / ("pixqua-bench-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    setenv("PIXQUA_HOME", home.c_str(), 1);
    return home;
}

// A library of `count` items written straight into its index (the files are not needed to open and
// fetch), so that setting up 50,000 items takes seconds.
std::string largeLibrary(int count) {
    static std::string folder;
    if (!folder.empty()) return folder;
    benchHome("large");
    folder = base::Paths::libraryFolder();
    { auto created = PhotoLibrary::open(folder); }
    sqlite3* database = nullptr;
    sqlite3_open((fs::path(folder) / "Index.sqlite").c_str(), &database);
    sqlite3_exec(database, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(
        database,
        "INSERT INTO assets(local_id, media_type, subtypes, playback, source_type, creation_date, "
        "modification_date, added_date, favorite, hidden, selfie, represents_burst, width, height, "
        "duration, adjusted) VALUES(?, 1, 0, 1, 1, ?, ?, ?, 0, ?, 0, 0, 4032, 3024, 0, 0)",
        -1, &insert, nullptr);
    for (int i = 0; i < count; ++i) {
        std::string identifier = newUUIDString() + "/L0/001";
        double date = 600000000.0 + double((i * 7919) % count) * 60.0;
        sqlite3_bind_text(insert, 1, identifier.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 2, date);
        sqlite3_bind_double(insert, 3, date);
        sqlite3_bind_double(insert, 4, date);
        sqlite3_bind_int(insert, 5, i % 50 == 0);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(database);
    return folder;
}

void BM_BareIndexQuery(benchmark::State& state) {
    auto folder = largeLibrary(50000);
    for (auto _ : state) {
        sqlite3* database = nullptr;
        sqlite3_open_v2((fs::path(folder) / "Index.sqlite").c_str(), &database, SQLITE_OPEN_READONLY,
                        nullptr);
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(
            database,
            "SELECT id FROM assets WHERE hidden = 0 AND (burst_id IS NULL OR represents_burst = 1) "
            "ORDER BY creation_date DESC, id",
            -1, &query, nullptr);
        std::vector<std::int64_t> ids;
        while (sqlite3_step(query) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(query, 0));
        sqlite3_finalize(query);
        sqlite3_close(database);
        benchmark::DoNotOptimize(ids.data());
        state.counters["items"] = double(ids.size());
    }
}
BENCHMARK(BM_BareIndexQuery)->Unit(benchmark::kMillisecond);

void BM_OpenLibraryAndFetchCameraRollByDate(benchmark::State& state) {
    auto folder = largeLibrary(50000);
    for (auto _ : state) {
        auto library = *PhotoLibrary::open(folder);
        auto cameraRoll = library
                              ->fetchAssetCollectionsWithType(AssetCollectionType::SmartAlbum,
                                                              AssetCollectionSubtype::SmartAlbumUserLibrary)
                              .firstObject();
        FetchOptions byDate;
        byDate.sortDescriptors = {{"creationDate", false}};
        auto assets = library->fetchAssetsInAssetCollection(*cameraRoll, byDate);
        benchmark::DoNotOptimize(assets.firstObject());
        state.counters["items"] = double(assets.count());
    }
}
BENCHMARK(BM_OpenLibraryAndFetchCameraRollByDate)->Unit(benchmark::kMillisecond);

constexpr int kCameraRollItems = 50000;
constexpr std::size_t kNewestPageSize = 256;
double bareCameraRollFetchSeconds = 0;

// The large library, opened once beforehand so that the one-time fill after opening has run and a
// timed opening finds it done.
const std::string& settledLargeLibrary() {
    static const std::string folder = [] {
        auto path = largeLibrary(kCameraRollItems);
        auto library = *PhotoLibrary::open(path);
        base::Semaphore filled(0);
        library->notifyWhenCaptureFactsFilled([filled]() mutable { filled.signal(); });
        (void)filled.wait(120);
        return path;
    }();
    return folder;
}

double benchSecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Opens the large library and times `read` of its camera roll: the first read of the library just
// opened, on a fresh connection, as at the application's start.
template <typename Read>
FetchResult<Asset> timedFirstCameraRollRead(benchmark::State& state, double& seconds, Read read) {
    auto library = *PhotoLibrary::open(settledLargeLibrary());
    auto cameraRoll = library
                          ->fetchAssetCollectionsWithType(AssetCollectionType::SmartAlbum,
                                                          AssetCollectionSubtype::SmartAlbumUserLibrary)
                          .firstObject();
    auto start = std::chrono::steady_clock::now();
    auto result = read(*library, *cameraRoll);
    seconds = benchSecondsSince(start);
    state.SetIterationTime(seconds);
    state.counters["items"] = double(result.count());
    return result;
}

// The reference: the whole id list of the camera roll.
void BM_BareFetchOfTheCameraRoll(benchmark::State& state) {
    for (auto _ : state)
        timedFirstCameraRollRead(state, bareCameraRollFetchSeconds,
                                 [](PhotoLibrary& library, const AssetCollection& cameraRoll) {
                                     return library.fetchAssetsInAssetCollection(cameraRoll);
                                 });
}
BENCHMARK(BM_BareFetchOfTheCameraRoll)->UseManualTime()->Unit(benchmark::kMillisecond);

// The count and the newest page of the same camera roll.
void BM_CameraRollCountAndNewestPage(benchmark::State& state) {
    for (auto _ : state) {
        double seconds = 0;
        auto page = timedFirstCameraRollRead(
            state, seconds, [](PhotoLibrary& library, const AssetCollection& cameraRoll) {
                return library.fetchNewestAssetsInAssetCollection(cameraRoll, kNewestPageSize);
            });
        if (bareCameraRollFetchSeconds > 0)
            state.counters["ratio_to_bare_fetch"] = seconds / bareCameraRollFetchSeconds;
        if (page.count() - page.pendingCount() != kNewestPageSize)
            state.SkipWithError("the page is not whole");
    }
}
BENCHMARK(BM_CameraRollCountAndNewestPage)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Create10000Items(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto home = benchHome("create");
        auto library = *PhotoLibrary::open(base::Paths::libraryFolder());
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::gray);
        auto source = (home / "source.jpg").string();
        image.save(QString::fromStdString(source), "JPEG");
        state.ResumeTiming();
        auto created = library->performChangesAndWait([&](Changes& changes) {
            for (int i = 0; i < 10000; ++i)
                changes.creationRequestForAsset().addResourceWithFileURL(ResourceType::Photo, source);
        });
        if (!created) state.SkipWithError("creating failed");
        state.PauseTiming();
        library.reset();
        fs::remove_all(home);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Create10000Items)->Unit(benchmark::kSecond)->Iterations(1);

std::vector<std::string> thumbnailSources(int count) {
    static std::vector<std::string> sources;
    if (!sources.empty()) return sources;
    auto home = benchHome("thumbnails");
    for (int i = 0; i < count; ++i) {
        QImage image(1600, 1200, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i % 360, 200, 200));
        auto path = (home / ("source-" + std::to_string(i) + ".jpg")).string();
        image.save(QString::fromStdString(path), "JPEG", 90);
        sources.push_back(path);
    }
    return sources;
}

void BM_DecodeFullSize200Files(benchmark::State& state) {
    auto sources = thumbnailSources(200);
    for (auto _ : state)
        for (auto& source : sources) benchmark::DoNotOptimize(QImage(QString::fromStdString(source)).width());
}
BENCHMARK(BM_DecodeFullSize200Files)->Unit(benchmark::kMillisecond);

// The decode alone of a 200-point grid thumbnail (aspect fill: 267 pixels on the longer side).
void BM_DecodeThumbnails200Files(benchmark::State& state) {
    auto sources = thumbnailSources(200);
    for (auto _ : state)
        for (auto& source : sources)
            benchmark::DoNotOptimize(photos::detail::decodeImageFile(source, 267).width());
}
BENCHMARK(BM_DecodeThumbnails200Files)->Unit(benchmark::kMillisecond);

void BM_FirstThumbnailsOf200Items(benchmark::State& state) {
    // Google Benchmark calls this function more than once (a trial run, repetitions): the library is
    // filled once, so that every run renders the same 200 items.
    static std::shared_ptr<PhotoLibrary> library;
    static std::vector<AssetPtr> assets;
    if (!library) {
        auto sources = thumbnailSources(200);
        library = *PhotoLibrary::open(base::Paths::libraryFolder() + "-thumbnails");
        library->performChangesAndWait([&](Changes& changes) {
            for (auto& source : sources)
                changes.creationRequestForAsset().addResourceWithFileURL(ResourceType::Photo, source);
        });
        assets = library->fetchAssets().objects();
    }
    for (auto _ : state) {
        ImageRequestOptions options;
        options.synchronous = true;
        options.resizeMode = ImageRequestResizeMode::Fast;
        for (auto& asset : assets)
            ImageManager::defaultManager().requestImageForAsset(
                *asset, {200, 200}, ImageContentMode::AspectFill, options,
                [](const ui::Image& image, const base::Dictionary&) {
                    benchmark::DoNotOptimize(image.pixelWidth());
                });
    }
}
BENCHMARK(BM_FirstThumbnailsOf200Items)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
