// Opening a 24-megapixel JPEG into the editor until its first preview is on screen, beside the
// thumbnail decode and the full decode of the same file in the same run. The goal: the editor's first
// picture costs about what the display-size decode behind it costs, far less than the full decode.
//
// The first open in a process is measured twice, each run alone in a process (--benchmark_filter):
// - BM_FirstEditorOpenAfterLaunch launches as the application does: the application's delegate starts
//   its interface warm-up (image codecs, fonts, the editor's images) and its graphics warm-up (the
//   compositor, the application's contexts, the filters' kernels and the engine's shaders), on workers,
//   and the open begins once they have run, as when the user picks a photo a few seconds after launch.
//   It counts what the open itself costs: building the editor's views, the picture's display-size
//   decode (begun on a worker as the editor is made), the GL programs the editor links on its own
//   context and the first draw. It does not count the warm-up, nor the process's start.
// - BM_FirstEditorOpenInTheProcess warms nothing: the open pays the process's GL set-up (EGL display,
//   contexts, shaders and kernels) as well.
// Both end when the filtered image view has drawn the picture (not only the loading state).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "app/ui/ZOVAppDelegate.h"
#include "bench/support/BenchPhotos.h"
#include "bench/support/EditorPresenter.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editor/ui/ZOVEditMasterViewController.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/File.h"
#include "platform/base/RunLoop.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/RawFilter.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;  // 24 megapixels

std::filesystem::path benchFile() {
    return std::filesystem::temp_directory_path() /
           ("pixqua-editor-bench-" + std::to_string(getpid()) + ".jpg");
}

// Written once per run.
const std::string& testFile() {
    static const std::string path = [] {
        const std::string file = benchFile().string();
        if (!benchsupport::writePhotoLikeJpeg(file, kWidth, kHeight)) std::abort();
        std::atexit([] { std::filesystem::remove(benchFile()); });
        return file;
    }();
    return path;
}

void ensureApplication() {
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);
    static int argc = 1;
    static char name[] = "bench_editor";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
}

using Presenter = benchsupport::EditorPresenter;

