// The camera's live preview on the phone window (1170 x 2532 pixels): a 4:3 frame of the photo preset
// (1440 x 1080, landscape as the sensor gives it) turned upright and drawn across the window's width
// (1170 x 1560), as the screen lays it out; and, as the upper bound, a frame of the window's whole size
// (2532 x 1170) drawn over all of it. Frames a second the filter chain sustains, frame in to drawn
// texture, with the standard chain (the camera's default settings), with every adjustment on, and with
// each live effect (the heaviest one is the figure to report); and the whole latest-wins path behind a
// synthetic camera delivering 30 frames a second: frames drawn and frames dropped beside frames
// delivered. Goal: 30 frames a second with the standard chain on a CPU-only machine (llvmpipe).
#include "camera/core/ZOVCaptureEffectManager.h"
#include "camera/core/ZOVCaptureFilterChain.h"
#include "platform/base/FrameMailbox.h"
#include "platform/base/Queue.h"
#include "platform/capture/DataOutputs.h"
#include "platform/capture/SampleBuffer.h"
#include "platform/capture/Session.h"
#include "platform/capture/synthetic/SyntheticCamera.h"
#include "platform/gl/Context.h"
#include "platform/gl/GL.h"
#include "platform/gl/TextureRing.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <numbers>
#include <thread>

