/*
 * Keeps one list of the cameras and microphones present and tells observers as devices come and
 * go. Providers supply drivers; State::rescan compares them with the list, adds and drops devices,
 * then sends the events, while deviceLost handles a device that disconnects between scans. Both
 * change the list under State::mutex and call observers after releasing it. The queries filter a
 * copy of the list, so they hold no lock while they look at devices. Provider and device callbacks
 * hold State weakly, so they do nothing once it is gone. A separate function lists a folder's
 * camera nodes.
 */
#include "platform/capture/DeviceManager.h"

#include "platform/base/UserDefaults.h"
#include "platform/capture/detail/DeviceAccess.h"
#include "platform/capture/detail/Providers.h"
#include "platform/capture/synthetic/SyntheticCamera.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

namespace capture {

DeviceProvider::~DeviceProvider() = default;

// The variable can force the synthetic camera on but not off: another value leaves the choice to
// the user default.
bool syntheticCameraForced() {
    const char* variable = std::getenv("PIXQUA_CAMERA");
    if (variable && std::string_view(variable) == "synthetic") return true;
    return base::UserDefaults::standard().stringForKey("Capture.Camera") == "synthetic";
}

namespace {

struct ConnectionObserver {
    std::function<void(DeviceConnectionEvent, const std::shared_ptr<Device>&)> callback;
    std::function<void(std::function<void()>)> dispatch;
    std::atomic<bool> active{true};
};

// Audio is tested first, so a microphone sorts last whatever position it reports.
int positionOrder(const Device& device) {
    if (device.hasMediaType(MediaType::Audio)) return 3;
    switch (device.position()) {
        case Position::Back:
            return 0;
        case Position::Front:
            return 1;
        default:
            return 2;
    }
}

}  // namespace

// Where both mutexes are needed, scanMutex is taken first.
struct DeviceManager::State : std::enable_shared_from_this<DeviceManager::State> {
    std::vector<std::shared_ptr<DeviceProvider>> providers;
    // Used when the providers find no camera (the synthetic cameras).
    std::shared_ptr<DeviceProvider> fallback;

    std::mutex scanMutex;  // one scan at a time

    mutable std::mutex mutex;  // guards the fields below
    std::vector<std::shared_ptr<Device>> devices;
    // Kept because an Observation removes its observer when destroyed; without these, deviceLost
    // would not be called.
    std::vector<Observation> disconnectWatches;
    // Drivers whose device went away while their provider still lists them.
    std::set<const Driver*> gone;
    std::vector<std::shared_ptr<ConnectionObserver>> observers;

    // Copies the observers first so that no callback runs under the mutex, which is not recursive:
    // a callback may call devices() or remove its own Observation.
    void notify(DeviceConnectionEvent event, const std::shared_ptr<Device>& device) {
        std::vector<std::shared_ptr<ConnectionObserver>> snapshot;
        {
            std::lock_guard lock(mutex);
            snapshot = observers;
        }
        for (const auto& observer : snapshot) {
            auto deliver = [observer, event, device] {
                // Checked at delivery, not when queued, so an observer removed while the call
                // waits in its dispatch queue is skipped.
                if (observer->active) observer->callback(event, device);
            };
            if (observer->dispatch)
                observer->dispatch(deliver);
            else
                deliver();
        }
    }

    // A device that went away by itself (unplugged while streaming).
    void deviceLost(const std::shared_ptr<Device>& device) {
        {
            std::lock_guard lock(mutex);
            auto found = std::find(devices.begin(), devices.end(), device);
            // Already dropped by a scan or an earlier call; returning keeps Disconnected from
            // being sent twice.
            if (found == devices.end()) return;
            devices.erase(found);
            gone.insert(device->driver().get());
        }
        notify(DeviceConnectionEvent::Disconnected, device);
    }

