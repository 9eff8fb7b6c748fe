// The camera screen as a user has it: the synthetic camera delivering 1920 x 1080 frames 30 times a
// second, a live effect on, the preview drawn on its render queue and shown by the screen's live view.
// Reported: frames shown a second (goal 30 on an idle machine of this kind), the main thread's
// processor milliseconds per frame shown (goal under 5) and the glFinish calls made on the main thread
// (goal none: the main thread never waits for the GPU). PIXQUA_BENCH_EFFECT names another effect.
// The effect picker: seconds from the effects button to the nine cells of its page all showing the
// camera's picture, the first time (the camera running a few seconds, as a user finds the button) and
// again after closing it.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <time.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "camera/core/AVCamCaptureManager.h"
#include "camera/core/ZOVCameraSettings.h"
#include "camera/core/ZOVCaptureEffectManager.h"
#include "camera/core/ZOVVideoRecorder.h"
#include "camera/ui/ZOVCameraFunctionView.h"
#include "camera/ui/ZOVCaptureViewController.h"
#include "effects/ui/ZOVEffectPickerViewController.h"
#include "platform/base/RunLoop.h"
#include "platform/capture/DeviceManager.h"
#include "platform/capture/synthetic/SyntheticCamera.h"
#include "platform/photos/Asset.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/sensors/MotionManager.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/LiveFrameView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tests/platform/media/WrittenMovieFacts.h"

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> gMainThreadFinishes{0};
pthread_t gMainThread;

double threadProcessorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void ensureApplication() {
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "bench_camera";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
    gMainThread = pthread_self();
    const fs::path home = fs::temp_directory_path() / ("pixqua-bench-camera-" + std::to_string(::getpid()));
    fs::create_directories(home);
    setenv("PIXQUA_HOME", home.c_str(), 1);
    std::atexit([] {
        fs::remove_all(fs::temp_directory_path() / ("pixqua-bench-camera-" + std::to_string(::getpid())));
    });
}

// The camera screen in a window on a synthetic camera (and microphone) giving frames of `width` x
// `height` 30 times a second.
struct BenchCamera {
    static constexpr double kCameraFrameRate = 30;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<ZOVCaptureViewController> screen;

    // False when the camera did not start.
    bool open(int width = 1920, int height = 1080) {
        ensureApplication();
        capture::SyntheticCameraOptions options;
        options.frameRate = kCameraFrameRate;
        options.videoDimensions = {width, height};
        auto back = std::make_shared<capture::SyntheticCameraDriver>(options);
        auto microphone = std::make_shared<capture::SyntheticMicrophoneDriver>();
        capture::DeviceManager::setShared(
            std::make_shared<capture::DeviceManager>(std::vector<std::shared_ptr<capture::DeviceProvider>>{
                std::make_shared<capture::SyntheticDeviceProvider>(
                    std::vector<std::shared_ptr<capture::Driver>>{back, microphone})}));
        ZOVCaptureViewController::setCaptureManagerFactory(
            [] { return AVCamCaptureManager::create(std::make_shared<sensors::ScriptedMotionSource>()); });
        ZOVCaptureViewController::deviceMotionSourceFactory = [] {
            return std::make_shared<sensors::ScriptedMotionSource>();
        };
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
        ZOVCameraSettings::resetGeneralSettings();
        ZOVCameraSettings::resetCameraUserDefaults();
        window = std::make_shared<ui::Window>();
        navigation = ui::NavigationController::withRoot(std::make_shared<ui::ViewController>());
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        screen = std::make_shared<ZOVCaptureViewController>();
        navigation->pushViewController(screen, false);
        window->layoutIfNeeded();
        return base::RunLoop::runUntil([&] { return screen->isCaptureSessionRunning(); }, 60);
    }
    void close() {
        screen->closeCameraAction();
        navigation.reset();
        window.reset();
        std::weak_ptr<AVCamCaptureManager> manager = screen->captureManager();
        screen.reset();
        base::RunLoop::runUntil([&] { return manager.expired(); }, 60);
        ZOVCaptureViewController::setCaptureManagerFactory(nullptr);
        ZOVCaptureViewController::deviceMotionSourceFactory = nullptr;
        capture::DeviceManager::setShared(nullptr);
    }
};

