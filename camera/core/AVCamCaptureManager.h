// AVCamCaptureManager: the camera's capture back end. It owns one capture session (a camera input, a
// microphone input in video mode, a photo output, a video data output and, with a microphone, an audio
// data output), wraps every device control the camera screen uses, tracks the phone's orientation from
// the accelerometer, relays changes of the camera's properties and the photo callbacks to its delegate,
// and follows cameras being connected and disconnected. It also builds the photo settings of every
// capture (format, RAW, brackets, flash, metadata) and takes the two kinds of captures (that photo
// side is in AVCamCaptureManagerPhoto.cpp).
//
// Threads: the manager is used from the main thread (its session may be started from a global queue).
// Property changes and photo callbacks reach the delegate synchronously on the thread the capture layer
// reports them on; device connections are handled on the main queue; orientation samples on a serial
// queue of the manager's own. `stateMutex_` guards the state those threads read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Queue.h"
#include "platform/base/Value.h"
#include "platform/capture/DataOutputs.h"
#include "platform/capture/Device.h"
#include "platform/capture/DeviceManager.h"
#include "platform/capture/PhotoOutput.h"
#include "platform/capture/Session.h"
#include "platform/sensors/MotionManager.h"

class AVCamCaptureManager;
class ZOVVideoRecorder;
struct ZOVVideoRecordingSettings;

// What the manager tells the camera screen. Every operation is optional.
class AVCamCaptureManagerDelegate {
public:
    virtual ~AVCamCaptureManagerDelegate() = default;
    virtual void captureManagerDidFailWithError(AVCamCaptureManager&, const base::Error&) {}
    virtual void captureManagerDidFinishProcessingPhoto(AVCamCaptureManager&,
                                                        const std::shared_ptr<capture::CapturePhoto>&,
                                                        const std::optional<base::Error>&) {}
    virtual void captureManagerDeviceConfigurationChanged(AVCamCaptureManager&) {}
    virtual void captureManagerWillCapturePhoto(AVCamCaptureManager&) {}
    virtual void captureManagerDidCapturePhoto(AVCamCaptureManager&) {}
    virtual void captureManagerDidFinishCapture(AVCamCaptureManager&) {}
    // Declared for receivers; this manager never sends it.
    virtual void captureManagerStillImageStabilizationActiveChanged(AVCamCaptureManager&, bool) {}
    virtual void captureManagerTorchActiveChanged(AVCamCaptureManager&, bool) {}
    virtual void captureManagerFlashActiveChanged(AVCamCaptureManager&, bool) {}
    virtual void captureManagerAdjustingFocusChanged(AVCamCaptureManager&, bool) {}
    virtual void captureManagerAdjustingExposureChanged(AVCamCaptureManager&, bool) {}
    virtual void captureManagerAdjustingWhiteBalanceChanged(AVCamCaptureManager&, bool) {}
    virtual void captureManagerFocusModeChanged(AVCamCaptureManager&, std::int64_t) {}
    virtual void captureManagerFocusLensPositionChanged(AVCamCaptureManager&, float) {}
    virtual void captureManagerExposureModeChanged(AVCamCaptureManager&, std::int64_t) {}
    virtual void captureManagerExposureTargetOffsetChanged(AVCamCaptureManager&, float) {}
    virtual void captureManagerExposureDurationChanged(AVCamCaptureManager&, capture::Time) {}
    virtual void captureManagerISOChanged(AVCamCaptureManager&, float) {}
    virtual void captureManagerWhiteBalanceModeChanged(AVCamCaptureManager&, std::int64_t) {}
    virtual void captureManagerWhiteBalanceChanged(AVCamCaptureManager&, float /*temperature*/,
                                                   float /*tint*/) {}
    virtual void captureManagerLowLightBoostChanged(AVCamCaptureManager&, bool) {}
    virtual void captureManagerAutoFocusRangeRestrictionChanged(AVCamCaptureManager&, std::int64_t) {}
};

