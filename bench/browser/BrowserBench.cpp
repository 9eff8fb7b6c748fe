// The thumbnail grid over a 50,000-item library: opening it until its first screen of thumbnails is
// painted, and scrolling it end to end a screen per frame (layout, thumbnails and drawing of the
// window each frame), beside the bare fetch of the camera roll from the same library in the same run.
#include <benchmark/benchmark.h>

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
constexpr int kBatch = 10000;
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

// The shared library of the process, filled once with 50,000 small photos (made through the library,
// so each has its file and its thumbnails can be made).
std::shared_ptr<photos::PhotoLibrary> largeLibrary() {
    static std::shared_ptr<photos::PhotoLibrary> library = [] {
        auto home = fs::temp_directory_path() / ("pixqua-bench-browser-" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home);
        setenv("PIXQUA_HOME", home.c_str(), 1);
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
        auto shared = photos::PhotoLibrary::shared();
        QImage image(96, 72, QImage::Format_RGB32);
        image.fill(QColor(90, 140, 200));
        auto source = (home / "source.jpg").string();
        image.save(QString::fromStdString(source), "JPEG");
        for (int made = 0; made < kItems; made += kBatch)
            (void)shared->performChangesAndWait([&](photos::Changes& changes) {
                for (int i = 0; i < kBatch; ++i) {
                    auto& request = changes.creationRequestForAsset();
                    request.addResourceWithFileURL(photos::ResourceType::Photo, source);
                    request.setCreationDate(base::Date{6.0e8 + 60.0 * double(made + i)});
                }
            });
        return shared;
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
