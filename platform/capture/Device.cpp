/*
 * Presents a capture driver as a device with modes, ranges and observable properties. A typical
 * setter checks support and the configuration lock, calls the driver under driverMutex, records
 * the outcome in State under `mutex`, and calls observers once both locks are released. News from
 * the driver takes a shorter way: handleEvent() updates the same State and notifies in the same
 * manner. DeviceAccess adds counted opening, streaming and stills. Callers need
 * lockForConfiguration() before the setters guarded by isLocked(), which otherwise log the refusal
 * and change nothing.
 */
#include "platform/capture/Device.h"

#include "platform/base/Log.h"
#include "platform/capture/detail/DeviceAccess.h"
#include "platform/capture/detail/WhiteBalance.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>

namespace capture {
namespace {

// Indexed by the numeric value of DeviceProperty, so the order here must match the enum's;
// keyPath() and devicePropertyForKeyPath() both rely on it. A new property needs its name at the
// same position and a larger array size.
constexpr std::array<const char*, 15> kKeyPaths = {"focusMode",
                                                   "lensPosition",
                                                   "exposureMode",
                                                   "exposureTargetOffset",
                                                   "ISO",
                                                   "exposureDuration",
                                                   "whiteBalanceMode",
                                                   "deviceWhiteBalanceGains",
                                                   "autoFocusRangeRestriction",
                                                   "adjustingFocus",
                                                   "adjustingExposure",
                                                   "adjustingWhiteBalance",
                                                   "lowLightBoostEnabled",
                                                   "torchActive",
                                                   "connected"};

base::Error deviceError(ErrorCode code, const std::string& message) {
    return base::Error{kErrorDomain, code, message};
}

}  // namespace

const char* keyPath(DeviceProperty property) {
    return kKeyPaths[std::size_t(property)];
}

std::optional<DeviceProperty> devicePropertyForKeyPath(std::string_view path) {
    // The match is exact and case-sensitive: "ISO" is found, while "iso" gives nullopt.
    for (std::size_t i = 0; i < kKeyPaths.size(); ++i)
        if (path == kKeyPaths[i]) return DeviceProperty(i);
    return std::nullopt;
}

// The new value travels as a variant, and these readers convert between the simple kinds so that
// an observer need not know which one was sent. Here a nonzero integer or float is true, and a
// Time or a set of gains gives false.
bool DevicePropertyChange::boolValue() const {
    if (auto* value = std::get_if<bool>(&newValue)) return *value;
    if (auto* value = std::get_if<std::int64_t>(&newValue)) return *value != 0;
    if (auto* value = std::get_if<float>(&newValue)) return *value != 0;
    return false;
}

std::int64_t DevicePropertyChange::integerValue() const {
    if (auto* value = std::get_if<std::int64_t>(&newValue)) return *value;
    if (auto* value = std::get_if<bool>(&newValue)) return *value ? 1 : 0;
    // The cast truncates toward zero: 1.9 gives 1 and -1.9 gives -1.
    if (auto* value = std::get_if<float>(&newValue)) return std::int64_t(*value);
    return 0;
}

float DevicePropertyChange::floatValue() const {
    if (auto* value = std::get_if<float>(&newValue)) return *value;
    if (auto* value = std::get_if<std::int64_t>(&newValue)) return float(*value);
    if (auto* value = std::get_if<bool>(&newValue)) return *value ? 1.0f : 0.0f;
    // A duration reads as seconds, so 1/50 s gives 0.02.
    if (auto* value = std::get_if<Time>(&newValue)) return float(value->seconds());
    return 0;
}

Time DevicePropertyChange::timeValue() const {
    // An invalid Time becomes zero, so callers can calculate with the result without testing it
    // first.
    if (auto* value = std::get_if<Time>(&newValue); value && value->isValid()) return *value;
    return Time::zero();
}

WhiteBalanceGains DevicePropertyChange::gainsValue() const {
    if (auto* value = std::get_if<WhiteBalanceGains>(&newValue)) return *value;
    return {};
}

struct ObserverEntry {
    DeviceProperty property;
    Device::Observer callback;
    // Cleared when the Observation is ended. A notification under way works on a copy of the list,
    // so taking the entry off the list would not stop it; this flag does.
    std::atomic<bool> active{true};
};

struct Device::State {
    DriverDescription description;
    // Filled by the constructor and unchanged afterwards, like the description, which is why has()
    // and the identity getters read them without a lock.
    std::map<Control, ControlRange> ranges;

    // Serialises the calls into the driver. Taken before `mutex`, never while holding it; never taken
    // by the driver's own thread (frames and events take `mutex` only).
    std::recursive_mutex driverMutex;

    mutable std::mutex mutex;  // guards the fields below
    bool connected = true;
    // Nested locks are counted and not tied to a thread: after two successful
    // lockForConfiguration() calls it takes two unlocks before setters are refused again.
    int lockCount = 0;
    // Counts the users that came through DeviceAccess::open(); the driver is opened for the first
    // and closed after the last.
    int openCount = 0;
    bool streaming = false;
    // Starts as the first format the driver lists, and stays empty when it lists none and none is
    // set.
    std::optional<Format> activeFormat;
    FocusMode focusMode = FocusMode::Locked;
    PointOfInterest focusPoint, exposurePoint;
    float lensPosition = 0;
    bool adjustingFocus = false, adjustingExposure = false, adjustingWhiteBalance = false;
    AutoFocusRangeRestriction restriction = AutoFocusRangeRestriction::None;
    bool smoothAutoFocus = false;
    bool subjectAreaMonitoring = false;
    // The defaults stand for whatever the driver lacks or fails to read, so a camera without
    // exposure controls reads as exposing continuously.
    ExposureMode exposureMode = ExposureMode::ContinuousAutoExposure;
    Time exposureDuration = Time(1, 30);
    float iso = 100;
    float bias = 0;
    float offset = 0;
    WhiteBalanceMode whiteBalanceMode = WhiteBalanceMode::ContinuousAutoWhiteBalance;
    WhiteBalanceGains gains;
    float temperature = 5000, tint = 0;
    TorchMode torchMode = TorchMode::Off;
    float torchLevel = 0;
    double zoom = 1;
    bool autoLowLight = false;
    // Handed over by startStreaming() and called by handleEvent() on a failure or a disconnection.
    std::function<void(const base::Error&)> failed;