// Format of the processed photo.
enum AVCamStillImageOutputType : std::uint64_t {
    AVCamStillImageOutputTypeUnknown = 0,
    AVCamStillImageOutputTypeJPEG = 1,
    AVCamStillImageOutputTypeHEVC = 2,
    AVCamStillImageOutputTypeBGRA = 3,
    AVCamStillImageOutputType420f = 4,
};

// One captured photo as the still capture flow keeps it.
struct ZOVCaptureOutput {
    std::shared_ptr<capture::CapturePhoto> avCapturePhoto;
};

class AVCamCaptureManager : public std::enable_shared_from_this<AVCamCaptureManager> {
public:
    // A manager on the shared device manager; `motionSource` replaces the machine's accelerometer
    // (tests). Orientation tracking starts at once.
    static std::shared_ptr<AVCamCaptureManager> create(
        std::shared_ptr<sensors::MotionSource> motionSource = nullptr);
    ~AVCamCaptureManager();
    AVCamCaptureManager(const AVCamCaptureManager&) = delete;
    AVCamCaptureManager& operator=(const AVCamCaptureManager&) = delete;

    void setDelegate(std::weak_ptr<AVCamCaptureManagerDelegate> delegate);

    // MARK: Session
    // Builds the session on the camera of that position and type, or, when the device lacks that type,
    // on the default camera of the position. True exactly when a camera input was added.
    bool setupSessionWithInitialCameraPosition(capture::Position position, const std::string& cameraType);
    void startRunning();
    void stopRunning();
    // 0 photo, 1 video.
    int cameraMode() const;
    void setCameraMode(int mode);

    std::shared_ptr<capture::Session> session() const;
    std::shared_ptr<capture::Device> currentDevice() const;
    std::shared_ptr<capture::DeviceInput> videoInput() const;
    std::shared_ptr<capture::DeviceInput> audioInput() const;
    std::shared_ptr<capture::VideoDataOutput> videoDataOutput() const { return videoDataOutput_; }
    std::shared_ptr<capture::AudioDataOutput> audioDataOutput() const { return audioDataOutput_; }
    std::shared_ptr<capture::PhotoOutput> photoOutput() const;

    // MARK: Devices
    std::shared_ptr<capture::Device> cameraDeviceAtPosition(capture::Position position,
                                                            const std::string& type) const;
    bool hasCameraAtPosition(capture::Position position, const std::string& type) const;
    std::vector<std::string> availableDeviceTypesAtPosition(capture::Position position) const;
    // Switches the camera. False when there is no such camera, its input cannot be made (the delegate
    // hears the error) or the session refuses it (the previous camera stays in use).
    bool setCameraPosition(capture::Position position, const std::string& type);
    capture::Position cameraDevicePosition() const;
    std::string cameraDeviceType() const;
    std::shared_ptr<capture::Device> audioDevice() const;

    // MARK: Focus
    void autoFocusAtPoint(capture::PointOfInterest point);
    void manualFocusAtLensPosition(float lensPosition);
    float currentLensPosition() const;
    capture::FocusMode focusMode() const;
    void setFocusMode(capture::FocusMode mode);
    bool focusSupported() const;
    bool autoFocusRangeRestrictionSupported() const;
    capture::AutoFocusRangeRestriction autoFocusRangeRestriction() const;
    void setAutoFocusRangeRestriction(capture::AutoFocusRangeRestriction restriction);
    bool smoothAutoFocusSupported() const;
    bool smoothAutoFocusEnabled() const;
    void setSmoothAutoFocusEnabled(bool enabled);

    // MARK: Exposure
    // The remembered exposure mode (restored after a custom-exposure capture).
    capture::ExposureMode exposureMode() const { return exposureMode_.load(); }
    void setExposureMode(capture::ExposureMode mode);
    void setExposureModeAtPoint(capture::ExposureMode mode, capture::PointOfInterest point);
    double minExposureTargetBias() const;
    double maxExposureTargetBias() const;
    void setExposureTargetBias(double bias);

    // MARK: White balance
    capture::WhiteBalanceMode whiteBalanceMode() const;
    void setWhiteBalanceMode(capture::WhiteBalanceMode mode);
    void setWhiteBalanceTemperature(float temperature, float tint);

