// The camera screen's capture flow: the shutter's action, one still capture request from the first
// report to the hand-off (the still writer, or the HDR or flash-fusion screen through the road that
// start-up registers), the shutter curtain and the screen flash of the front camera, the last capture's
// thumbnail, and video recording in the Video function (frames and sound fed to the recorder on the
// sample-buffer queue, its reports shown on the screen).
//
// Every report of the capture manager, the still writer and the recorder is handled on the main queue,
// in the order it arrived. A capture that cannot go on ends with a message: a failed photo drops what
// the capture collected, and a shot waiting for the exposure to settle is taken after a while anyway.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "camera/core/ZOVCameraSettings.h"
#include "camera/core/ZOVGeoClueLocationSource.h"
#include "camera/core/ZOVVideoRecorder.h"
#include "camera/ui/ZOVButtonMenu.h"
#include "camera/ui/ZOVCameraFunctionView.h"
#include "camera/ui/ZOVCaptureViewController.h"
#include "common/SoundEffect.h"
#include "engine/core/CIImageOrientation.h"
#include "engine/core/CIImageUtil.h"
#include "platform/base/Clock.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"
#include "platform/capture/SampleBuffer.h"
#include "platform/gl/RenderWork.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/photos/ImageManager.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/PresentationTurn.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"

namespace {

std::mutex& captureFlowFusionMutex() {
    static std::mutex mutex;
    return mutex;
}
ZOVCaptureViewController::FusionScreenFactory& captureFlowFusionFactory() {
    static ZOVCaptureViewController::FusionScreenFactory factory;
    return factory;
}

// Seconds the screen flash (or a held exposure) is given before a deferred shot when no exposure
// adjustment is expected.
constexpr double kCaptureFlowLockedExposureDelay = 0.2;
// Seconds the video start waits after the stabilisation mode changed.
constexpr double kCaptureFlowStabilizationDelay = 0.5;
// The controls' fade out when a recording starts and back in when it ends.
constexpr double kCaptureFlowControlsFadeOutDuration = 0.25;
constexpr double kCaptureFlowControlsFadeInDuration = 0.3;

bool captureFlowIsBGRA(const std::shared_ptr<capture::PixelBuffer>& buffer) {
    return buffer && buffer->pixelFormat() == capture::PixelFormat::BGRA32;
}

// A photo's preview (BGRA, or 4:2:0 bi-planar full range) as an sRGB image sampled down so that its
// shorter side is about `shortSide` pixels (never up): the thumbnail needs no more, and the filters
// then run on a small picture. Null for another pixel format or a buffer too short for its size.
imaging::Image captureFlowThumbnailSource(const capture::PixelBuffer& buffer, double shortSide) {
    const int width = buffer.width(), height = buffer.height();
    if (width <= 0 || height <= 0) return {};
    const bool bgra = buffer.pixelFormat() == capture::PixelFormat::BGRA32;
    const bool biPlanar = buffer.pixelFormat() == capture::PixelFormat::YCbCr420BiPlanarFullRange;
    if (!bgra && !biPlanar) return {};
    if (buffer.dataSize(0) < buffer.bytesPerRow(0) * std::size_t(height) ||
        buffer.bytesPerRow(0) < std::size_t(width) * (bgra ? 4 : 1))
        return {};
    if (biPlanar &&
        (buffer.planeCount() < 2 || buffer.dataSize(1) < buffer.bytesPerRow(1) * buffer.heightOfPlane(1) ||
         buffer.widthOfPlane(1) * 2 < std::size_t(width) ||
         buffer.heightOfPlane(1) * 2 < std::size_t(height)))
        return {};
    const double step = std::max(1.0, std::min(width, height) / std::max(1.0, shortSide));
    const int outWidth = std::max(1, int(std::lround(width / step)));
    const int outHeight = std::max(1, int(std::lround(height / step)));
    imaging::Bitmap bitmap = imaging::Bitmap::allocateUninitialized(
        outWidth, outHeight, imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB);
    auto clamp = [](double v) { return std::uint8_t(std::clamp(std::lround(v), 0l, 255l)); };
    for (int y = 0; y < outHeight; ++y) {
        const int sy = std::min(height - 1, int((y + 0.5) * step));
        std::uint8_t* out = bitmap.row(y);
        for (int x = 0; x < outWidth; ++x, out += 4) {
            const int sx = std::min(width - 1, int((x + 0.5) * step));
            if (bgra) {
                const std::uint8_t* p =
                    buffer.baseAddress(0) + buffer.bytesPerRow(0) * std::size_t(sy) + sx * 4;
                out[0] = p[2], out[1] = p[1], out[2] = p[0];
            } else {
                // BT.601, full range.
                const double luma =
                    buffer.baseAddress(0)[buffer.bytesPerRow(0) * std::size_t(sy) + std::size_t(sx)];
                const std::uint8_t* c = buffer.baseAddress(1) + buffer.bytesPerRow(1) * std::size_t(sy / 2) +
                                        std::size_t(sx / 2) * 2;
                const double cb = c[0] - 128.0, cr = c[1] - 128.0;
                out[0] = clamp(luma + 1.402 * cr);
                out[1] = clamp(luma - 0.344136 * cb - 0.714136 * cr);
                out[2] = clamp(luma + 1.772 * cb);
            }
            out[3] = 255;
        }
    }
    return imaging::Image::fromBitmap(std::move(bitmap));
}

}  // namespace

