// AVCamCaptureManager: video recording. The recorder (ZOVVideoRecorder) writes the movie; the manager
// gives it what only the capture back end knows (the device's orientation, the camera in use, whether
// a microphone is connected) and drives the device around it: smooth autofocus while recording, video
// stabilisation off once a recording stops.
#include "camera/core/AVCamCaptureManager.h"
#include "camera/core/ZOVVideoRecorder.h"

std::shared_ptr<ZOVVideoRecorder> AVCamCaptureManager::videoRecorder() {
    if (!videoRecorder_) {
        videoRecorder_ = ZOVVideoRecorder::create();
        std::weak_ptr<AVCamCaptureManager> weak = weak_from_this();
        videoRecorder_->setRecordingEndedHandler([weak] {
            auto manager = weak.lock();
            if (manager && manager->smoothAutoFocusSupported()) manager->setSmoothAutoFocusEnabled(false);
        });
    }
    return videoRecorder_;
}

bool AVCamCaptureManager::startVideoRecording(ZOVVideoRecordingSettings settings) {
    auto recorder = videoRecorder();
    settings.quarterTurnsClockwise =
        ZOVVideoRecordingQuarterTurns(videoOrientation(), cameraDevicePosition());
    // Sound only with a microphone in the session: in the format its blocks came in, or, before the
    // first one has come (a recording started as the camera opens), the one the microphone declares.
    auto microphone = audioInput();
    if (!microphone) {
        settings.audioFormat.reset();
    } else if (!settings.audioFormat) {
        settings.audioFormat = recorder->currentAudioFormat();
        if (!settings.audioFormat && microphone->device()) settings.audioFormat = microphone->device()->audioFormat();
    }
    if (smoothAutoFocusSupported()) setSmoothAutoFocusEnabled(true);
    return recorder->startVideoRecording(settings);
}

void AVCamCaptureManager::stopVideoRecording() {
    auto recorder = videoRecorder();
    const auto status = recorder->videoCaptureStatus();
    if (status != ZOVVideoCaptureStatusRecording && status != ZOVVideoCaptureStatusStartRequested) return;
    recorder->stopVideoRecording();
    setPreferredVideoStabilizationMode(capture::VideoStabilizationMode::Off);
}

void AVCamCaptureManager::abortVideoRecording() {
    auto recorder = videoRecorder();
    auto status = recorder->videoCaptureStatus();
    recorder->abortVideoRecording();
    if (status != ZOVVideoCaptureStatusIdle && status != ZOVVideoCaptureStatusFinishing)
        setPreferredVideoStabilizationMode(capture::VideoStabilizationMode::Off);
}

std::uint64_t AVCamCaptureManager::videoCaptureStatus() const {
    return videoRecorder_ ? videoRecorder_->videoCaptureStatus() : ZOVVideoCaptureStatusIdle;
}
