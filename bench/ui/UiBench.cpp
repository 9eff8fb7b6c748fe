// Scrolling containers: a collection view over 50,000 thumbnails scrolled a screen height per frame
// for 300 frames (layout and drawing of the window each frame), against a bare QPainter fill of an
// image the size of the same window. The frame is composited on the GPU and timed to its end
// (argument 1), or also read back into an image (argument 0, as Window::render does), or composited
// as the window shown through a GL surface does it (argument 2: the main thread's part only, with no
// read back; each frame first waits, untimed, for the GPU to finish the last one, as a window's frame
// pacing would). Counters: cells laid out and cells asked of the data source per frame, the main
// thread's CPU time per frame and the read backs per frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "platform/ui/CollectionView.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {

constexpr int kItems = 50000;
constexpr int kFrames = 300;
constexpr double kScale = 2;
const base::Rect kWindowFrame(0, 0, 390, 844);

void ensureApplication() {
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "bench_ui";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, kScale);
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

ui::Image thumbnail() {
    QImage pixels(192, 192, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&pixels);
    for (int y = 0; y < 192; y += 16)
        for (int x = 0; x < 192; x += 16)
            painter.fillRect(x, y, 16, 16, QColor::fromHsv((x + y) % 360, 160, 200));
    return ui::Image(pixels, 2);
}

class ThumbnailCell : public ui::CollectionViewCell {
public:
    explicit ThumbnailCell(std::string identifier) : CollectionViewCell(std::move(identifier)) {
        imageView = std::make_shared<ui::ImageView>();
        imageView->setContentMode(ui::ContentMode::ScaleAspectFill);
        imageView->setClipsToBounds(true);
    }
    void layoutSubviews() override {
        CollectionViewCell::layoutSubviews();
        if (imageView->superview() != contentView()) contentView()->addSubview(imageView);
        imageView->setFrame(contentView()->bounds());
    }
    std::shared_ptr<ui::ImageView> imageView;
};

class Thumbnails : public ui::CollectionViewDataSource {
public:
    int numberOfItemsInSection(ui::CollectionView&, int) override { return kItems; }
    std::shared_ptr<ui::CollectionViewCell> cellForItemAtIndexPath(ui::CollectionView& view,
                                                                   ui::IndexPath p) override {
        auto cell =
            std::static_pointer_cast<ThumbnailCell>(view.dequeueReusableCellWithReuseIdentifier("thumb", p));
        cell->imageView->setImage(image);
        cell->setBackgroundColor(ui::Color::fromHSB((p.item % 64) / 64.0, 0.5, 0.6));
        return cell;
    }
    ui::Image image = thumbnail();
};

void BM_CollectionViewScroll50000(benchmark::State& state) {
    ensureApplication();
    const bool compositeOnly = state.range(0) == 1;
    ui::Compositor* compositor = ui::Compositor::main();
    if (compositeOnly && !compositor) return state.SkipWithError("no OpenGL ES");
    auto window = std::make_shared<ui::Window>(kWindowFrame);
    window->makeKeyAndVisible();
    auto layout = std::make_shared<ui::CollectionViewFlowLayout>();
    layout->setItemSize({96.75, 96.75});
    layout->setMinimumInteritemSpacing(1);
    layout->setMinimumLineSpacing(1);
    auto view = std::make_shared<ui::CollectionView>(kWindowFrame, layout);
    view->registerCell("thumb", [](const std::string& id) { return std::make_shared<ThumbnailCell>(id); });
    auto source = std::make_shared<Thumbnails>();
    window->addSubview(view);
    view->setDataSource(source);
    window->render(kScale);
    const bool windowed = state.range(0) == 2;
    if (windowed && !compositor) return state.SkipWithError("no OpenGL ES");
    long laidOut = 0, requested = 0, frames = 0;
    const long readBacksBefore = ui::Compositor::readBackCount();
    double cpu = 0;
    double y = 0;
    for (auto _ : state) {
        if (windowed) {
            state.PauseTiming();
            compositor->finish();
            state.ResumeTiming();
        }
        const double cpuStart = threadCpuSeconds();
        y += kWindowFrame.height();
        if (y > view->maximumContentOffset().y) y = 0;
        long before = view->statistics().cellsRequested;
        view->setContentOffset({0, y});
        if (windowed) {
            window->layoutIfNeeded();
            compositor->composite(*window, kScale);
        } else if (compositeOnly) {
            window->layoutIfNeeded();
            compositor->composite(*window, kScale);
            compositor->finish();
        } else {
            ui::Image frame = window->render(kScale);
            benchmark::DoNotOptimize(frame);
        }
        cpu += threadCpuSeconds() - cpuStart;
        laidOut += view->statistics().cellsLaidOutLastPass;
        requested += view->statistics().cellsRequested - before;
        ++frames;
    }
    state.counters["cells_laid_out_per_frame"] = static_cast<double>(laidOut) / std::max(1L, frames);
    state.counters["cells_requested_per_frame"] = static_cast<double>(requested) / std::max(1L, frames);
    state.counters["subviews"] = static_cast<double>(view->subviews().size());
    state.counters["main_thread_cpu_ms_per_frame"] = cpu * 1000 / static_cast<double>(std::max(1L, frames));
    state.counters["read_backs_per_frame"] = static_cast<double>(ui::Compositor::readBackCount() - readBacksBefore) /
                                             static_cast<double>(std::max(1L, frames));
}
BENCHMARK(BM_CollectionViewScroll50000)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(kFrames)
    ->Unit(benchmark::kMillisecond);

// The reference: filling an image the size of the same window, as a frame with nothing in it costs.
void BM_BareQPainterFill(benchmark::State& state) {
    ensureApplication();
    const int width = static_cast<int>(kWindowFrame.width() * kScale),
              height = static_cast<int>(kWindowFrame.height() * kScale);
    int shade = 0;
    for (auto _ : state) {
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        painter.fillRect(0, 0, width, height, QColor(shade, 0, 0));
        painter.end();
        shade = (shade + 1) % 256;
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_BareQPainterFill)->Iterations(kFrames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