// The editor presented on the file until its first preview is drawn by the filtered image view. Run
// alone in a process (--benchmark_filter=BM_FirstEditorOpenInTheProcess), the first open pays for the
// process's GL set-up (display, contexts, programs) as the application's first open does.
void BM_EditorOpenToFirstPreview(benchmark::State& state) {
    ensureApplication();
    const std::string& file = testFile();
    auto presenter = std::make_shared<Presenter>();
    for (auto _ : state) {
        auto container =
            ZOVEditMasterViewController::initWithDelegate(presenter, presenter, ZOVAsset::assetWithURL(file));
        auto window = std::make_shared<ui::Window>();
        window->setRootViewController(container);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        auto editor = container->editViewController();
        if (editor->loadingState() != ZOVEditViewController::kPreviewShown) state.SkipWithError("no preview");
        // The picture comes from a worker's decode, begun as the editor was made.
        if (!base::RunLoop::runUntil([&] { return !editor->currentPhoto().extent().isEmpty(); }, 120))
            state.SkipWithError("no picture");
        auto view = editor->glkFilteredImageView();
        view->setEnableAsynchronousRendering(false);
        // One read back shows the picture drawn (the application presents it instead).
        if (!view->display()) state.SkipWithError("nothing drawn");
        const auto drawn = view->snapshot();
        if (drawn.isNull()) state.SkipWithError("nothing drawn");
        benchmark::DoNotOptimize(drawn.pixelWidth());
        state.PauseTiming();
        window.reset();
        container.reset();
        base::RunLoop::drain();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorOpenToFirstPreview)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_FirstEditorOpenInTheProcess(benchmark::State& state) {
    BM_EditorOpenToFirstPreview(state);
}
BENCHMARK(BM_FirstEditorOpenInTheProcess)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first open after a launch as the application's: its interface and graphics warm-ups have run
// before the clock starts.
void BM_FirstEditorOpenAfterLaunch(benchmark::State& state) {
    ensureApplication();
    auto delegate = std::make_shared<ZOVAppDelegate>();
    ZOVAppDelegate::setShared(delegate);
    ZOVAppDelegate::setScreensWarmUp(&ZOVEditViewController::prepareFirstOpen);
    delegate->prepareInterfaceInBackground();
    delegate->prepareGraphicsInBackground();
    if (!base::RunLoop::runUntil(
            [&] {
                return delegate->interfaceWarmedUp() && delegate->graphicsWarmedUp() &&
                       !ui::Compositor::isBeingPrepared();
            },
            120))
        state.SkipWithError("the warm-up did not end");
    BM_EditorOpenToFirstPreview(state);
}
BENCHMARK(BM_FirstEditorOpenAfterLaunch)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- A RAW ----
// The editor presented on a 12-megapixel DNG as a camera writes it (its Bayer mosaic) until the working
// image is in place and the view has drawn the develop at the scale it shows it: the wait "Loading..."
// stands for. Each open is of a RAW of its own (no develop kept of an earlier one answers for it), so
// each pays for its demosaic. The goal: well under the 15 s of a busy two-core machine (run it as
// `taskset -c A,B` beside two spinning loops on the same cores), a half-size demosaic and no full-size one,
// and one read of the file (file_reads, per open).
constexpr int kRawWidth = 4000, kRawHeight = 3000;

void BM_RawEditorOpenToWorkingImageDrawn(benchmark::State& state) {
    ensureApplication();
    auto presenter = std::make_shared<Presenter>();
    unsigned seed = 11;
    double fileReads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto path = std::filesystem::temp_directory_path() /
                          ("pixqua-editor-bench-" + std::to_string(getpid()) + "-" + std::to_string(seed) + ".dng");
        if (!benchsupport::writeCameraDng(path.string(), kRawWidth, kRawHeight, seed++)) std::abort();
        // As a photo taken before the open (a file written within the last seconds is read by each reader).
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        const imageio::RawFilter::Develops before = imageio::RawFilter::demosaics();
        base::File::ReadTally tally(path.string());
        state.ResumeTiming();
        auto container = ZOVEditMasterViewController::initWithDelegate(presenter, presenter,
                                                                        ZOVAsset::assetWithURL(path.string()));
        auto window = std::make_shared<ui::Window>();
        window->setRootViewController(container);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        auto editor = container->editViewController();
        const bool drawn = base::RunLoop::runUntil(
            [&] {
                auto manager = editor->filterManager();
                auto view = editor->glkFilteredImageView();
                return editor->loadingState() == ZOVEditViewController::kWorkingImageLoaded &&
                       editor->isRawMode() && !view->backgroundFilterRunning() &&
                       manager->hasRawDevelop(manager->rawDevelopForChain()) && !view->lastRenderedImage().isNull();
            },
            300);
        state.PauseTiming();
        if (!drawn) state.SkipWithError("the develop was not drawn");
        const imageio::RawFilter::Develops after = imageio::RawFilter::demosaics();
        state.counters["full_size_demosaics"] += after.fullSize - before.fullSize;
        state.counters["half_size_demosaics"] += after.halfSize - before.halfSize;
        // The file's bytes read while it opened, in reads of the whole file (goal: 1).
        fileReads += double(tally.bytes()) / double(std::max<std::uint64_t>(1, tally.fileSize()));
        window.reset();
        container.reset();
        base::RunLoop::drain();
        std::filesystem::remove(path);
        state.ResumeTiming();
    }
    // Per open.
    state.counters["file_reads"] = benchmark::Counter(fileReads, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RawEditorOpenToWorkingImageDrawn)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The thumbnail decode of the same file (the preview size the editor asks for when it swipes).
void BM_ThumbnailDecode(benchmark::State& state) {
    const std::string& file = testFile();
    for (auto _ : state) {
        auto thumbnail = ZOVAsset::assetWithURL(file)->thumbnailAtSize({320, 320}, false);
        if (thumbnail.isNull()) state.SkipWithError("thumbnail failed");
        benchmark::DoNotOptimize(thumbnail.pixelWidth());
    }
}
BENCHMARK(BM_ThumbnailDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The full decode of the same file.
void BM_FullDecode(benchmark::State& state) {
    const std::string& file = testFile();
    for (auto _ : state) {
        auto source = imageio::ImageSource::createWithURL(file);
        if (!source) {
            state.SkipWithError("open failed");
            break;
        }
        auto image = (*source)->imageAtIndex(0);
        if (!image || image->width != kWidth) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image ? image->pixels.data() : nullptr);
    }
}
BENCHMARK(BM_FullDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
