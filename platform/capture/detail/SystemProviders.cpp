/*
 * Puts together the machine's device providers, the V4L2 cameras listed ahead of the PulseAudio
 * microphone.
 */
#include "platform/capture/detail/Providers.h"
#include "platform/capture/v4l2/V4L2Driver.h"

namespace capture::detail {

std::vector<std::shared_ptr<DeviceProvider>> systemDeviceProviders() {
    return {std::make_shared<V4L2DeviceProvider>(makeLibV4L2Io(), listVideoNodes, true),
            makePulseMicrophoneProvider()};
}

}  // namespace capture::detail