// The screen's listener for the still writer, the recorder and the camera's sample buffers. It holds
// the screen weakly; sample buffers arrive on the sample-buffer queue, the rest on the main queue.
class ZOVCaptureViewController::CaptureReports : public ZOVCaptureStillWriterDelegate,
                                                 public ZOVVideoRecordingDelegate,
                                                 public capture::SampleBufferDelegate {
public:
    CaptureReports(std::weak_ptr<ZOVCaptureViewController> screen, std::shared_ptr<ZOVCapturePreview> preview,
                   std::shared_ptr<ZOVVideoRecorder> recorder)
        : screen_(std::move(screen)), preview_(std::move(preview)), recorder_(std::move(recorder)) {}

    // MARK: Sample-buffer queue
    // Sound goes to the recorder; frames to the preview, whose one pass of the chain feeds the view,
    // the recorder and the open effect picker.
    void captureOutputDidOutputSampleBuffer(capture::Output& output,
                                            const std::shared_ptr<capture::SampleBuffer>& buffer,
                                            capture::Connection& connection) override {
        if (!buffer) return;
        if (buffer->mediaType() == capture::MediaType::Audio) {
            if (recorder_) recorder_->appendAudioSampleBuffer(*buffer);
            return;
        }
        if (preview_) preview_->captureOutputDidOutputSampleBuffer(output, buffer, connection);
    }

    // MARK: Still writer (main queue)
    void captureStillWriterDidSaveAsset(const photos::AssetPtr& asset,
                                        const std::optional<base::Error>& error) override {
        auto screen = screen_.lock();
        if (!screen) return;
        if (!screen->closeWhenShotStored_) screen->showProcessingActivityView(false);
        if (asset) {
            screen->didSaveAsset(asset);
            return;
        }
        // Nothing was stored: the thumbnail shows the last item that was, or none.
        screen->photoNotStored();
        // A close waiting for the photo says why before it goes on.
        if (screen->closeWhenShotStored_) {
            if (error) screen->sayShotFailed(error->localizedDescription);
            return;
        }
        screen->sayIfLibraryCannotBeOpened([error](ZOVCaptureViewController& shown) {
            if (error) shown.showAlertViewWithMessage(error->localizedDescription, base::localized("Error"));
        });
    }
    void captureStillWriterDidWriteOutputSet() override {
        if (auto screen = screen_.lock()) {
            if (!screen->closeWhenShotStored_) screen->showProcessingActivityView(false);
            screen->shutterReady();
        }
    }
    void captureStillWriterDidStoreOutputSet() override {
        auto screen = screen_.lock();
        if (!screen) return;
        if (screen->outputSetsBeingStored_ > 0) --screen->outputSetsBeingStored_;
        screen->closeOnceShotStored();
    }

    // MARK: Recorder (main queue)
    void videoRecorderStatusChanged(ZOVVideoRecorder&, ZOVVideoCaptureStatus status) override {
        auto screen = screen_.lock();
        if (!screen) return;
        screen->setVideoCaptureStatus(status);
        // The start has been tried: a stop pressed meanwhile is taken now.
        if (status == ZOVVideoCaptureStatusStartRequested && std::exchange(screen->recordingStartPending_, false) &&
            std::exchange(screen->stopWhenRecordingStarts_, false))
            screen->performCapture();
    }
    void videoRecorderSetIdleTimerDisabled(ZOVVideoRecorder&, bool disabled) override {
        if (auto screen = screen_.lock()) screen->setIdleTimerDisabled(disabled);
    }
    void videoRecorderSetShutterEnabled(ZOVVideoRecorder&, bool enabled) override {
        if (auto screen = screen_.lock()) screen->shutterButton_->setEnabled(enabled);
    }
    void videoRecorderShowAlert(ZOVVideoRecorder&, const std::string& message,
                                const std::string& title) override {
        if (auto screen = screen_.lock()) {
            screen->showAlertViewWithMessage(base::localized(message), base::localized(title));
            screen->movieStorageEnded(false);
        }
    }
    void videoRecorderDidStartWriting(ZOVVideoRecorder&) override {
        auto screen = screen_.lock();
        if (!screen) return;
        screen->recordingTimeLabel_->setHidden(false);
        screen->updateDisplayedRecordingTime();
    }
    void videoRecorderDidEndRecording(ZOVVideoRecorder&, const media::MovieWriter::Statistics& statistics) override {
        auto screen = screen_.lock();
        if (!screen) return;
        // A start that failed ends here too: a stop pressed meanwhile has nothing left to stop.
        screen->recordingStartPending_ = screen->stopWhenRecordingStarts_ = false;
        screen->recordingTimeTimer_.cancel();
        screen->recordingTimeLabel_->setText("");
        screen->recordingTimeLabel_->setHidden(true);
        screen->updateShutterButton();
        screen->recordingDidEnd();
        // A recording that wrote no picture leaves no movie to wait for; stopped by the user, it says so.
        if (statistics.videoFramesWritten == 0) {
            if (screen->movieBeingStored_) {
                screen->showProcessingActivityView(false);
                screen->showHUDMessage(base::localized("No video recorded: stopped before the first picture"),
                                       false);
            }
            screen->movieStorageEnded(true);
        }
    }
    void videoRecorderDidSaveAsset(ZOVVideoRecorder&, const photos::AssetPtr& asset) override {
        auto screen = screen_.lock();
        if (!screen) return;
        if (auto delegate = screen->delegate()) delegate->captureViewControllerDidPerformCapture(*screen);
        screen->showProcessingActivityView(false);
        if (asset) {
            screen->setLastCapturedAsset(asset);
            screen->showLastCaptureThumbnail(asset);
        }
        screen->movieStorageEnded(true);
    }
    void videoRecorderCouldNotStoreMovie(ZOVVideoRecorder&, const base::Error& error,
                                         std::function<void(bool retry)> answer) override {
        auto screen = screen_.lock();
        if (!screen) {
            answer(false);
            return;
        }
        screen->showProcessingActivityView(false);
        screen->movieStorageEnded(false);
        const std::string message =
            error.localizedDescription.empty()
                ? base::localized("The video could not be written to the photo library")
                : error.localizedDescription;
        auto alert =
            ui::AlertController::create(base::localized("Error"), message, ui::AlertControllerStyle::Alert);
        alert->addAction(ui::AlertAction::create(base::localized("Retry"), ui::AlertActionStyle::Default,
                                                 [answer](ui::AlertAction&) { answer(true); }));
        alert->addAction(ui::AlertAction::create(base::localized("Cancel"), ui::AlertActionStyle::Cancel,
                                                 [answer](ui::AlertAction&) { answer(false); }));
        alert->popoverPresentationController().setSourceView(screen->view());
        alert->popoverPresentationController().setSourceRect(screen->view()->bounds());
        ui::presentViewControllerInTurn(screen, alert, true, nullptr, [answer] { answer(false); });
    }
    void videoRecorderStoringLeftOverMovies(ZOVVideoRecorder&, bool active) override {
        if (auto screen = screen_.lock()) {
            screen->showProcessingActivityView(active);
            if (active) screen->showHUDMessage(base::localized("Writing video..."), false);
        }
    }

private:
    std::weak_ptr<ZOVCaptureViewController> screen_;
    std::shared_ptr<ZOVCapturePreview> preview_;
    std::shared_ptr<ZOVVideoRecorder> recorder_;
};

// MARK: Set-up

void ZOVCaptureViewController::startCaptureFlow() {
    if (!captureManager_ || captureReports_) return;
    auto weak =
        std::weak_ptr<ZOVCaptureViewController>(std::static_pointer_cast<ZOVCaptureViewController>(self()));
    auto recorder = captureManager_->videoRecorder();
    captureReports_ = std::make_shared<CaptureReports>(weak, preview_, recorder);
    recorder->setDelegate(captureReports_);
    if (preview_) preview_->setVideoRecorder(recorder);
    // The writer renders through the preview's chain, so that a photo looks like its preview.
    stillWriter_ = ZOVCaptureStillWriter::create(preview_ ? preview_->chain() : nullptr);
    stillWriter_->setDelegate(captureReports_);
    locationSource_ = ZOVGeoClueLocationSource::create();
    stillWriter_->setLocationSource(locationSource_);
    if (sampleBufferQueue_) {
        if (auto output = captureManager_->videoDataOutput())
            output->setSampleBufferDelegate(captureReports_, *sampleBufferQueue_);
        if (auto output = captureManager_->audioDataOutput())
            output->setSampleBufferDelegate(captureReports_, *sampleBufferQueue_);
    }
}

void ZOVCaptureViewController::checkForIncompleteVideoCaptures() {
    // A recording in progress writes its movie where the left-over ones wait: it is not one of them.
    if (!captureManager_ || !captureReports_ || videoCaptureStatus_ != 0) return;
    captureManager_->videoRecorder()->checkForIncompleteVideoCaptures();
}

void ZOVCaptureViewController::stopCaptureFlow() {
    deferredShotTimeout_.cancel();
    recordingTimeTimer_.cancel();
    if (thumbnailRequest_ != photos::kInvalidImageRequestID) {
        photos::ImageManager::defaultManager().cancelImageRequest(thumbnailRequest_);
        thumbnailRequest_ = photos::kInvalidImageRequestID;
    }
    if (captureManager_) {
        // A recording under way, or whose stop was asked for, is finished and stored, screen or not;
        // only a start no picture has followed yet is cancelled (it holds nothing).
        finishRecordingNow();
        captureManager_->abortVideoRecording();
        if (auto output = captureManager_->audioDataOutput())
            output->setSampleBufferDelegate({}, base::Queue::main());
    }
    captureReports_.reset();
}

