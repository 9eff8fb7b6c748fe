// The machine's device providers (V4L2 cameras, the PulseAudio microphone) and its camera nodes'
// permissions.
#pragma once

#include "platform/capture/DeviceManager.h"

#include <memory>
#include <vector>

namespace capture::detail {

std::vector<std::shared_ptr<DeviceProvider>> systemDeviceProviders();
// True when camera device nodes exist and every one of them refuses this user (EACCES).
bool cameraNodesDenied();

}  // namespace capture::detail
