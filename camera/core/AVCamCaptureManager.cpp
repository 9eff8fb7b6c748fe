#include "camera/core/AVCamCaptureManager.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Log.h"

namespace {

constexpr const char* kSourcePath = "AVCam/AVCamCaptureManager";
constexpr double kAccelerometerUpdateInterval = 0.1;
constexpr double kOrientationThreshold = 0.75;

// The fourteen observed properties, in the order they are observed.
constexpr capture::DeviceProperty kObservedProperties[] = {
    capture::DeviceProperty::FocusMode,
    capture::DeviceProperty::LensPosition,
    capture::DeviceProperty::ExposureMode,
    capture::DeviceProperty::ExposureTargetOffset,
    capture::DeviceProperty::ISO,
    capture::DeviceProperty::ExposureDuration,
    capture::DeviceProperty::WhiteBalanceMode,
    capture::DeviceProperty::DeviceWhiteBalanceGains,
    capture::DeviceProperty::AutoFocusRangeRestriction,
    capture::DeviceProperty::AdjustingFocus,
    capture::DeviceProperty::AdjustingExposure,
    capture::DeviceProperty::AdjustingWhiteBalance,
    capture::DeviceProperty::LowLightBoostEnabled,
    capture::DeviceProperty::TorchActive,
};

// Runs `change` between lock and unlock; false (changing nothing) when the device cannot be locked.
template <typename Change>
base::Result<void> configure(const std::shared_ptr<capture::Device>& device, Change&& change) {
    if (!device) return base::Error{capture::kErrorDomain, capture::kErrorDeviceNotAvailable, "No camera"};
    base::Result<void> locked = device->lockForConfiguration();
    if (!locked) return locked;
    change(*device);
    device->unlockForConfiguration();
    return {};
}

capture::WhiteBalanceGains clampedGains(capture::WhiteBalanceGains gains, float maximum) {
    maximum = std::max(1.0f, maximum);
    auto clamp = [maximum](float gain) { return std::isnan(gain) ? 1.0f : std::clamp(gain, 1.0f, maximum); };
    return {clamp(gains.redGain), clamp(gains.greenGain), clamp(gains.blueGain)};
}

void turnOnSubjectAreaChangeMonitoring(const std::shared_ptr<capture::Device>& device) {
    if (!device || device->isSubjectAreaChangeMonitoringEnabled()) return;
    (void)configure(device, [](capture::Device& d) { d.setSubjectAreaChangeMonitoringEnabled(true); });
}

std::string pixelFormatName(capture::PixelFormat format) {
    auto code = static_cast<std::uint32_t>(format);
    return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

}  // namespace

// The photo output's delegate: relays each callback to the manager, which it holds weakly.
class AVCamCaptureManager::PhotoDelegate : public capture::PhotoCaptureDelegate {
public:
    explicit PhotoDelegate(std::weak_ptr<AVCamCaptureManager> manager) : manager_(std::move(manager)) {}