void ZOVCaptureViewController::setFusionScreenFactory(FusionScreenFactory factory) {
    std::lock_guard lock(captureFlowFusionMutex());
    captureFlowFusionFactory() = std::move(factory);
}

// MARK: Shutter

namespace {

// Kept in the user defaults while a shutter press is held for the camera's first picture (when it was
// pressed): a run that ends with it there tells the next start that no photo was taken.
constexpr const char* kHeldShutterPressKey = "Camera.HeldShutterPress";

void keepHeldShutterPressMark(bool held) {
    auto& defaults = base::UserDefaults::standard();
    if (held)
        defaults.setValue(kHeldShutterPressKey, base::Value(base::Clock::current().wallTime()));
    else
        defaults.removeValue(kHeldShutterPressKey);
}

}  // namespace

std::string ZOVCaptureViewController::takeLostShutterPressNotice() {
    auto& defaults = base::UserDefaults::standard();
    if (defaults.value(kHeldShutterPressKey).isNull()) return {};
    defaults.removeValue(kHeldShutterPressKey);
    base::log(
        "ZOVCaptureViewController: the last run ended with a shutter press held for the camera's first "
        "picture: no photo was taken");
    return base::localized(
        "No photo was taken: Pixqua Pro ended before the camera's first picture, with the shutter pressed.");
}

void ZOVCaptureViewController::holdShutterPress() {
    if (sessionSetUpFailed_) {
        showHUDMessage(base::localized("No photo taken: the camera cannot be opened"), false);
        return;
    }
    base::log("ZOVCaptureViewController: shutter pressed before the camera's first picture: held");
    keepHeldShutterPressMark(true);
    shutterPressHeld_ = true;
    heldShutterPressWaitLimited_ = false;
    shutterButton_->setEnabled(false);
}

void ZOVCaptureViewController::takeHeldShutterPress() {
    if (!shutterPressHeld_) return;
    shutterPressHeld_ = false;
    heldShutterPressTimeout_.cancel();
    keepHeldShutterPressMark(false);
    shutterButton_->setEnabled(true);
    const std::uint32_t function = currentCameraFunction();
    const bool still = function == ZOVCameraFunctionStandard || function == ZOVCameraFunctionSelfie ||
                       function == ZOVCameraFunctionBigButton;
    // A screen closed meanwhile takes the photo it was asked for, but starts no recording, countdown or
    // steady shot nobody is left to see.
    if (leavingWithCapture() && !still)
        base::log("ZOVCaptureViewController: the camera closed before its first picture: the shutter "
                  "press starts nothing");
    else
        shutterAction();
    // A way out that waited for the press follows once its photo has reached the writer.
    leaveAfterStillCapture();
}

void ZOVCaptureViewController::dropHeldShutterPress(const std::string& why) {
    if (!shutterPressHeld_) return;
    shutterPressHeld_ = false;
    heldShutterPressTimeout_.cancel();
    shutterReady();
    base::log("ZOVCaptureViewController: " + why);
    // Said on the screen while the application goes on; otherwise (the screen closed, the application
    // ending) the next start says it.
    if (view()->window() && !terminationAwaitingCapture_) {
        showHUDMessage(why, false);
        keepHeldShutterPressMark(false);
    }
    leaveAfterStillCapture();
}

void ZOVCaptureViewController::limitHeldShutterPressWait() {
    // Leaving (closed, paused or the application ending) with a press held: the camera is given a
    // while to bring its first picture, and the way out is not held longer.
    if (!shutterPressHeld_ || std::exchange(heldShutterPressWaitLimited_, true)) return;
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    heldShutterPressTimeout_ = base::Queue::main().after(kHeldShutterPressTimeout, [weak] {
        if (auto strong = weak.lock())
            strong->dropHeldShutterPress(base::localized("No photo taken: the camera gave no picture"));
    });
}

void ZOVCaptureViewController::performCapture() {
    if (!captureManager_ || !captureManager_->session()) return;
    if (currentCameraFunction() != ZOVCameraFunctionVideo) {
        doCapture();
        return;
    }
    // Pressed again while the recording is being started: the stop, taken as soon as it has started.
    if (recordingStartPending_) {
        stopWhenRecordingStarts_ = true;
        shutterButton_->setEnabled(false);
        return;
    }
    auto recorder = captureManager_->videoRecorder();
    switch (recorder->shutterPressed()) {
        case ZOVVideoRecordingAction::StartRecording: {
            recordingStartPending_ = true;
            // The session turns to Video on its own queue, after a function switch still under way
            // there: changed from here beside that switch, a camera stopped by one could stay stopped.
            sessionControlQueue_.async([manager = captureManager_] {
                if (manager->cameraMode() != 1) manager->setCameraMode(1);
            });
            if (!captureManager_->supportsVideoStabilization()) {
                startVideoRecording();
                return;
            }
            captureManager_->setPreferredVideoStabilizationMode(capture::VideoStabilizationMode(
                int(settingsModel_.preferences().preferredVideoStabilizationMode)));
            shutterButton_->setImage(ui::Image::named("StopRecordingButton"));
            std::weak_ptr<ZOVCaptureViewController> weak =
                std::static_pointer_cast<ZOVCaptureViewController>(self());
            base::Queue::main().after(kCaptureFlowStabilizationDelay, [weak] {
                if (auto strong = weak.lock()) strong->startVideoRecording();
            });
            return;
        }
        case ZOVVideoRecordingAction::StopRecording:
            // The stop finishes the movie; the stabilization the user prefers comes back after it.
            restoreStabilizationAfterRecording_ = true;
            recordingTimeTimer_.cancel();
            recordingTimeLabel_->setText(base::localized("Saving..."));
            showProcessingActivityView(true);
            movieBeingStored_ = true;
            captureManager_->stopVideoRecording();
            return;
        case ZOVVideoRecordingAction::CancelWriter:
            restoreStabilizationAfterRecording_ = false;
            captureManager_->abortVideoRecording();
            return;
        case ZOVVideoRecordingAction::None:
            return;
    }
}

void ZOVCaptureViewController::startVideoRecording() {
    if (!captureManager_) return;
    // The start follows the session changes asked for before it: a recording asked for as the camera
    // opens in Video (its session still turning into the video one, which the microphone joins)
    // starts once the video session runs, with its sound.
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    sessionControlQueue_.async([weak] {
        base::Queue::main().async([weak] {
            if (auto strong = weak.lock()) strong->beginVideoRecording();
        });
    });
}

void ZOVCaptureViewController::beginVideoRecording() {
    if (!captureManager_) return;
    ZOVVideoRecordingSettings settings;
    auto device = captureManager_->currentDevice();
    auto format = device ? device->activeFormat() : std::nullopt;
    if (format)
        std::tie(settings.width, settings.height) =
            ZOVVideoRecordingFrameSize(format->videoDimensions.width, format->videoDimensions.height,
                                       currentCropMode(), defaultCropModeForCurrentCamera());
    if (format && format->maxFrameRate > 0) settings.expectedFrameRate = format->maxFrameRate;
    if (locationSource_)
        if (auto info = locationSource_->currentLocationInfo(); info && info->location)
            settings.location = photos::Location{info->location->latitude, info->location->longitude,
                                                 info->location->altitude};
    fadeOutControlsForRecording();
    // The writer (its file and encoders) is made on the session queue; the screen hears back here.
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    sessionControlQueue_.async([manager = captureManager_, settings, weak] {
        const bool started = manager->startVideoRecording(settings);
        base::Queue::main().async([weak, started] {
            auto strong = weak.lock();
            if (!strong) return;
            if (started) strong->updateDisplayedRecordingTime();
            else strong->recordingStartPending_ = strong->stopWhenRecordingStarts_ = false;
            strong->updateShutterButton();
        });
    });
}