namespace {

constexpr int kWindowWidth = 1170, kWindowHeight = 2532;

struct PreviewSize {
    int frameWidth, frameHeight;  // the sensor's frame (landscape)
    base::Rect drawn;             // where the turned frame lands in the window (pixels, from the top)
};
// The photo preset's frame across the window's width, below the top panel.
constexpr PreviewSize kPhotoPreview{1440, 1080, {0, 240, 1170, 1560}};
// A frame as large as the window, over all of it.
constexpr PreviewSize kWindowPreview{2532, 1170, {0, 0, 1170, 2532}};

// The sensor's frames are landscape; the phone held upright shows them turned a quarter.
const base::AffineTransform kPreviewTurn = base::AffineTransform::rotation(-std::numbers::pi / 2);

std::shared_ptr<capture::PixelBuffer> benchFrame(const PreviewSize& size) {
    auto buffer = capture::PixelBuffer::create(size.frameWidth, size.frameHeight, capture::PixelFormat::BGRA32);
    for (int y = 0; y < size.frameHeight; ++y) {
        std::uint8_t* row = buffer->baseAddress() + buffer->bytesPerRow() * y;
        for (int x = 0; x < size.frameWidth; ++x) {
            row[4 * x + 0] = std::uint8_t((x * 3 + y) & 0xFF);
            row[4 * x + 1] = std::uint8_t((y * 2) & 0xFF);
            row[4 * x + 2] = std::uint8_t((x + ((x / 16 + y / 16) % 2) * 60) & 0xFF);
            row[4 * x + 3] = 255;
        }
    }
    return buffer;
}

// Processor time of the whole process (every thread, the GL rasteriser's included), in seconds: a
// frame's cost that does not depend on what else the machine runs.
double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

ZOVCaptureFilterSettings allAdjustments() {
    ZOVCaptureFilterSettings settings;
    settings.developInputs = {{"inputExposure", 0.3}, {"inputContrast", 0.2}, {"inputVibrance", 0.3}};
    settings.clarityIntensity = 0.4;
    settings.skinTuneIntensity = 0.3;
    settings.vignetteIntensity = 0.5;
    settings.sharpnessIntensity = 0.4;
    return settings;
}

// The preview queue's side: a context of its own, the chain, a ring of the drawn picture's size.
struct Preview {
    explicit Preview(const PreviewSize& size) : size(size) {
        glContext = gl::Context::create();
        if (!glContext) return;
        chain = ZOVCaptureFilterChain::create(glContext);
        ring = gl::TextureRing::create(kWindowWidth, kWindowHeight, 3);
    }
    ~Preview() {
        gl::ScopedCurrent current(glContext.get());
        if (current.ok() && ring) ring->releaseFramebuffers();
    }
    // One frame: the chain, the turn, the draw into the ring; waits for the GPU (llvmpipe) to finish.
    bool draw(const capture::PixelBuffer& frame, const ZOVCaptureFilterSettings& settings) {
        const auto result = chain->process(frame, settings, true, kPreviewTurn);
        auto drawn = chain->renderFrame(*ring, result.shown, size.drawn);
        if (!drawn) return false;
        gl::ScopedCurrent current(glContext.get());
        glClientWaitSync(drawn->writeFence(), GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
        return true;
    }
    PreviewSize size;
    std::shared_ptr<gl::Context> glContext;
    std::shared_ptr<ZOVCaptureFilterChain> chain;
    std::shared_ptr<gl::TextureRing> ring;
};

void runChain(benchmark::State& state, const ZOVCaptureFilterSettings& settings,
              const PreviewSize& size = kPhotoPreview) {
    Preview preview(size);
    if (!preview.chain) {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    auto frame = benchFrame(size);
    if (!preview.draw(*frame, settings)) state.SkipWithError("the frame was not drawn");  // programs linked
    const auto before = preview.chain->context()->statistics();
    const double processorBefore = processorSeconds();
    for (auto _ : state)
        if (!preview.draw(*frame, settings)) state.SkipWithError("the frame was not drawn");
    const double processor = processorSeconds() - processorBefore;
    const auto after = preview.chain->context()->statistics();
    // What a frame costs in processor time, and the rate that cost allows on all of this machine's
    // cores when nothing else runs (the figure to set beside the goal on a busy machine).
    const double perFrame = processor / double(state.iterations());
    state.counters["cpu_ms_per_frame"] = perFrame * 1000;
    state.counters["fps_idle_bound"] = perFrame > 0 ? double(std::thread::hardware_concurrency()) / perFrame : 0;
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["passes"] = double(after.passes - before.passes) / double(state.iterations());
    state.counters["Mpixels"] = double(after.pixels - before.pixels) / 1e6 / double(state.iterations());
}

// The frame into an image alone (the copy that turns BGRA into RGBA).
void BM_FrameToImage(benchmark::State& state) {
    auto frame = benchFrame(kPhotoPreview);
    for (auto _ : state) benchmark::DoNotOptimize(ZOVCaptureFilterChain::imageFromPixelBuffer(*frame));
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameToImage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The standard chain: the camera's default settings (no adjustment, no effect).
void BM_PreviewStandardChain(benchmark::State& state) { runChain(state, {}); }
BENCHMARK(BM_PreviewStandardChain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_PreviewAllAdjustments(benchmark::State& state) { runChain(state, allAdjustments()); }
BENCHMARK(BM_PreviewAllAdjustments)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_WindowSizedStandardChain(benchmark::State& state) { runChain(state, {}, kWindowPreview); }
BENCHMARK(BM_WindowSizedStandardChain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// Each live effect over the standard chain; the argument is the effect's place in the table.
void BM_PreviewLiveEffect(benchmark::State& state) {
    static const std::vector<std::string> identifiers = ZOVCaptureEffectManager().allEffectIDs();
    ZOVCaptureFilterSettings settings;
    settings.effectFilterId = identifiers.at(std::size_t(state.range(0)));
    state.SetLabel(settings.effectFilterId);
    runChain(state, settings);
}
BENCHMARK(BM_PreviewLiveEffect)->DenseRange(1, 24)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

// The whole path: the synthetic camera delivers 30 frames a second on its queue; each frame is posted
// to the preview queue through a latest-wins mailbox and drawn there. Frames that arrive while one is
// drawn replace the waiting one (dropped); the preview never falls behind.
class MailboxDelegate : public capture::SampleBufferDelegate {
public:
    void captureOutputDidOutputSampleBuffer(capture::Output&, const std::shared_ptr<capture::SampleBuffer>& sample,
                                            capture::Connection&) override {
        ++delivered;
        if (auto target = mailbox.lock()) target->post(sample);
    }
    void captureOutputDidDropSampleBuffer(capture::Output&, const std::shared_ptr<capture::SampleBuffer>&,
                                          capture::Connection&) override {
        ++droppedByOutput;
    }
    std::weak_ptr<base::FrameMailbox<std::shared_ptr<capture::SampleBuffer>>> mailbox;
    std::atomic<std::uint64_t> delivered{0}, droppedByOutput{0};
};

void runLatestWins(benchmark::State& state, const ZOVCaptureFilterSettings& settings) {
    Preview preview(kPhotoPreview);
    if (!preview.chain) {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    base::Queue previewQueue("bench.preview");
    std::atomic<std::uint64_t> drawn{0};
    auto mailbox = base::FrameMailbox<std::shared_ptr<capture::SampleBuffer>>::create(
        [&](std::shared_ptr<capture::SampleBuffer> sample) {
            if (preview.draw(*sample->imageBuffer(), settings)) ++drawn;
        },
        previewQueue);
    auto delegate = std::make_shared<MailboxDelegate>();
    delegate->mailbox = mailbox;

    capture::SyntheticCameraOptions options;
    options.frameRate = 30;
    options.videoDimensions = {kPhotoPreview.frameWidth, kPhotoPreview.frameHeight};
    auto driver = std::make_shared<capture::SyntheticCameraDriver>(options);
    auto device = capture::Device::create(driver);
    auto session = capture::Session::create();
    auto input = *capture::DeviceInput::create(device);
    session->addInput(input);
    auto output = capture::VideoDataOutput::create();
    output->setAlwaysDiscardsLateVideoFrames(true);
    base::Queue captureQueue("bench.capture");
    output->setSampleBufferDelegate(delegate, captureQueue);
    session->addOutput(output);

    double seconds = 0;
    for (auto _ : state) {
        session->startRunning();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(6));
        session->stopRunning();
        mailbox->close();
        previewQueue.sync([] {});
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const auto counts = mailbox->counts();
    state.counters["camera_fps"] = double(delegate->delivered) / seconds;
    state.counters["drawn_fps"] = double(drawn) / seconds;
    state.counters["dropped_latest_wins"] = double(counts.dropped);
    state.counters["dropped_by_output"] = double(delegate->droppedByOutput);
    state.counters["delivered"] = double(delegate->delivered);
}

void BM_LatestWinsStandardChain(benchmark::State& state) { runLatestWins(state, {}); }
BENCHMARK(BM_LatestWinsStandardChain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_LatestWinsHeaviestEffect(benchmark::State& state) {
    ZOVCaptureFilterSettings settings;
    settings.effectFilterId = std::getenv("PIXQUA_BENCH_EFFECT") ? std::getenv("PIXQUA_BENCH_EFFECT") : "Orton";
    state.SetLabel(settings.effectFilterId);
    runLatestWins(state, settings);
}
BENCHMARK(BM_LatestWinsHeaviestEffect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