    // MARK: Torch, flash, low light
    capture::TorchMode torchMode() const;
    void setTorchMode(capture::TorchMode mode);
    // The torch on at `level` (the torch-level stepper's choice), or at the maximum when the device
    // refuses that level; a device that cannot be locked keeps its torch.
    void setTorchLevel(float level);
    bool torchAvailable() const;
    bool flashAvailable() const;
    bool lowLightBoostSupported() const;
    bool lowLightBoostEnabled() const;
    bool automaticallyEnablesLowLightBoostWhenAvailable() const;
    void setAutomaticallyEnablesLowLightBoostWhenAvailable(bool enabled);
    // Flash mode asked for each capture (2, auto, at creation).
    capture::FlashMode flashMode() const;
    void setFlashMode(capture::FlashMode mode);

    // MARK: Zoom and stabilisation
    void setZoomLevel(double level);
    double zoomLevel() const;
    double maxZoomLevel() const;
    bool isZoomingSupported() const;
    bool supportsVideoStabilization() const;
    capture::VideoStabilizationMode preferredVideoStabilizationMode() const;
    void setPreferredVideoStabilizationMode(capture::VideoStabilizationMode mode);
    capture::VideoStabilizationMode activeVideoStabilizationMode() const;

    // MARK: Orientation
    // 0 until the first decisive sample, then 1 portrait, 2 upside down, 3 landscape right, 4 left.
    int deviceOrientation() const { return deviceOrientation_.load(); }
    // The orientation photos and movies are taken in: the device's, or, while it has reported none (a
    // desktop computer has no accelerometer), the one the screen shows the camera's picture in.
    int videoOrientation() const {
        const int device = videoOrientation_.load();
        return device ? device : interfaceOrientation_.load();
    }
    // The screen's: 1 when it turns the picture upright on a portrait surface, 3 when it shows it as
    // the camera delivers it; 0 for none.
    void setInterfaceOrientation(int orientation) { interfaceOrientation_ = orientation; }
    void updateDeviceOrientationFromAccelerometerData(const sensors::AccelerometerData& data);
    // Observers of deviceOrientation, called on the accelerometer's queue for real changes only.
    capture::Observation addDeviceOrientationObserver(std::function<void(int)> observer);

    // MARK: Photo capture
    AVCamStillImageOutputType stillImageOutputType() const;
    void setStillImageOutputType(AVCamStillImageOutputType type);
    std::optional<double> compressionQuality() const;
    void setCompressionQuality(std::optional<double> quality);
    bool enableRawCapture() const;
    void setEnableRawCapture(bool enabled);
    std::optional<base::Dictionary> additionalMetadata() const;
    void setAdditionalMetadata(std::optional<base::Dictionary> metadata);

    // The settings of the next capture; a new object for every call.
    std::shared_ptr<capture::PhotoSettings> captureSettings() const;
    // Every capture ends: the delegate hears its photos, or a photo's failure when it could not be
    // taken (no photo output, a camera without custom exposure or one that cannot be locked), and
    // then the end of the capture.
    void captureStillImage();
    // A capture at this exposure time (seconds) and ISO; the remembered exposure mode returns after it.
    // The time and ISO come from the automatic exposure at the camera's bias: the photo records that
    // bias as the one it was taken at.
    void captureStillImageUsingShutterSpeed(double seconds, double iso);
    // Stores the exposure brackets of the next captures and prepares the photo output for them; the
    // handler (on the output's thread) hears whether they were prepared (brackets not prepared are
    // dropped).
    void setBracketSettings(std::optional<std::vector<capture::BracketedStillImageSettings>> brackets,
                            std::function<void(bool prepared, std::optional<base::Error>)> completionHandler);
    std::optional<std::vector<capture::BracketedStillImageSettings>> bracketSettings() const;
    std::size_t maxBracketedCaptureCount() const;
    void enableHighResolutionCapture(bool enabled);
    void createNewPhotoOutputToWorkAroundiOS10Bug();
    std::shared_ptr<capture::Connection> stillImageConnection() const;
    bool isRawCaptureAvailable() const;
    bool isHVCCaptureSupported() const;
    bool isRawCaptureActive() const;
    bool isFlashScene() const;