    // Held just to copy, add or remove entries and never during a callback, so an observer may
    // itself add or end observations.
    std::mutex observerMutex;  // guards observers
    std::vector<std::shared_ptr<ObserverEntry>> observers;

    bool has(Control control) const { return ranges.count(control) != 0; }
};

namespace {

using Changes = std::vector<DevicePropertyChange>;

}  // namespace

// Observers are called with no lock held.
static void notifyObservers(Device::State& state, const Changes& changes) {
    if (changes.empty()) return;
    std::vector<std::shared_ptr<ObserverEntry>> snapshot;
    {
        std::lock_guard lock(state.observerMutex);
        // Working on a copy keeps the iteration valid when a callback changes the list; an
        // observer added meanwhile first hears of the next batch.
        snapshot = state.observers;
    }
    // Changes go out in the order they were recorded, each to the observers of its property in
    // order of registration. `active` is read just before a call, so an observer ended by an
    // earlier callback of the same batch is skipped.
    for (const auto& change : changes)
        for (const auto& entry : snapshot)
            if (entry->property == change.property && entry->active) entry->callback(change);
}

std::shared_ptr<Device> Device::create(std::shared_ptr<Driver> driver) {
    // addObserver() relies on weak_from_this(), which yields a usable pointer only for a device
    // owned by a shared_ptr.
    return std::shared_ptr<Device>(new Device(std::move(driver)));
}

Device::Device(std::shared_ptr<Driver> driver)
    : driver_(std::move(driver)), state_(std::make_unique<State>()) {
    State& s = *state_;
    s.description = driver_->description();
    // Controls for which the driver gives no range stay out of the map, and has() then reports
    // them as absent. The support tests built on has() rest on this, so a control added to the
    // enum must be listed here too before a setter can use it.
    for (Control control : {Control::ExposureAuto, Control::ExposureTime, Control::ISO, Control::ExposureBias,
                            Control::WhiteBalanceAuto, Control::WhiteBalanceTemperature,
                            Control::WhiteBalanceTint, Control::FocusAuto, Control::LensPosition,
                            Control::Zoom, Control::Torch, Control::PowerLineFrequency, Control::FocusRange,
                            Control::Stabilization})
        if (auto range = driver_->range(control)) s.ranges[control] = *range;
    if (!s.description.formats.empty()) s.activeFormat = s.description.formats.front();
    // Yields nothing when the control is absent or the driver cannot read it; the field concerned
    // then keeps its default from State.
    auto read = [&](Control control) -> std::optional<double> {
        if (!s.has(control)) return std::nullopt;
        auto value = driver_->get(control);
        return value.ok() ? std::optional<double>(*value) : std::nullopt;
    };
    // Automatic switches are read as numbers: 0.5 and above means continuous, anything less means
    // locked. After construction the mode follows the setters and events, without asking the
    // driver again.
    if (auto value = read(Control::FocusAuto))
        s.focusMode = *value >= 0.5 ? FocusMode::ContinuousAutoFocus : FocusMode::Locked;
    if (auto value = read(Control::LensPosition)) s.lensPosition = float(*value);
    if (auto value = read(Control::ExposureAuto))
        s.exposureMode = *value >= 0.5 ? ExposureMode::ContinuousAutoExposure : ExposureMode::Locked;
    if (auto value = read(Control::ExposureTime)) s.exposureDuration = Time::fromSeconds(*value);
    if (auto value = read(Control::ISO)) s.iso = float(*value);
    if (auto value = read(Control::ExposureBias)) s.bias = float(*value);
    // With no automatic value to go by, a temperature control means that the balance is set by
    // hand, so the mode starts as locked. With neither, the default continuous mode stays.
    if (auto value = read(Control::WhiteBalanceAuto))
        s.whiteBalanceMode =
            *value >= 0.5 ? WhiteBalanceMode::ContinuousAutoWhiteBalance : WhiteBalanceMode::Locked;
    else if (s.has(Control::WhiteBalanceTemperature))
        s.whiteBalanceMode = WhiteBalanceMode::Locked;
    if (auto value = read(Control::WhiteBalanceTemperature)) s.temperature = float(*value);
    if (auto value = read(Control::WhiteBalanceTint)) s.tint = float(*value);
    // Has to follow both reads, because the gains are calculated from temperature and tint and not
    // read from the driver. The defaults of 5000 and 0 serve for a value that is missing.
    s.gains = detail::gainsForTemperatureAndTint(s.temperature, s.tint);
    if (auto value = read(Control::Zoom)) s.zoom = *value;
    // Rounded, not truncated, so that 0.9999 from the driver selects enum value 1 and not 0.
    if (auto value = read(Control::FocusRange)) s.restriction = AutoFocusRangeRestriction(std::lround(*value));
    if (auto value = read(Control::Torch)) {
        s.torchLevel = float(*value);
        s.torchMode = *value > 0 ? TorchMode::On : TorchMode::Off;
    }
}

Device::~Device() {
    // Copied out so that `mutex` is free during the driver calls: stopping can wait for a driver
    // thread that needs it to report an event. A running stream is stopped before closing and
    // before state_ is destroyed, since the event handler holds a bare pointer to State.
    bool streaming, open;
    {
        std::lock_guard lock(state_->mutex);
        streaming = state_->streaming;
        open = state_->openCount > 0;
    }
    if (streaming) driver_->stopStreaming();
    if (open) driver_->close();
}

// Identity.

std::string Device::uniqueID() const {
    return state_->description.uniqueID;
}
std::string Device::localizedName() const {
    return state_->description.localizedName;
}
std::string Device::manufacturer() const {
    return state_->description.manufacturer;
}
std::string Device::modelID() const {
    return state_->description.modelID;
}
Position Device::position() const {
    return state_->description.position;
}
std::string Device::deviceType() const {
    return state_->description.deviceType;
}
bool Device::hasMediaType(MediaType type) const {
    return state_->description.mediaType == type;
}

bool Device::isConnected() const {
    std::lock_guard lock(state_->mutex);
    return state_->connected;
}

// Configuration lock.

base::Result<void> Device::lockForConfiguration() {
    {
        // In a scope of its own, since `mutex` has to be released before driverMutex is taken;
        // nesting them the other way round would break the lock order laid down in State.
        std::lock_guard lock(state_->mutex);
        if (!state_->connected)
            return deviceError(kErrorDeviceDisconnected, "The camera \"" + state_->description.localizedName +
                                                             "\" is no longer connected.");
    }
    {
        std::lock_guard driverLock(state_->driverMutex);
        // The driver may refuse. The count is raised only after it agrees, so a failed call must
        // not be paired with an unlock.
        auto allowed = driver_->lockForConfiguration();
        if (!allowed.ok()) return allowed.error();
    }
    std::lock_guard lock(state_->mutex);
    ++state_->lockCount;
    return {};
}

void Device::unlockForConfiguration() {
    std::lock_guard lock(state_->mutex);
    // A surplus unlock is ignored; a negative count would swallow the next lock.
    if (state_->lockCount > 0) --state_->lockCount;
}

namespace {

// True when the device is locked for configuration; otherwise logs the refused operation.
bool isLocked(const Device::State& state, const char* operation) {
    std::lock_guard lock(state.mutex);
    // A lost connection counts as unlocked even while the count is above zero, so guarded setters
    // stop there after a disconnection, with the same message in the log.
    if (state.lockCount > 0 && state.connected) return true;
    base::logf("Capture: %s on \"%s\" without the configuration lock is ignored", operation,
               state.description.localizedName.c_str());
    return false;
}

}  // namespace

// Formats.

const std::vector<Format>& Device::formats() const {
    // A reference into State, valid as long as the device lives. The list is fixed at
    // construction, so it needs no lock.
    return state_->description.formats;
}

std::optional<AudioStreamDescription> Device::audioFormat() const {
    const AudioStreamDescription& format = state_->description.audioFormat;
    // A video device, or an audio device that states no sample rate or no channels, has no format
    // to offer and gives nullopt.
    if (state_->description.mediaType != MediaType::Audio || format.sampleRate <= 0 || format.channelsPerFrame == 0)
        return std::nullopt;
    return format;
}

std::optional<Format> Device::activeFormat() const {
    std::lock_guard lock(state_->mutex);
    return state_->activeFormat;
}

void Device::setActiveFormat(const Format& format) {
    if (!isLocked(*state_, "setActiveFormat")) return;
    std::lock_guard lock(state_->mutex);
    // Only recorded here: the driver receives the format at the next startStreaming().
    state_->activeFormat = format;
    state_->zoom = std::min(state_->zoom, format.videoMaxZoomFactor);
}

ColorSpace Device::activeColorSpace() const {
    return ColorSpace::SRGB;
}

// Focus.

bool Device::isFocusModeSupported(FocusMode mode) const {
    // Locked is accepted even without a focus control, because a lens that cannot be driven is
    // already in that mode.
    if (mode == FocusMode::Locked) return true;
    return state_->has(Control::FocusAuto);
}

FocusMode Device::focusMode() const {
    std::lock_guard lock(state_->mutex);
    return state_->focusMode;
}

void Device::setFocusMode(FocusMode mode) {
    if (!isFocusModeSupported(mode) || !isLocked(*state_, "setFocusMode")) return;
    Changes changes;
    {
        std::lock_guard driverLock(state_->driverMutex);
        if (state_->has(Control::FocusAuto)) {
            // 0 holds the lens, 1 focuses continuously and 2 focuses once. Exposure and white
            // balance send the same three numbers for their modes.
            double value = mode == FocusMode::Locked ? 0 : mode == FocusMode::AutoFocus ? 2 : 1;
            // A refusal leaves before State is touched, so the recorded mode does not run ahead of
            // the driver and nobody is notified.
            if (!driver_->set(Control::FocusAuto, value).ok()) return;
        }
        std::lock_guard lock(state_->mutex);
        // The driver is told even when the mode stays the same, but observers hear only of a real
        // change.
        if (state_->focusMode != mode) {
            state_->focusMode = mode;
            changes.push_back({DeviceProperty::FocusMode, std::int64_t(mode)});
        }
    }
    // Outside the scope above, so both locks are released and an observer may call getters and
    // setters of the device.
    notifyObservers(*state_, changes);
}

bool Device::isFocusPointOfInterestSupported() const {
    return state_->description.focusPointOfInterestSupported;
}

PointOfInterest Device::focusPointOfInterest() const {
    std::lock_guard lock(state_->mutex);
    return state_->focusPoint;
}

void Device::setFocusPointOfInterest(PointOfInterest point) {
    if (!isFocusPointOfInterestSupported() || !isLocked(*state_, "setFocusPointOfInterest")) return;
    std::lock_guard lock(state_->mutex);
    // Each coordinate is limited on its own: (1.2, -0.1) becomes (1, 0).
    state_->focusPoint = {std::clamp(point.x, 0.0, 1.0), std::clamp(point.y, 0.0, 1.0)};
}

bool Device::isLockingFocusWithCustomLensPositionSupported() const {
    return state_->has(Control::LensPosition);
}

float Device::lensPosition() const {
    std::lock_guard lock(state_->mutex);
    return state_->lensPosition;
}

void Device::setFocusModeLockedWithLensPosition(float lensPosition, Completion completion) {
    if (!isLockingFocusWithCustomLensPositionSupported() ||
        !isLocked(*state_, "setFocusModeLockedWithLensPosition"))
        return;
    Changes changes;
    {
        std::lock_guard driverLock(state_->driverMutex);
        // Automatic focus goes off first, since it could move the lens again once the position is
        // set.
        if (state_->has(Control::FocusAuto)) driver_->set(Control::FocusAuto, 0);
        auto applied = driver_->set(Control::LensPosition, std::clamp(lensPosition, 0.0f, 1.0f));
        std::lock_guard lock(state_->mutex);
        if (state_->focusMode != FocusMode::Locked) {
            state_->focusMode = FocusMode::Locked;
            changes.push_back({DeviceProperty::FocusMode, std::int64_t(FocusMode::Locked)});
        }
        // The driver answers with the position it took, and that is what counts: asked for 0.5 and
        // answering 0.48, it makes 0.48 the recorded and reported value.
        if (applied.ok() && float(*applied) != state_->lensPosition) {
            state_->lensPosition = float(*applied);
            changes.push_back({DeviceProperty::LensPosition, state_->lensPosition});
        }
    }
    notifyObservers(*state_, changes);
    // Runs last, on the calling thread and after the observers. A call turned back at the top
    // never gets here, so a caller must not wait for the completion without having checked support
    // and the lock.
    if (completion) completion(Time::invalid());
}

bool Device::isAdjustingFocus() const {
    std::lock_guard lock(state_->mutex);
    return state_->adjustingFocus;
}

bool Device::isAutoFocusRangeRestrictionSupported() const {
    return state_->has(Control::FocusRange);
}

AutoFocusRangeRestriction Device::autoFocusRangeRestriction() const {
    std::lock_guard lock(state_->mutex);
    return state_->restriction;
}

void Device::setAutoFocusRangeRestriction(AutoFocusRangeRestriction restriction) {
    if (!isAutoFocusRangeRestrictionSupported() || !isLocked(*state_, "setAutoFocusRangeRestriction")) return;
    Changes changes;
    {
        std::lock_guard driverLock(state_->driverMutex);
        auto applied = driver_->set(Control::FocusRange, double(int(restriction)));
        if (!applied.ok()) return;
        std::lock_guard lock(state_->mutex);
        // Records what the driver settled on, which may differ from the request, rounded to the
        // nearest enum number.
        auto now = AutoFocusRangeRestriction(std::lround(*applied));
        if (now != state_->restriction)
            changes.push_back({DeviceProperty::AutoFocusRangeRestriction, std::int64_t(int(now))});
        state_->restriction = now;
    }
    notifyObservers(*state_, changes);
}

bool Device::setVideoStabilizationActive(bool active) {
    // No configuration lock is needed here. The result is true when the driver confirms that
    // stabilisation is on, so a successful switch to off returns false, just like a missing
    // control or a refusal.
    if (!state_->has(Control::Stabilization)) return false;
    std::lock_guard driverLock(state_->driverMutex);
    auto applied = driver_->set(Control::Stabilization, active ? 1 : 0);
    return applied.ok() && *applied >= 0.5;
}

bool Device::isSmoothAutoFocusSupported() const {
    return false;
}

bool Device::isSmoothAutoFocusEnabled() const {
    std::lock_guard lock(state_->mutex);
    return state_->smoothAutoFocus;
}

void Device::setSmoothAutoFocusEnabled(bool enabled) {
    if (!isSmoothAutoFocusSupported() || !isLocked(*state_, "setSmoothAutoFocusEnabled")) return;
    std::lock_guard lock(state_->mutex);
    state_->smoothAutoFocus = enabled;
}

bool Device::isSubjectAreaChangeMonitoringEnabled() const {
    std::lock_guard lock(state_->mutex);
    return state_->subjectAreaMonitoring;
}

void Device::setSubjectAreaChangeMonitoringEnabled(bool enabled) {
    if (!isLocked(*state_, "setSubjectAreaChangeMonitoringEnabled")) return;
    std::lock_guard lock(state_->mutex);
    state_->subjectAreaMonitoring = enabled;
}

// Exposure.

bool Device::isExposureModeSupported(ExposureMode mode) const {
    switch (mode) {
        case ExposureMode::Locked:
        case ExposureMode::AutoExpose:
            return state_->has(Control::ExposureAuto);
        case ExposureMode::ContinuousAutoExposure:
            // A camera with neither control exposes by itself, so continuous is its actual state.
            // With exposure time alone, Custom is the one supported mode, since no control could
            // hand exposure back to the camera.
            return state_->has(Control::ExposureAuto) || !state_->has(Control::ExposureTime);
        case ExposureMode::Custom:
            return state_->has(Control::ExposureTime);
    }
    return false;
}

ExposureMode Device::exposureMode() const {
    std::lock_guard lock(state_->mutex);
    return state_->exposureMode;
}

void Device::setExposureMode(ExposureMode mode) {
    if (!isExposureModeSupported(mode) || !isLocked(*state_, "setExposureMode")) return;
    Changes changes;
    {
        std::lock_guard driverLock(state_->driverMutex);
        // Without this control there is nothing to send: continuous is what the camera does
        // anyway, and Custom changes only the recorded mode.
        if (state_->has(Control::ExposureAuto)) {
            // Custom falls into the last case and sends 0, which turns automatic exposure off;
            // time and ISO are sent by setExposureModeCustom() alone.
            double value = mode == ExposureMode::ContinuousAutoExposure ? 1
                           : mode == ExposureMode::AutoExpose           ? 2
                                                                        : 0;
            if (!driver_->set(Control::ExposureAuto, value).ok()) return;
        }
        std::lock_guard lock(state_->mutex);
        if (state_->exposureMode != mode) {
            state_->exposureMode = mode;
            changes.push_back({DeviceProperty::ExposureMode, std::int64_t(mode)});
        }
    }
    notifyObservers(*state_, changes);
}

bool Device::isExposurePointOfInterestSupported() const {
    return state_->description.exposurePointOfInterestSupported;
}

PointOfInterest Device::exposurePointOfInterest() const {
    std::lock_guard lock(state_->mutex);
    return state_->exposurePoint;
}

void Device::setExposurePointOfInterest(PointOfInterest point) {
    if (!isExposurePointOfInterestSupported() || !isLocked(*state_, "setExposurePointOfInterest")) return;
    std::lock_guard lock(state_->mutex);
    state_->exposurePoint = {std::clamp(point.x, 0.0, 1.0), std::clamp(point.y, 0.0, 1.0)};
}

Time Device::exposureDuration() const {
    std::lock_guard lock(state_->mutex);
    return state_->exposureDuration;
}

float Device::ISO() const {
    std::lock_guard lock(state_->mutex);
    return state_->iso;
}

void Device::setExposureModeCustom(Time duration, float iso, Completion completion) {
    if (!isExposureModeSupported(ExposureMode::Custom) || !isLocked(*state_, "setExposureModeCustom")) return;
    Changes changes;
    Time applied;
    {
        std::lock_guard driverLock(state_->driverMutex);
        // activeFormat() takes `mutex` inside driverMutex, which is the permitted order. The copy
        // keeps the limits the same for the whole call.
        std::optional<Format> format = activeFormat();
        if (format) duration = clamp(duration, format->minExposureDuration, format->maxExposureDuration);
        // Automatic exposure is switched off before the values are sent, as it could override
        // them.
        if (state_->has(Control::ExposureAuto)) driver_->set(Control::ExposureAuto, 0);
        std::optional<double> newTime, newISO;
        // A duration that is invalid at this point leaves the exposure time alone, and an ISO of 0
        // or less leaves the ISO alone.
        if (duration.isValid()) {
            auto set = driver_->set(Control::ExposureTime, duration.seconds());
            if (set.ok()) newTime = *set;
        }
        if (state_->has(Control::ISO) && iso > 0) {
            // Limits apply only when the format states a maximum above 0. With limits of 50 and
            // 1600, a request for 3200 is sent as 1600.
            if (format && format->maxISO > 0) iso = std::clamp(iso, format->minISO, format->maxISO);
            auto set = driver_->set(Control::ISO, iso);
            if (set.ok()) newISO = *set;
        }
        std::lock_guard lock(state_->mutex);
        if (state_->exposureMode != ExposureMode::Custom) {
            state_->exposureMode = ExposureMode::Custom;
            changes.push_back({DeviceProperty::ExposureMode, std::int64_t(ExposureMode::Custom)});
        }
        // A fraction need not survive the trip through a double: 1/30 s comes back as 0.0333...,
        // and a Time rebuilt from that could differ from Time(1, 30) and cause a needless
        // notification.
        if (newTime) {
            // Keep the asked duration exactly when the device took it.
            Time taken =
                std::fabs(*newTime - duration.seconds()) < 1e-9 ? duration : Time::fromSeconds(*newTime);
            if (taken != state_->exposureDuration) {
                state_->exposureDuration = taken;
                changes.push_back({DeviceProperty::ExposureDuration, taken});
            }
        }
        if (newISO && float(*newISO) != state_->iso) {
            state_->iso = float(*newISO);
            changes.push_back({DeviceProperty::ISO, state_->iso});
        }
        // Read back from State while the lock is held, so the completion receives the recorded
        // duration even when the driver refused the new one.
        applied = state_->exposureDuration;
    }
    notifyObservers(*state_, changes);
    if (completion) completion(applied);
}

float Device::exposureTargetBias() const {
    std::lock_guard lock(state_->mutex);
    return state_->bias;
}

float Device::minExposureTargetBias() const {
    // Without a bias control both limits are 0. No lock is needed, as the ranges do not change
    // after construction.
    auto found = state_->ranges.find(Control::ExposureBias);
    return found == state_->ranges.end() ? 0.0f : float(found->second.minimum);
}

float Device::maxExposureTargetBias() const {
    auto found = state_->ranges.find(Control::ExposureBias);
    return found == state_->ranges.end() ? 0.0f : float(found->second.maximum);
}

void Device::setExposureTargetBias(float bias, Completion completion) {
    if (!state_->has(Control::ExposureBias) || !isLocked(*state_, "setExposureTargetBias")) return;
    // With a range of -2 to 2, a request for 3 is sent as 2. No observer is called by this setter,
    // as the bias has no key path of its own.
    bias = std::clamp(bias, minExposureTargetBias(), maxExposureTargetBias());
    {
        std::lock_guard driverLock(state_->driverMutex);
        auto applied = driver_->set(Control::ExposureBias, bias);
        // A refusal keeps the old bias; the completion below runs either way.
        if (applied.ok()) {
            std::lock_guard lock(state_->mutex);
            state_->bias = float(*applied);
        }
    }
    if (completion) completion(Time::invalid());
}

float Device::exposureTargetOffset() const {
    std::lock_guard lock(state_->mutex);
    return state_->offset;
}

bool Device::isAdjustingExposure() const {
    std::lock_guard lock(state_->mutex);
    return state_->adjustingExposure;
}

// White balance.

bool Device::isWhiteBalanceModeSupported(WhiteBalanceMode mode) const {
    bool hasAuto = state_->has(Control::WhiteBalanceAuto);
    bool hasTemperature = state_->has(Control::WhiteBalanceTemperature);
    // A camera without white-balance controls balances by itself (its mode reads continuous) but
    // cannot be told anything.
    if (mode == WhiteBalanceMode::Locked) return hasAuto || hasTemperature;
    return hasAuto;
}

WhiteBalanceMode Device::whiteBalanceMode() const {
    std::lock_guard lock(state_->mutex);
    return state_->whiteBalanceMode;
}

void Device::setWhiteBalanceMode(WhiteBalanceMode mode) {
    if (!isWhiteBalanceModeSupported(mode) || !isLocked(*state_, "setWhiteBalanceMode")) return;
    Changes changes;
    {
        std::lock_guard driverLock(state_->driverMutex);
        // A camera with a temperature control but no automatic switch gets here only with Locked,
        // and nothing has to be sent, since there is no automatic balance to turn off.
        if (state_->has(Control::WhiteBalanceAuto)) {
            double value = mode == WhiteBalanceMode::ContinuousAutoWhiteBalance ? 1
                           : mode == WhiteBalanceMode::AutoWhiteBalance         ? 2
                                                                                : 0;
            if (!driver_->set(Control::WhiteBalanceAuto, value).ok()) return;
        }
        std::lock_guard lock(state_->mutex);
        if (state_->whiteBalanceMode != mode) {
            state_->whiteBalanceMode = mode;
            changes.push_back({DeviceProperty::WhiteBalanceMode, std::int64_t(mode)});
        }
    }
    notifyObservers(*state_, changes);
}

bool Device::isLockingWhiteBalanceWithCustomDeviceGainsSupported() const {
    return state_->has(Control::WhiteBalanceTemperature);
}

WhiteBalanceGains Device::deviceWhiteBalanceGains() const {
    std::lock_guard lock(state_->mutex);
    return state_->gains;
}

float Device::maxWhiteBalanceGain() const {
    return detail::kMaxWhiteBalanceGain;
}

void Device::setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains(WhiteBalanceGains gains,
                                                                  Completion completion) {
    if (!isLockingWhiteBalanceWithCustomDeviceGainsSupported() ||
        !isLocked(*state_, "setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains"))
        return;
    // Channels are limited one by one before the conversion: a red gain of 0.5 becomes 1, while
    // green and blue keep their values if they are in range.
    auto clampGain = [](float gain) { return std::clamp(gain, 1.0f, detail::kMaxWhiteBalanceGain); };
    gains = {clampGain(gains.redGain), clampGain(gains.greenGain), clampGain(gains.blueGain)};
    // The driver is steered by temperature and tint, not by gains. The request is therefore
    // converted here, before any lock is taken, and the outcome is turned back into gains below.
    WhiteBalanceTemperatureAndTint values = detail::temperatureAndTintForGains(gains);
    Changes changes;
    {
        std::lock_guard driverLock(state_->driverMutex);
        if (state_->has(Control::WhiteBalanceAuto)) driver_->set(Control::WhiteBalanceAuto, 0);
        auto temperature = driver_->set(Control::WhiteBalanceTemperature, values.temperature);
        if (state_->has(Control::WhiteBalanceTint)) driver_->set(Control::WhiteBalanceTint, values.tint);
        std::lock_guard lock(state_->mutex);
        if (state_->whiteBalanceMode != WhiteBalanceMode::Locked) {
            state_->whiteBalanceMode = WhiteBalanceMode::Locked;
            changes.push_back({DeviceProperty::WhiteBalanceMode, std::int64_t(WhiteBalanceMode::Locked)});
        }
        // The temperature counts as taken when it is less than 0.5 from the request. For 5200
        // answered with 5200.3 a camera with tint keeps the caller's gains exactly, free of
        // rounding from the double conversion; for 5250 they are calculated anew.
        if (temperature.ok()) {
            state_->temperature = float(*temperature);
            state_->tint = state_->has(Control::WhiteBalanceTint) ? values.tint : 0.0f;
            // A device that holds the temperature only (no tint) takes the gains of that temperature.
            WhiteBalanceGains taken =
                state_->has(Control::WhiteBalanceTint) && std::fabs(*temperature - values.temperature) < 0.5
                    ? gains
                    : detail::gainsForTemperatureAndTint(state_->temperature, state_->tint);
            if (taken != state_->gains) {
                state_->gains = taken;
                changes.push_back({DeviceProperty::DeviceWhiteBalanceGains, taken});
            }
        }
    }
    notifyObservers(*state_, changes);
    if (completion) completion(Time::invalid());
}

WhiteBalanceGains Device::deviceWhiteBalanceGainsForTemperatureAndTintValues(
    WhiteBalanceTemperatureAndTint values) const {
    return detail::gainsForTemperatureAndTint(values.temperature, values.tint);
}

WhiteBalanceTemperatureAndTint Device::temperatureAndTintValuesForDeviceWhiteBalanceGains(
    WhiteBalanceGains gains) const {
    return detail::temperatureAndTintForGains(gains);
}

bool Device::isAdjustingWhiteBalance() const {
    std::lock_guard lock(state_->mutex);
    return state_->adjustingWhiteBalance;
}

// Torch and flash.

bool Device::hasTorch() const {
    return state_->has(Control::Torch);
}
bool Device::hasFlash() const {
    return state_->description.hasFlash;
}
bool Device::isTorchAvailable() const {
    // hasTorch() stays the same for the life of the device, whereas availability ends with the
    // connection.
    return hasTorch() && isConnected();
}
bool Device::isFlashAvailable() const {
    return hasFlash() && isConnected();
}

bool Device::isTorchModeSupported(TorchMode mode) const {
    // applyTorch() can make the torch lit or dark, nothing in between that would decide by itself,
    // so Auto is not offered.
    return hasTorch() && mode != TorchMode::Auto;
}

TorchMode Device::torchMode() const {
    std::lock_guard lock(state_->mutex);
    return state_->torchMode;
}

namespace {

// Shared by both torch setters. The caller must hold driverMutex, because the driver is called
// here, and must not hold `mutex`, which is taken below. Notifying is left to the caller, once its
// lock is released.
void applyTorch(Device::State& state, Driver& driver, TorchMode mode, float level, Changes& changes) {
    auto applied = driver.set(Control::Torch, mode == TorchMode::On ? level : 0.0);
    if (!applied.ok()) return;
    std::lock_guard lock(state.mutex);
    // Activity is judged by the level, not the mode: going from 0.3 to 0.8 reports nothing, and
    // going from 0.8 to 0 reports TorchActive as false.
    bool wasActive = state.torchLevel > 0;
    state.torchMode = mode;
    state.torchLevel = float(*applied);
    if (wasActive != (state.torchLevel > 0))
        changes.push_back({DeviceProperty::TorchActive, state.torchLevel > 0});
}

}  // namespace

void Device::setTorchMode(TorchMode mode) {
    if (!isTorchModeSupported(mode) || !isLocked(*state_, "setTorchMode")) return;
    Changes changes;
    {
        std::lock_guard driverLock(state_->driverMutex);
        // Switching on without a level asks for the maximum; for Off the level is ignored and 0 is
        // sent.
        applyTorch(*state_, *driver_, mode, kMaxAvailableTorchLevel, changes);
    }
    notifyObservers(*state_, changes);
}

float Device::torchLevel() const {
    std::lock_guard lock(state_->mutex);
    return state_->torchLevel;
}

bool Device::isTorchActive() const {
    std::lock_guard lock(state_->mutex);
    return state_->torchLevel > 0;
}

base::Result<void> Device::setTorchModeOnWithLevel(float level) {
    if (!hasTorch()) return deviceError(kErrorUnsupported, "The camera has no torch.");
    // Written as a negated test so that NaN, which fails both comparisons, is refused too. A level
    // of 0 is also refused; switching off goes through setTorchMode().
    if (!(level > 0 && level <= kMaxAvailableTorchLevel))
        return deviceError(kErrorUnsupported, "The torch level is out of range.");
    if (!isLocked(*state_, "setTorchModeOnWithLevel"))
        return deviceError(kErrorDeviceLocked, "The camera is not locked for configuration.");
    Changes changes;
    {
        std::lock_guard driverLock(state_->driverMutex);
        applyTorch(*state_, *driver_, TorchMode::On, level, changes);
    }
    notifyObservers(*state_, changes);
    return {};
}

// Low-light boost.

bool Device::isLowLightBoostSupported() const {
    return false;
}
bool Device::isLowLightBoostEnabled() const {
    return false;
}

bool Device::automaticallyEnablesLowLightBoostWhenAvailable() const {
    std::lock_guard lock(state_->mutex);
    return state_->autoLowLight;
}

void Device::setAutomaticallyEnablesLowLightBoostWhenAvailable(bool enabled) {
    if (!isLowLightBoostSupported() ||
        !isLocked(*state_, "setAutomaticallyEnablesLowLightBoostWhenAvailable"))
        return;
    std::lock_guard lock(state_->mutex);
    state_->autoLowLight = enabled;
}

// Zoom.

double Device::videoZoomFactor() const {
    std::lock_guard lock(state_->mutex);
    return state_->zoom;
}

void Device::setVideoZoomFactor(double factor) {
    if (!isLocked(*state_, "setVideoZoomFactor")) return;
    std::optional<Format> format = activeFormat();
    double maximum = format ? format->videoMaxZoomFactor : 1.0;
    // The inner maximum keeps the bounds in order, as std::clamp requires, should a format state a
    // limit below 1. With a limit of 4, a request for 10 becomes 4 and 0.5 becomes 1; without a
    // format only 1 is possible.
    factor = std::clamp(factor, 1.0, std::max(1.0, maximum));
    std::lock_guard driverLock(state_->driverMutex);
    // Without a zoom control the request is dropped and the recorded factor stays as it was.
    if (!state_->has(Control::Zoom)) return;
    auto applied = driver_->set(Control::Zoom, factor);
    if (!applied.ok()) return;
    std::lock_guard lock(state_->mutex);
    // The driver's own figure is kept, since it may not be able to take the requested factor
    // exactly.
    state_->zoom = *applied;
}

// Observation.

Observation Device::addObserver(DeviceProperty property, Observer observer) {
    // Shared by the list, by the copies made in notifyObservers() and by the returned Observation,
    // so the callback exists as long as one of them may still need it.
    auto entry = std::make_shared<ObserverEntry>();
    entry->property = property;
    entry->callback = std::move(observer);
    {
        std::lock_guard lock(state_->observerMutex);
        state_->observers.push_back(entry);
    }
    // Weak, so that an Observation does not keep the device alive and may be ended after the
    // device is gone; then only the flag is left to clear.
    std::weak_ptr<Device> weak = weak_from_this();
    return Observation([weak, entry] {
        // Cleared before the entry is removed, so that a notification working from an older copy
        // skips it. A callback already running on another thread is not waited for, so whatever it
        // refers to must stay valid until it returns.
        entry->active = false;
        if (auto device = weak.lock()) {
            std::lock_guard lock(device->state_->observerMutex);
            std::erase(device->state_->observers, entry);
        }
    });
}

// Streaming and stills for the session and the photo output.

namespace detail {

namespace {

// Entered from the driver's event callback and from markDisconnected(). It takes `mutex` but not
// driverMutex: a setter may hold that one while it waits for the driver, and the two threads would
// then block each other.
void handleEvent(Device::State& state, const DriverEvent& event) {
    Changes changes;
    std::function<void(const base::Error&)> failed;
    {
        std::lock_guard lock(state.mutex);
        switch (event.kind) {
            case DriverEvent::Kind::ControlChanged:
                switch (event.control) {
                    case Control::ExposureTime: {
                        Time time = Time::fromSeconds(event.value);
                        // A repeated report of the same value is filtered out, here as in the
                        // cases below, so observers are not called when nothing has changed.
                        if (time != state.exposureDuration) {
                            state.exposureDuration = time;
                            changes.push_back({DeviceProperty::ExposureDuration, time});
                        }
                        break;
                    }
                    case Control::ISO:
                        if (float(event.value) != state.iso) {
                            state.iso = float(event.value);
                            changes.push_back({DeviceProperty::ISO, state.iso});
                        }
                        break;
                    case Control::ExposureTargetOffset:
                        if (float(event.value) != state.offset) {
                            state.offset = float(event.value);
                            changes.push_back({DeviceProperty::ExposureTargetOffset, state.offset});
                        }
                        break;
                    case Control::LensPosition:
                        if (float(event.value) != state.lensPosition) {
                            state.lensPosition = float(event.value);
                            changes.push_back({DeviceProperty::LensPosition, state.lensPosition});
                        }
                        break;
                    case Control::WhiteBalanceTemperature: {
                        state.temperature = float(event.value);
                        // The reported temperature is combined with the last known tint. It is
                        // stored in any case, but observers are told only if the resulting gains
                        // differ.
                        WhiteBalanceGains gains = gainsForTemperatureAndTint(state.temperature, state.tint);
                        if (gains != state.gains) {
                            state.gains = gains;
                            changes.push_back({DeviceProperty::DeviceWhiteBalanceGains, gains});
                        }
                        break;
                    }
                    default:
                        break;
                }
                break;
            case DriverEvent::Kind::AdjustingFocus:
                if (state.adjustingFocus != event.active) {
                    state.adjustingFocus = event.active;
                    changes.push_back({DeviceProperty::AdjustingFocus, event.active});
                }
                // A focus done once holds: the mode becomes locked.
                if (!event.active && state.focusMode == FocusMode::AutoFocus) {
                    state.focusMode = FocusMode::Locked;
                    changes.push_back({DeviceProperty::FocusMode, std::int64_t(FocusMode::Locked)});
                }
                break;
            case DriverEvent::Kind::AdjustingExposure:
                if (state.adjustingExposure != event.active) {
                    state.adjustingExposure = event.active;
                    changes.push_back({DeviceProperty::AdjustingExposure, event.active});
                }
                // The end of a one-time exposure locks it, as with focus above. A continuous mode
                // stays as it is when an adjustment ends, and the same holds for white balance
                // below.
                if (!event.active && state.exposureMode == ExposureMode::AutoExpose) {
                    state.exposureMode = ExposureMode::Locked;
                    changes.push_back({DeviceProperty::ExposureMode, std::int64_t(ExposureMode::Locked)});
                }
                break;
            case DriverEvent::Kind::AdjustingWhiteBalance:
                if (state.adjustingWhiteBalance != event.active) {
                    state.adjustingWhiteBalance = event.active;
                    changes.push_back({DeviceProperty::AdjustingWhiteBalance, event.active});
                }
                if (!event.active && state.whiteBalanceMode == WhiteBalanceMode::AutoWhiteBalance) {
                    state.whiteBalanceMode = WhiteBalanceMode::Locked;
                    changes.push_back(
                        {DeviceProperty::WhiteBalanceMode, std::int64_t(WhiteBalanceMode::Locked)});
                }
                break;
            case DriverEvent::Kind::Disconnected:
                // The change is sent once, however often a disconnection is reported. Nothing sets
                // the flag back to true, so this object stays disconnected for good.
                if (state.connected) {
                    state.connected = false;
                    changes.push_back({DeviceProperty::Connected, false});
                }
                state.streaming = false;
                // Copied under the lock, because stopStreaming() may clear the handler from
                // another thread. It is called at the end, after the observers and with the lock
                // released, so that it may ask the device about its state.
                failed = state.failed;
                break;
            case DriverEvent::Kind::Failed:
                state.streaming = false;
                failed = state.failed;
                break;
        }
    }
    notifyObservers(state, changes);
    if (failed) failed(event.error);
}

}  // namespace

base::Result<void> DeviceAccess::open(Device& device) {
    Device::State& state = *device.state_;
    // Held for the whole call, so that two threads opening at once cannot both find a count of 0
    // and open the driver twice.
    std::lock_guard driverLock(state.driverMutex);
    {
        std::lock_guard lock(state.mutex);
        if (!state.connected)
            return deviceError(kErrorDeviceDisconnected, "The camera \"" + state.description.localizedName +
                                                             "\" is no longer connected.");
        if (state.openCount > 0) {
            ++state.openCount;
            return {};
        }
    }
    auto opened = device.driver_->open();
    if (!opened.ok()) return opened;
    std::lock_guard lock(state.mutex);
    // Raised only after the driver has opened, so a failed open() must not be followed by a
    // close().
    ++state.openCount;
    return {};
}

void DeviceAccess::close(Device& device) {
    Device::State& state = *device.state_;
    std::lock_guard driverLock(state.driverMutex);
    bool last = false, streaming = false;
    {
        std::lock_guard lock(state.mutex);
        // A surplus close is ignored. With two users, the first close() takes the count from 2 to
        // 1 and leaves the driver open; the second takes it to 0 and goes on to close it.
        if (state.openCount == 0) return;
        last = --state.openCount == 0;
        streaming = state.streaming;
        if (last) state.streaming = false;
    }
    if (!last) return;
    if (streaming) device.driver_->stopStreaming();
    device.driver_->close();
}

base::Result<void> DeviceAccess::startStreaming(Device& device, Driver::FrameHandler frames,
                                                Driver::AudioHandler audio,
                                                std::function<void(const base::Error&)> failed) {
    Device::State& state = *device.state_;
    std::lock_guard driverLock(state.driverMutex);
    std::optional<Format> format;
    {
        std::lock_guard lock(state.mutex);
        if (!state.connected)
            return deviceError(kErrorDeviceDisconnected, "The camera \"" + state.description.localizedName +
                                                             "\" is no longer connected.");
        // Starting again while streaming succeeds without effect: the stream keeps its first
        // handlers, and those passed in here are discarded.
        if (state.streaming) return {};
        format = state.activeFormat;
        // Stored before the driver starts, since a failure may be reported as soon as the driver's
        // thread is running.
        state.failed = std::move(failed);
    }
    // A bare pointer that does not keep State alive, so the driver must send no event once the
    // device has been destroyed.
    Device::State* statePointer = &state;
    // A device without an active format, such as one that lists none, is started with a default
    // Format.
    auto started = device.driver_->startStreaming(
        format.value_or(Format{}), std::move(frames), std::move(audio),
        [statePointer](const DriverEvent& event) { handleEvent(*statePointer, event); });
    if (!started.ok()) return started;
    std::lock_guard lock(state.mutex);
    state.streaming = true;
    return {};
}

void DeviceAccess::stopStreaming(Device& device) {
    Device::State& state = *device.state_;
    {
        std::lock_guard lock(state.mutex);
        // Cleared before the driver is stopped, so that events handled from here on find no
        // handler and an intended stop is not passed on as a failure.
        state.failed = nullptr;
        state.streaming = false;
    }
    // Not under the driver lock: the driver waits for its thread, whose observers may set controls.
    device.driver_->stopStreaming();
}

bool DeviceAccess::isStreaming(const Device& device) {
    std::lock_guard lock(device.state_->mutex);
    return device.state_->streaming;
}

base::Result<StillFrame> DeviceAccess::captureStill(Device& device, const StillRequest& request) {
    Device::State& state = *device.state_;
    // Held during the capture, so control setters on other threads wait and do not change the
    // driver's settings in the middle of a still.
    std::lock_guard driverLock(state.driverMutex);
    if (!device.isConnected())
        return deviceError(kErrorDeviceDisconnected,
                           "The camera \"" + state.description.localizedName + "\" is no longer connected.");
    return device.driver_->captureStill(request);
}

void DeviceAccess::markDisconnected(Device& device) {
    // The loss is put into an event and sent through handleEvent(), so it has the same effect as
    // one reported by the driver: streaming is marked as ended, observers are told, and the
    // failure handler, if there is one, receives the error. The driver itself is not called.
    DriverEvent event;
    event.kind = DriverEvent::Kind::Disconnected;
    event.error = deviceError(kErrorDeviceDisconnected,
                              "The camera \"" + device.localizedName() + "\" was disconnected.");
    handleEvent(*device.state_, event);
}

WhiteBalanceGains DeviceAccess::gains(const Device& device) {
    // Copying under the lock ensures that the three channels belong to the same setting.
    std::lock_guard lock(device.state_->mutex);
    return device.state_->gains;
}

}  // namespace detail

}  // namespace capture