std::vector<std::shared_ptr<ui::View>> ZOVCaptureViewController::viewsToHideDuringRecording() const {
    // The close mark stands where the thumbnail shows until the first capture.
    return {optionsButton_,         toggleCameraButton_, cropModeButton_,  functionView_,   lastCapturedImageView_,
            closeButton_,           effectsButton_,      outputModeLabel_, cameraTypeButton_};
}

// While recording only the picture, the shutter and the elapsed time show: the other controls fade out
// and the bars lose their shade.
void ZOVCaptureViewController::fadeOutControlsForRecording() {
    std::vector<std::shared_ptr<ui::View>> fading;
    for (const auto& view : viewsToHideDuringRecording())
        if (view && !view->isHidden() && view->alpha() > 0) fading.push_back(view);
    // Kept at once (not when the fade ends), so that a recording that ends within the fade brings
    // them back.
    viewsHiddenDuringRecording_.insert(viewsHiddenDuringRecording_.end(), fading.begin(), fading.end());
    auto top = topPanel_, bottom = bottomPanel_;
    ui::View::animate(kCaptureFlowControlsFadeOutDuration, [fading, top, bottom] {
        for (const auto& view : fading) view->setAlpha(0);
        top->setBackgroundColor(ui::Color::clear());
        bottom->setBackgroundColor(ui::Color::clear());
    });
}

void ZOVCaptureViewController::recordingDidEnd() {
    auto shown = std::exchange(viewsHiddenDuringRecording_, {});
    auto top = topPanel_, bottom = bottomPanel_, strip = std::static_pointer_cast<ui::View>(functionView_);
    ui::View::animate(kCaptureFlowControlsFadeInDuration, [shown, top, bottom, strip] {
        for (const auto& view : shown) view->setAlpha(1);
        top->setBackgroundColor(panelBackgroundColor());
        bottom->setBackgroundColor(panelBackgroundColor());
        strip->setBackgroundColor(panelBackgroundColor());
    });
    if (std::exchange(restoreStabilizationAfterRecording_, false) && captureManager_)
        captureManager_->setPreferredVideoStabilizationMode(capture::VideoStabilizationMode(
            int(settingsModel_.preferences().preferredVideoStabilizationMode)));
}

void ZOVCaptureViewController::updateDisplayedRecordingTime() {
    recordingTimeTimer_.cancel();
    if (!captureManager_) return;
    auto recorder = captureManager_->videoRecorder();
    const bool recording = recorder->videoCaptureStatus() == ZOVVideoCaptureStatusRecording;
    recordingTimeLabel_->setText(recording ? ZOVVideoRecordingElapsedText(recorder->elapsedRecordingTime())
                                           : base::localized("00:00"));
    recordingTimeLabel_->setHidden(false);
    const auto status = recorder->videoCaptureStatus();
    if (status != ZOVVideoCaptureStatusStartRequested && status != ZOVVideoCaptureStatusRecording) return;
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    recordingTimeTimer_ = base::Queue::main().after(1.0, [weak] {
        if (auto strong = weak.lock()) strong->updateDisplayedRecordingTime();
    });
}

// MARK: Still capture

void ZOVCaptureViewController::updateStilImageOutputType() {
    if (!captureManager_) return;
    const ZOVCameraPreferences& preferences = settingsModel_.preferences();
    const ZOVCaptureStillWriterState state = stillWriterState();
    const bool rawNeedsProcessing =
        isRawModeActive() &&
        (preferences.fullResolutionDNGPreview || preferences.rawMode == 2 || preferences.rawMode == 3);
    AVCamStillImageOutputType type = AVCamStillImageOutputTypeJPEG;
    std::optional<double> quality;
    const double q = preferences.imageCompressionQuality;
    // Whatever is rendered through the filter chain is taken as the 32-bit pixels the chain reads.
    if (state.filteringActive || flashBracketingActive() || rawNeedsProcessing ||
        exposureBracketingMode_ == 5) {
        type = AVCamStillImageOutputTypeBGRA;
    } else if (preferences.imageOutputFormat == ZOVCaptureStillWriter::kFormatJPEG) {
        if (q != 0.5) quality = q * 0.4 + 0.6;
    } else if (preferences.imageOutputFormat == ZOVCaptureStillWriter::kFormatHEIF) {
        type = AVCamStillImageOutputTypeHEVC;
        quality = q * 0.35 + 0.65;
    } else if (preferences.imageOutputFormat <= ZOVCaptureStillWriter::kFormatTIFF) {
        type = AVCamStillImageOutputTypeBGRA;
    }
    captureManager_->setStillImageOutputType(type);
    captureManager_->setCompressionQuality(quality);
}

ZOVCaptureStillWriterState ZOVCaptureViewController::stillWriterState() const {
    ZOVCaptureStillWriterState state;
    state.preferences = settingsModel_.preferences();
    state.filterSettings = currentFilterSettings();
    const ZOVCaptureFilterSettings& filter = state.filterSettings;
    const bool developActive = std::any_of(filter.developInputs.begin(), filter.developInputs.end(),
                                           [](const auto& input) { return input.second.toDouble(0) != 0; });
    state.filteringActive =
        filter.effectFilterId != "None" || developActive || filter.skinTuneIntensity != 0 ||
        filter.clarityIntensity != 0 || filter.vignetteIntensity != 0 || filter.denoiseIntensity != 0 ||
        filter.sharpnessIntensity != 0 || filter.currentCropMode != filter.defaultCropModeForCurrentCamera;
    state.exposureBracketingMode = exposureBracketingMode_;
    state.flashMode = flashMode_;
    if (captureManager_) {
        if (int orientation = captureManager_->videoOrientation(); orientation != 0)
            state.videoOrientation = orientation;
        state.usingFrontFacingCamera = captureManager_->cameraDevicePosition() == capture::Position::Front;
        if (auto device = captureManager_->currentDevice())
            if (auto format = device->activeFormat()) {
                state.highResolutionStillWidth = format->highResolutionStillImageDimensions.width;
                state.highResolutionStillHeight = format->highResolutionStillImageDimensions.height;
            }
    }
    return state;
}

void ZOVCaptureViewController::doCapture() {
    if (!captureManager_ || !stillWriter_) return;
    // The shutter comes back before a photo straight from the camera has arrived: a shot asked for
    // meanwhile follows once the one under way has ended, so that each keeps its own photos.
    if (captureInFlight_) {
        ++capturesRequestedMeanwhile_;
        shutterButton_->setEnabled(false);
        return;
    }
    captureInFlight_ = true;
    // A press made while the session still turns to the camera or mode the user chose is taken once
    // the session streams with them: never with the camera the user turned away from.
    if (sessionChangesUnderWay()) {
        captureWaitsForSession_ = true;
        shutterButton_->setEnabled(false);
        return;
    }
    captureProcessedOutputSet_.emplace();
    captureRawOutputSet_.emplace();
    shutterButton_->setEnabled(false);
    exposureChangedForCapture_ = false;
    updateInterfaceOrientation();
    updateStilImageOutputType();
    stillWriter_->setState(stillWriterState());
    auto device = captureManager_->currentDevice();
    const bool deviceHasFlash = device && device->hasFlash();

    flashBracketedCaptureInProgress_ = flashBracketingActive();
    if (flashBracketedCaptureInProgress_) {
        flashBracketingCurrentCaptureIndex_ = 0;
        captureManager_->setFocusMode(capture::FocusMode::Locked);
        if (deviceHasFlash) captureManager_->setFlashMode(capture::FlashMode::On);
    }

    bool frontFlashWanted = false;
    if (captureManager_->cameraDevicePosition() == capture::Position::Front) {
        if (flashMode_ == 1 || flashMode_ == 4 || flashMode_ == 5) {
            frontFlashWanted = true;
        } else if (flashMode_ == 2 && device) {
            auto format = device->activeFormat();
            frontFlashWanted = format && double(device->ISO()) > 0.9 * double(format->maxISO);
        }
    }
    if (frontFlashWanted && !deviceHasFlash) {
        setFrontFlashActive(true);
        defaultScreenBrightness_ = screenBrightness_;
        applyScreenBrightness(1.0);
        deferShotUntilExposureSettles();
        return;
    }
    captureManager_->setAdditionalMetadata(stillWriter_->metadataWithSupplementaryInformation(std::nullopt));
    requestStillImage(shutterSpeedPriorityModeActive_);
}