    // MARK: Video recording (AVCamCaptureManagerRecording.cpp; main thread)
    // The recorder the camera screen feeds frames and sound to; made on first use.
    std::shared_ptr<ZOVVideoRecorder> videoRecorder();
    // Starts a recording with the manager's orientation, camera and microphone filled in (smooth
    // autofocus on while it lasts); false when the writer cannot be set up. The screen calls it on its
    // session queue (the writer's file and encoders are made there), once its recorder exists.
    bool startVideoRecording(ZOVVideoRecordingSettings settings);
    // Requests the stop and turns video stabilisation off; recording ends at the next frame.
    void stopVideoRecording();
    void abortVideoRecording();
    std::uint64_t videoCaptureStatus() const;

private:
    // The capture, its photo recording `exposureBias` as the bias it was taken at when one is given.
    void captureStillImage(std::optional<double> exposureBias);
    class PhotoDelegate;
    AVCamCaptureManager() = default;
    void start(std::shared_ptr<sensors::MotionSource> motionSource);
    std::shared_ptr<PhotoDelegate> makePhotoDelegate();

    std::shared_ptr<AVCamCaptureManagerDelegate> delegate() const;
    // The device of the current video input (the controls named to act on it), else the current device.
    std::shared_ptr<capture::Device> videoInputDevice() const;
    // The video data output's connection, which carries the stabilisation settings.
    std::shared_ptr<capture::Connection> videoConnection() const;
    void reportLockFailure(const base::Error& error);
    void setVideoInput(std::shared_ptr<capture::DeviceInput> input);
    void deviceDidChange(const capture::DevicePropertyChange& change);
    void replacePhotoOutput(bool highResolution);
    void observeFlashScene(const std::shared_ptr<capture::PhotoOutput>& output);
    void deviceWasConnected(const std::shared_ptr<capture::Device>& device);
    void deviceWasDisconnected(const std::shared_ptr<capture::Device>& device);
    void didFinishCapture();
    void endCaptureThatCouldNotStart(const base::Error& error);

    mutable std::mutex stateMutex_;  // guards the members up to deviceOrientationObservers_
    std::weak_ptr<AVCamCaptureManagerDelegate> delegate_;
    std::shared_ptr<capture::Session> session_;
    std::shared_ptr<capture::Device> currentDevice_;
    std::shared_ptr<capture::DeviceInput> videoInput_;
    std::shared_ptr<capture::DeviceInput> audioInput_;
    std::shared_ptr<capture::PhotoOutput> photoOutput_;
    std::optional<double> compressionQuality_;
    std::optional<std::vector<capture::BracketedStillImageSettings>> bracketSettings_;
    std::uint64_t bracketGeneration_ = 0;
    std::optional<base::Dictionary> additionalMetadata_;
    AVCamStillImageOutputType stillImageOutputType_ = AVCamStillImageOutputTypeUnknown;
    bool enableRawCapture_ = false;
    capture::FlashMode flashMode_ = capture::FlashMode::Auto;
    std::vector<std::pair<std::uint64_t, std::function<void(int)>>> deviceOrientationObservers_;
    std::uint64_t nextObserverID_ = 0;

    std::atomic<capture::ExposureMode> exposureMode_{capture::ExposureMode::ContinuousAutoExposure};
    std::atomic<int> deviceOrientation_{0};
    std::atomic<int> videoOrientation_{0};
    std::atomic<int> interfaceOrientation_{0};

    std::shared_ptr<capture::VideoDataOutput> videoDataOutput_;
    std::shared_ptr<capture::AudioDataOutput> audioDataOutput_;
    std::shared_ptr<PhotoDelegate> photoDelegate_;

    // Main thread only.
    std::vector<capture::Observation> propertyObservations_;
    capture::Observation flashSceneObservation_;
    capture::Observation connectionObservation_;
    capture::Observation runtimeErrorObservation_;
    std::unique_ptr<sensors::MotionManager> motionManager_;
    std::optional<base::Queue> motionQueue_;
    std::shared_ptr<ZOVVideoRecorder> videoRecorder_;
};
