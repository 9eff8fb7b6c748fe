/*
 * Keeps one camera session with its inputs and outputs, passes settings to the current camera and
 * turns device events into delegate calls. create() wires the connection observer and the
 * accelerometer; until setupSessionWithInitialCameraPosition has stored a session, startRunning
 * and setCameraMode do nothing. Setters change the camera through configure(), and its changes
 * come back through the observers that setVideoInput attaches, for deviceDidChange to route to the
 * delegate. stateMutex_ guards the shared pointers, the flash mode and the orientation observers;
 * getters return copies taken under it, and the delegate and observers are called with it
 * released.
 */
#include "camera/core/AVCamCaptureManager.h"
#include "camera/core/AVCamCaptureManagerSupport.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Log.h"

namespace {

using namespace AVCamCaptureManagerSupport;

// In seconds, so about ten samples a second reach the orientation code.
constexpr double kAccelerometerUpdateInterval = 0.1;
// How far one axis must reach, in either direction, before the orientation is judged from it.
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

capture::WhiteBalanceGains clampedGains(capture::WhiteBalanceGains gains, float maximum) {
    // std::clamp needs its lower bound not above its upper one, so a maximum below 1 is raised to
    // 1; a NaN maximum also ends as 1, because std::max keeps its first argument when the
    // comparison is false.
    maximum = std::max(1.0f, maximum);
    // NaN is caught first, since std::clamp would pass it through: each of its comparisons with
    // NaN is false.
    auto clamp = [maximum](float gain) { return std::isnan(gain) ? 1.0f : std::clamp(gain, 1.0f, maximum); };
    return {clamp(gains.redGain), clamp(gains.greenGain), clamp(gains.blueGain)};
}

// Returns early when monitoring is already on, which spares a needless configuration of the
// device. A failure to configure is ignored, so callers carry on without monitoring.
void turnOnSubjectAreaChangeMonitoring(const std::shared_ptr<capture::Device>& device) {
    if (!device || device->isSubjectAreaChangeMonitoringEnabled()) return;
    (void)configure(device, [](capture::Device& d) { d.setSubjectAreaChangeMonitoringEnabled(true); });
}

// The cameras at a position: wide-angle, telephoto and dual cameras, in that order.
std::vector<std::shared_ptr<capture::Device>> discoverCameras(capture::Position position) {
    // Setup takes the front of this list as its fallback camera, so a change of order changes that
    // choice.
    return capture::DeviceManager::shared().discoverDevices(
        {capture::kDeviceTypeBuiltInWideAngleCamera, capture::kDeviceTypeBuiltInTelephotoCamera,
         capture::kDeviceTypeBuiltInDualCamera},
        capture::MediaType::Video, position);
}

}  // namespace

// MARK: - Lifetime

std::shared_ptr<AVCamCaptureManager> AVCamCaptureManager::create(
    std::shared_ptr<sensors::MotionSource> motionSource) {
    // Two steps, because weak_from_this gives an empty pointer until a shared_ptr owns the object;
    // the observers that start() registers would then never reach the manager.
    std::shared_ptr<AVCamCaptureManager> manager(new AVCamCaptureManager());
    manager->start(std::move(motionSource));
    return manager;
}

// Runs once, from create(). The callbacks registered here hold the manager weakly, so they do not
// keep it alive, and a late one finds nothing to lock and returns.
void AVCamCaptureManager::start(std::shared_ptr<sensors::MotionSource> motionSource) {
    std::weak_ptr<AVCamCaptureManager> weakSelf = weak_from_this();
    photoDelegate_ = makePhotoDelegate();
    connectionObservation_ = capture::DeviceManager::shared().addConnectionObserver(
        [weakSelf](capture::DeviceConnectionEvent event, const std::shared_ptr<capture::Device>& device) {
            // This runs on the main queue, by way of the dispatcher passed as the second argument.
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
            // A callback that carries an error and no sample is skipped, which leaves the last
            // orientation standing.
            if (!data) return;
            // With a plain lock() this handler could become the last owner and run the destructor
            // on the motion queue, the very queue whose current sample that destructor waits for.
            if (auto self = base::lockReleasingOnMain(weakSelf))
                self->updateDeviceOrientationFromAccelerometerData(*data);
        });
}