bool ZOVCaptureViewController::sessionChangesUnderWay() const {
    return cameraTurnsUnderWay_ > 0 || modeSwitchesUnderWay_ > 0;
}

void ZOVCaptureViewController::sessionChangeEnded() {
    if (!captureWaitsForSession_ || sessionChangesUnderWay()) return;
    captureWaitsForSession_ = false;
    captureInFlight_ = false;
    if (currentCameraFunction() == ZOVCameraFunctionVideo) {
        // The user went on to Video before the camera could take the photo: the shutter records now.
        capturesRequestedMeanwhile_ = 0;
        shutterButton_->setEnabled(true);
        showHUDMessage(base::localized("No photo taken: the camera turned to Video"), false);
        return;
    }
    doCapture();
}

void ZOVCaptureViewController::requestStillImage(bool useShutterSpeedPriority) {
    if (!captureManager_) return;
    if (useShutterSpeedPriority) {
        std::optional<ZOVExposureLimits> limits;
        double exposure = 0;
        if (auto device = captureManager_->currentDevice()) {
            if (auto format = device->activeFormat())
                limits =
                    ZOVExposureLimits{format->minExposureDuration.seconds(),
                                      format->maxExposureDuration.seconds(), format->minISO, format->maxISO};
            exposure = device->exposureDuration().seconds() * double(device->ISO());
        }
        // The time and sensitivity the viewfinder's readout shows for the slider's position.
        const float position = shutterSpeedSliderValue();
        auto seconds = ZOVCaptureValueMaps::shutterSpeedValueFromSlider(position, limits);
        auto iso = ZOVCaptureValueMaps::adaptedISOValue(exposure, position, limits);
        if (seconds && iso) {
            captureManager_->captureStillImageUsingShutterSpeed(*seconds, *iso);
            return;
        }
    }
    captureManager_->captureStillImage();
}

// A shot after the exposure has been measured afresh (under the lit screen, or without the flash).
// An exposure the user locked stays locked: the shot then follows after a short pause. Either way the
// shot is taken: when the camera does not report the end of its adjustment in time, it is taken then.
void ZOVCaptureViewController::deferShotUntilExposureSettles() {
    doCaptureWhenExposureFinishes_ = true;
    double wait = kDeferredShotTimeout;
    if (exposureLocked()) {
        wait = kCaptureFlowLockedExposureDelay;
    } else {
        exposureChangedForCapture_ = true;
        captureManager_->setExposureMode(capture::ExposureMode::Locked);
        captureManager_->setExposureMode(capture::ExposureMode::ContinuousAutoExposure);
    }
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    deferredShotTimeout_.cancel();
    deferredShotTimeout_ = base::Queue::main().after(wait, [weak] {
        if (auto strong = weak.lock()) strong->takeDeferredShot();
    });
}

void ZOVCaptureViewController::takeDeferredShot() {
    if (!doCaptureWhenExposureFinishes_ || !captureManager_) return;
    doCaptureWhenExposureFinishes_ = false;
    deferredShotTimeout_.cancel();
    captureManager_->captureStillImage();
}

void ZOVCaptureViewController::setFrontFlashActive(bool active) {
    frontFlashActive_ = active;
    if (!preview_) return;
    ZOVCapturePreview::Drawing drawing = preview_->drawing();
    drawing.frontFlashActive = active;
    preview_->setDrawing(drawing);
}

// The exposure the user had returns once the capture no longer needs a fresh one.
void ZOVCaptureViewController::restoreExposureAfterCapture() {
    if (!exposureChangedForCapture_ || !captureManager_) return;
    exposureChangedForCapture_ = false;
    captureManager_->setExposureMode(exposureLocked() ? capture::ExposureMode::Locked
                                                      : capture::ExposureMode::ContinuousAutoExposure);
}

void ZOVCaptureViewController::endFlashBracket() {
    if (!captureManager_) return;
    if (auto device = captureManager_->currentDevice(); device && device->hasFlash())
        captureManager_->setFlashMode(capture::FlashMode::On);
    setFocusMode(focusMode());
}

void ZOVCaptureViewController::captureManagerWillCapturePhoto(AVCamCaptureManager&) {
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    base::Queue::main().async([weak] {
        auto strong = weak.lock();
        if (!strong) return;
        strong->shutterButton_->setEnabled(false);
        // The shot's own thumbnail follows from its preview; until then none.
        ++strong->thumbnailCapture_;
        strong->captureThumbnailFromPreview_ = false;
        strong->lastCapturedImageView_->setImage(ui::Image());
        strong->showProcessingActivityView(true);
        strong->showShutterView(true);
        if (!strong->frontFlashActive_)
            base::Queue::main().after(0.1, [weak] {
                if (auto again = weak.lock()) again->showShutterView(false);
            });
    });
}

void ZOVCaptureViewController::captureManagerDidCapturePhoto(AVCamCaptureManager&) {
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    base::Queue::main().async([weak] {
        auto strong = weak.lock();
        if (!strong || !strong->captureManager_) return;
        auto& manager = *strong->captureManager_;
        // A photo that failed has ended the bracket already.
        if (strong->flashBracketedCaptureInProgress_ && strong->captureProcessedOutputSet_) {
            if (strong->flashBracketingCurrentCaptureIndex_ == 0) {
                manager.setFlashMode(capture::FlashMode::Off);
                manager.setFocusMode(capture::FocusMode::Locked);
            } else {
                strong->endFlashBracket();
            }
        }
        if (manager.stillImageOutputType() == AVCamStillImageOutputTypeJPEG) strong->shutterReady();
    });
}

void ZOVCaptureViewController::captureManagerDidFinishProcessingPhoto(
    AVCamCaptureManager&, const CapturePhotoPtr& photo, const std::optional<base::Error>& error) {
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    base::Queue::main().async([weak, photo, error] {
        auto strong = weak.lock();
        if (!strong) return;
        if (error || !photo) {
            // The capture ends here: nothing of it is written or handed on.
            strong->captureProcessedOutputSet_.reset();
            strong->captureRawOutputSet_.reset();
            if (!strong->closeWhenShotStored_) strong->showProcessingActivityView(false);
            strong->sayShotFailed(error ? error->localizedDescription
                                        : base::localized("The photo could not be taken."));
            strong->shutterReady();
            // The thumbnail the shot cleared shows the last capture again.
            if (strong->lastCapturedImageView_->image().isNull() && strong->lastCapturedAsset_)
                strong->showLastCaptureThumbnail(strong->lastCapturedAsset_);
            return;
        }
        if (!strong->captureProcessedOutputSet_ || !strong->captureRawOutputSet_) return;
        (photo->isRawPhoto() ? *strong->captureRawOutputSet_ : *strong->captureProcessedOutputSet_)
            .push_back(photo);
        strong->makeThumbnailFromPhotoPreview(photo);
    });
}