void BM_CameraScreenLiveEffect1080p(benchmark::State& state) {
    BenchCamera camera;
    if (!camera.open()) {
        state.SkipWithError("the camera did not start");
        return;
    }
    auto& screen = camera.screen;
    const char* effect = std::getenv("PIXQUA_BENCH_EFFECT");
    screen->setEffectFilterId(effect ? effect : "Orton");
    state.SetLabel(effect ? effect : "Orton");
    auto view = screen->glkView();
    // Warm up: the programs are linked and the pipeline is full.
    base::RunLoop::runUntil([&] { return view->framesShown() >= 10; }, 60);

    std::uint64_t shown = 0;
    double seconds = 0, mainProcessor = 0;
    const std::uint64_t finishesBefore = gMainThreadFinishes;
    for (auto _ : state) {
        const std::uint64_t first = view->framesShown();
        const double processor = threadProcessorSeconds();
        const auto start = std::chrono::steady_clock::now();
        // The main thread runs its loop as the application does, for five seconds.
        base::RunLoop::runUntil([] { return false; }, 5);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        mainProcessor += threadProcessorSeconds() - processor;
        shown += view->framesShown() - first;
    }
    state.counters["shown_fps"] = double(shown) / seconds;
    state.counters["main_ms_per_frame"] = shown ? mainProcessor * 1000 / double(shown) : 0;
    state.counters["main_busy_share"] = mainProcessor / seconds;
    state.counters["main_thread_glFinish"] = double(gMainThreadFinishes - finishesBefore);
    state.counters["preview_drawn_fps"] = double(screen->preview() ? screen->preview()->framesDrawn() : 0) / seconds;
    camera.close();
}
BENCHMARK(BM_CameraScreenLiveEffect1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A movie recorded from the shutter for five seconds: frames written a second of movie (goal: the
// camera's 30, whatever the preview can draw), the movie's frames and length, the frames the camera
// delivered a second, the frames dropped before and by the writer, and the preview's drawn frames a
// second meanwhile. Arguments: the frames' height (720 or 1080, 16:9) and the effect: none (the movie
// takes the camera's pixels), Mono (a light one) or Orton (a heavy blur).
void BM_CameraRecording(benchmark::State& state) {
    const int height = int(state.range(0));
    const char* const effects[] = {"", "Mono", "Orton"};
    const std::string effect = effects[std::clamp<std::int64_t>(state.range(1), 0, 2)];
    BenchCamera camera;
    if (!camera.open(height * 16 / 9, height)) {
        state.SkipWithError("the camera did not start");
        return;
    }
    auto& screen = camera.screen;
    if (!effect.empty()) screen->setEffectFilterId(effect);
    state.SetLabel(std::to_string(height) + "p " + (effect.empty() ? std::string("no effect") : effect));
    screen->setCurrentFunction(ZOVCameraFunctionVideo);
    auto ready = [&] {
        auto manager = screen->captureManager();
        return manager && manager->cameraMode() == 1 && screen->isCaptureSessionRunning() &&
               screen->shutterButton()->isEnabled() && manager->videoRecorder() &&
               manager->videoRecorder()->currentAudioFormat().has_value();
    };
    if (!base::RunLoop::runUntil(ready, 60)) {
        state.SkipWithError("the camera did not turn to video");
        camera.close();
        return;
    }
    auto view = screen->glkView();
    base::RunLoop::runUntil([&] { return view->framesShown() >= 10; }, 60);
    auto recorder = screen->captureManager()->videoRecorder();
    double written = 0, seconds = 0, dropped = 0, drawn = 0, delivered = 0;
    const std::uint64_t renderDroppedBefore = screen->preview()->recordedFramesDropped();
    for (auto _ : state) {
        const photos::AssetPtr before = screen->lastCapturedAsset();
        screen->performCapture();
        if (!base::RunLoop::runUntil(
                [&] { return recorder->videoCaptureStatus() == ZOVVideoCaptureStatusRecording; }, 30)) {
            state.SkipWithError("the recording did not start");
            break;
        }
        const std::uint64_t drawnBefore = screen->preview()->framesDrawn();
        const std::uint64_t receivedBefore = screen->preview()->framesReceived();
        const auto start = std::chrono::steady_clock::now();
        base::RunLoop::runUntil([] { return false; }, 5);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        drawn += double(screen->preview()->framesDrawn() - drawnBefore) / elapsed;
        delivered += double(screen->preview()->framesReceived() - receivedBefore) / elapsed;
        screen->performCapture();  // stop
        if (!base::RunLoop::runUntil([&] { return screen->lastCapturedAsset() != before; }, 60)) {
            state.SkipWithError("the movie was not stored");
            break;
        }
        // The stored movie read back: its pictures and its length.
        for (const auto& resource : photos::AssetResource::assetResourcesForAsset(*screen->lastCapturedAsset()))
            if (resource.type() == photos::ResourceType::Video) {
                const auto movie = mediatest::writtenMovieFacts(resource.filePath());
                written += movie.videoPackets;
                seconds += movie.videoLength;
            }
        dropped += double(recorder->statistics().videoFramesDropped);
    }
    state.counters["camera_fps"] = BenchCamera::kCameraFrameRate;
    // What the synthetic camera managed to render and deliver (it draws each frame on the processor).
    state.counters["delivered_fps"] = delivered / double(state.iterations());
    state.counters["written_fps"] = seconds > 0 ? written / seconds : 0;
    state.counters["movie_frames"] = written;
    state.counters["movie_s"] = seconds;
    state.counters["writer_dropped"] = dropped;
    state.counters["render_dropped"] = double(screen->preview()->recordedFramesDropped() - renderDroppedBefore);
    state.counters["preview_drawn_fps"] = drawn / double(state.iterations());
    camera.close();
}
BENCHMARK(BM_CameraRecording)
    ->ArgsProduct({{720, 1080}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The picker as the application registers it (its own delegate, reporting the pick to the camera).
class BenchEffectPicker : public ZOVEffectPickerViewController, public ZOVEffectPickerDelegate {
public:
    explicit BenchEffectPicker(ZOVCaptureViewController::EffectPickerRequest request)
        : ZOVEffectPickerViewController(request.context, request.effectManager), picked_(request.picked) {}
    void effectPickerDidPickEffect(ZOVEffectPickerViewController&, const std::string& effectId) override {
        if (picked_) picked_(effectId);
    }

private:
    std::function<void(const std::string&)> picked_;
};

void BM_CameraEffectPickerCells(benchmark::State& state) {
    std::weak_ptr<BenchEffectPicker> open;
    ZOVCaptureViewController::setEffectPickerFactory([&open](ZOVCaptureViewController::EffectPickerRequest request) {
        auto context = request.context;
        auto picker = std::make_shared<BenchEffectPicker>(std::move(request));
        picker->setPickerDelegate(picker);
        picker->setPreviewRenderContext(context);
        open = picker;
        std::weak_ptr<BenchEffectPicker> weak = picker;
        ZOVCaptureViewController::EffectPicker made;
        made.viewController = picker;
        made.setInputImage = [weak](const imaging::Image& frame) {
            if (auto shown = weak.lock()) shown->setInputImage(frame);
        };
        made.zoomIntoEffect = [weak](const std::string& effectId, std::function<void()> completion) {
            if (auto shown = weak.lock()) shown->zoomIntoEffect(effectId, std::move(completion));
        };
        return made;
    });
    BenchCamera camera;
    if (!camera.open()) {
        state.SkipWithError("the camera did not start");
        return;
    }
    auto& screen = camera.screen;
    auto view = screen->glkView();
    base::RunLoop::runUntil([&] { return view->framesShown() >= 10; }, 60);
    // The user finds the effects button a few seconds after the camera opens.
    base::RunLoop::runUntil([] { return false; }, 3);
    auto cellsShown = [&] {
        auto picker = open.lock();
        auto page = picker ? picker->currentEffectPickerPageVC() : nullptr;
        if (!page || page->previewViews().empty()) return false;
        for (const auto& cell : page->previewViews())
            if (cell->image().isNull()) return false;
        return true;
    };
    std::vector<double> seconds;
    for (auto _ : state) {
        for (int opening = 0; opening < 2; ++opening) {
            const auto start = std::chrono::steady_clock::now();
            screen->showEffectPicker(true);
            if (!base::RunLoop::runUntil(cellsShown, 60)) {
                state.SkipWithError("the picker's cells did not appear");
                break;
            }
            seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            screen->showEffectPicker(false);
            base::RunLoop::runUntil([&] { return !screen->effectPicker(); }, 10);
        }
    }
    if (seconds.size() == 2) {
        state.counters["first_open_s"] = seconds[0];
        state.counters["reopen_s"] = seconds[1];
    }

    camera.close();
    ZOVCaptureViewController::setEffectPickerFactory(nullptr);
}
BENCHMARK(BM_CameraEffectPickerCells)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

// Counts the GPU waits the main thread asks for (the GL library's own glFinish does the work).
extern "C" void glFinish() {
    using Finish = void (*)();
    static const Finish real = reinterpret_cast<Finish>(dlsym(RTLD_NEXT, "glFinish"));
    if (pthread_equal(pthread_self(), gMainThread)) ++gMainThreadFinishes;
    if (real) real();
}
