// capture::DeviceManager: finds the cameras and microphones, follows them being plugged in and
// unplugged, and answers whether the camera may be used.
//
// Back ends, chosen at run time: V4L2 cameras (/dev/video*) through libv4l2, PulseAudio's default
// source as the microphone, and the synthetic camera (a rendered scene) where there is no camera, or
// always when the environment variable PIXQUA_CAMERA or the user default "Capture.Camera" says
// "synthetic". Devices are followed with inotify on /dev.
#pragma once

#include "platform/base/Queue.h"
#include "platform/capture/Device.h"
#include "platform/capture/Observation.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace capture {

enum class AuthorizationStatus : int { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

enum class DeviceConnectionEvent { Connected, Disconnected };

// Where the manager finds devices; the real one and test ones.
class DeviceProvider {
public:
    virtual ~DeviceProvider();
    // The drivers of the devices present now, each with a uniqueID that stays while it is present.
    virtual std::vector<std::shared_ptr<Driver>> scan() = 0;
    // Calls `changed` (on any thread) when devices may have come or gone; empty stops.
    virtual void watch(std::function<void()> changed) = 0;
};

class DeviceManager {
public:
    static DeviceManager& shared();
    // Replaces the shared manager (tests: a manager over synthetic devices); nullptr puts the default
    // back the next time shared() is asked.
    static void setShared(std::shared_ptr<DeviceManager> manager);

    // A manager over the given providers (tests); the shared one uses the back ends described above.
    explicit DeviceManager(std::vector<std::shared_ptr<DeviceProvider>> providers);
    ~DeviceManager();
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // The devices present, cameras by position (back first), then microphones.
    std::vector<std::shared_ptr<Device>> devices() const;
    std::vector<std::shared_ptr<Device>> devicesWithMediaType(MediaType type) const;
    // The devices of these types with the media type at the position (Unspecified: any position), in the
    // order of `deviceTypes`.
    std::vector<std::shared_ptr<Device>> discoverDevices(const std::vector<std::string>& deviceTypes,
                                                         std::optional<MediaType> mediaType,
                                                         Position position) const;
    // The first device of the type at the position, or none.
    std::shared_ptr<Device> defaultDevice(const std::string& deviceType, MediaType mediaType,
                                          Position position) const;
    std::shared_ptr<Device> deviceWithUniqueID(const std::string& uniqueID) const;

    // Observers of devices coming and going, called through `dispatch` (e.g. onto the main queue;
    // empty: on the thread that noticed). A device that went away reports isConnected() false.
    Observation addConnectionObserver(
        std::function<void(DeviceConnectionEvent event, const std::shared_ptr<Device>& device)> observer,
        std::function<void(std::function<void()>)> dispatch = {});

    // Looks for devices now (the watchers call this; tests too).
    void rescan();

    // Camera access is the device nodes': Denied when every device of the type refuses this user
    // (EACCES), Authorized otherwise (the synthetic camera always may be used).
    AuthorizationStatus authorizationStatus(MediaType type) const;
    // Answers (on a global queue) whether access is authorized; there is nothing to ask on Linux.
    void requestAccess(MediaType type, std::function<void(bool granted)> completion) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Whether the synthetic camera is forced (PIXQUA_CAMERA=synthetic, or the user default).
bool syntheticCameraForced();

// A camera's device node as the system keeps it: what the user needs to know to be let in.
struct VideoDeviceNode {
    std::string path;   // "/dev/video0"
    std::string group;  // the group that owns it (its number when the system has no name for it)
    bool accessible = false;  // this user may open it for reading and writing
};
// The camera nodes ("video" and a number) of `folder`, in the order of their numbers.
std::vector<VideoDeviceNode> videoDeviceNodes(const std::string& folder = "/dev");

}  // namespace capture