void ZOVCaptureViewController::makeThumbnailFromPhotoPreview(const CapturePhotoPtr& photo) {
    // Without a library the photo is not stored: no thumbnail shows it.
    if (libraryAnswer_ && !libraryAnswer_->opens) return;
    auto buffer = photo ? photo->previewPixelBuffer() : nullptr;
    auto chain = preview_ ? preview_->chain() : nullptr;
    if (!buffer || !chain) return;
    base::Size size = lastCapturedImageView_->bounds().size;
    if (size.width <= 0 || size.height <= 0) size = thumbnailSize_;
    const double scale = ui::Screen::main().scale();
    const base::Size target{size.width * scale, size.height * scale};
    if (!(target.width > 0) || !(target.height > 0)) return;
    captureThumbnailFromPreview_ = true;
    const auto& metadata = photo->metadata();
    auto orientation = metadata.find(imageio::keys::Orientation);
    const int exif = orientation == metadata.end() ? 1 : int(orientation->second.toInt(1));
    const ZOVCaptureFilterSettings settings = currentFilterSettings();
    const std::uint64_t capture = thumbnailCapture_;
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    gl::renderWork().async(thumbnailQueue_, [weak, buffer, chain, target, exif, settings, scale, capture] {
        // The square of the picture as the photo was filtered, upright, filling the thumbnail.
        imaging::Image image = captureFlowThumbnailSource(*buffer, std::max(target.width, target.height));
        if (image) image = chain->filteredImageFromImage(image, settings, false);
        if (image) image = CIImageUtil::croppedToSquare(image);
        if (image && exif != 1) image = CIImageOrientation::imageTransformedForExifOrientation(image, exif);
        if (image) image = CIImageUtil::imageByScalingToFitSize(image, target);
        std::optional<ui::Image> thumbnail;
        if (image && chain->context())
            thumbnail = CIImageUtil::createUIImageWithContext(image, *chain->context(), scale);
        if (!thumbnail || thumbnail->isNull()) {
            base::log("ZOVCaptureViewController: no thumbnail could be made from the photo's preview");
            return;
        }
        base::Queue::main().async([weak, thumbnail = *thumbnail, capture] {
            if (auto strong = weak.lock()) strong->showCaptureThumbnail(thumbnail, capture);
        });
    });
}

void ZOVCaptureViewController::showCaptureThumbnail(const ui::Image& thumbnail, std::uint64_t capture) {
    // A thumbnail made for an earlier shot never replaces a newer one.
    if (capture != thumbnailCapture_) return;
    const bool hadImage = !lastCapturedImageView_->image().isNull();
    lastCapturedImageView_->setImage(thumbnail);
    lastCapturedImageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    closeButton_->setImage(ui::Image());
    if (hadImage) return;
    // The first photo of a shot zooms in, turned as the controls are.
    auto view = lastCapturedImageView_;
    const base::AffineTransform turn = rotationTransformForCurrentOrientation();
    view->setTransform(base::AffineTransform::scale(0.01, 0.01).concatenating(turn));
    ui::View::animate(0.25, [view, turn] { view->setTransform(turn); });
}

void ZOVCaptureViewController::captureManagerDidFinishCapture(AVCamCaptureManager&) {
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    base::Queue::main().async([weak] {
        auto strong = weak.lock();
        if (!strong) return;
        strong->handleCaptureFinished();
        // After the next shot a queued press starts (from the main queue) has begun.
        base::Queue::main().async([weak] {
            if (auto again = weak.lock()) again->leaveAfterStillCapture();
        });
    });
}

void ZOVCaptureViewController::endCaptureInFlight() {
    captureInFlight_ = false;
    if (capturesRequestedMeanwhile_ == 0) return;
    --capturesRequestedMeanwhile_;
    // After the ended capture's photos have been handed on.
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    base::Queue::main().async([weak] {
        if (auto strong = weak.lock()) strong->doCapture();
    });
}

void ZOVCaptureViewController::handleCaptureFinished() {
    if (auto delegate = this->delegate()) delegate->captureViewControllerDidPerformCapture(*this);
    if (currentCameraFunction() == ZOVCameraFunctionStabilization) updateShutterButton();
    const bool failed = !captureProcessedOutputSet_ || !captureRawOutputSet_;
    const bool bracketGoesOn =
        flashBracketedCaptureInProgress_ && flashBracketingCurrentCaptureIndex_ == 0 && !failed;
    if (!bracketGoesOn) endCaptureInFlight();

    if (frontFlashActive_ && bracketGoesOn) {
        // The shot without flash follows in darkness.
        applyScreenBrightness(0);
        if (shutterView_) shutterView_->setBackgroundColor(ui::Color::black());
    } else if (frontFlashActive_) {
        setFrontFlashActive(false);
        applyScreenBrightness(defaultScreenBrightness_);
        showShutterView(false);
    } else {
        showShutterView(false);
    }

    if (bracketGoesOn) {
        flashBracketingCurrentCaptureIndex_ = 1;
        deferShotUntilExposureSettles();
        return;
    }
    if (failed && flashBracketedCaptureInProgress_ && flashBracketingCurrentCaptureIndex_ == 0)
        endFlashBracket();
    doCaptureWhenExposureFinishes_ = false;
    deferredShotTimeout_.cancel();
    restoreExposureAfterCapture();
    if (flashMode_ == 4) setDeviceFlashMode();
    // A capture whose photo failed has been reported and ends without a hand-off.
    if (failed) return;
    if (exposureBracketingMode_ == 5)
        doHDRProcessing();
    else if (flashMode_ == 5)
        doFlashFusionProcessing();
    else
        writeCaptureOutputSet();
}

void ZOVCaptureViewController::captureManagerAdjustingExposureChanged(AVCamCaptureManager&, bool active) {
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    base::Queue::main().async([weak, active] {
        auto strong = weak.lock();
        if (!strong) return;
        base::Queue::main().after(0.01, [weak] {
            if (auto again = weak.lock()) again->updateFocusExposurePOIOverlays();
        });
        if (!active && strong->doCaptureWhenExposureFinishes_ && !strong->exposureLocked())
            strong->takeDeferredShot();
    });
}

void ZOVCaptureViewController::captureManagerAdjustingFocusChanged(AVCamCaptureManager& manager,
                                                                   bool active) {
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    std::weak_ptr<AVCamCaptureManager> weakManager = manager.weak_from_this();
    base::Queue::main().async([weak, weakManager, active] {
        auto strong = weak.lock();
        if (!strong) return;
        strong->updateFocusExposurePOIOverlays();
        auto reporting = weakManager.lock();
        if (active || !reporting) return;
        // A focus the user asked for beeps once it has settled (a new adjustment right after is
        // still under way, and the beep waits for its end).
        if (strong->poiController_ && strong->poiController_->beepWhenFocusComplete())
            base::Queue::main().after(0.05, [weak, weakManager] {
                auto again = weak.lock();
                auto manager = weakManager.lock();
                if (!again || !manager || !again->poiController_ ||
                    !again->poiController_->beepWhenFocusComplete())
                    return;
                if (auto device = manager->currentDevice(); device && device->isAdjustingFocus()) return;
                if (again->settingsModel_.preferences().uiSoundsEnabled && again->focusSoundEffect_)
                    again->focusSoundEffect_->play();
                again->poiController_->setBeepWhenFocusComplete(false);
            });
        // A focus at a point holds until it is done; then the camera follows the scene again, unless
        // the user focuses by hand or a flash bracket needs the focus of its first shot.
        if (strong->focusMode() == 1 || strong->flashBracketedCaptureInProgress_) return;
        reporting->setFocusMode(capture::FocusMode::ContinuousAutoFocus);
    });
}

