// Application benchmark: a cold start to the first painted home screen over a 50,000-item library
// (delegate launch, catalog, window, home rows and the camera-roll strip drawn; the GL driver loads on
// workers meanwhile), beside the bare first fetch of the same library's camera roll in the same run
// (the reference; goal: under 3 times). Counters: the ratio, whether the first frame waited for GL
// (0: painted with the CPU while the compositor was being made), the shadows cut from kept tiles and
// the ratio of the main thread's CPU times (cpu_ratio_to_bare_fetch).
// The CPU column of both is the main thread's CPU time (what the goal compares).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "app/ui/ZOVAppDelegate.h"
#include "browser/ui/ZOVHomeViewController.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/services/CrashReporter.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ShadowMask.h"
#include "platform/ui/Window.h"

namespace fs = std::filesystem;

namespace {

constexpr int kItems = 50000;
double referenceSeconds = 0;

// A library of kItems rows written straight into its index (opening and fetching need no files).
const std::string& largeLibrary() {
    static const std::string folder = [] {
        // The library lives in a folder of this run's own, removed when the run ends.
        struct RunFolder {
            fs::path path;
            ~RunFolder() {
                std::error_code ignored;
                fs::remove_all(path, ignored);
            }
        };
        static const RunFolder run{fs::temp_directory_path() /
                                   ("pixqua-bench-app-" + std::to_string(::getpid()))};
        const fs::path& home = run.path;
        fs::remove_all(home);
        fs::create_directories(home);
        setenv("PIXQUA_HOME", home.c_str(), 1);
        std::string path = base::Paths::libraryFolder();
        { auto created = photos::PhotoLibrary::open(path); }
        sqlite3* database = nullptr;
        sqlite3_open((fs::path(path) / "Index.sqlite").c_str(), &database);
        sqlite3_exec(database, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(
            database,
            "INSERT INTO assets(local_id, media_type, subtypes, playback, source_type, creation_date, "
            "modification_date, added_date, favorite, hidden, selfie, represents_burst, width, "
            "height, duration, adjusted) VALUES(?, 1, 0, 1, 1, ?, ?, ?, 0, 0, 0, 0, 4032, 3024, 0, 0)",
            -1, &insert, nullptr);
        for (int i = 0; i < kItems; ++i) {
            std::string identifier = "BENCH-" + std::to_string(i) + "/L0/001";
            double date = 600000000.0 + double(i) * 60.0;
            sqlite3_bind_text(insert, 1, identifier.c_str(), -1, SQLITE_TRANSIENT);
            for (int column = 2; column <= 4; ++column) sqlite3_bind_double(insert, column, date);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(database);
        // Opened and closed once as the application does, so that the reference and the cold start
        // both find the index as a clean exit leaves it (vouched for by its last check).
        { auto reopened = photos::PhotoLibrary::open(path); }
        return path;
    }();
    return folder;
}

// The calling thread's CPU time (the main thread's in both benchmarks).
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}
double referenceCpuSeconds = 0;

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BareFirstFetchOfTheCameraRoll(benchmark::State& state) {
    const std::string& folder = largeLibrary();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        auto library = photos::PhotoLibrary::open(folder);
        if (!library) {
            state.SkipWithError("the library does not open");
            return;
        }
        auto album =
            (*library)
                ->fetchAssetCollectionsWithType(photos::AssetCollectionType::SmartAlbum,
                                                photos::AssetCollectionSubtype::SmartAlbumUserLibrary)
                .lastObject();
        auto result = (*library)->fetchAssetsInAssetCollection(*album);
        benchmark::DoNotOptimize(result.lastObject());
        referenceSeconds = seconds(start);
        referenceCpuSeconds = threadCpuSeconds() - cpuStart;
        state.SetIterationTime(referenceSeconds);
        if (result.count() != std::size_t(kItems)) state.SkipWithError("the fetch misses items");
    }
}

void BM_ColdStartToFirstPaintedHome(benchmark::State& state) {
    largeLibrary();
    static int argc = 1;
    static char name[] = "bench_app";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static auto* application = new QApplication(argc, argv);
    (void)application;
    ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        if (std::getenv("PIXQUA_BENCH_STEPS"))
            ZOVAppDelegate::setStepObserver([start](std::string_view step) {
                std::fprintf(stderr, "%8.1f ms %.*s\n", seconds(start) * 1000, int(step.size()), step.data());
            });
        ZOVAppDelegate::setInitialViewControllerFactory(
            [] { return std::make_shared<ZOVHomeViewController>(); });
        auto delegate = std::make_shared<ZOVAppDelegate>();
        ZOVAppDelegate::setShared(delegate);
        delegate->applicationWillFinishLaunching({});
        delegate->applicationDidFinishLaunching({});
        auto window = delegate->window();
        window->makeKeyAndVisible();
        auto home = std::static_pointer_cast<ZOVHomeViewController>(delegate->homeViewController());
        bool started = base::RunLoop::runUntil([&] { return home->didInitializeContentView(); }, 30);
        if (std::getenv("PIXQUA_BENCH_STEPS"))
            std::fprintf(stderr, "%8.1f ms content started\n", seconds(start) * 1000);
        window->layoutIfNeeded();
        if (std::getenv("PIXQUA_BENCH_STEPS"))
            std::fprintf(stderr, "%8.1f ms laid out\n", seconds(start) * 1000);
        const bool paintedWithGL = !ui::Compositor::isBeingPrepared() && ui::Compositor::forFrame();
        ui::Image picture = window->render();
        double elapsed = seconds(start);
        const double cpu = threadCpuSeconds() - cpuStart;
        state.counters["first_frame_with_gl"] = paintedWithGL ? 1 : 0;
        state.counters["shadow_tile_hits"] = double(ui::shadowMaskCacheStatistics().hits);
        state.SetIterationTime(elapsed);
        auto cell = home->cameraRollCell();
        if (!started || picture.isNull() || !cell || cell->dataManager()->assetCount() != std::size_t(kItems))
            state.SkipWithError("the home screen did not show the library");
        if (referenceSeconds > 0) state.counters["ratio_to_bare_fetch"] = elapsed / referenceSeconds;
        // What the goal compares: the main thread's CPU time beside the bare fetch's.
        if (referenceCpuSeconds > 0) state.counters["cpu_ratio_to_bare_fetch"] = cpu / referenceCpuSeconds;
        delegate->waitForWarmUp(60);
        services::CrashReporter::shared().stop();
    }
}

}  // namespace

BENCHMARK(BM_BareFirstFetchOfTheCameraRoll)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdStartToFirstPaintedHome)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