    void rescan() {
        std::lock_guard scanLock(scanMutex);
        std::vector<std::shared_ptr<Driver>> drivers;
        for (const auto& provider : providers) {
            auto found = provider->scan();
            drivers.insert(drivers.end(), found.begin(), found.end());
        }
        // A microphone alone does not count. Once a real camera appears the fallback is not
        // scanned, so its devices drop out below.
        bool hasCamera = std::any_of(drivers.begin(), drivers.end(), [](const auto& driver) {
            return driver->description().mediaType == MediaType::Video;
        });
        if (!hasCamera && fallback) {
            auto found = fallback->scan();
            drivers.insert(drivers.end(), found.begin(), found.end());
        }
        std::vector<std::shared_ptr<Device>> added, removed;
        {
            std::lock_guard lock(mutex);
            // A driver no longer listed needs no blocking; a new driver for the device plugged in
            // again is not in the set.
            std::erase_if(gone, [&](const Driver* driver) {
                return std::none_of(drivers.begin(), drivers.end(),
                                    [&](const auto& d) { return d.get() == driver; });
            });
            for (auto it = devices.begin(); it != devices.end();) {
                bool present = std::any_of(drivers.begin(), drivers.end(), [&](const auto& driver) {
                    return driver->description().uniqueID == (*it)->uniqueID();
                });
                // Being listed is not enough: a device that has reported a disconnect is dropped
                // even if its driver is still found, and the `gone` entry keeps the loop below
                // from recreating it from that same driver.
                if (present && (*it)->isConnected()) {
                    ++it;
                } else {
                    removed.push_back(*it);
                    gone.insert((*it)->driver().get());
                    it = devices.erase(it);
                }
            }
            for (const auto& driver : drivers) {
                if (gone.count(driver.get())) continue;
                // Also covers two drivers with one uniqueID in a single scan: the first has its
                // device in the list by now, so the second is skipped.
                bool known = std::any_of(devices.begin(), devices.end(), [&](const auto& device) {
                    return device->uniqueID() == driver->description().uniqueID;
                });
                if (known) continue;
                auto device = Device::create(driver);
                devices.push_back(device);
                added.push_back(device);
                // Weak on both sides: the device holds this callback and State holds the device,
                // so strong pointers would keep each other alive.
                std::weak_ptr<State> weakState = weak_from_this();
                std::weak_ptr<Device> weakDevice = device;
                disconnectWatches.push_back(device->addObserver(
                    DeviceProperty::Connected, [weakState, weakDevice](const DevicePropertyChange& change) {
                        if (change.boolValue()) return;
                        auto state = weakState.lock();
                        auto device = weakDevice.lock();
                        if (state && device) state->deviceLost(device);
                    }));
            }
            std::stable_sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
                return positionOrder(*a) < positionOrder(*b);
            });
        }
        for (const auto& device : removed) {
            // The device has left the list by now, so if this change reaches deviceLost it returns
            // early and the event comes only from notify() here.
            if (device->isConnected()) detail::DeviceAccess::markDisconnected(*device);
            notify(DeviceConnectionEvent::Disconnected, device);
        }
        for (const auto& device : added) notify(DeviceConnectionEvent::Connected, device);
    }
};

namespace {

std::mutex sharedMutex;  // guards sharedManager and retiredManagers
std::shared_ptr<DeviceManager> sharedManager;
// shared() hands out a plain reference, so a replaced manager is kept until the process ends
// rather than destroyed under its users.
std::vector<std::shared_ptr<DeviceManager>> retiredManagers;

}  // namespace

DeviceManager& DeviceManager::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedManager) {
        std::vector<std::shared_ptr<DeviceProvider>> providers;
        if (syntheticCameraForced()) {
            providers.push_back(std::make_shared<SyntheticDeviceProvider>());
            sharedManager = std::make_shared<DeviceManager>(std::move(providers));
        } else {
            providers = detail::systemDeviceProviders();
            sharedManager = std::make_shared<DeviceManager>(std::move(providers));
            sharedManager->state_->fallback = std::make_shared<SyntheticDeviceProvider>();
            // The constructor has scanned already, but before the fallback was set; this second
            // scan brings in the synthetic cameras when no real one was found.
            sharedManager->rescan();
        }
    }
    return *sharedManager;
}

void DeviceManager::setShared(std::shared_ptr<DeviceManager> manager) {
    std::lock_guard lock(sharedMutex);
    // References handed out earlier stay valid.
    if (sharedManager) retiredManagers.push_back(sharedManager);
    sharedManager = std::move(manager);
}

DeviceManager::DeviceManager(std::vector<std::shared_ptr<DeviceProvider>> providers)
    : state_(std::make_shared<State>()) {
    state_->providers = std::move(providers);
    // Watching starts before the first scan, so a change during that scan leads to another one
    // instead of being missed.
    std::weak_ptr<State> weak = state_;
    for (const auto& provider : state_->providers)
        provider->watch([weak] {
            if (auto state = weak.lock()) state->rescan();
        });
    state_->rescan();
}

DeviceManager::~DeviceManager() {
    for (const auto& provider : state_->providers) provider->watch({});
}

std::vector<std::shared_ptr<Device>> DeviceManager::devices() const {
    std::lock_guard lock(state_->mutex);
    return state_->devices;
}

std::vector<std::shared_ptr<Device>> DeviceManager::devicesWithMediaType(MediaType type) const {
    auto all = devices();
    std::erase_if(all, [type](const auto& device) { return !device->hasMediaType(type); });
    return all;
}