void ZOVCaptureViewController::captureManagerFlashActiveChanged(AVCamCaptureManager&, bool) {
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    base::Queue::main().async([weak] {
        if (auto strong = weak.lock()) strong->updateFlashModeButton();
    });
}

void ZOVCaptureViewController::writeCaptureOutputSet() {
    if (!stillWriter_ || !captureProcessedOutputSet_ || !captureRawOutputSet_) {
        shutterReady();
        showProcessingActivityView(false);
        return;
    }
    auto processed = std::move(*captureProcessedOutputSet_);
    auto raw = std::move(*captureRawOutputSet_);
    captureProcessedOutputSet_.reset();
    captureRawOutputSet_.reset();
    ++outputSetsBeingStored_;
    stillWriter_->writeCaptureOutputSet(processed, raw);
}

void ZOVCaptureViewController::shutterReady() {
    shutterButton_->setEnabled(!closeWhenShotStored_);
}

void ZOVCaptureViewController::sayShotFailed(const std::string& message) {
    if (closeWhenShotStored_)
        shotFailureWhileClosing_ = message;
    else
        showAlertViewWithMessage(message, base::localized("Error"));
}

void ZOVCaptureViewController::photoNotStored() {
    // A thumbnail made from the photo's preview shows a picture the library does not have; a shot
    // under way meanwhile brings its own.
    if (!captureThumbnailFromPreview_ || captureInFlight_) return;
    captureThumbnailFromPreview_ = false;
    showLastSavedItemThumbnail();
}

void ZOVCaptureViewController::didSaveAsset(const photos::AssetPtr& asset) {
    if (!asset) return;
    setLastCapturedAsset(asset);
    // A shot's thumbnail comes from its photos' previews; one without any takes the library's, unless
    // the next shot is under way already (it brings its own).
    if (!captureThumbnailFromPreview_ && !captureInFlight_) showLastCaptureThumbnail(asset);
}

void ZOVCaptureViewController::showLastCaptureThumbnail(const photos::AssetPtr& asset) {
    // Thumbnails still being made from an earlier shot's previews no longer show; this one shows
    // unless a shot begins before it arrives.
    const std::uint64_t capture = ++thumbnailCapture_;
    auto& manager = photos::ImageManager::defaultManager();
    if (thumbnailRequest_ != photos::kInvalidImageRequestID) manager.cancelImageRequest(thumbnailRequest_);
    const double scale = ui::Screen::main().scale();
    base::Size size = lastCapturedImageView_->bounds().size;
    if (size.width <= 0 || size.height <= 0) size = {60, 60};
    photos::ImageRequestOptions options;
    options.deliveryMode = photos::ImageRequestDeliveryMode::HighQualityFormat;
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    thumbnailRequest_ = manager.requestImageForAsset(
        *asset, {size.width * scale, size.height * scale}, photos::ImageContentMode::AspectFill, options,
        [weak, asset, capture](const ui::Image& image, const base::Dictionary&) {
            base::Queue::main().async([weak, asset, capture, image] {
                auto strong = weak.lock();
                if (!strong || strong->lastCapturedAsset() != asset || strong->thumbnailCapture_ != capture)
                    return;
                strong->thumbnailRequest_ = photos::kInvalidImageRequestID;
                if (!image.isNull()) strong->updateAlbumPosterImage(image, true);
            });
        });
}

// A burst whose review ended without a save left its preview's thumbnail: the last item saved
// shows again, or none.
void ZOVCaptureViewController::showLastSavedItemThumbnail() {
    if (lastCapturedAsset_) {
        showLastCaptureThumbnail(lastCapturedAsset_);
        return;
    }
    ++thumbnailCapture_;  // thumbnails still being made from the burst's previews no longer show
    updateAlbumPosterImage(ui::Image(), false);
}

// MARK: Curtain, alerts, pausing

void ZOVCaptureViewController::showShutterView(bool show) {
    if (show && (!shutterView_ || !shutterView_->superview())) {
        if (!shutterView_) shutterView_ = std::make_shared<ui::View>(videoPreviewView_->bounds());
        shutterView_->setFrame(videoPreviewView_->bounds());
        shutterView_->setAlpha(1);
        videoPreviewView_->addSubview(shutterView_);
        const bool flashScene = captureManager_ && captureManager_->isFlashScene();
        shutterView_->setBackgroundColor(flashScene ? ui::Color::white() : ui::Color::black());
        return;
    }
    if (!shutterView_ || !shutterView_->superview()) return;
    auto curtain = shutterView_;
    ui::View::animate(
        0.2, [curtain] { curtain->setAlpha(0); },
        [curtain](bool) {
            curtain->setAlpha(1);
            curtain->removeFromSuperview();
        });
}

void ZOVCaptureViewController::showAlertViewWithMessage(const std::string& message,
                                                        const std::string& title) {
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    base::Queue::main().async([weak, message, title] {
        auto strong = weak.lock();
        if (!strong) return;
        auto alert = ui::AlertController::create(title, message, ui::AlertControllerStyle::Alert);
        alert->addAction(
            ui::AlertAction::create(base::localized("OK"), ui::AlertActionStyle::Cancel, nullptr));
        alert->popoverPresentationController().setSourceView(strong->view());
        alert->popoverPresentationController().setSourceRect(strong->view()->bounds());
        ui::presentViewControllerInTurn(strong, alert, true);
    });
}

void ZOVCaptureViewController::pauseCamera(bool pause) {
    if (!captureManager_) return;
    auto manager = captureManager_;
    auto glk = glkView_;
    // Starting and stopping wait for the camera: off the main thread, on the one queue that runs the
    // session's starts and stops in the order they were asked.
    if (pause) {
        sessionControlQueue_.async([manager] {
            if (auto session = manager->session(); session && session->isRunning()) manager->stopRunning();
        });
        ui::View::animate(0.3, [glk] { glk->setAlpha(0); });
        return;
    }
    sessionControlQueue_.async([manager] {
        if (auto session = manager->session(); session && !session->isRunning()) manager->startRunning();
    });
    ui::View::animate(0.5, [glk] { glk->setAlpha(1); });
}

// MARK: Fusion hand-off

std::function<void()> ZOVCaptureViewController::fusionConversionObserver;

