// Swiping through 200 photos of 24 megapixels in the viewer: the time from each swipe to the first sharp
// (screen-size) page, beside the thumbnail decode of the same file in the same run. The goal is a
// ratio that stays small and flat over the 200 pages (no page waits for more than its own decode).
// PIXQUA_BENCH_VIEWER_PHOTOS sets another number of photos.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "bench/support/BenchPhotos.h"
#include "library/core/ZOVAssetCollection.h"
#include "platform/base/RunLoop.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "viewer/ui/ZOVAssetPageViewController.h"
#include "viewer/ui/ZOVPhotoViewController.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;  // 24 megapixels

int photoCount() {
    const char* value = std::getenv("PIXQUA_BENCH_VIEWER_PHOTOS");
    int count = value ? std::atoi(value) : 200;
    return std::max(count, 2);
}

fs::path benchHome() {
    static const fs::path home = [] {
        auto folder = fs::temp_directory_path() / ("pixqua-bench-viewer-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        setenv("PIXQUA_HOME", folder.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        std::atexit([] {
            fs::remove_all(fs::temp_directory_path() / ("pixqua-bench-viewer-" + std::to_string(::getpid())));
        });
        return folder;
    }();
    return home;
}

// One 24-megapixel JPEG with photo-like entropy; each library item is a copy of it with one changed
// pixel row, so no two items share a cached image.
std::string photoFile(int index) {
    static imageio::Bitmap bitmap = benchsupport::photoLikeBitmap(kWidth, kHeight);
    for (int x = 0; x < kWidth; ++x) bitmap.pixel(x, 0)[0] = std::uint8_t(index);
    std::string file = (benchHome() / ("photo-" + std::to_string(index) + ".jpg")).string();
    auto destination = imageio::ImageDestination::createWithURL(file, imageio::types::JPEG);
    destination->addImage(bitmap,
                          base::Value::dictionary({{imageio::keys::DestinationLossyCompressionQuality, 0.9}}));
    if (!destination->finalize()) std::abort();
    return file;
}

struct Library {
    std::vector<std::string> files;
    std::shared_ptr<photos::PhotoLibrary> library;
};

Library& library() {
    static Library made = [] {
        Library result;
        benchHome();
        result.library = photos::PhotoLibrary::shared();
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
        for (int i = 0; i < photoCount(); ++i) {
            std::string file = photoFile(i);
            result.files.push_back(file);
            bool added = bool(result.library->performChangesAndWait([&](photos::Changes& changes) {
                auto& request = changes.creationRequestForAssetFromImageAtFileURL(file);
                request.setCreationDate(base::Date{1000.0 + i});
            }));
            if (!added) std::abort();
        }
        return result;
    }();
    return made;
}

void ensureApplication() {
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "bench_viewer";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
}

// The reference: the thumbnail decode of each file (DCT-scaled JPEG decode to 320 points at 2x).
void BM_ThumbnailDecodeOfTheSameFiles(benchmark::State& state) {
    auto& made = library();
    base::Value options = base::Value::dictionary({{imageio::keys::SourceThumbnailMaxPixelSize, 640},
                                                   {imageio::keys::SourceCreateThumbnailWithTransform, true}});
    std::size_t next = 0;
    for (auto _ : state) {
        auto source = imageio::ImageSource::createWithURL(made.files[next++ % made.files.size()]);
        auto thumbnail = (*source)->thumbnailAtIndex(0, options);
        if (!thumbnail) state.SkipWithError("thumbnail failed");
        benchmark::DoNotOptimize(thumbnail);
    }
}
BENCHMARK(BM_ThumbnailDecodeOfTheSameFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

// One iteration: the next page is shown (as a swipe ends) and the run waits until it shows its
// screen-size image.
void BM_SwipeToFirstSharpPage(benchmark::State& state) {
    ensureApplication();
    auto& made = library();
    auto window = std::make_shared<ui::Window>();
    auto root = std::make_shared<ui::ViewController>();
    auto navigation = ui::NavigationController::withRoot(root);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    auto viewer = std::make_shared<ZOVAssetPageViewController>();
    viewer->setAssetCollection(ZOVAssetCollection::cameraRollCollection());
    navigation->pushViewController(viewer, false);
    window->layoutIfNeeded();
    auto sharp = [&] {
        auto page = viewer->currentPhotoPage();
        return page && page->loadedScreenResolutionImage();
    };
    base::RunLoop::runUntil(sharp, 60);
    std::int64_t pages = std::int64_t(made.files.size());
    for (auto _ : state) {
        bool forward = viewer->currentAssetPageView()->pageIndex() < pages - 1;
        if (!viewer->showPageAtOffset(forward ? 1 : -(int(pages) - 1),
                                      ui::PageViewControllerNavigationDirection::Forward, false)) {
            state.SkipWithError("no next page");
            break;
        }
        // A swipe's end: the bars and the cache window follow, the page appears.
        viewer->updateUIAnimated(false);
        viewer->updateImageCache();
        window->layoutIfNeeded();
        if (!base::RunLoop::runUntil(
                [&] {
                    window->layoutIfNeeded();
                    return sharp();
                },
                60))
            state.SkipWithError("the page never became sharp");
    }
    navigation.reset();
    window.reset();
    base::RunLoop::drain();
}
BENCHMARK(BM_SwipeToFirstSharpPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
