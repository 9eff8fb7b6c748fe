// The machine's device providers: V4L2 cameras and the PulseAudio microphone.
#pragma once

#include "platform/capture/DeviceManager.h"

#include <memory>
#include <vector>

namespace capture::detail {

std::vector<std::shared_ptr<DeviceProvider>> systemDeviceProviders();
// The sound server's default source, when a server runs.
std::shared_ptr<DeviceProvider> makePulseMicrophoneProvider();

}  // namespace capture::detail