AVCamCaptureManager::~AVCamCaptureManager() {
    // Samples are stopped before the queue is torn down, so no new one is queued while the reset
    // below waits.
    if (motionManager_) motionManager_->stopAccelerometerUpdates();
    motionManager_.reset();
    motionQueue_.reset();  // waits for a sample being handled
    // Drops the property observations along with the input. Passing null matters here: that path
    // registers nothing and so makes no use of weak_from_this.
    setVideoInput(nullptr);
    connectionObservation_.reset();
    runtimeErrorObservation_.reset();
    flashSceneObservation_.reset();
    // Comes after the observations are dropped, so stopping the session sends nothing back into a
    // half-destroyed manager.
    if (session_) session_->stopRunning();
}

// The delegate is held weakly: its owner must keep it alive, and once it is gone reports are
// silently dropped.
void AVCamCaptureManager::setDelegate(std::weak_ptr<AVCamCaptureManagerDelegate> delegate) {
    std::lock_guard lock(stateMutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<AVCamCaptureManagerDelegate> AVCamCaptureManager::delegate() const {
    // The strong copy keeps the delegate alive for the caller's call, which is made after the
    // mutex is released, so the delegate may call back into the manager.
    std::lock_guard lock(stateMutex_);
    return delegate_.lock();
}

void AVCamCaptureManager::reportLockFailure(const base::Error& error) {
    if (auto receiver = delegate()) receiver->captureManagerDidFailWithError(*this, error);
}

std::shared_ptr<capture::Session> AVCamCaptureManager::session() const {
    // The copy keeps the session alive for the caller even if the member is replaced meanwhile.
    // The getters below follow the same pattern.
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
    // The device of the input in use wins; currentDevice_ serves while there is no input, as early
    // in setup. Both are read under one lock, so the answer is not mixed from two moments.
    std::lock_guard lock(stateMutex_);
    return videoInput_ ? videoInput_->device() : currentDevice_;
}

// MARK: - Session

bool AVCamCaptureManager::setupSessionWithInitialCameraPosition(capture::Position position,
                                                                const std::string& cameraType) {
    // Returns whether the camera's input joined the session. With no camera, or when its input
    // cannot be created, it returns false before a session exists; when the session refuses the
    // input it also returns false, but the session and its outputs are stored all the same.
    std::shared_ptr<capture::Device> device = cameraDeviceAtPosition(position, cameraType);
    if (!device) {
        // A stored type the machine lacks: the default camera of the position.
        auto cameras = discoverCameras(position);
        if (!cameras.empty()) {
            device = cameras.front();
            base::logf("%s: no %s camera at position %d; using %s", kSourcePath, cameraType.c_str(),
                       int(position), device->deviceType().c_str());
        }
    }
    {
        // Stored even when null, and before the input is made, so videoInputDevice() already has a
        // device to fall back on in the calls below.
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
    // Frames that arrive while the consumer is still busy are dropped instead of queued, which
    // keeps the delay and the memory use bounded.
    videoDataOutput_->setAlwaysDiscardsLateVideoFrames(true);
    // Made only when there is a microphone. The microphone's own input is not added here but in
    // setCameraMode, on the first switch away from mode 0.
    if (audioDevice()) audioDataOutput_ = capture::AudioDataOutput::create();

    auto session = capture::Session::create();
    session->setSessionPreset(capture::SessionPreset::Photo);
    // Remembered because it decides both whether the input is published further down and what this
    // method returns.
    bool added = session->canAddInput(*input);
    if (added) session->addInput(*input);

    auto photoOutput = capture::PhotoOutput::create();
    photoOutput->setHighResolutionCaptureEnabled(true);
    if (session->canAddOutput(photoOutput)) {
        session->addOutput(photoOutput);
        {
            // Published before the two calls below, so code they trigger can already reach the
            // output through photoOutput(). If the session refuses the output, photoOutput_ is
            // left as it was.
            std::lock_guard lock(stateMutex_);
            photoOutput_ = photoOutput;
        }
        observeFlashScene(photoOutput);
        startSceneMonitoring(*photoOutput);
    }
    if (session->canAddOutput(videoDataOutput_)) session->addOutput(videoDataOutput_);
    if (audioDataOutput_ && session->canAddOutput(audioDataOutput_)) session->addOutput(audioDataOutput_);

    // A camera that goes away while streaming ends the run: take the disconnection road on the main
    // queue, whether or not the device list has noticed yet.
    std::weak_ptr<AVCamCaptureManager> weakSelf = weak_from_this();
    // Weak capture: the manager owns the session and this observation, so a strong one would form
    // a cycle.
    runtimeErrorObservation_ = session->addRuntimeErrorObserver([weakSelf](const base::Error& error) {
        if (error.domain != capture::kErrorDomain || error.code != capture::kErrorDeviceDisconnected) {
            // Any other failure that stopped the session is the delegate's to report.
            if (auto self = weakSelf.lock())
                if (auto receiver = self->delegate()) receiver->captureManagerDidFailWithError(*self, error);
            return;
        }
        // Moves to the main queue, where connection events are handled too, so the two cannot
        // remove the same input at once.
        base::Queue::main().async([weakSelf] {
            auto self = weakSelf.lock();
            if (!self) return;
            auto input = self->videoInput();
            // Acts only if the input's device is really gone. If the connection event came first,
            // videoInput() is already null and nothing happens; if it comes later, it finds no
            // matching input and only informs the delegate.
            if (input && !input->device()->isConnected()) self->deviceWasDisconnected(input->device());
        });
    });

    // Starts property observation as well, so it is left out when the session refused the input.
    if (added) setVideoInput(*input);
    {
        std::lock_guard lock(stateMutex_);
        // Published last, so another thread calling session() does not get one that is still
        // without its inputs and outputs.
        session_ = session;
    }
    // A bias of 0 is applied only if it lies within the device's range. This and the next call
    // look the camera up through the members, so they must follow the assignment of
    // currentDevice_.
    setExposureTargetBias(0);
    setWhiteBalanceMode(capture::WhiteBalanceMode::ContinuousAutoWhiteBalance);
    // Takes the camera's own mode as the starting value; later setExposureMode replaces it.
    exposureMode_ = device->exposureMode();
    return added;
}

void AVCamCaptureManager::startRunning() {
    // Works on a copy of the pointer, so stateMutex_ is not held while the session starts. Without
    // a session, or with one already running, it does nothing.
    auto running = session();
    if (running && !running->isRunning()) running->startRunning();
}

void AVCamCaptureManager::stopRunning() {
    if (auto running = session()) running->stopRunning();
}

int AVCamCaptureManager::cameraMode() const {
    auto current = session();
    // The mode is derived from the preset, not stored: any preset other than Photo reads as 1, and
    // having no session reads as 0.
    return current && current->sessionPreset() != capture::SessionPreset::Photo ? 1 : 0;
}

// Mode 0 selects the photo preset and every other value the video path. The photo output is
// rebuilt after either choice, hence after the preset has changed.
void AVCamCaptureManager::setCameraMode(int mode) {
    auto current = session();
    if (!current) return;
    if (mode == 0) {
        current->setSessionPreset(capture::SessionPreset::Photo);
    } else {
        // High is used when the session accepts it with its present inputs, otherwise Medium.
        current->setSessionPreset(current->canSetSessionPreset(capture::SessionPreset::High)
                                      ? capture::SessionPreset::High
                                      : capture::SessionPreset::Medium);
        auto microphone = audioDevice();
        // The microphone joins the first time it is needed and stays when the mode goes back to 0,
        // so later switches skip this block. If it is absent or refused, the mode still changes,
        // without sound input.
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
    // Null when no camera has this type and position. Unlike setup, setCameraPosition and
    // hasCameraAtPosition take that as the answer and do not fall back to another camera.
    return capture::DeviceManager::shared().defaultDevice(type, capture::MediaType::Video, position);
}

bool AVCamCaptureManager::hasCameraAtPosition(capture::Position position, const std::string& type) const {
    return cameraDeviceAtPosition(position, type) != nullptr;
}

std::vector<std::string> AVCamCaptureManager::availableDeviceTypesAtPosition(
    capture::Position position) const {
    std::vector<std::string> types;
    for (const auto& device : discoverCameras(position)) types.push_back(device->deviceType());
    return types;
}

// Returns true when the wanted camera is in use at the end, including when it already was. On
// failure the previous camera and currentDevice_ are kept.
bool AVCamCaptureManager::setCameraPosition(capture::Position position, const std::string& type) {
    auto current = currentDevice();
    if (current && current->position() == position && current->deviceType() == type) return true;
    auto device = cameraDeviceAtPosition(position, type);
    if (!device) return false;
    if (device == current) return true;
    // The input is created before the session is touched, so a camera that cannot be opened costs
    // nothing: the delegate is told and the old one keeps running.
    auto input = capture::DeviceInput::create(device);
    if (!input) {
        if (auto receiver = delegate()) receiver->captureManagerDidFailWithError(*this, input.error());
        return false;
    }
    auto running = session();
    if (!running) return false;

    bool switched = false;
    // Groups the removal and the addition into one change, so the session is not left running
    // without a camera between them. Each path from here must reach commitConfiguration.
    running->beginConfiguration();
    turnOnSubjectAreaChangeMonitoring(device);
    auto oldInput = videoInput();
    // The old input leaves first, so that canAddInput judges the new camera without it.
    if (oldInput) running->removeInput(oldInput);
    if (running->canAddInput(*input)) {
        running->addInput(*input);
        // Moves the property observers to the new camera. It is called only on success; after a
        // refusal the old input goes back and its observers were never removed.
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
    // Set only after the switch has been committed, so a refused camera does not show up as the
    // current one.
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
    // Looked up afresh on each call, so a microphone plugged in later is found. The first one
    // wins, and null means there is none.
    auto microphones = capture::DeviceManager::shared().discoverDevices(
        {capture::kDeviceTypeBuiltInMicrophone}, capture::MediaType::Audio, capture::Position::Unspecified);
    return microphones.empty() ? nullptr : microphones.front();
}

// MARK: - Focus

void AVCamCaptureManager::autoFocusAtPoint(capture::PointOfInterest point) {
    // The two settings are independent: a camera without a focus point still focuses. The point
    // comes before the mode, so the focusing that the mode starts can use it.
    auto result = configure(videoInputDevice(), [point](capture::Device& device) {
        if (device.isFocusPointOfInterestSupported()) device.setFocusPointOfInterest(point);
        if (device.isFocusModeSupported(capture::FocusMode::AutoFocus))
            device.setFocusMode(capture::FocusMode::AutoFocus);
    });
    if (!result) reportLockFailure(result.error());
}

// The result is discarded: unlike autoFocusAtPoint, a failure here does not reach the delegate.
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
    // Without a device the getters answer with a neutral value, here Locked, so callers need no
    // null check.
    return device ? device->focusMode() : capture::FocusMode::Locked;
}

void AVCamCaptureManager::setFocusMode(capture::FocusMode mode) {
    auto device = videoInputDevice();
    // An unsupported mode is ignored without a report; only a failure to configure the device
    // reaches the delegate.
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
    // The property is read only where the camera supports it; elsewhere the answer is None.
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
    // Records what was asked for, before any check, so it can differ from the mode the camera is
    // in when that mode is unsupported.
    exposureMode_ = mode;
    auto device = videoInputDevice();
    if (!device || !device->isExposureModeSupported(mode)) return;
    auto result = configure(device, [mode](capture::Device& d) { d.setExposureMode(mode); });
    if (!result) reportLockFailure(result.error());
}

void AVCamCaptureManager::setExposureModeAtPoint(capture::ExposureMode mode, capture::PointOfInterest point) {
    auto device = videoInputDevice();
    // Both the point and the mode must be supported, or neither is set. autoFocusAtPoint differs:
    // there each is applied on its own.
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
    // Without a device both limits are 0, which leaves a caller an empty range around no
    // correction.
    return device ? device->minExposureTargetBias() : 0;
}

double AVCamCaptureManager::maxExposureTargetBias() const {
    auto device = videoInputDevice();
    return device ? device->maxExposureTargetBias() : 0;
}

void AVCamCaptureManager::setExposureTargetBias(double bias) {
    auto device = videoInputDevice();
    // A value out of range is ignored, not clamped: with limits of -8 and 8, asking for 9 leaves
    // the bias as it was. The test is written as a negated "inside" so that NaN, which fails both
    // comparisons, is turned away too.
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
        // Success needs both support and a completed configuration, so a failure to configure also
        // moves on to the fallback.
        if (device->isWhiteBalanceModeSupported(mode) &&
            configure(device, [mode](capture::Device& d) { d.setWhiteBalanceMode(mode); }))
            return;
        // Steps to the next enum value and wraps: 2 becomes 3 % 3 = 0, and 0 becomes 1. With two
        // attempts only the requested mode and one fallback are tried; the value computed after
        // the second is not used.
        mode = static_cast<capture::WhiteBalanceMode>((static_cast<int>(mode) + 1) % 3);
    }
}

void AVCamCaptureManager::setWhiteBalanceTemperature(float temperature, float tint) {
    (void)configure(videoInputDevice(), [temperature, tint](capture::Device& d) {
        // A temperature and tint can translate into gains the camera does not accept, so they are
        // clamped to its range before white balance is locked on them. Extreme requests therefore
        // end at the nearest gains allowed, channel by channel.
        auto gains = d.deviceWhiteBalanceGainsForTemperatureAndTintValues({temperature, tint});
        d.setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains(clampedGains(gains, d.maxWhiteBalanceGain()));
    });
}

// MARK: - Torch, flash, low light

capture::TorchMode AVCamCaptureManager::torchMode() const {
    auto device = currentDevice();
    // The mode is asked only of a camera that has a torch; otherwise the answer is Off.
    return device && device->hasTorch() ? device->torchMode() : capture::TorchMode::Off;
}

void AVCamCaptureManager::setTorchMode(capture::TorchMode mode) {
    auto device = currentDevice();
    if (!device || !device->hasTorch()) return;
    (void)configure(device, [mode](capture::Device& d) {
        // Support is tested per mode, so an unsupported one leaves the torch as it is.
        if (d.isTorchModeSupported(mode)) d.setTorchMode(mode);
    });
}

void AVCamCaptureManager::setTorchLevel(float level) {
    auto device = currentDevice();
    // Asks whether the torch can be used now, a stricter question than the hasTorch() behind
    // torchAvailable(): a torch may exist and still be unavailable for a while.
    if (!device || !device->isTorchAvailable()) return;
    (void)configure(device, [level](capture::Device& d) {
        // If the level is refused, the torch is lit at the highest level available at the moment.
        // The result of that second try is ignored.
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
    // Only remembers the choice under the mutex; no device is configured here, so it works without
    // a camera.
    std::lock_guard lock(stateMutex_);
    flashMode_ = mode;
}

// MARK: - Zoom and stabilisation

std::shared_ptr<capture::Connection> AVCamCaptureManager::videoConnection() const {
    // Null until setup has created the output, and the stabilisation methods then report no
    // support or Off and ignore changes.
    return videoDataOutput_ ? videoDataOutput_->connectionWithMediaType(capture::MediaType::Video) : nullptr;
}

void AVCamCaptureManager::setZoomLevel(double level) {
    // While raw capture is active the zoom is forced to 1, whatever was asked. maxZoomLevel
    // reports 1 in that state too, so isZoomingSupported turns false.
    if (isRawCaptureActive()) level = 1;
    auto device = currentDevice();
    if (!device || level == device->videoZoomFactor()) return;
    // The upper limit comes from the active format: with a maximum of 5, a request for 8 sets 5.
    // With no active format the maximum is 1.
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
    auto connection = videoConnection();
    return connection && connection->isVideoStabilizationSupported();
}

capture::VideoStabilizationMode AVCamCaptureManager::preferredVideoStabilizationMode() const {
    auto connection = videoConnection();
    return connection ? connection->preferredVideoStabilizationMode() : capture::VideoStabilizationMode::Off;
}

void AVCamCaptureManager::setPreferredVideoStabilizationMode(capture::VideoStabilizationMode mode) {
    auto connection = videoConnection();
    if (connection) connection->setPreferredVideoStabilizationMode(mode);
}

capture::VideoStabilizationMode AVCamCaptureManager::activeVideoStabilizationMode() const {
    auto connection = videoConnection();
    return connection ? connection->activeVideoStabilizationMode() : capture::VideoStabilizationMode::Off;
}

// MARK: - Orientation

void AVCamCaptureManager::updateDeviceOrientationFromAccelerometerData(
    const sensors::AccelerometerData& data) {
    // Turns one sample into an orientation code of 1 to 4. The x axis is tested before y, so x =
    // 0.8 with y = -0.8 gives 4, not 1.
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
    // No axis reached the threshold, as when the device lies flat or is held diagonally (x = 0.6,
    // y = -0.6). The last orientation stays, which stops it flickering between two values.
    if (orientation == 0) return;
    videoOrientation_ = orientation;
    // exchange stores the new value and returns the old in one step, so observers hear only of
    // changes and not of every sample.
    if (deviceOrientation_.exchange(orientation) == orientation) return;
    // Observers are copied under the mutex and called after it is released, so one may add or
    // remove observers from its own callback. They run on the thread that delivered the sample,
    // not on the main queue.
    std::vector<std::function<void(int)>> observers;
    {
        std::lock_guard lock(stateMutex_);
        for (const auto& entry : deviceOrientationObservers_) observers.push_back(entry.second);
    }
    for (const auto& observer : observers) observer(orientation);
}

capture::Observation AVCamCaptureManager::addDeviceOrientationObserver(std::function<void(int)> observer) {
    std::lock_guard lock(stateMutex_);
    // Ids are handed out under the mutex and not reused, so removing one observer cannot hit
    // another's entry.
    std::uint64_t id = nextObserverID_++;
    deviceOrientationObservers_.emplace_back(id, std::move(observer));
    return capture::Observation([weakSelf = weak_from_this(), id] {
        // The weak pointer lets the returned observation outlive the manager. self is declared
        // before the lock, so the mutex is unlocked before this reference goes; the other order
        // could destroy a mutex still held.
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
        // Setting the same input again returns here and keeps the existing observations. The mutex
        // is released before the observers change, because deviceDidChange takes it through
        // delegate().
        std::lock_guard lock(stateMutex_);
        if (input == videoInput_) return;
    }
    // The old camera's observations go before the new one's are added, so no changes of a camera
    // no longer in use reach the delegate.
    propertyObservations_.clear();
    if (input) {
        std::weak_ptr<AVCamCaptureManager> weakSelf = weak_from_this();
        for (capture::DeviceProperty property : kObservedProperties)
            propertyObservations_.push_back(input->device()->addObserver(
                property, [weakSelf](const capture::DevicePropertyChange& change) {
                    // The change may arrive on a thread other than main, and this reference may be
                    // the last, so it is given up in a way that does not destroy the manager
                    // inside its own observer.
                    if (auto self = base::lockReleasingOnMain(weakSelf)) self->deviceDidChange(change);
                }));
    }
    std::lock_guard lock(stateMutex_);
    videoInput_ = std::move(input);
}

void AVCamCaptureManager::deviceDidChange(const capture::DevicePropertyChange& change) {
    // Held for the whole call, so the delegate cannot vanish between this check and its callback.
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
            // The change only signals that the gains moved: the current gains are read from the
            // device, clamped to its range and converted, so the delegate receives temperature and
            // tint instead of raw gains.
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
        // Not among the observed properties; connections arrive through the observer set up in
        // start(). The case keeps the switch complete.
        case Property::Connected:
            break;
    }
}

// MARK: - Connections

void AVCamCaptureManager::deviceWasConnected(const std::shared_ptr<capture::Device>& device) {
    // Audio is tested first, so a device offering both kinds counts as audio;
    // deviceWasDisconnected sorts devices the same way. It stays empty for a device with neither,
    // which is then not added.
    std::optional<capture::MediaType> mediaType;
    if (device->hasMediaType(capture::MediaType::Audio))
        mediaType = capture::MediaType::Audio;
    else if (device->hasMediaType(capture::MediaType::Video))
        mediaType = capture::MediaType::Video;
    auto current = session();
    if (mediaType && current) {
        auto inputs = current->inputs();
        // A new device only fills a gap. If the session already has an input of this kind, it is
        // left alone and the newcomer does not replace it.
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
                    // Called before the lock below, because setVideoInput takes stateMutex_
                    // itself.
                    setVideoInput(*input);
                    std::lock_guard lock(stateMutex_);
                    currentDevice_ = device;
                }
            }
        }
    }
    // Sent even when nothing was added, since an extra device can still change which cameras are
    // there to choose from.
    if (auto receiver = delegate()) receiver->captureManagerDeviceConfigurationChanged(*this);
}

void AVCamCaptureManager::deviceWasDisconnected(const std::shared_ptr<capture::Device>& device) {
    auto current = session();
    // Only the input of the device that went away leaves the session.
    if (device->hasMediaType(capture::MediaType::Audio)) {
        auto input = audioInput();
        // Compares the device itself, so unplugging a second microphone leaves the one in use
        // alone. The video branch checks in the same way.
        if (input && input->device() == device) {
            if (current) current->removeInput(input);
            std::lock_guard lock(stateMutex_);
            audioInput_.reset();
        }
    } else {
        auto input = videoInput();
        if (input && input->device() == device) {
            if (current) current->removeInput(input);
            // Also ends the property observations of the camera that has gone.
            setVideoInput(nullptr);
        }
    }
    // Sent for each disconnected device, whether or not it was in use; by now the session and the
    // input members are already up to date.
    if (auto receiver = delegate()) receiver->captureManagerDeviceConfigurationChanged(*this);
}
