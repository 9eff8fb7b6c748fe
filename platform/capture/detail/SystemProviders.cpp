#include "platform/capture/detail/Providers.h"

namespace capture::detail {

std::vector<std::shared_ptr<DeviceProvider>> systemDeviceProviders() {
    return {};
}

bool cameraNodesDenied() {
    return false;
}

}  // namespace capture::detail
