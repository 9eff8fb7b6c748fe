// The thumbnail grid over a 50,000-item library: opening it until its first screen of thumbnails is
// painted, and scrolling it end to end a screen per frame (layout, thumbnails and drawing of the
// window each frame), beside the bare fetch of the camera roll from the same library in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QImage>

#include <cstdlib>
#include <filesystem>

#include "browser/ui/ZOVThumbnailCollectionViewCell.h"
#include "browser/ui/ZOVThumbnailsViewController.h"
#include "library/core/ZOVAssetCollection.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace fs = std::filesystem;

namespace {

constexpr int kItems = 50000;
constexpr double kScale = 2;

void ensureApplication() {
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "bench_browser";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, kScale);
}

// The shared library of the process with 50,000 photos: one made through the library (its file and
// index rows), the others written straight into the index beside it, naming the same file, so that
// setting up takes seconds and every item's thumbnail can be made.
std::shared_ptr<photos::PhotoLibrary> largeLibrary() {
    static std::shared_ptr<photos::PhotoLibrary> library = [] {
        auto home = fs::temp_directory_path() / ("pixqua-bench-browser-" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home);
        setenv("PIXQUA_HOME", home.c_str(), 1);
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
        auto folder = base::Paths::libraryFolder();
        QImage image(96, 72, QImage::Format_RGB32);
        image.fill(QColor(90, 140, 200));
        auto source = (home / "source.jpg").string();
        image.save(QString::fromStdString(source), "JPEG");
        {
            auto made = *photos::PhotoLibrary::open(folder);
            (void)made->performChangesAndWait([&](photos::Changes& changes) {
                auto& request = changes.creationRequestForAsset();
                request.addResourceWithFileURL(photos::ResourceType::Photo, source);
                request.setCreationDate(base::Date{6.0e8});
            });
        }
        sqlite3* database = nullptr;
        sqlite3_open((fs::path(folder) / "Index.sqlite").c_str(), &database);
        sqlite3_exec(database, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* asset = nullptr;
        sqlite3_stmt* resource = nullptr;
        sqlite3_prepare_v2(database,
                           "INSERT INTO assets(local_id, media_type, subtypes, playback, source_type, creation_date, "
                           "modification_date, added_date, favorite, hidden, selfie, represents_burst, width, height, "
                           "duration, adjusted) SELECT ?, media_type, subtypes, playback, source_type, ?, ?, ?, 0, 0, "
                           "0, 0, width, height, duration, 0 FROM assets ORDER BY id LIMIT 1",
                           -1, &asset, nullptr);
        sqlite3_prepare_v2(database,
                           "INSERT INTO resources(asset_id, type, uti, original_filename, path) SELECT "
                           "last_insert_rowid(), type, uti, original_filename, path FROM resources ORDER BY id LIMIT 1",
                           -1, &resource, nullptr);
        for (int i = 1; i < kItems; ++i) {
            std::string identifier = photos::newUUIDString() + "/L0/001";
            double date = 6.0e8 + 60.0 * i;
            sqlite3_bind_text(asset, 1, identifier.c_str(), -1, SQLITE_TRANSIENT);
            for (int column = 2; column <= 4; ++column) sqlite3_bind_double(asset, column, date);
            sqlite3_step(asset);
            sqlite3_reset(asset);
            sqlite3_step(resource);
            sqlite3_reset(resource);
        }
        sqlite3_finalize(asset);
        sqlite3_finalize(resource);
        sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(database);
        return photos::PhotoLibrary::shared();
    }();
    return library;
}

struct OpenGrid {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ZOVThumbnailsViewController> grid;
};

OpenGrid openGrid() {
    OpenGrid open;
    open.grid = std::make_shared<ZOVThumbnailsViewController>();
    open.grid->setAssetCollection(ZOVAssetCollection::cameraRollCollection());
    open.window = std::make_shared<ui::Window>();
    open.window->setRootViewController(ui::NavigationController::withRoot(open.grid));
    open.window->makeKeyAndVisible();
    open.window->layoutIfNeeded();
    return open;
}

// Every cell on screen shows its thumbnail.
bool screenPainted(const OpenGrid& open) {
    open.window->layoutIfNeeded();
    auto cells = open.grid->collectionView()->visibleCells();
    if (cells.empty()) return false;
    for (const auto& cell : cells) {
        auto thumbnail = std::dynamic_pointer_cast<ZOVThumbnailCollectionViewCell>(cell);
        if (!thumbnail || thumbnail->image().isNull()) return false;
    }
    return true;
}

// The reference: the bare fetch of the camera roll, newest last, from the same library.
void BM_BareFetchCameraRoll(benchmark::State& state) {
    ensureApplication();
    auto library = largeLibrary();
    for (auto _ : state) {
        auto roll = ZOVAssetCollection::cameraRollCollection();
        auto assets = library->fetchAssetsInAssetCollection(*roll->phAssetCollection());
        benchmark::DoNotOptimize(assets.lastObject());
        state.counters["items"] = double(assets.count());
    }
}
BENCHMARK(BM_BareFetchCameraRoll)->Unit(benchmark::kMillisecond);

void BM_OpenGridUntilFirstScreenPainted(benchmark::State& state) {
    ensureApplication();
    largeLibrary();
    long cells = 0;
    for (auto _ : state) {
        auto open = openGrid();
        if (!base::RunLoop::runUntil([&] { return screenPainted(open); }, 60)) {
            state.SkipWithError("the first screen was never painted");
            break;
        }
        ui::Image frame = open.window->render(kScale);
        benchmark::DoNotOptimize(frame);
        cells = long(open.grid->collectionView()->visibleCells().size());
    }
    state.counters["cells_on_screen"] = double(cells);
}
BENCHMARK(BM_OpenGridUntilFirstScreenPainted)->Unit(benchmark::kMillisecond);

// From the newest end to the oldest, a screen per frame, each frame drawn; thumbnails that arrive
// while scrolling are drawn in the frames after.
void BM_ScrollGridEndToEnd(benchmark::State& state) {
    ensureApplication();
    largeLibrary();
    auto open = openGrid();
    base::RunLoop::runUntil([&] { return screenPainted(open); }, 60);
    auto& view = *open.grid->collectionView();
    long frames = 0;
    for (auto _ : state) {
        double step = view.bounds().size.height;
        for (double y = view.contentOffset().y; y > 0; y -= step) {
            view.setContentOffset({0, std::max(y - step, 0.0)});
            base::RunLoop::drain();
            ui::Image frame = open.window->render(kScale);
            benchmark::DoNotOptimize(frame);
            ++frames;
        }
        state.PauseTiming();
        view.setContentOffset({0, view.contentSize().height - view.bounds().size.height});
        open.window->layoutIfNeeded();
        state.ResumeTiming();
    }
    state.counters["frames"] = double(frames) / double(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["cells_requested"] = double(view.statistics().cellsRequested);
}
BENCHMARK(BM_ScrollGridEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
