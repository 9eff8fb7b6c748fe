#include "platform/capture/detail/Providers.h"
#include "platform/capture/v4l2/V4L2Driver.h"

#include <mutex>

namespace capture::detail {
namespace {

std::mutex providerMutex;  // guards cameras
std::weak_ptr<V4L2DeviceProvider> cameras;

}  // namespace

std::vector<std::shared_ptr<DeviceProvider>> systemDeviceProviders() {
    auto provider = std::make_shared<V4L2DeviceProvider>(makeLibV4L2Io(), listVideoNodes, true);
    {
        std::lock_guard lock(providerMutex);
        cameras = provider;
    }
    return {provider};
}

bool cameraNodesDenied() {
    std::shared_ptr<V4L2DeviceProvider> provider;
    {
        std::lock_guard lock(providerMutex);
        provider = cameras.lock();
    }
    return provider && provider->allNodesDenied();
}

}  // namespace capture::detail
