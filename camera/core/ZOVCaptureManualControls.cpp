/*
 * Applies manual camera values to the capture manager and announces changes to one weakly held
 * observer. A setter typically drops unusable input, stores the value, drives the manager if there
 * is one and notifies the observer last, so an observer that reads back sees the new state.
 * Without a manager, values are still stored and announced, while the device queries answer with
 * an empty, zero, false or invalid result. Reports travel the other way: onMain() brings them to
 * the main queue, where focus and white-balance reports are checked against the current mode
 * before they have any effect.
 */
#include "camera/core/ZOVCaptureManualControls.h"

#include <algorithm>
#include <cmath>

#include "camera/core/ZOVCameraWhiteBalancePreset.h"
#include "platform/base/Queue.h"

// The constructor is private, so std::make_shared cannot be used here. The object has to be held
// by a shared_ptr because onMain() relies on weak_from_this().
std::shared_ptr<ZOVCaptureManualControls> ZOVCaptureManualControls::create(
    std::shared_ptr<AVCamCaptureManager> manager) {
    return std::shared_ptr<ZOVCaptureManualControls>(new ZOVCaptureManualControls(std::move(manager)));
}

ZOVCaptureManualControls::ZOVCaptureManualControls(std::shared_ptr<AVCamCaptureManager> manager)
    : manager_(std::move(manager)) {}

// Work runs at once when already on the main queue and is queued otherwise, so a caller cannot
// count on it being done on return. The weak reference keeps a queued report from prolonging the
// object's life: if the last owner lets go first, lock() gives null and the work is dropped.
void ZOVCaptureManualControls::onMain(std::function<void(ZOVCaptureManualControls&)> work) {
    std::weak_ptr<ZOVCaptureManualControls> weakSelf = weak_from_this();
    auto run = [weakSelf, work = std::move(work)] {
        if (auto self = weakSelf.lock()) work(*self);
    };
    if (base::Queue::isMain())
        run();
    else
        base::Queue::main().async(std::move(run));
}

// MARK: Exposure

void ZOVCaptureManualControls::setExposureBias(double bias) {
    // NaN has to be stopped explicitly, since it is unequal even to itself and would pass the
    // equality test. Ignoring a repeated value also ends the loop when an observer sets the same
    // value back.
    if (!std::isfinite(bias) || bias == exposureBias_) return;
    exposureBias_ = bias;
    if (manager_) {
        // The device keeps the bias it can reach: the slider's range may pass the device's.
        const double low = manager_->minExposureTargetBias(), high = manager_->maxExposureTargetBias();
        // std::clamp is undefined when low exceeds high, so such a range sends nothing. Only the
        // device gets the clamped value: with a range of -2 to 2, a bias of 3 sends 2, while
        // exposureBias_ and the observer get 3.
        if (low <= high) manager_->setExposureTargetBias(std::clamp(bias, low, high));
    }
    if (auto watcher = observer()) watcher->manualControlsExposureBiasChanged(bias);
}

void ZOVCaptureManualControls::setExposureLocked(bool locked) {
    if (locked == exposureLocked_) return;
    exposureLocked_ = locked;
    if (manager_)
        manager_->setExposureMode(locked ? capture::ExposureMode::Locked
                                         : capture::ExposureMode::ContinuousAutoExposure);
    if (auto watcher = observer()) watcher->manualControlsExposureLockedChanged(locked);
}

// Modes above 5 are ignored without a notification. A nonzero mode switches shutter-speed priority
// off before the observer is called, and going back to 0 does not switch it on again.
void ZOVCaptureManualControls::setExposureBracketingMode(std::uint64_t mode) {
    if (mode > 5) return;
    bracketingMode_ = mode;
    if (mode != 0) shutterSpeedPriority_ = false;
    if (auto watcher = observer()) watcher->manualControlsBracketingModeChanged(mode);
}

std::optional<ZOVExposureLimits> ZOVCaptureManualControls::exposureLimits() const {
    auto device = manager_ ? manager_->currentDevice() : nullptr;
    auto format = device ? device->activeFormat() : std::nullopt;
    // A missing manager, device or format ends up here as an empty format. Both durations must be
    // valid before they are turned into seconds.
    if (!format || !format->minExposureDuration.isValid() || !format->maxExposureDuration.isValid())
        return std::nullopt;
    return ZOVExposureLimits{format->minExposureDuration.seconds(), format->maxExposureDuration.seconds(),
                             format->minISO, format->maxISO};
}

capture::Time ZOVCaptureManualControls::currentExposureDuration() const {
    auto device = manager_ ? manager_->currentDevice() : nullptr;
    return device ? device->exposureDuration() : capture::Time::invalid();
}

// MARK: Focus

void ZOVCaptureManualControls::setFocusMode(std::uint64_t mode) {
    // The number is stored as given, but the device sees two cases: the manual value locks the
    // focus and every other value selects continuous autofocus.
    focusMode_ = mode;
    if (manager_)
        manager_->setFocusMode(mode == ZOVCaptureFocusModeManual ? capture::FocusMode::Locked
                                                                 : capture::FocusMode::ContinuousAutoFocus);
    if (auto watcher = observer()) watcher->manualControlsFocusModeChanged(mode);
}

