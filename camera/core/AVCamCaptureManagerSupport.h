// Helpers the capture back end's files share: the log lines' source name, the lock-change-unlock rule
// of device settings, and the scene monitoring of a photo output.
#pragma once

#include <memory>

#include "platform/base/Error.h"
#include "platform/capture/Device.h"
#include "platform/capture/PhotoOutput.h"

namespace AVCamCaptureManagerSupport {

inline constexpr const char* kSourcePath = "AVCam/AVCamCaptureManager";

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

// Scene monitoring asks whether the flash would fire in automatic flash mode.
inline void startSceneMonitoring(capture::PhotoOutput& output) {
    auto sceneMonitoring = capture::PhotoSettings::photoSettings();
    sceneMonitoring->setFlashMode(capture::FlashMode::Auto);
    output.setPhotoSettingsForSceneMonitoring(sceneMonitoring);
}

}  // namespace AVCamCaptureManagerSupport