void ZOVCaptureViewController::prepareFusionImages(FusionKind kind) {
    if (leavingWithCapture()) {
        storeBurstShots();
        return;
    }
    fusionImagesBeingPrepared_ = true;
    pauseCamera(true);
    auto chain = preview_ ? preview_->chain() : nullptr;
    std::vector<CapturePhotoPtr> photos;
    if (captureProcessedOutputSet_) photos = *captureProcessedOutputSet_;
    const ZOVCaptureFilterSettings settings = currentFilterSettings();
    // The fusion screen's context is made here too, the first time (making one holds its thread for a
    // quarter of a second and more on a busy machine): the screen is handed a finished one.
    std::shared_ptr<gl::ShareGroup> group = fusionGLContext_ ? nullptr : ui::Compositor::applicationShareGroup();
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    gl::renderWork().async(fusionQueue_, [weak, kind, chain, photos = std::move(photos), settings, group,
                                          observer = fusionConversionObserver] {
        if (observer) observer();
        std::shared_ptr<gl::Context> context = group ? group->createContext() : nullptr;
        std::vector<imaging::Image> images;
        for (const auto& photo : photos) {
            if (!chain || !photo || !captureFlowIsBGRA(photo->pixelBuffer())) continue;
            imaging::Image image =
                chain->filteredImageFromPixelBuffer(*photo->pixelBuffer(), settings, false);
            if (image.isNull()) continue;
            const auto& metadata = photo->metadata();
            auto orientation = metadata.find(imageio::keys::Orientation);
            const int exif = orientation == metadata.end() ? 0 : int(orientation->second.toInt());
            images.push_back(CIImageOrientation::imageTransformedForExifOrientation(image, exif));
        }
        base::Queue::main().async([weak, kind, images = std::move(images), context]() mutable {
            auto strong = weak.lock();
            if (!strong) return;
            strong->fusionImagesBeingPrepared_ = false;
            if (!strong->fusionGLContext_) strong->fusionGLContext_ = std::move(context);
            if (strong->leavingWithCapture()) {
                strong->storeBurstShots();
            } else {
                strong->fusionImagesPrepared(kind, std::move(images));
            }
            // A pause or a way out taken meanwhile follows now.
            strong->leaveAfterStillCapture();
        });
    });
}

void ZOVCaptureViewController::fusionImagesPrepared(FusionKind kind, std::vector<imaging::Image> images) {
    showProcessingActivityView(false);
    shutterButton_->setEnabled(true);
    // The HDR screen fuses three exposures, the flash screen two shots: fewer cannot be fused, and the
    // user hears why.
    const bool hdr = kind == FusionKind::HDR;
    if (hdr ? images.size() != 3 : images.size() < 2) {
        pauseCamera(false);
        showAlertViewWithMessage(base::localized(hdr ? "The HDR exposures could not be prepared."
                                                     : "The flash bracket could not be prepared."),
                                 base::localized("Error"));
        return;
    }
    presentFusionScreen(kind, std::move(images));
}

bool ZOVCaptureViewController::leavingWithCapture() const {
    return departureAwaitingCapture_ || terminationAwaitingCapture_ || closeWhenShotStored_;
}

void ZOVCaptureViewController::storeBurstShots() {
    // Nobody is left to fuse the burst: what the user shot is kept, shot by shot.
    if (stillWriter_) {
        ZOVCaptureStillWriterState state = stillWriter_->state();
        state.preferences.saveBracketedExposures = true;
        stillWriter_->setState(state);
    }
    showProcessingActivityView(false);
    writeCaptureOutputSet();
}

void ZOVCaptureViewController::doHDRProcessing() {
    prepareFusionImages(FusionKind::HDR);
}

void ZOVCaptureViewController::doFlashFusionProcessing() {
    prepareFusionImages(FusionKind::Flash);
}

void ZOVCaptureViewController::presentFusionScreen(FusionKind kind, std::vector<imaging::Image> images) {
    FusionScreenFactory factory;
    {
        std::lock_guard lock(captureFlowFusionMutex());
        factory = captureFlowFusionFactory();
    }
    FusionRequest request;
    request.kind = kind;
    request.images = std::move(images);
    request.glContext = fusionGLContext_;
    request.colorSpace = currentFilterSettings().outputColorSpace;
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    auto once = std::make_shared<std::once_flag>();
    request.finished = [weak, kind, once](ui::ViewController& screen, FusionRequest::FusedImageSource fused) {
        std::call_once(*once, [&] {
            if (auto strong = weak.lock()) strong->finishFusion(screen, kind, std::move(fused));
        });
    };
    auto screen = factory ? factory(std::move(request)) : nullptr;
    if (!screen) {
        pauseCamera(false);
        showAlertViewWithMessage(base::localized("The fusion screen is not available."),
                                 base::localized("Error"));
        return;
    }
    ui::presentViewControllerInTurn(self(), screen, true);
}

void ZOVCaptureViewController::finishFusion(ui::ViewController& screen, FusionKind kind,
                                            FusionRequest::FusedImageSource fusedImage) {
    std::weak_ptr<ZOVCaptureViewController> weak = std::static_pointer_cast<ZOVCaptureViewController>(self());
    // The fusion screen is presented by the camera or by the container it sits in.
    std::weak_ptr<ui::ViewController> presenter = screen.presentingViewController();
    auto close = [weak, presenter] {
        auto strong = weak.lock();
        if (!strong) return;
        strong->pauseCamera(false);
        if (auto presenting = presenter.lock()) presenting->dismissViewController(true);
    };
    if (!fusedImage) {
        showLastSavedItemThumbnail();
        close();
        return;
    }
    ui::ProgressHUD::showHUDAddedTo(screen.view(), false);
    // The fused item carries the last shot's metadata, upright; a flash fusion is lit by its flash
    // shot and says what that shot's flash did.
    base::Dictionary properties;
    if (captureProcessedOutputSet_ && !captureProcessedOutputSet_->empty() &&
        captureProcessedOutputSet_->back())
        properties = captureProcessedOutputSet_->back()->metadata();
    properties[imageio::keys::Orientation] = 1;
    if (kind == FusionKind::Flash && captureProcessedOutputSet_)
        for (const auto& photo : *captureProcessedOutputSet_) {
            if (!photo) continue;
            const base::Value metadata(photo->metadata());
            const base::Value& flash = metadata[imageio::keys::ExifDictionary][imageio::keys::ExifFlash];
            if ((flash.toInt(0) & 1) == 0) continue;  // bit 0: the flash fired
            base::Dictionary merged;
            if (const base::Dictionary* own = properties[imageio::keys::ExifDictionary].dictionaryValue())
                merged = *own;
            merged[imageio::keys::ExifFlash] = flash;
            properties[imageio::keys::ExifDictionary] = base::Value(merged);
            break;
        }
    writeCaptureOutputSet();
    fusedImage([weak, kind, properties, close](std::optional<imaging::Image> image) {
        base::Queue::main().async([weak, kind, properties, close, image] {
            auto strong = weak.lock();
            if (!strong || !strong->stillWriter_) return;
            if (!image || image->isNull()) {
                base::log("ZOVCaptureViewController: the fusion screen gave no image");
                strong->showAlertViewWithMessage(base::localized("The fused image could not be made."),
                                                 base::localized("Error"));
                strong->showLastSavedItemThumbnail();
                close();
                return;
            }
            strong->stillWriter_->createAssetWithImage(
                *image, properties,
                [weak, kind, close](photos::AssetPtr asset, std::optional<base::Error> error) {
                    base::Queue::main().async([weak, kind, close, asset, error] {
                        auto strong = weak.lock();
                        if (!strong) return;
                        if (asset) {
                            const bool hdr = kind == FusionKind::HDR;
                            ZOVCaptureStillWriter::setBracketType(
                                hdr ? ZOVCaptureStillWriter::kBracketTypeExposure
                                    : ZOVCaptureStillWriter::kBracketTypeFlash,
                                255, hdr ? base::localized("HDR") : std::string("☯"), *asset);
                            // The fused picture is the capture's result: its thumbnail shows.
                            strong->setLastCapturedAsset(asset);
                            strong->showLastCaptureThumbnail(asset);
                        } else if (error) {
                            base::log("ZOVCaptureViewController: the fused image was not saved: " +
                                      error->localizedDescription);
                        }
                        close();
                    });
                });
        });
    });
}