std::vector<std::shared_ptr<Device>> DeviceManager::discoverDevices(
    const std::vector<std::string>& deviceTypes, std::optional<MediaType> mediaType,
    Position position) const {
    auto all = devices();
    std::vector<std::shared_ptr<Device>> found;
    // Types are the outer loop: with {"a", "b"} the matches of a come before those of b. A type
    // named twice gives its devices twice.
    for (const auto& type : deviceTypes)
        for (const auto& device : all)
            if (device->deviceType() == type && (!mediaType || device->hasMediaType(*mediaType)) &&
                (position == Position::Unspecified || device->position() == position))
                found.push_back(device);
    return found;
}

std::shared_ptr<Device> DeviceManager::defaultDevice(const std::string& deviceType, MediaType mediaType,
                                                     Position position) const {
    auto found = discoverDevices({deviceType}, mediaType, position);
    return found.empty() ? nullptr : found.front();
}

std::shared_ptr<Device> DeviceManager::deviceWithUniqueID(const std::string& uniqueID) const {
    for (const auto& device : devices())
        if (device->uniqueID() == uniqueID) return device;
    return nullptr;
}

Observation DeviceManager::addConnectionObserver(
    std::function<void(DeviceConnectionEvent event, const std::shared_ptr<Device>& device)> observer,
    std::function<void(std::function<void()>)> dispatch) {
    auto entry = std::make_shared<ConnectionObserver>();
    entry->callback = std::move(observer);
    entry->dispatch = std::move(dispatch);
    {
        std::lock_guard lock(state_->mutex);
        state_->observers.push_back(entry);
    }
    std::weak_ptr<State> weak = state_;
    // `active` is cleared first, which stops calls from snapshots already taken; the erase then
    // drops the entry. The weak pointer lets the Observation outlive the manager.
    return Observation([weak, entry] {
        entry->active = false;
        if (auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            std::erase(state->observers, entry);
        }
    });
}

void DeviceManager::rescan() {
    state_->rescan();
}

AuthorizationStatus DeviceManager::authorizationStatus(MediaType type) const {
    auto devices = devicesWithMediaType(type);
    if (devices.empty()) return AuthorizationStatus::Authorized;
    for (const auto& device : devices) {
        auto opened = device->driver()->open();
        // One device that opens, or fails for some other reason such as being busy, settles it:
        // only access refused by every device gives Denied.
        if (opened.ok() || opened.error().code != kErrorAccessDenied) return AuthorizationStatus::Authorized;
    }
    return AuthorizationStatus::Denied;
}

void DeviceManager::requestAccess(MediaType type, std::function<void(bool granted)> completion) const {
    // Worked out on the calling thread, so devices are opened before this returns; only the answer
    // is asynchronous.
    bool granted = authorizationStatus(type) == AuthorizationStatus::Authorized;
    base::Queue::global().async([completion = std::move(completion), granted] {
        if (completion) completion(granted);
    });
}

std::vector<VideoDeviceNode> videoDeviceNodes(const std::string& folder) {
    std::vector<std::pair<unsigned long, VideoDeviceNode>> found;
    std::error_code error;
    // With the error_code form, a folder that cannot be opened gives an empty range and so an
    // empty list.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // Allows one to seven digits: "video0" (6 characters) to "video9999999" (12). "video"
        // alone and "video1a" are passed over, and the length limit keeps std::stoul below from
        // overflowing.
        if (!name.starts_with("video") || name.size() == 5 || name.size() > 12 ||
            !std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        struct stat status {};
        const std::string path = entry.path().string();
        // The node itself (a character device; a plain file stands in for one in tests), never a link.
        if (::lstat(path.c_str(), &status) != 0 || !(S_ISCHR(status.st_mode) || S_ISREG(status.st_mode)))
            continue;
        VideoDeviceNode node;
        node.path = path;
        struct group record {};
        struct group* result = nullptr;
        std::vector<char> buffer(16384);
        if (::getgrgid_r(status.st_gid, &record, buffer.data(), buffer.size(), &result) == 0 && result &&
            result->gr_name)
            node.group = result->gr_name;
        else
            node.group = std::to_string(status.st_gid);
        node.accessible = ::access(path.c_str(), R_OK | W_OK) == 0;
        found.emplace_back(std::stoul(name.substr(5)), std::move(node));
    }
    // By number, not by name: as text, "video10" would come before "video2".
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<VideoDeviceNode> nodes;
    for (auto& [number, node] : found) nodes.push_back(std::move(node));
    return nodes;
}

}  // namespace capture