    void willCapturePhotoForResolvedSettings(const capture::ResolvedPhotoSettings&) override {
        if (auto manager = base::lockReleasingOnMain(manager_))
            if (auto delegate = manager->delegate()) delegate->captureManagerWillCapturePhoto(*manager);
    }
    void didCapturePhotoForResolvedSettings(const capture::ResolvedPhotoSettings&) override {
        if (auto manager = base::lockReleasingOnMain(manager_))
            if (auto delegate = manager->delegate()) delegate->captureManagerDidCapturePhoto(*manager);
    }
    void didFinishProcessingPhoto(const std::shared_ptr<capture::CapturePhoto>& photo,
                                  const std::optional<base::Error>& error) override {
        if (auto manager = base::lockReleasingOnMain(manager_))
            if (auto delegate = manager->delegate())
                delegate->captureManagerDidFinishProcessingPhoto(*manager, photo, error);
    }
    void didFinishCaptureForResolvedSettings(const capture::ResolvedPhotoSettings&,
                                             const std::optional<base::Error>&) override {
        if (auto manager = base::lockReleasingOnMain(manager_)) manager->didFinishCapture();
    }

private:
    std::weak_ptr<AVCamCaptureManager> manager_;
};

// MARK: - Lifetime

std::shared_ptr<AVCamCaptureManager> AVCamCaptureManager::create(
    std::shared_ptr<sensors::MotionSource> motionSource) {
    std::shared_ptr<AVCamCaptureManager> manager(new AVCamCaptureManager());
    manager->start(std::move(motionSource));
    return manager;
}

void AVCamCaptureManager::start(std::shared_ptr<sensors::MotionSource> motionSource) {
    std::weak_ptr<AVCamCaptureManager> weakSelf = weak_from_this();
    photoDelegate_ = std::make_shared<PhotoDelegate>(weakSelf);
    connectionObservation_ = capture::DeviceManager::shared().addConnectionObserver(
        [weakSelf](capture::DeviceConnectionEvent event, const std::shared_ptr<capture::Device>& device) {
            auto self = weakSelf.lock();
            if (!self || !device) return;
            if (event == capture::DeviceConnectionEvent::Connected)
                self->deviceWasConnected(device);
            else
                self->deviceWasDisconnected(device);
        },
        [](std::function<void()> block) { base::Queue::main().async(std::move(block)); });

    // Orientation from the accelerometer, on a queue that runs one sample at a time.
    motionManager_ = motionSource ? std::make_unique<sensors::MotionManager>(std::move(motionSource))
                                  : std::make_unique<sensors::MotionManager>();
    motionManager_->setAccelerometerUpdateInterval(kAccelerometerUpdateInterval);
    motionQueue_.emplace("com.vund.pixqua.AVCamCaptureManager.motion");
    motionManager_->startAccelerometerUpdatesToQueue(
        *motionQueue_,
        [weakSelf](const std::optional<sensors::AccelerometerData>& data, const std::optional<base::Error>&) {
            if (!data) return;
            if (auto self = base::lockReleasingOnMain(weakSelf))
                self->updateDeviceOrientationFromAccelerometerData(*data);
        });
}

AVCamCaptureManager::~AVCamCaptureManager() {
    if (motionManager_) motionManager_->stopAccelerometerUpdates();
    motionManager_.reset();
    motionQueue_.reset();  // waits for a sample being handled
    setVideoInput(nullptr);
    connectionObservation_.reset();
    runtimeErrorObservation_.reset();
    flashSceneObservation_.reset();
    if (session_) session_->stopRunning();
}

void AVCamCaptureManager::setDelegate(std::weak_ptr<AVCamCaptureManagerDelegate> delegate) {
    std::lock_guard lock(stateMutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<AVCamCaptureManagerDelegate> AVCamCaptureManager::delegate() const {
    std::lock_guard lock(stateMutex_);
    return delegate_.lock();
}

void AVCamCaptureManager::reportLockFailure(const base::Error& error) {
    if (auto receiver = delegate()) receiver->captureManagerDidFailWithError(*this, error);
}

std::shared_ptr<capture::Session> AVCamCaptureManager::session() const {
    std::lock_guard lock(stateMutex_);
    return session_;
}

std::shared_ptr<capture::Device> AVCamCaptureManager::currentDevice() const {
    std::lock_guard lock(stateMutex_);
    return currentDevice_;
}

std::shared_ptr<capture::DeviceInput> AVCamCaptureManager::videoInput() const {
    std::lock_guard lock(stateMutex_);
    return videoInput_;
}

std::shared_ptr<capture::DeviceInput> AVCamCaptureManager::audioInput() const {
    std::lock_guard lock(stateMutex_);
    return audioInput_;
}

std::shared_ptr<capture::PhotoOutput> AVCamCaptureManager::photoOutput() const {
    std::lock_guard lock(stateMutex_);
    return photoOutput_;
}

std::shared_ptr<capture::Device> AVCamCaptureManager::videoInputDevice() const {
    std::lock_guard lock(stateMutex_);
    return videoInput_ ? videoInput_->device() : currentDevice_;
}

// MARK: - Session

bool AVCamCaptureManager::setupSessionWithInitialCameraPosition(capture::Position position,
                                                                const std::string& cameraType) {
    std::shared_ptr<capture::Device> device = cameraDeviceAtPosition(position, cameraType);
    if (!device) {
        // A stored type the machine lacks: the default camera of the position.
        auto cameras = capture::DeviceManager::shared().discoverDevices(
            {capture::kDeviceTypeBuiltInWideAngleCamera, capture::kDeviceTypeBuiltInTelephotoCamera,
             capture::kDeviceTypeBuiltInDualCamera},
            capture::MediaType::Video, position);
        if (!cameras.empty()) {
            device = cameras.front();
            base::logf("%s: no %s camera at position %d; using %s", kSourcePath, cameraType.c_str(),
                       int(position), device->deviceType().c_str());
        }
    }
    {
        std::lock_guard lock(stateMutex_);
        currentDevice_ = device;
    }
    if (!device) return false;
    turnOnSubjectAreaChangeMonitoring(device);
    auto input = capture::DeviceInput::create(device);
    if (!input) {
        base::logf("%s: %s", kSourcePath, input.error().localizedDescription.c_str());
        return false;
    }

    videoDataOutput_ = capture::VideoDataOutput::create();
    videoDataOutput_->setVideoPixelFormat(capture::PixelFormat::BGRA32);
    videoDataOutput_->setAlwaysDiscardsLateVideoFrames(true);
    if (audioDevice()) audioDataOutput_ = capture::AudioDataOutput::create();

    auto session = capture::Session::create();
    session->setSessionPreset(capture::SessionPreset::Photo);
    bool added = session->canAddInput(*input);
    if (added) session->addInput(*input);

    auto photoOutput = capture::PhotoOutput::create();
    photoOutput->setHighResolutionCaptureEnabled(true);
    if (session->canAddOutput(photoOutput)) {
        session->addOutput(photoOutput);
        {
            std::lock_guard lock(stateMutex_);
            photoOutput_ = photoOutput;
        }
        observeFlashScene(photoOutput);
        auto sceneMonitoring = capture::PhotoSettings::photoSettings();
        sceneMonitoring->setFlashMode(capture::FlashMode::Auto);
        photoOutput->setPhotoSettingsForSceneMonitoring(sceneMonitoring);
    }
    if (session->canAddOutput(videoDataOutput_)) session->addOutput(videoDataOutput_);
    if (audioDataOutput_ && session->canAddOutput(audioDataOutput_)) session->addOutput(audioDataOutput_);

    // A camera that goes away while streaming ends the run: take the disconnection road on the main
    // queue, whether or not the device list has noticed yet.
    std::weak_ptr<AVCamCaptureManager> weakSelf = weak_from_this();
    runtimeErrorObservation_ = session->addRuntimeErrorObserver([weakSelf](const base::Error& error) {
        if (error.domain != capture::kErrorDomain || error.code != capture::kErrorDeviceDisconnected) return;
        base::Queue::main().async([weakSelf] {
            auto self = weakSelf.lock();
            if (!self) return;
            auto input = self->videoInput();
            if (input && !input->device()->isConnected()) self->deviceWasDisconnected(input->device());
        });
    });

    if (added) setVideoInput(*input);
    {
        std::lock_guard lock(stateMutex_);
        session_ = session;
    }
    setExposureTargetBias(0);
    setWhiteBalanceMode(capture::WhiteBalanceMode::ContinuousAutoWhiteBalance);
    exposureMode_ = device->exposureMode();
    return added;
}

void AVCamCaptureManager::startRunning() {
    auto running = session();
    if (running && !running->isRunning()) running->startRunning();
}

void AVCamCaptureManager::stopRunning() {
    if (auto running = session()) running->stopRunning();
}

int AVCamCaptureManager::cameraMode() const {
    auto current = session();
    return current && current->sessionPreset() != capture::SessionPreset::Photo ? 1 : 0;
}

void AVCamCaptureManager::setCameraMode(int mode) {
    auto current = session();
    if (!current) return;
    if (mode == 0) {
        current->setSessionPreset(capture::SessionPreset::Photo);
    } else {
        current->setSessionPreset(current->canSetSessionPreset(capture::SessionPreset::High)
                                      ? capture::SessionPreset::High
                                      : capture::SessionPreset::Medium);
        auto microphone = audioDevice();
        if (!audioInput() && microphone) {
            auto input = capture::DeviceInput::create(microphone);
            if (input && current->canAddInput(*input)) {
                current->addInput(*input);
                std::lock_guard lock(stateMutex_);
                audioInput_ = *input;
            }
        }
    }
    createNewPhotoOutputToWorkAroundiOS10Bug();
}

// MARK: - Devices

std::shared_ptr<capture::Device> AVCamCaptureManager::cameraDeviceAtPosition(capture::Position position,
                                                                             const std::string& type) const {
    return capture::DeviceManager::shared().defaultDevice(type, capture::MediaType::Video, position);
}

bool AVCamCaptureManager::hasCameraAtPosition(capture::Position position, const std::string& type) const {
    return cameraDeviceAtPosition(position, type) != nullptr;
}

std::vector<std::string> AVCamCaptureManager::availableDeviceTypesAtPosition(
    capture::Position position) const {
    std::vector<std::string> types;
    for (const auto& device : capture::DeviceManager::shared().discoverDevices(
             {capture::kDeviceTypeBuiltInWideAngleCamera, capture::kDeviceTypeBuiltInTelephotoCamera,
              capture::kDeviceTypeBuiltInDualCamera},
             capture::MediaType::Video, position))
        types.push_back(device->deviceType());
    return types;
}

bool AVCamCaptureManager::setCameraPosition(capture::Position position, const std::string& type) {
    auto current = currentDevice();
    if (current && current->position() == position && current->deviceType() == type) return true;
    auto device = cameraDeviceAtPosition(position, type);
    if (!device) return false;
    if (device == current) return true;
    auto input = capture::DeviceInput::create(device);
    if (!input) {
        if (auto receiver = delegate()) receiver->captureManagerDidFailWithError(*this, input.error());
        return false;
    }
    auto running = session();
    if (!running) return false;

    bool switched = false;
    running->beginConfiguration();
    turnOnSubjectAreaChangeMonitoring(device);
    auto oldInput = videoInput();
    if (oldInput) running->removeInput(oldInput);
    if (running->canAddInput(*input)) {
        running->addInput(*input);
        setVideoInput(*input);
        switched = true;
    } else if (oldInput) {
        running->addInput(oldInput);
    }
    running->commitConfiguration();
    if (!switched) {
        base::logf("%s: the session refused the %s camera; keeping the current one", kSourcePath,
                   type.c_str());
        return false;
    }
    std::lock_guard lock(stateMutex_);
    currentDevice_ = device;
    return true;
}

capture::Position AVCamCaptureManager::cameraDevicePosition() const {
    auto device = currentDevice();
    return device ? device->position() : capture::Position::Unspecified;
}

std::string AVCamCaptureManager::cameraDeviceType() const {
    auto device = currentDevice();
    return device ? device->deviceType() : std::string();
}

std::shared_ptr<capture::Device> AVCamCaptureManager::audioDevice() const {
    auto microphones = capture::DeviceManager::shared().discoverDevices(
        {capture::kDeviceTypeBuiltInMicrophone}, capture::MediaType::Audio, capture::Position::Unspecified);
    return microphones.empty() ? nullptr : microphones.front();
}

// MARK: - Focus

void AVCamCaptureManager::autoFocusAtPoint(capture::PointOfInterest point) {
    auto result = configure(videoInputDevice(), [point](capture::Device& device) {
        if (device.isFocusPointOfInterestSupported()) device.setFocusPointOfInterest(point);
        if (device.isFocusModeSupported(capture::FocusMode::AutoFocus))
            device.setFocusMode(capture::FocusMode::AutoFocus);
    });
    if (!result) reportLockFailure(result.error());
}

void AVCamCaptureManager::manualFocusAtLensPosition(float lensPosition) {
    (void)configure(currentDevice(), [lensPosition](capture::Device& device) {
        device.setFocusModeLockedWithLensPosition(lensPosition);
    });
}

float AVCamCaptureManager::currentLensPosition() const {
    auto device = currentDevice();
    return device ? device->lensPosition() : 0;
}

capture::FocusMode AVCamCaptureManager::focusMode() const {
    auto device = currentDevice();
    return device ? device->focusMode() : capture::FocusMode::Locked;
}

void AVCamCaptureManager::setFocusMode(capture::FocusMode mode) {
    auto device = videoInputDevice();
    if (!device || !device->isFocusModeSupported(mode)) return;
    auto result = configure(device, [mode](capture::Device& d) { d.setFocusMode(mode); });
    if (!result) reportLockFailure(result.error());
}

bool AVCamCaptureManager::focusSupported() const {
    auto device = currentDevice();
    return device && device->isFocusPointOfInterestSupported();
}

bool AVCamCaptureManager::autoFocusRangeRestrictionSupported() const {
    auto device = currentDevice();
    return device && device->isAutoFocusRangeRestrictionSupported();
}

capture::AutoFocusRangeRestriction AVCamCaptureManager::autoFocusRangeRestriction() const {
    auto device = currentDevice();
    return device && device->isAutoFocusRangeRestrictionSupported()
               ? device->autoFocusRangeRestriction()
               : capture::AutoFocusRangeRestriction::None;
}

void AVCamCaptureManager::setAutoFocusRangeRestriction(capture::AutoFocusRangeRestriction restriction) {
    auto device = currentDevice();
    if (!device || !device->isAutoFocusRangeRestrictionSupported()) return;
    (void)configure(device,
                    [restriction](capture::Device& d) { d.setAutoFocusRangeRestriction(restriction); });
}

bool AVCamCaptureManager::smoothAutoFocusSupported() const {
    auto device = currentDevice();
    return device && device->isSmoothAutoFocusSupported();
}

bool AVCamCaptureManager::smoothAutoFocusEnabled() const {
    auto device = currentDevice();
    return device && device->isSmoothAutoFocusEnabled();
}

void AVCamCaptureManager::setSmoothAutoFocusEnabled(bool enabled) {
    (void)configure(currentDevice(), [enabled](capture::Device& d) { d.setSmoothAutoFocusEnabled(enabled); });
}

// MARK: - Exposure

void AVCamCaptureManager::setExposureMode(capture::ExposureMode mode) {
    exposureMode_ = mode;
    auto device = videoInputDevice();
    if (!device || !device->isExposureModeSupported(mode)) return;
    auto result = configure(device, [mode](capture::Device& d) { d.setExposureMode(mode); });
    if (!result) reportLockFailure(result.error());
}

void AVCamCaptureManager::setExposureModeAtPoint(capture::ExposureMode mode, capture::PointOfInterest point) {
    auto device = videoInputDevice();
    if (!device || !device->isExposurePointOfInterestSupported() || !device->isExposureModeSupported(mode))
        return;
    auto result = configure(device, [mode, point](capture::Device& d) {
        d.setExposurePointOfInterest(point);
        d.setExposureMode(mode);
    });
    if (!result) reportLockFailure(result.error());
}

double AVCamCaptureManager::minExposureTargetBias() const {
    auto device = videoInputDevice();
    return device ? device->minExposureTargetBias() : 0;
}

double AVCamCaptureManager::maxExposureTargetBias() const {
    auto device = videoInputDevice();
    return device ? device->maxExposureTargetBias() : 0;
}

void AVCamCaptureManager::setExposureTargetBias(double bias) {
    auto device = videoInputDevice();
    if (!device || !(bias >= device->minExposureTargetBias() && bias <= device->maxExposureTargetBias()))
        return;
    (void)configure(device, [bias](capture::Device& d) { d.setExposureTargetBias(float(bias)); });
}

// MARK: - White balance

capture::WhiteBalanceMode AVCamCaptureManager::whiteBalanceMode() const {
    auto device = currentDevice();
    return device ? device->whiteBalanceMode() : capture::WhiteBalanceMode::Locked;
}

void AVCamCaptureManager::setWhiteBalanceMode(capture::WhiteBalanceMode mode) {
    auto device = currentDevice();
    if (!device) return;
    // Continuous falls back to locked, locked to once, once to continuous.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (device->isWhiteBalanceModeSupported(mode) &&
            configure(device, [mode](capture::Device& d) { d.setWhiteBalanceMode(mode); }))
            return;
        mode = static_cast<capture::WhiteBalanceMode>((static_cast<int>(mode) + 1) % 3);
    }
}

void AVCamCaptureManager::setWhiteBalanceTemperature(float temperature, float tint) {
    (void)configure(videoInputDevice(), [temperature, tint](capture::Device& d) {
        auto gains = d.deviceWhiteBalanceGainsForTemperatureAndTintValues({temperature, tint});
        d.setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains(clampedGains(gains, d.maxWhiteBalanceGain()));
    });
}

// MARK: - Torch, flash, low light

capture::TorchMode AVCamCaptureManager::torchMode() const {
    auto device = currentDevice();
    return device && device->hasTorch() ? device->torchMode() : capture::TorchMode::Off;
}

void AVCamCaptureManager::setTorchMode(capture::TorchMode mode) {
    auto device = currentDevice();
    if (!device || !device->hasTorch()) return;
    (void)configure(device, [mode](capture::Device& d) {
        if (d.isTorchModeSupported(mode)) d.setTorchMode(mode);
    });
}

void AVCamCaptureManager::setTorchLevel(float level) {
    auto device = currentDevice();
    if (!device || !device->isTorchAvailable()) return;
    (void)configure(device, [level](capture::Device& d) {
        if (!d.setTorchModeOnWithLevel(level))
            (void)d.setTorchModeOnWithLevel(capture::kMaxAvailableTorchLevel);
    });
}

bool AVCamCaptureManager::torchAvailable() const {
    auto device = currentDevice();
    return device && device->hasTorch();
}

bool AVCamCaptureManager::flashAvailable() const {
    auto device = currentDevice();
    return device && device->hasFlash();
}

bool AVCamCaptureManager::lowLightBoostSupported() const {
    auto device = currentDevice();
    return device && device->isLowLightBoostSupported();
}

bool AVCamCaptureManager::lowLightBoostEnabled() const {
    auto device = currentDevice();
    return device && device->isLowLightBoostEnabled();
}

bool AVCamCaptureManager::automaticallyEnablesLowLightBoostWhenAvailable() const {
    auto device = currentDevice();
    return device && device->automaticallyEnablesLowLightBoostWhenAvailable();
}

void AVCamCaptureManager::setAutomaticallyEnablesLowLightBoostWhenAvailable(bool enabled) {
    auto device = currentDevice();
    if (!device || !device->isLowLightBoostSupported()) return;
    (void)configure(device, [enabled](capture::Device& d) {
        d.setAutomaticallyEnablesLowLightBoostWhenAvailable(enabled);
    });
}

capture::FlashMode AVCamCaptureManager::flashMode() const {
    std::lock_guard lock(stateMutex_);
    return flashMode_;
}

void AVCamCaptureManager::setFlashMode(capture::FlashMode mode) {
    std::lock_guard lock(stateMutex_);
    flashMode_ = mode;
}

// MARK: - Zoom and stabilisation

void AVCamCaptureManager::setZoomLevel(double level) {
    if (isRawCaptureActive()) level = 1;
    auto device = currentDevice();
    if (!device || level == device->videoZoomFactor()) return;
    double maximum = device->activeFormat() ? device->activeFormat()->videoMaxZoomFactor : 1;
    (void)configure(device, [&](capture::Device& d) { d.setVideoZoomFactor(std::min(level, maximum)); });
}

double AVCamCaptureManager::zoomLevel() const {
    auto device = currentDevice();
    return device ? device->videoZoomFactor() : 1;
}

double AVCamCaptureManager::maxZoomLevel() const {
    if (isRawCaptureActive()) return 1;
    auto device = currentDevice();
    auto format = device ? device->activeFormat() : std::nullopt;
    return format ? format->videoMaxZoomFactor : 1;
}

bool AVCamCaptureManager::isZoomingSupported() const {
    return maxZoomLevel() > 1;
}

bool AVCamCaptureManager::supportsVideoStabilization() const {
    auto connection =
        videoDataOutput_ ? videoDataOutput_->connectionWithMediaType(capture::MediaType::Video) : nullptr;
    return connection && connection->isVideoStabilizationSupported();
}

capture::VideoStabilizationMode AVCamCaptureManager::preferredVideoStabilizationMode() const {
    auto connection =
        videoDataOutput_ ? videoDataOutput_->connectionWithMediaType(capture::MediaType::Video) : nullptr;
    return connection ? connection->preferredVideoStabilizationMode() : capture::VideoStabilizationMode::Off;
}

void AVCamCaptureManager::setPreferredVideoStabilizationMode(capture::VideoStabilizationMode mode) {
    auto connection =
        videoDataOutput_ ? videoDataOutput_->connectionWithMediaType(capture::MediaType::Video) : nullptr;
    if (connection) connection->setPreferredVideoStabilizationMode(mode);
}

capture::VideoStabilizationMode AVCamCaptureManager::activeVideoStabilizationMode() const {
    auto connection =
        videoDataOutput_ ? videoDataOutput_->connectionWithMediaType(capture::MediaType::Video) : nullptr;
    return connection ? connection->activeVideoStabilizationMode() : capture::VideoStabilizationMode::Off;
}

// MARK: - Orientation

void AVCamCaptureManager::updateDeviceOrientationFromAccelerometerData(
    const sensors::AccelerometerData& data) {
    const sensors::Acceleration& a = data.acceleration;
    int orientation = 0;
    if (a.x >= kOrientationThreshold)
        orientation = 4;
    else if (a.x <= -kOrientationThreshold)
        orientation = 3;
    else if (a.y <= -kOrientationThreshold)
        orientation = 1;
    else if (a.y >= kOrientationThreshold)
        orientation = 2;
    if (orientation == 0) return;
    videoOrientation_ = orientation;
    if (deviceOrientation_.exchange(orientation) == orientation) return;
    std::vector<std::function<void(int)>> observers;
    {
        std::lock_guard lock(stateMutex_);
        for (const auto& entry : deviceOrientationObservers_) observers.push_back(entry.second);
    }
    for (const auto& observer : observers) observer(orientation);
}

capture::Observation AVCamCaptureManager::addDeviceOrientationObserver(std::function<void(int)> observer) {
    std::lock_guard lock(stateMutex_);
    std::uint64_t id = nextObserverID_++;
    deviceOrientationObservers_.emplace_back(id, std::move(observer));
    return capture::Observation([weakSelf = weak_from_this(), id] {
        auto self = weakSelf.lock();
        if (!self) return;
        std::lock_guard lock(self->stateMutex_);
        std::erase_if(self->deviceOrientationObservers_,
                      [id](const auto& entry) { return entry.first == id; });
    });
}

// MARK: - Property observation

void AVCamCaptureManager::setVideoInput(std::shared_ptr<capture::DeviceInput> input) {
    {
        std::lock_guard lock(stateMutex_);
        if (input == videoInput_) return;
    }
    propertyObservations_.clear();
    if (input) {
        std::weak_ptr<AVCamCaptureManager> weakSelf = weak_from_this();
        for (capture::DeviceProperty property : kObservedProperties)
            propertyObservations_.push_back(input->device()->addObserver(
                property, [weakSelf](const capture::DevicePropertyChange& change) {
                    if (auto self = base::lockReleasingOnMain(weakSelf)) self->deviceDidChange(change);
                }));
    }
    std::lock_guard lock(stateMutex_);
    videoInput_ = std::move(input);
}

void AVCamCaptureManager::deviceDidChange(const capture::DevicePropertyChange& change) {
    auto receiver = delegate();
    if (!receiver) return;
    using Property = capture::DeviceProperty;
    switch (change.property) {
        case Property::FocusMode:
            receiver->captureManagerFocusModeChanged(*this, change.integerValue());
            break;
        case Property::LensPosition:
            receiver->captureManagerFocusLensPositionChanged(*this, change.floatValue());
            break;
        case Property::ExposureMode:
            receiver->captureManagerExposureModeChanged(*this, change.integerValue());
            break;
        case Property::ExposureTargetOffset:
            receiver->captureManagerExposureTargetOffsetChanged(*this, change.floatValue());
            break;
        case Property::ISO:
            receiver->captureManagerISOChanged(*this, change.floatValue());
            break;
        case Property::ExposureDuration:
            receiver->captureManagerExposureDurationChanged(*this, change.timeValue());
            break;
        case Property::WhiteBalanceMode:
            receiver->captureManagerWhiteBalanceModeChanged(*this, change.integerValue());
            break;
        case Property::DeviceWhiteBalanceGains: {
            auto device = currentDevice();
            if (!device) break;
            auto gains = clampedGains(device->deviceWhiteBalanceGains(), device->maxWhiteBalanceGain());
            auto values = device->temperatureAndTintValuesForDeviceWhiteBalanceGains(gains);
            receiver->captureManagerWhiteBalanceChanged(*this, values.temperature, values.tint);
            break;
        }
        case Property::AutoFocusRangeRestriction:
            receiver->captureManagerAutoFocusRangeRestrictionChanged(*this, change.integerValue());
            break;
        case Property::AdjustingFocus:
            receiver->captureManagerAdjustingFocusChanged(*this, change.boolValue());
            break;
        case Property::AdjustingExposure:
            receiver->captureManagerAdjustingExposureChanged(*this, change.boolValue());
            break;
        case Property::AdjustingWhiteBalance:
            receiver->captureManagerAdjustingWhiteBalanceChanged(*this, change.boolValue());
            break;
        case Property::LowLightBoostEnabled:
            receiver->captureManagerLowLightBoostChanged(*this, change.boolValue());
            break;
        case Property::TorchActive:
            receiver->captureManagerTorchActiveChanged(*this, change.boolValue());
            break;
        case Property::Connected:
            break;
    }
}

// MARK: - Connections

void AVCamCaptureManager::deviceWasConnected(const std::shared_ptr<capture::Device>& device) {
    std::optional<capture::MediaType> mediaType;
    if (device->hasMediaType(capture::MediaType::Audio))
        mediaType = capture::MediaType::Audio;
    else if (device->hasMediaType(capture::MediaType::Video))
        mediaType = capture::MediaType::Video;
    auto current = session();
    if (mediaType && current) {
        auto inputs = current->inputs();
        bool present = std::any_of(inputs.begin(), inputs.end(), [&](const auto& input) {
            return input->device()->hasMediaType(*mediaType);
        });
        if (!present) {
            auto input = capture::DeviceInput::create(device);
            if (input && current->canAddInput(*input)) {
                current->addInput(*input);
                if (*mediaType == capture::MediaType::Audio) {
                    std::lock_guard lock(stateMutex_);
                    audioInput_ = *input;
                } else {
                    setVideoInput(*input);
                    std::lock_guard lock(stateMutex_);
                    currentDevice_ = device;
                }
            }
        }
    }
    if (auto receiver = delegate()) receiver->captureManagerDeviceConfigurationChanged(*this);
}

void AVCamCaptureManager::deviceWasDisconnected(const std::shared_ptr<capture::Device>& device) {
    auto current = session();
    // Only the input of the device that went away leaves the session.
    if (device->hasMediaType(capture::MediaType::Audio)) {
        auto input = audioInput();
        if (input && input->device() == device) {
            if (current) current->removeInput(input);
            std::lock_guard lock(stateMutex_);
            audioInput_.reset();
        }
    } else {
        auto input = videoInput();
        if (input && input->device() == device) {
            if (current) current->removeInput(input);
            setVideoInput(nullptr);
        }
    }
    if (auto receiver = delegate()) receiver->captureManagerDeviceConfigurationChanged(*this);
}

// MARK: - Photo output

std::shared_ptr<capture::PhotoSettings> AVCamCaptureManager::captureSettings() const {
    auto output = photoOutput();
    AVCamStillImageOutputType type;
    std::optional<double> quality;
    std::optional<std::vector<capture::BracketedStillImageSettings>> brackets;
    std::optional<base::Dictionary> metadata;
    bool rawEnabled;
    capture::FlashMode flash;
    {
        std::lock_guard lock(stateMutex_);
        type = stillImageOutputType_;
        quality = compressionQuality_;
        brackets = bracketSettings_;
        metadata = additionalMetadata_;
        rawEnabled = enableRawCapture_;
        flash = flashMode_;
    }
    std::vector<std::string> codecs =
        output ? output->availablePhotoCodecTypes() : std::vector<std::string>{};
    std::vector<capture::PixelFormat> pixelFormats =
        output ? output->availablePhotoPixelFormatTypes() : std::vector<capture::PixelFormat>{};

    // 1. The processed format.
    capture::PhotoFormat processed;
    auto pickCodec = [&](const char* codec, const char* line) {
        processed.codec = codec;
        if (std::find(codecs.begin(), codecs.end(), codec) == codecs.end() && !codecs.empty()) {
            processed.codec = codecs.front();
            base::logf(line, kSourcePath, codecs.front().c_str());
        }
        if (quality) processed.quality = *quality;
    };
    auto pickPixelFormat = [&](capture::PixelFormat format, const char* line) {
        processed.pixelFormat = format;
        if (std::find(pixelFormats.begin(), pixelFormats.end(), format) == pixelFormats.end() &&
            !pixelFormats.empty()) {
            processed.pixelFormat = pixelFormats.front();
            base::logf(line, kSourcePath, pixelFormatName(pixelFormats.front()).c_str());
        }
    };
    switch (type) {
        case AVCamStillImageOutputTypeUnknown:
            base::logf(
                "%s: stillImageOutputType is AVCamStillImageOutputTypeUnknown.  Falling back to "
                "AVCamStillImageOutputTypeJPEG",
                kSourcePath);
            processed.codec = capture::kVideoCodecJPEG;
            break;
        case AVCamStillImageOutputTypeJPEG:
            pickCodec(capture::kVideoCodecJPEG, "%s: jpeg codec not available.  Falling back to %s");
            break;
        case AVCamStillImageOutputTypeHEVC:
            pickCodec(capture::kVideoCodecHEVC, "%s: hevc codec not available.  Falling back to %s");
            break;
        case AVCamStillImageOutputTypeBGRA:
            pickPixelFormat(capture::PixelFormat::BGRA32,
                            "%s: kCVPixelFormatType_32BGRA pixel format not available.  Falling back to %s");
            break;
        case AVCamStillImageOutputType420f:
            pickPixelFormat(
                capture::PixelFormat::YCbCr420BiPlanarFullRange,
                "%s: 420YpCbCr8BiPlanarFullRange pixel format not available.  Falling back to %s");
            break;
    }

    // 2. The RAW format.
    std::uint32_t rawFormat = 0;
    if (output) {
        auto raws = output->availableRawPhotoPixelFormatTypes();
        if (!raws.empty()) rawFormat = raws.front();
    }
    std::size_t maxBrackets = output ? output->maxBracketedCapturePhotoCount() : 0;
    bool bracketed = brackets && !brackets->empty() && brackets->size() <= maxBrackets;

    std::shared_ptr<capture::PhotoSettings> settings;
    if (rawFormat != 0 && rawEnabled) {
        // 3. RAW beside the processed photo.
        settings = bracketed ? capture::PhotoSettings::photoBracketSettings(rawFormat, processed, *brackets)
                             : capture::PhotoSettings::photoSettingsWithRawPixelFormat(rawFormat, processed);
        settings->setAutoStillImageStabilizationEnabled(false);
        settings->setHighResolutionPhotoEnabled(false);
        auto previews = settings->availablePreviewPhotoPixelFormatTypes();
        capture::PhotoFormat preview;
        if (processed.pixelFormat &&
            std::find(previews.begin(), previews.end(), *processed.pixelFormat) != previews.end())
            preview.pixelFormat = processed.pixelFormat;
        else if (!previews.empty())
            preview.pixelFormat = previews.front();
        auto device = currentDevice();
        auto format = device ? device->activeFormat() : std::nullopt;
        if (format) {
            preview.width = format->highResolutionStillImageDimensions.width;
            preview.height = format->highResolutionStillImageDimensions.height;
        }
        if (preview.pixelFormat) settings->setPreviewPhotoFormat(preview);
        auto thumbnails = settings->availableEmbeddedThumbnailPhotoCodecTypes();
        if (!thumbnails.empty()) {
            capture::PhotoFormat thumbnail;
            thumbnail.codec = thumbnails.front();
            thumbnail.width = preview.width;
            thumbnail.height = preview.height;
            settings->setEmbeddedThumbnailPhotoFormat(thumbnail);
        }
    } else {
        // 4. The processed photo alone.
        if (bracketed) {
            settings = capture::PhotoSettings::photoBracketSettings(0, processed, *brackets);
        } else {
            settings = capture::PhotoSettings::photoSettings(processed);
            settings->setAutoStillImageStabilizationEnabled(true);
        }
        settings->setHighResolutionPhotoEnabled(output && output->isHighResolutionCaptureEnabled());
        auto thumbnails = settings->availableEmbeddedThumbnailPhotoCodecTypes();
        if (!thumbnails.empty()) {
            capture::PhotoFormat thumbnail;
            thumbnail.codec = thumbnails.front();
            settings->setEmbeddedThumbnailPhotoFormat(thumbnail);
        }
        auto previews = settings->availablePreviewPhotoPixelFormatTypes();
        capture::PhotoFormat preview;
        if (std::find(previews.begin(), previews.end(), capture::PixelFormat::YCbCr420BiPlanarFullRange) !=
            previews.end()) {
            preview.pixelFormat = capture::PixelFormat::YCbCr420BiPlanarFullRange;
        } else if (!previews.empty()) {
            preview.pixelFormat = previews.front();
            base::logf("%s: 420YpCbCr8BiPlanarFullRange pixel format not available.  Falling back to %s",
                       kSourcePath, pixelFormatName(previews.front()).c_str());
        }
        if (preview.pixelFormat) settings->setPreviewPhotoFormat(preview);
    }

    // 5. Flash: brackets keep the default unless the flash is off.
    if (!(settings->isBracket() && flash != capture::FlashMode::Off) && output) {
        auto modes = output->supportedFlashModes();
        if (std::find(modes.begin(), modes.end(), flash) != modes.end()) settings->setFlashMode(flash);
    }
    // 6. Metadata.
    if (metadata) settings->setMetadata(*metadata);
    return settings;
}

void AVCamCaptureManager::captureStillImage() {
    auto output = photoOutput();
    if (!output) return;
    auto connection = stillImageConnection();
    int orientation = videoOrientation_.load();
    if (connection && connection->isVideoOrientationSupported() && orientation != 0)
        connection->setVideoOrientation(static_cast<capture::VideoOrientation>(orientation));
    auto settings = captureSettings();
    auto device = currentDevice();
    if (settings->rawPhotoPixelFormatType() != 0 && device && device->videoZoomFactor() != 1) {
        base::logf("Attempted to capture RAW photo with videoZoomFactor = %g. It has been reset to 1",
                   device->videoZoomFactor());
        setZoomLevel(1);
    }
    output->capturePhoto(settings, photoDelegate_);
}

void AVCamCaptureManager::captureStillImageUsingShutterSpeed(double seconds, double iso) {
    auto device = videoInputDevice();
    if (!device || !device->isExposureModeSupported(capture::ExposureMode::Custom)) return;
    capture::Time duration = capture::Time::exposureDuration(seconds);
    if (!duration.isValid()) {
        base::logf("%s: no exposure time of %g s", kSourcePath, seconds);
        return;
    }
    if (auto format = device->activeFormat())
        duration = capture::clamp(duration, format->minExposureDuration, format->maxExposureDuration);
    std::weak_ptr<AVCamCaptureManager> weakSelf = weak_from_this();
    auto result = configure(device, [&](capture::Device& d) {
        // The capture starts from the main queue, off the device's thread that reports the exposure.
        d.setExposureModeCustom(duration, float(iso), [weakSelf](capture::Time) {
            base::Queue::main().async([weakSelf] {
                if (auto self = weakSelf.lock()) self->captureStillImage();
            });
        });
    });
    if (!result) reportLockFailure(result.error());
}

void AVCamCaptureManager::didFinishCapture() {
    auto device = currentDevice();
    if (device && device->exposureMode() == capture::ExposureMode::Custom)
        setExposureMode(exposureMode_.load());
    if (auto receiver = delegate()) receiver->captureManagerDidFinishCapture(*this);
}

void AVCamCaptureManager::setBracketSettings(
    std::optional<std::vector<capture::BracketedStillImageSettings>> brackets,
    std::function<void(bool prepared, std::optional<base::Error>)> completionHandler) {
    std::uint64_t generation;
    {
        std::lock_guard lock(stateMutex_);
        bracketSettings_ = std::move(brackets);
        generation = ++bracketGeneration_;
    }
    auto output = photoOutput();
    if (!output) {
        if (completionHandler) {
            base::logf("%s: No photoOutput set", "setBracketSettings:completionHandler:");
            completionHandler(false, std::nullopt);
        }
        return;
    }
    std::weak_ptr<AVCamCaptureManager> weakSelf = weak_from_this();
    output->setPreparedPhotoSettingsArray(
        {captureSettings()},
        [weakSelf, generation, completionHandler](bool prepared, std::optional<base::Error> error) {
            if (auto self = base::lockReleasingOnMain(weakSelf)) {
                std::lock_guard lock(self->stateMutex_);
                // Brackets set again meanwhile are not this answer's to drop.
                if (!prepared && self->bracketGeneration_ == generation) self->bracketSettings_.reset();
            }
            if (completionHandler) completionHandler(prepared, std::move(error));
        });
}

std::optional<std::vector<capture::BracketedStillImageSettings>> AVCamCaptureManager::bracketSettings()
    const {
    std::lock_guard lock(stateMutex_);
    return bracketSettings_;
}

std::size_t AVCamCaptureManager::maxBracketedCaptureCount() const {
    auto output = photoOutput();
    return output ? output->maxBracketedCapturePhotoCount() : 0;
}

void AVCamCaptureManager::enableHighResolutionCapture(bool enabled) {
    auto output = photoOutput();
    if (output && output->isHighResolutionCaptureEnabled() != enabled) replacePhotoOutput(enabled);
}

void AVCamCaptureManager::createNewPhotoOutputToWorkAroundiOS10Bug() {
    auto output = photoOutput();
    if (output) replacePhotoOutput(output->isHighResolutionCaptureEnabled());
}

void AVCamCaptureManager::replacePhotoOutput(bool highResolution) {
    auto old = photoOutput();
    auto current = session();
    if (!old || !current) return;
    auto output = capture::PhotoOutput::create();
    output->setHighResolutionCaptureEnabled(highResolution);
    observeFlashScene(output);
    current->beginConfiguration();
    current->removeOutput(old);
    bool added = current->canAddOutput(output);
    if (added) current->addOutput(output);
    current->commitConfiguration();
    {
        std::lock_guard lock(stateMutex_);
        // A refused output leaves the session without one; the manager then has none either.
        photoOutput_ = added ? output : nullptr;
    }
    if (!added) {
        base::logf("%s: the session refused the new photo output", kSourcePath);
        flashSceneObservation_.reset();
        return;
    }
    auto sceneMonitoring = capture::PhotoSettings::photoSettings();
    sceneMonitoring->setFlashMode(capture::FlashMode::Auto);
    output->setPhotoSettingsForSceneMonitoring(sceneMonitoring);
}

void AVCamCaptureManager::observeFlashScene(const std::shared_ptr<capture::PhotoOutput>& output) {
    std::weak_ptr<AVCamCaptureManager> weakSelf = weak_from_this();
    flashSceneObservation_ = output->addFlashSceneObserver([weakSelf](bool isFlashScene) {
        if (auto self = base::lockReleasingOnMain(weakSelf))
            if (auto receiver = self->delegate())
                receiver->captureManagerFlashActiveChanged(*self, isFlashScene);
    });
}

std::shared_ptr<capture::Connection> AVCamCaptureManager::stillImageConnection() const {
    auto output = photoOutput();
    return output ? output->connectionWithMediaType(capture::MediaType::Video) : nullptr;
}

bool AVCamCaptureManager::isRawCaptureAvailable() const {
    auto output = photoOutput();
    return output && !output->availableRawPhotoPixelFormatTypes().empty();
}

bool AVCamCaptureManager::isHVCCaptureSupported() const {
    auto output = photoOutput();
    if (!output) return false;
    auto codecs = output->availablePhotoCodecTypes();
    return std::find(codecs.begin(), codecs.end(), capture::kVideoCodecHEVC) != codecs.end();
}

bool AVCamCaptureManager::isRawCaptureActive() const {
    return isRawCaptureAvailable() && cameraMode() == 0 && enableRawCapture();
}

bool AVCamCaptureManager::isFlashScene() const {
    auto output = photoOutput();
    return output && output->isFlashScene();
}

// MARK: - Photo-side properties

AVCamStillImageOutputType AVCamCaptureManager::stillImageOutputType() const {
    std::lock_guard lock(stateMutex_);
    return stillImageOutputType_;
}

void AVCamCaptureManager::setStillImageOutputType(AVCamStillImageOutputType type) {
    std::lock_guard lock(stateMutex_);
    stillImageOutputType_ = type;
}

std::optional<double> AVCamCaptureManager::compressionQuality() const {
    std::lock_guard lock(stateMutex_);
    return compressionQuality_;
}

void AVCamCaptureManager::setCompressionQuality(std::optional<double> quality) {
    std::lock_guard lock(stateMutex_);
    compressionQuality_ = quality;
}

bool AVCamCaptureManager::enableRawCapture() const {
    std::lock_guard lock(stateMutex_);
    return enableRawCapture_;
}

void AVCamCaptureManager::setEnableRawCapture(bool enabled) {
    std::lock_guard lock(stateMutex_);
    enableRawCapture_ = enabled;
}

std::optional<base::Dictionary> AVCamCaptureManager::additionalMetadata() const {
    std::lock_guard lock(stateMutex_);
    return additionalMetadata_;
}

void AVCamCaptureManager::setAdditionalMetadata(std::optional<base::Dictionary> metadata) {
    std::lock_guard lock(stateMutex_);
    additionalMetadata_ = std::move(metadata);
}