void ZOVCaptureManualControls::setLensPosition(float position) {
    // NaN would pass through std::clamp unchanged, so it is rejected first. Finite values are
    // pulled into range: 1.3 becomes 1, for the manager and the observer alike.
    if (!std::isfinite(position)) return;
    position = std::clamp(position, 0.0f, 1.0f);
    // The observer hears of the mode change before the new position. Once the mode is manual,
    // automatic lens reports are ignored and cannot compete with the position set here.
    if (focusMode_ != ZOVCaptureFocusModeManual) setFocusMode(ZOVCaptureFocusModeManual);
    if (manager_) manager_->manualFocusAtLensPosition(position);
    if (auto watcher = observer()) watcher->manualControlsLensPositionChanged(position);
}

// The position is not stored in this class; it is read from the manager on each call.
float ZOVCaptureManualControls::lensPosition() const {
    return manager_ ? manager_->currentLensPosition() : 0;
}

bool ZOVCaptureManualControls::canFocusManually() const {
    auto device = manager_ ? manager_->currentDevice() : nullptr;
    return device && device->isLockingFocusWithCustomLensPositionSupported();
}

// MARK: White balance

void ZOVCaptureManualControls::setWhiteBalancePreset(std::int64_t preset) {
    // The stored preset also decides whether later white-balance reports are accepted. Temperature
    // and tint keep their last values here.
    whiteBalancePreset_ = preset;
    if (manager_)
        manager_->setWhiteBalanceMode(preset == ZOVCameraWhiteBalancePresetAuto
                                          ? capture::WhiteBalanceMode::ContinuousAutoWhiteBalance
                                          : capture::WhiteBalanceMode::Locked);
    if (auto watcher = observer()) watcher->manualControlsWhiteBalancePresetChanged(preset);
}

void ZOVCaptureManualControls::setWhiteBalanceTemperature(double kelvin, bool animated) {
    if (!std::isfinite(kelvin) || kelvin == whiteBalanceTemperature_) return;
    whiteBalanceTemperature_ = kelvin;
    // The manager takes temperature and tint as a pair, so each setter sends the other's stored
    // value along: with a tint of 10, setting 6000 sends 6000 and 10.
    if (manager_) manager_->setWhiteBalanceTemperature(float(kelvin), float(whiteBalanceTint_));
    if (auto watcher = observer())
        watcher->manualControlsWhiteBalanceTemperatureChanged(kelvin, false, animated);
}

void ZOVCaptureManualControls::setWhiteBalanceTint(double tint) {
    if (!std::isfinite(tint) || tint == whiteBalanceTint_) return;
    whiteBalanceTint_ = tint;
    if (manager_) manager_->setWhiteBalanceTemperature(float(whiteBalanceTemperature_), float(tint));
    if (auto watcher = observer()) watcher->manualControlsWhiteBalanceTintChanged(tint);
}

bool ZOVCaptureManualControls::canLockWhiteBalance() const {
    auto device = manager_ ? manager_->currentDevice() : nullptr;
    return device && device->isLockingWhiteBalanceWithCustomDeviceGainsSupported();
}

// MARK: Reports

void ZOVCaptureManualControls::captureManagerFocusLensPositionChanged(AVCamCaptureManager&, float position) {
    onMain([position](ZOVCaptureManualControls& self) {
        // The mode is tested when the work runs, not when the report arrives, because it may have
        // turned manual while the report was queued.
        if (self.focusMode_ != ZOVCaptureFocusModeAuto || !std::isfinite(position)) return;
        if (auto watcher = self.observer()) watcher->manualControlsLensPositionReported(position);
    });
}

void ZOVCaptureManualControls::captureManagerWhiteBalanceChanged(AVCamCaptureManager&, float temperature,
                                                                 float tint) {
    onMain([temperature, tint](ZOVCaptureManualControls& self) {
        // Only the automatic white balance moves the slider; a report without numbers moves nothing.
        if (self.whiteBalancePreset_ != ZOVCameraWhiteBalancePresetAuto || !std::isfinite(temperature) ||
            !std::isfinite(tint))
            return;
        // The fields are written directly, since the setters would send the camera's own values
        // back to it. The new tint has no notification of its own.
        self.whiteBalanceTemperature_ = temperature;
        self.whiteBalanceTint_ = tint;
        if (auto watcher = self.observer())
            watcher->manualControlsWhiteBalanceTemperatureChanged(temperature, true, true);
    });
}

// The reported duration is not passed on; currentExposureDuration() reads the device's present
// one.
void ZOVCaptureManualControls::captureManagerExposureDurationChanged(AVCamCaptureManager&, capture::Time) {
    onMain([](ZOVCaptureManualControls& self) {
        if (auto watcher = self.observer()) watcher->manualControlsExposureReported();
    });
}

void ZOVCaptureManualControls::captureManagerISOChanged(AVCamCaptureManager&, float) {
    onMain([](ZOVCaptureManualControls& self) {
        if (auto watcher = self.observer()) watcher->manualControlsExposureReported();
    });
}
