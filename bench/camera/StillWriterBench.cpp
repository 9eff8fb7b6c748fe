// Shutter to item in the library: a 12 MP JPEG capture of the synthetic camera (4000 x 3000), from the
// capture request until the still writer reports the new library item, beside writing the same picture
// as a JPEG file with the image writer alone (the floor of any save). Goal: under 1.5 times the writer.
// The shutter-to-item time is also split into the camera's share (capture until the photo is delivered)
// and the writer's (delivered photo until the item is reported).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "camera/core/AVCamCaptureManager.h"
#include "camera/core/ZOVCaptureStillWriter.h"
#include "platform/base/RunLoop.h"
#include "platform/capture/synthetic/SyntheticCamera.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/photos/PhotoLibrary.h"

namespace fs = std::filesystem;

namespace {

constexpr double kStillBenchWait = 120;

fs::path stillBenchHome() {
    static const fs::path home = [] {
        auto folder = fs::temp_directory_path() / ("pixqua-bench-still-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        setenv("PIXQUA_HOME", folder.c_str(), 1);
        return folder;
    }();
    return home;
}

class StillBenchRecorder : public AVCamCaptureManagerDelegate, public ZOVCaptureStillWriterDelegate {
public:
    void captureManagerDidFinishProcessingPhoto(AVCamCaptureManager&,
                                                const std::shared_ptr<capture::CapturePhoto>& photo,
                                                const std::optional<base::Error>&) override {
        std::lock_guard lock(mutex);
        if (photo) photos.push_back(photo);
    }
    void captureStillWriterDidSaveAsset(const photos::AssetPtr& asset,
                                        const std::optional<base::Error>&) override {
        saved = asset != nullptr;
        ++reports;
    }
    std::mutex mutex;  // guards photos
    std::vector<std::shared_ptr<capture::CapturePhoto>> photos;
    std::atomic<int> reports = 0;
    std::atomic<bool> saved = false;
};

struct StillBenchCamera {
    StillBenchCamera() {
        stillBenchHome();
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
        capture::SyntheticCameraOptions options;
        options.uniqueID = "synthetic-still-bench";
        options.frameRate = 0;
        options.adjustmentFrames = 0;
        options.videoDimensions = {640, 480};
        options.stillDimensions = {4000, 3000};
        capture::DeviceManager::setShared(
            std::make_shared<capture::DeviceManager>(std::vector<std::shared_ptr<capture::DeviceProvider>>{
                std::make_shared<capture::SyntheticDeviceProvider>(
                    std::vector<std::shared_ptr<capture::Driver>>{
                        std::make_shared<capture::SyntheticCameraDriver>(options)})}));
        manager = AVCamCaptureManager::create(std::make_shared<sensors::ScriptedMotionSource>());
        manager->setDelegate(recorder);
        manager->setupSessionWithInitialCameraPosition(capture::Position::Back,
                                                       capture::kDeviceTypeBuiltInWideAngleCamera);
        manager->setStillImageOutputType(AVCamStillImageOutputTypeJPEG);
        manager->startRunning();
        writer = ZOVCaptureStillWriter::create(ZOVCaptureFilterChain::create(nullptr));
        writer->setDelegate(recorder);
        // The synthetic camera builds its scene at a size on the first still of that size (a stand-in
        // for the world in front of a real camera): one shot before timing keeps it out of the figures.
        takePhoto();
    }
    ~StillBenchCamera() {
        manager->stopRunning();
        capture::DeviceManager::setShared(nullptr);
    }
    // One photo, delivered.
    std::shared_ptr<capture::CapturePhoto> takePhoto() {
        {
            std::lock_guard lock(recorder->mutex);
            recorder->photos.clear();
        }
        manager->captureStillImage();
        std::shared_ptr<capture::CapturePhoto> photo;
        base::RunLoop::runUntil(
            [&] {
                std::lock_guard lock(recorder->mutex);
                if (!recorder->photos.empty()) photo = recorder->photos.front();
                return photo != nullptr;
            },
            kStillBenchWait);
        return photo;
    }

    std::shared_ptr<StillBenchRecorder> recorder = std::make_shared<StillBenchRecorder>();
    std::shared_ptr<AVCamCaptureManager> manager;
    std::shared_ptr<ZOVCaptureStillWriter> writer;
};

void BM_ShutterToItemInLibrary(benchmark::State& state) {
    StillBenchCamera camera;
    for (auto _ : state) {
        const int before = camera.recorder->reports;
        auto photo = camera.takePhoto();
        if (!photo) {
            state.SkipWithError("no photo");
            return;
        }
        camera.writer->writeCaptureOutputSet({photo}, {});
        base::RunLoop::runUntil([&] { return camera.recorder->reports > before; }, kStillBenchWait);
        if (!camera.recorder->saved) {
            state.SkipWithError("not saved");
            return;
        }
    }
}
BENCHMARK(BM_ShutterToItemInLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// The camera's share of the shutter-to-item time: the capture until its photo is delivered.
void BM_ShutterToPhotoDelivered(benchmark::State& state) {
    StillBenchCamera camera;
    for (auto _ : state)
        if (!camera.takePhoto()) state.SkipWithError("no photo");
}
BENCHMARK(BM_ShutterToPhotoDelivered)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// The writer's share: a delivered photo until its library item is reported.
void BM_DeliveredPhotoToItemInLibrary(benchmark::State& state) {
    StillBenchCamera camera;
    auto photo = camera.takePhoto();
    if (!photo) {
        state.SkipWithError("no photo");
        return;
    }
    for (auto _ : state) {
        const int before = camera.recorder->reports;
        camera.writer->writeCaptureOutputSet({photo}, {});
        base::RunLoop::runUntil([&] { return camera.recorder->reports > before; }, kStillBenchWait);
        if (!camera.recorder->saved) state.SkipWithError("not saved");
    }
}
BENCHMARK(BM_DeliveredPhotoToItemInLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_SamePictureWithTheImageWriterAlone(benchmark::State& state) {
    StillBenchCamera camera;
    auto photo = camera.takePhoto();
    auto source =
        photo ? imageio::ImageSource::createWithData(photo->fileDataRepresentation()) : base::Error{};
    auto bitmap = source ? (*source)->imageAtIndex(0) : base::Error{};
    if (!bitmap) {
        state.SkipWithError("no picture");
        return;
    }
    const auto properties = (*source)->propertiesAtIndex(0);
    const std::string path = (stillBenchHome() / "alone.jpg").string();
    for (auto _ : state) {
        auto destination = imageio::ImageDestination::createWithURL(path, imageio::types::JPEG);
        destination->addImage(*bitmap, properties ? *properties : base::Value());
        if (!destination->finalize()) state.SkipWithError("not written");
        fs::remove(path);
    }
}
BENCHMARK(BM_SamePictureWithTheImageWriterAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}  // namespace
